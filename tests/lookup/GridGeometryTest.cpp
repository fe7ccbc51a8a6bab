/*
 * Checks three geometry helpers against tables of worked numbers: wheel scrolling in pixels from
 * row height, lines per notch and wheel delta; spreading a width difference over columns; and the
 * point size of the sort numbers. Each table row is traced by its index, so a failure names the
 * case that broke.
 */
#include "lookup/RoGridGeometry.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(GridGeometryTest, WheelScrollsRowsTimesLinesRoundedHalvesToEven)
{
    struct Case
    {
        int rowHeight, lines, delta, pixels;
    };
    // The result is rowHeight * lines * delta / 120 with halves rounded to the even neighbour:
    // 17*3*20/120 = 8.5 gives 8, 19*3*20/120 = 9.5 gives 10, and 20*9*1/120 = 1.5 gives 2.
    const Case cases[] = {
        {18, 3, 120, 54}, {18, 3, -120, -54}, // one notch
        {18, 3, 20, 9},   {17, 3, 20, 8},     // 8.5 goes to 8
        {19, 3, 20, 10},  {17, 3, -20, -8},   // 9.5 to 10, -8.5 to -8
        {18, 1, 100, 15}, {17, 1, 60, 8},     // 8.5 again
        {16, 3, 1, 0},    {20, 3, 1, 0},      // 0.4 and 0.5 both to 0
        {20, 9, 1, 2},                        // 1.5 to 2
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(WheelScrollPixels(c.rowHeight, c.lines, c.delta), c.pixels);
    }
}

TEST(GridGeometryTest, FittingSpreadsTheDifferenceWithTheRemainderOnTheLast)
{
    struct Case
    {
        QList<int> widths;
        int target;
        QList<int> fitted;
    };
    // Reaching 310 from three 100s leaves 10 to spread: 10/3 = 3 to each column and the remainder
    // 1 to the last, giving 103, 103, 104. For 290 the -10 gives -3 each and -4 on the last.
    const Case cases[] = {
        {{100, 100, 100}, 310, {103, 103, 104}},
        {{100, 100, 100}, 290, {97, 97, 96}},
        {{100, 100, 100}, 300, {100, 100, 100}},
        {{50}, 80, {80}},
        {{}, 80, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        QList<int> widths = cases[i].widths;
        FitColumnWidths(widths, cases[i].target);
        EXPECT_EQ(widths, cases[i].fitted);
    }
}

TEST(GridGeometryTest, SortNumbersAreEightyFivePercentOfTheHeaderFontHalvesToEven)
{
    // Sort numbers are 0.85 of the header point size, with halves to even: 10 gives 8.5 and so 8,
    // 30 gives 25.5 and so 26.
    EXPECT_EQ(SortNumberPointSize(8), 7);   // 6.8
    EXPECT_EQ(SortNumberPointSize(10), 8);  // 8.5
    EXPECT_EQ(SortNumberPointSize(30), 26); // 25.5
    EXPECT_EQ(SortNumberPointSize(9), 8);   // 7.65
}

} // namespace
} // namespace kestrin
