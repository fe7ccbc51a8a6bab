// Exact decimals: their stored form (what SQLite compares) and the server's rounding.
#include "sandbox/tsql/Decimal.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kestrin::sandbox {
namespace {

// Parse reports a too-long number through its out-parameter, which is ignored here. A failed parse
// records a failure naming the text and returns a default Decimal, so the test goes on instead of
// reading an empty optional.
Decimal Parsed(const char* text)
{
    bool overflow = false;
    const std::optional<Decimal> value = Decimal::Parse(QString::fromLatin1(text), overflow);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Decimal());
}

// Storage must order as the numbers do under a plain byte comparison, the order SQLite applies to
// blobs. So each entry is checked against the one before it, then read back and compared as text.
TEST(Decimal, StoredFormSortsAsTheNumbersAndIgnoresTheScale)
{
    // Ascending; neighbours differ in sign, magnitude, digit count or only the last digit.
    const char* ascending[] = {"-99999999999999999999999999999999999999",
                               "-100",
                               "-99.99",
                               "-1.5",
                               "-1.25",
                               "-0.00000000000000000000000000000000000001",
                               "0",
                               "0.00000000000000000000000000000000000001",
                               "0.5",
                               "1",
                               "1.0000000000000000000000000000000000001",
                               "9.9",
                               "10",
                               "99999999999999999999999999999999999999"};
    QByteArray previous;
    for (const char* text : ascending) {
        const Decimal value = Parsed(text);
        const QByteArray stored = value.Storage();
        ASSERT_EQ(stored.size(), Decimal::kStorageSize);
        // The first entry has nothing to compare with. After it, previous always holds
        // kStorageSize bytes, so the check runs for every later pair.
        if (!previous.isEmpty()) {
            // QByteArray's operator< compares byte by byte. For example, -1.5 must store below
            // -1.25 although its second digit is larger.
            EXPECT_LT(previous, stored) << text;
        }
        previous = stored;
        const std::optional<Decimal> back = Decimal::FromStorage(stored);
        ASSERT_TRUE(back.has_value()) << text;
        // Every text in the list is written without trailing fractional zeros. The stored form
        // drops the scale (1.50 and 1.5 store alike), so it cannot give a scale back.
        EXPECT_EQ(back->ToString(), QString::fromLatin1(text));
    }
    EXPECT_EQ(Parsed("1.50").Storage(), Parsed("1.5").Storage());
    // A negative zero with a scale stores as plain 0, so no sign survives on zero.
    EXPECT_EQ(Parsed("-0.000").Storage(), Parsed("0").Storage());
    // FromStorage checks the content as well as the size. It refuses both a right-sized block of
    // 0xff bytes and a two-byte block.
    EXPECT_FALSE(Decimal::FromStorage(QByteArray(Decimal::kStorageSize, '\xff')).has_value());
    EXPECT_FALSE(Decimal::FromStorage(QByteArray("\x01\x02", 2)).has_value());
}

// ToString keeps the scale as written (12.50, 0.000). It drops surrounding spaces, a plus sign,
// leading zeros and a bare trailing point, and puts a zero before a leading point.
TEST(Decimal, ParsesPlainNumbersOnly)
{
    const char* numbers[][2] = {
        {" 12.50 ", "12.50"}, {"+.5", "0.5"}, {"-7.", "-7"}, {"007", "7"}, {"0.000", "0.000"}};
    for (const auto& [text, shown] : numbers) {
        EXPECT_EQ(Parsed(text).ToString(), QString::fromLatin1(shown)) << text;
    }
    for (const char* text : {"", "-", ".", "1e5", "1.2.3", "12a", "0x10", "1 2"}) {
        // overflow starts true to show that Parse clears it on malformed text, so a caller can
        // tell bad syntax from a number that is too large.
        bool overflow = true;
        EXPECT_FALSE(Decimal::Parse(QString::fromLatin1(text), overflow).has_value()) << text;
        EXPECT_FALSE(overflow) << text;
    }
    bool overflow = false;
    // Thirty-nine digits is one more than the 38 a stored value holds, so the parse fails with
    // overflow set.
    EXPECT_FALSE(Decimal::Parse(QStringLiteral("123456789012345678901234567890123456789"), overflow)
                     .has_value());
    EXPECT_TRUE(overflow);
}

