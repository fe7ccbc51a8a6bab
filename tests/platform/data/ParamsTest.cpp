/*
 * Tests parameter parsing and the TParams collection. ParseParameters turns each :name outside
 * string literals, quoted and bracketed identifiers and comments into a ? marker, and lists the
 * names in order, repeats included. TParams.Rebuild matches a new name list against the existing
 * parameters by name, regardless of case, keeping the value and type of each name that stays.
 */
#include "platform/data/Params.h"

#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ParamsTest, ParametersBecomeMarkersOutsideQuotesAndComments)
{
    struct Case
    {
        const char* sql;
        const char* text;
        QStringList markers;
    };
    // A "::" cast and the colon in '12:30' are not markers; doubled quotes and "]]" stay inside
    // their literal, and an unclosed literal takes in the rest of the text.
    const Case cases[] = {
        {"select * from t where a = :a and b = :B1",
         "select * from t where a = ? and b = ?",
         {"a", "B1"}},
        {"select ':x', \":y\", [:z] from t where c = :c",
         "select ':x', \":y\", [:z] from t where c = ?",
         {"c"}},
        {"select 1 -- :note\nwhere x = :x /* :y */",
         "select 1 -- :note\nwhere x = ? /* :y */",
         {"x"}},
        {"select a::int, :p, :p", "select a::int, ?, ?", {"p", "p"}},
        {"select '12:30'", "select '12:30'", {}},
        {"select [a]]:x], 'it'':y', \"q\"\":z\" from t where c = :c",
         "select [a]]:x], 'it'':y', \"q\"\":z\" from t where c = ?",
         {"c"}},
        {"select ''':a''', :b", "select ''':a''', ?", {"b"}},
        {"select 'open :a", "select 'open :a", {}},
    };
    for (const Case& c : cases) {
        const ParsedStatement parsed = ParseParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.text, QString::fromUtf8(c.text)) << c.sql;
        EXPECT_EQ(parsed.markers, c.markers) << c.sql;
    }
}

TEST(ParamsTest, RebuildKeepsValuesOfNamesThatStay)
{
    TParams params;
    params.Rebuild({"a", "b"});
    params.ParamByName("A").SetValue(5);
    params.ParamByName("b").SetAsWideString("x");
    // The repeated "b" yields one parameter and "a" is dropped: the result is "c" then "b", in
    // first-seen order.
    params.Rebuild({"c", "b", "b"});
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name(), "c");
    EXPECT_TRUE(params[0].IsNull());
    EXPECT_EQ(params[1].AsString(), "x");
    EXPECT_EQ(params[1].DataType, TFieldType::ftWideString);
    EXPECT_EQ(params.FindParam("a"), nullptr);
    try {
        params.ParamByName("a");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Parameter 'a' not found");
    }
}

TEST(ParamsTest, ValueGivesTheTypeUnlessOneWasSet)
{
    TParam param("p");
    // An untyped parameter takes its type from the first value it gets: a 64-bit integer gives
    // ftLargeint.
    param.SetValue(Variant(int64_t(5)));
    EXPECT_EQ(param.DataType, TFieldType::ftLargeint);
    param.SetValue(QStringLiteral("text"));
    EXPECT_EQ(param.DataType, TFieldType::ftLargeint); // already typed
    TParam text("t");
    text.SetValue(QStringLiteral("text"));
    EXPECT_EQ(text.DataType, TFieldType::ftString);
}

} // namespace
} // namespace kestrin
