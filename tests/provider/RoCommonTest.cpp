/*
 * Checks three parts of RoCommon without a server. A provider error built from an exception keeps
 * that exception and its message. The hook functions answer defaults while RoHooks is null and
 * follow the handlers once it is set. A test clock can replace the one clock and be removed again.
 */
#include "provider/RoCommon.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrin {
namespace {

TEST(RoCommon, ProviderErrorKeepsItsCauseAndMessage)
{
    const ERoDataProviderError ours =
        ERoDataProviderError::FromCause(std::make_exception_ptr(ERoSQLError("bad statement")));
    EXPECT_EQ(ours.Message(), "bad statement");
    EXPECT_THROW(std::rethrow_exception(ours.Cause()), ERoDataSourceError);

    const ERoDataProviderError foreign =
        ERoDataProviderError::FromCause(std::make_exception_ptr(std::runtime_error("socket")));
    EXPECT_EQ(foreign.Message(), "socket");
}

TEST(RoCommon, HooksAnswerTheirDefaultsUntilTheApplicationSetsThem)
{
    // The defaults can only be checked while RoHooks is null, so the test sets it back to null at
    // its end for the tests after it.
    ASSERT_EQ(RoHooks, nullptr);
    QString text = "kept";
    EXPECT_FALSE(HookFilterSortDescending(nullptr));
    EXPECT_FALSE(HookUsesDocumentKeys(nullptr));
    EXPECT_FALSE(HookLoadFilterSettings(nullptr, text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(HookConvertKey("24-100-000001"), "24-100-000001");

    TRoHooks hooks;
    hooks.OnUsesDocumentKeys = [](QObject*, bool& uses) { uses = true; };
    hooks.OnConvertKey = [](const QString& key) { return "20" + key; };
    hooks.OnLoadFilterSettings = [](QObject*, QString& settings, bool& found) {
        settings = "stored";
        found = true;
    };
    RoHooks = &hooks;
    EXPECT_TRUE(HookUsesDocumentKeys(nullptr));
    EXPECT_FALSE(HookFilterSortDescending(nullptr)); // an event left unset keeps its default
    // OnConvertKey puts "20" in front, so "24-100" becomes "2024-100", while HookConvertKeyView
    // still returns its input unchanged.
    EXPECT_EQ(HookConvertKey("24-100"), "2024-100");
    EXPECT_EQ(HookConvertKeyView("24-100"), "24-100");
    EXPECT_TRUE(HookLoadFilterSettings(nullptr, text));
    EXPECT_EQ(text, "stored");
    RoHooks = nullptr;
}

class FixedClock : public TRoClock
{
public:
    double Milliseconds() const override { return 1234.5; }
    QDateTime Now() const override { return QDateTime(QDate(2013, 5, 17), QTime(8, 30)); }
};

TEST(RoCommon, TestsSetTheOneClock)
{
    const double before = RoClock().Milliseconds();
    EXPECT_GE(RoClock().Milliseconds(), before);

    const FixedClock fixed;
    SetRoClock(&fixed);
    EXPECT_EQ(RoClock().Milliseconds(), 1234.5);
    EXPECT_EQ(RoClock().Now().date().year(), 2013);
    // Null puts back the default clock, which tells the present time, so the year no longer reads
    // 2013.
    SetRoClock(nullptr);
    EXPECT_NE(RoClock().Now().date().year(), 2013);
}

} // namespace
} // namespace kestrin