TEST(Decimal, CalculatesExactlyAndRoundsAsTheServer)
{
    // Each case gives the result type by precision and scale. Calculate fits the exact result to
    // that type or returns nothing when it does not fit.
    struct Case
    {
        DecimalOperation operation;
        const char* a;
        const char* b;
        int precision;
        int scale;
        const char* result; // nullptr: overflow
    };
    using Op = DecimalOperation;
    // Worked cases: 1.005 and -1.005 at scale 2 move away from zero to 1.01 and -1.01. Division
    // cuts 0.6666... at the scale instead of rounding the last 6 up. 0.0000009 at scale 6 rounds
    // up to 0.000001. The modulo keeps the dividend's sign. 38 nines plus 1 needs 39 digits,
    // beyond precision 38.
    const Case cases[] = {
        {Op::Add, "0.1", "0.2", 3, 1, "0.3"},
        {Op::Add, "99999999999999999999999999999999999999", "-1", 38, 0,
         "99999999999999999999999999999999999998"},
        {Op::Add, "99999999999999999999999999999999999999", "1", 38, 0, nullptr},
        {Op::Subtract, "1.005", "0.000", 38, 2, "1.01"}, // rounded half away from zero
        {Op::Subtract, "-1.005", "0", 38, 2, "-1.01"},
        {Op::Multiply, "123456789012345678.123", "100000000000000000.5", 38, 3,
         "12345678901234567874028394506172839.062"},
        {Op::Multiply, "0.0000009000", "1.0000000000", 38, 6, "0.000001"},
        {Op::Divide, "2.0", "3", 13, 12, "0.666666666666"}, // truncated
        {Op::Divide, "-2", "3", 38, 6, "-0.666666"},
        {Op::Divide, "1", "0.0000000000000000000000000000000000001", 38, 0,
         "10000000000000000000000000000000000000"},
        {Op::Modulo, "-7.5", "2", 38, 1, "-1.5"},
    };
    for (const Case& c : cases) {
        const std::optional<Decimal> result =
            Decimal::Calculate(c.operation, Parsed(c.a), Parsed(c.b), c.precision, c.scale);
        // A null expected result means the call must fail. continue skips the text comparison,
        // which would dereference the empty optional.
        if (!c.result) {
            EXPECT_FALSE(result.has_value()) << c.a << " " << c.b;
            continue;
        }
        ASSERT_TRUE(result.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(result->ToString(), QString::fromLatin1(c.result)) << c.a << " " << c.b;
    }
}

// Fitted(precision, scale) rounds by default and truncates when passed true. 999.995 rounds to
// 1000.00, six digits, which precision 5 cannot hold. Rounded(-1) takes 748.58 to tens as 750.00.
// Rounded(-3) gives 1000.00, which again needs six digits, while Rounded(-4) falls to 0.00.
TEST(Decimal, FitsRoundsAndTruncatesToATypesScale)
{
    EXPECT_EQ(Parsed("2.675").Fitted(4, 2)->ToString(), QStringLiteral("2.68"));
    EXPECT_EQ(Parsed("2.675").Fitted(4, 2, true)->ToString(), QStringLiteral("2.67"));
    EXPECT_EQ(Parsed("3").Fitted(5, 2)->ToString(), QStringLiteral("3.00"));
    EXPECT_FALSE(Parsed("999.995").Fitted(5, 2).has_value());
    EXPECT_EQ(Parsed("748.58").Rounded(-1, false, 5)->ToString(), QStringLiteral("750.00"));
    EXPECT_FALSE(Parsed("748.58").Rounded(-3, false, 5).has_value());
    EXPECT_EQ(Parsed("748.58").Rounded(-4, false, 5)->ToString(), QStringLiteral("0.00"));
    EXPECT_EQ(Parsed("-1.5").Floor().ToString(), QStringLiteral("-2"));
    EXPECT_EQ(Parsed("-1.5").Ceiling().ToString(), QStringLiteral("-1"));
    // The double nearest 1.005 lies just below it. Getting 1.01 shows that FromDouble starts from
    // a short decimal form of the double rather than its exact binary value.
    EXPECT_EQ(Decimal::FromDouble(1.005)->Fitted(5, 2)->ToString(), QStringLiteral("1.01"));
    // 1e300 has far more than 38 integer digits, so no Decimal results.
    EXPECT_FALSE(Decimal::FromDouble(1e300).has_value());
}

} // namespace
} // namespace kestrin::sandbox
