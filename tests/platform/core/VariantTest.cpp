/*
 * Checks Variant's comparison and conversions. ValuesEqual runs over a table in both argument
 * orders, so every case also checks symmetry. The other tests cover conversions under installed
 * separators, Currency text, conversions that raise EConvertError, what null and unassigned values
 * read as, and date-times keeping their fields.
 */
#include "platform/core/Variant.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// One row of the equality table: a name for failure output, two values, and whether they must
// compare equal.
struct EqualityCase
{
    const char* name;
    Variant a;
    Variant b;
    bool equal;
};

class ValuesEqualTest : public testing::TestWithParam<EqualityCase>
{
};

TEST_P(ValuesEqualTest, ComparesAsTheFrameworkDoes)
{
    const EqualityCase& c = GetParam();
    EXPECT_EQ(ValuesEqual(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(ValuesEqual(c.b, c.a), c.equal) << c.name << " (reversed)";
}

// A UTC constant shared by the date-time cases.
const QDateTime kNoon(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);

// Test names are the case indices, and the case name is printed only on failure. Unassigned and
// null differ from each other and from empty text or zero. Text is read as a number after trimming
// blanks, and Currency{15000} equals 1.5, so currency carries four implied decimals.
INSTANTIATE_TEST_SUITE_P(
    Table, ValuesEqualTest,
    testing::Values(
        EqualityCase{"unassigned only equals unassigned", Variant(), Variant(), true},
        EqualityCase{"unassigned is not null", Variant(), Variant::Null(), false},
        EqualityCase{"unassigned is not empty text", Variant(), Variant(""), false},
        EqualityCase{"null only equals null", Variant::Null(), Variant::Null(), true},
        EqualityCase{"null is not zero", Variant::Null(), Variant(0), false},
        EqualityCase{"number equals text of same number", Variant(12), Variant("12.0"), true},
        EqualityCase{"float equals text", Variant(1.5), Variant(" 1.5 "), true},
        EqualityCase{"number differs from other number text", Variant(12), Variant("13"), false},
        EqualityCase{"unreadable text is unequal", Variant(0), Variant("abc"), false},
        EqualityCase{"int and int64", Variant(7), Variant(int64_t(7)), true},
        EqualityCase{"int and float", Variant(7), Variant(7.0), true},
        EqualityCase{"currency and float", Variant(Currency{15000}), Variant(1.5), true},
        EqualityCase{"texts compare exactly", Variant("a"), Variant("A"), false},
        EqualityCase{"same date-times", Variant(kNoon), Variant(kNoon), true},
        EqualityCase{"date-time and number", Variant(kNoon), Variant(1), false},
        EqualityCase{"booleans", Variant(true), Variant(true), true}),
    [](const testing::TestParamInfo<EqualityCase>& param) { return std::to_string(param.index); });

TEST(VariantTest, ConversionsFollowTheDecimalSeparator)
{
    FormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    ScopedFormatSettings scope(fs);
    // Text parses with the comma as its decimal point.
    EXPECT_DOUBLE_EQ(Variant("1234,5").AsFloat(), 1234.5);
    EXPECT_EQ(Variant(2.25).AsString(), QStringLiteral("2,25"));
    // Currency shows its four decimals exactly, without trailing zeros.
    EXPECT_EQ(Variant(Currency{10050}).AsString(), QStringLiteral("1,005"));
    // -999999999999999999 with four decimals gives -99999999999999,9999.
    EXPECT_EQ(Variant(Currency{-999999999999999999}).AsString(),
              QStringLiteral("-99999999999999,9999"));
    EXPECT_EQ(Variant(Currency{-1}).AsString(), QStringLiteral("-0,0001"));
    EXPECT_EQ(Variant(Currency{120000}).AsString(), QStringLiteral("12"));
    EXPECT_EQ(Variant(" 42 ").AsInteger(), 42);
}

TEST(VariantTest, FailedConversionsRaise)
{
    EXPECT_THROW(Variant("abc").AsInteger(), EConvertError);
    EXPECT_THROW(Variant("x").AsFloat(), EConvertError);
    // 2^40 does not fit the integer result, so the conversion raises.
    EXPECT_THROW(Variant(int64_t(1) << 40).AsInteger(), EConvertError);
    // A date-time does not convert to an integer either.
    EXPECT_THROW(Variant(kNoon).AsInteger(), EConvertError);
}

TEST(VariantTest, EmptyValuesReadAsZeroAndEmptyText)
{
    // Null reads as 0 and as an invalid date-time; unassigned reads as empty text.
    EXPECT_EQ(Variant::Null().AsInteger(), 0);
    EXPECT_EQ(Variant().AsString(), QString());
    EXPECT_FALSE(Variant::Null().AsDateTime().isValid());
}

TEST(VariantTest, DateTimesKeepTheirWallClockTime)
{
    // A local time comes back with the same date and time fields it was given.
    const QDateTime local(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime);
    const Variant v(local);
    EXPECT_EQ(v.AsDateTime().date(), QDate(2024, 3, 31));
    EXPECT_EQ(v.AsDateTime().time(), QTime(2, 30));
}

} // namespace
