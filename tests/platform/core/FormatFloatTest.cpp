/*
 * Checks FormatFloat against format patterns, and its use of the process-wide separators.
 */
#include "platform/core/FormatFloat.h"
#include "platform/core/FormatSettings.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(FormatFloatTest, WritesNumbersAsTheFormatSays)
{
    struct Case
    {
        const char* format;
        double value;
        const char* text;
    };
    // Sections split by ';' cover positive, negative and zero values. The negative section
    // supplies its own sign, so -1.75 rounds to 1.8 inside parentheses, and -0.001 rounds to zero
    // with no minus. Quoted text is copied as is, and an empty format gives general output such as
    // 1e+20.
    const Case cases[] = {
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 12.5, "12.50"},
        {"0.00", -3.5, "-3.50"},
        {"0.00", -0.001, "0.00"},
        {"#.##", 0.5, ".5"},
        {"0.##", 7.0, "7"},
        {"000", 7.0, "007"},
        {"#,##0 \"€\"", 1234.0, "1,234 €"},
        {"0.0;(0.0);'nič'", -1.75, "(1.8)"},
        {"0.0;(0.0);'nič'", 0.0, "nič"},
        {"0.0;(0.0);'nič'", 2.0, "2.0"},
        {"", 1.5, "1.5"},
        {"", 1e20, "1e+20"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(cases[i].format), cases[i].value),
                  QString::fromUtf8(cases[i].text))
            << "case " << i;
}

TEST(FormatFloatTest, UsesTheProcessSeparators)
{
    FormatSettings settings;
    settings.DecimalSeparator = QLatin1Char(',');
    settings.ThousandSeparator = QLatin1Char('.');
    // With a comma decimal separator and a dot thousand separator installed, both a pattern and an
    // empty format use them.
    ScopedFormatSettings scoped(settings);
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5), "1.234,50");
    EXPECT_EQ(FormatFloat(QString(), 0.25), "0,25");
}
