/*
 * Checks CalcPopupSize, which turns a lookup popup's frame extents, row metrics, column width and
 * settings into window and grid sizes. Input() builds one baseline, and each test changes only the
 * fields it studies. Expected values are sums spelled out from that baseline, so a change to a
 * baseline number must be carried into the expected sums. The cases cover row counts below, at and
 * above DropDownRows, a fixed PopupHeight, a PopupMinHeight floor, the width settings against the
 * edit's width, and the no-records status line.
 */
#include "lookup/RoPopupSizing.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// A popup frame of one-pixel borders and a 20-pixel status line below the grid.
TRoPopupSizeInput Input()
{
    // TopExtent plus BottomExtent make the 23 pixels added to every height below.
    // HorizontalExtents 2 is the gap between Width and GridWidth.
    TRoPopupSizeInput in;
    in.EditWidth = 150;
    in.NoRecordsTextWidth = 190;
    in.TopExtent = 1;
    in.BottomExtent = 22;
    in.HorizontalExtents = 2;
    in.TopBorder = 1;
    in.BottomBorder = 1;
    in.Settings.DropDownRows = 8;
    in.RowHeight = 18;
    in.HeaderHeight = 19;
    in.TotalColumnWidth = 300;
    in.ScrollBarExtent = 17;
    return in;
}

TEST(PopupSizingTest, HeightFollowsTheRowsFoundUpToDropDownRows)
{
    struct Case
    {
        int dropDownRows, rowCount, popupHeight, minHeight;
        int height, width;
    };
    // Heights read as 23 of extents, plus shown rows times RowHeight 18, plus HeaderHeight 19:
    // three rows give 23 + 54 + 19 = 96. With 20 rows and DropDownRows 8, only 8 rows show and the
    // width grows by ScrollBarExtent 17. With no rows yet, DropDownRows rows are still reserved.
    const Case cases[] = {
        {8, 3, 0, 0, 23 + 3 * 18 + 19, 2 + 300},       // 3 rows, no scroll bar
        {8, 0, 0, 0, 23 + 8 * 18 + 19, 2 + 300},       // nothing yet: DropDownRows
        {8, 20, 0, 0, 23 + 8 * 18 + 19, 2 + 300 + 17}, // more rows: scroll bar room
        {0, 20, 0, 0, 23 + 18 + 19, 2 + 300 + 17},     // 0 rows asked: one
        {8, 3, 200, 0, 200, 2 + 300},                  // PopupHeight wins
        {8, 3, 0, 150, 150, 2 + 300},                  // at least PopupMinHeight
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // Each case starts from a fresh Input(), so settings changed by one case never leak into
        // the next.
        TRoPopupSizeInput in = Input();
        in.Settings.DropDownRows = c.dropDownRows;
        in.RowCount = c.rowCount;
        in.Settings.PopupHeight = c.popupHeight;
        in.Settings.PopupMinHeight = c.minHeight;
        const TRoPopupSize size = CalcPopupSize(in);
        EXPECT_EQ(size.Height, c.height);
        EXPECT_EQ(size.Width, c.width);
        EXPECT_EQ(size.GridWidth, c.width - 2);
        EXPECT_EQ(size.MinHeight, c.minHeight);
    }
}

TEST(PopupSizingTest, WidthSettingsAndTheComboBoxBoundIt)
{
    TRoPopupSizeInput in = Input();
    in.RowCount = 3;
    // PopupWidth 250 overrides the 302 the columns need. PopupMinWidth 400 raises the width. With
    // both cleared, an edit 500 wide sets the floor.
    in.Settings.PopupWidth = 250;
    EXPECT_EQ(CalcPopupSize(in).Width, 250);
    in.Settings.PopupWidth = 0;
    in.Settings.PopupMinWidth = 400;
    EXPECT_EQ(CalcPopupSize(in).Width, 400);
    in.Settings.PopupMinWidth = 0;
    in.EditWidth = 500;
    EXPECT_EQ(CalcPopupSize(in).Width, 500);
    // A window the suite does not size takes PopupWidth as it stands.
    in.Adjustable = false;
    in.Settings.PopupWidth = 120;
    EXPECT_EQ(CalcPopupSize(in).Width, 120);
    // With rows found, Sizeable follows PopupSizeable, unlike the no-records case below.
    in.Settings.PopupSizeable = true;
    EXPECT_TRUE(CalcPopupSize(in).Sizeable);
}

TEST(PopupSizingTest, NothingFoundLeavesAStatusLineAsWideAsItsTextOrTheComboBox)
{
    TRoPopupSizeInput in = Input();
    in.NoRecords = true;
    in.Settings.PopupSizeable = true;
    TRoPopupSize size = CalcPopupSize(in);
    // No records gives a width of the text's 190 plus 50, because 240 beats the edit's 150. The
    // height is TopExtent + BottomExtent less the two one-pixel borders, 21, and MinHeight equals
    // it. Sizeable stays false although PopupSizeable is set.
    EXPECT_EQ(size.Width, 190 + 50);
    EXPECT_EQ(size.Height, 1 + 22 - 1 - 1);
    EXPECT_EQ(size.MinHeight, size.Height);
    EXPECT_FALSE(size.Sizeable);
    EXPECT_EQ(size.GridHeight, 0);
    // A 300-wide edit beats 240, so the edit's width wins.
    in.EditWidth = 300;
    EXPECT_EQ(CalcPopupSize(in).Width, 300);
}

} // namespace
} // namespace kestrin
