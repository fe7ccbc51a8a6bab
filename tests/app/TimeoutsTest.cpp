// Time-outs as typed on a command line or set in the environment.
#include "app/Timeouts.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <utility>

using namespace kestrin;

namespace {

// One text and the seconds it must parse to, or nullopt when it must be refused.
struct SecondsCase
{
    const char* text;
    std::optional<int> seconds;
};

class ParseSecondsTest : public testing::TestWithParam<SecondsCase>
{
};

TEST_P(ParseSecondsTest, TakesOnlyWholeSeconds)
{
    EXPECT_EQ(ParseSeconds(QString::fromUtf8(GetParam().text)), GetParam().seconds)
        << GetParam().text;
}

// Blanks around the digits are allowed; a sign, a fraction, a unit or a value past the int range
// is refused, as are empty and blank text.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseSecondsTest,
    testing::Values(SecondsCase{"30", 30}, SecondsCase{"0", 0}, SecondsCase{" 7 ", 7},
                    SecondsCase{"", std::nullopt}, SecondsCase{"  ", std::nullopt},
                    SecondsCase{"-1", std::nullopt}, SecondsCase{"+5", std::nullopt},
                    SecondsCase{"1.5", std::nullopt}, SecondsCase{"10s", std::nullopt},
                    SecondsCase{"99999999999", std::nullopt}));

struct EnvironmentCase
{
    const char* name;
    const char* login; // KESTRIN_LOGIN_TIMEOUT, unset when null
    const char* query; // KESTRIN_QUERY_TIMEOUT, unset when null
    TTimeouts expected;
    // The problem texts TimeoutsFromEnvironment is expected to add, in order.
    QStringList problems;
};

class TimeoutsFromEnvironmentTest : public testing::TestWithParam<EnvironmentCase>
{
protected:
    // Both variables are unset after every case so that one case's values cannot reach the next.
    void TearDown() override
    {
        qunsetenv("KESTRIN_LOGIN_TIMEOUT");
        qunsetenv("KESTRIN_QUERY_TIMEOUT");
    }
};

TEST_P(TimeoutsFromEnvironmentTest, EachVariableSetsItsOwnOrKeepsTheDefault)
{
    const EnvironmentCase& c = GetParam();
    for (const auto& [name, value] : {std::pair{"KESTRIN_LOGIN_TIMEOUT", c.login},
                                      std::pair{"KESTRIN_QUERY_TIMEOUT", c.query}}) {
        // A null leaves the variable unset; an empty string is set and counts as not a number.
        if (value)
            qputenv(name, value);
    }
    QStringList problems;
    const TTimeouts timeouts = TimeoutsFromEnvironment(problems);
    EXPECT_EQ(timeouts.login, c.expected.login);
    EXPECT_EQ(timeouts.query, c.expected.query);
    EXPECT_EQ(problems, c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeoutsFromEnvironmentTest,
    testing::Values(EnvironmentCase{"unset", nullptr, nullptr, {}, {}},
                    EnvironmentCase{"both", "4", "0", {4, 0}, {}},
                    EnvironmentCase{"queryOnly", nullptr, "60", {TTimeouts::DefaultLogin, 60}, {}},
                    EnvironmentCase{
                        "noNumbers",
                        "",
                        "ten",
                        {},
                        {"KESTRIN_LOGIN_TIMEOUT is not a number of seconds; 15 taken",
                         "KESTRIN_QUERY_TIMEOUT is not a number of seconds; 30 taken"}}),
    [](const auto& i) { return std::string(i.param.name); });

} // namespace
