#pragma once

namespace kestrin {

// The popup settings of a lookup's properties (0: none).
struct TRoPopupSettings
{
    int PopupHeight = 0;
    int PopupMinHeight = 0;
    int PopupWidth = 0;
    int PopupMinWidth = 0;
    int DropDownRows = 8;
    bool PopupSizeable = false;
    bool PopupSysPanelStyle = false;
};

// What the lookup popup's size is made of: its settings, the suite's frame of the window, and
// the grid's rows and columns.
struct TRoPopupSizeInput
{
    TRoPopupSettings Settings;
    bool NoRecords = false;
    int EditWidth = 0;          // the combo box
    int NoRecordsTextWidth = 0; // width of the no-records text in the popup's font
    // The window's frame: the extents around the client area (status line included) and the
    // widths of its top and bottom borders.
    int TopExtent = 0;
    int BottomExtent = 0;
    int HorizontalExtents = 0;
    int TopBorder = 0;
    int BottomBorder = 0;
    bool Adjustable = true; // the suite sizes the window (else PopupWidth is the width)
    // The grid.
    int RowCount = 0;
    int RowHeight = 0;
    int HeaderHeight = 0;
    int TotalColumnWidth = 0;
    int ScrollBarExtent = 0; // width of a vertical scroll bar
};

struct TRoPopupSize
{
    int Width = 0;
    int Height = 0;
    int MinHeight = 0;
    bool Sizeable = false;
    int GridWidth = 0;
    int GridHeight = 0;

    bool operator==(const TRoPopupSize&) const = default;
};

// The popup as high as the rows found (DropDownRows at most) and as wide as every column, or,
// with nothing found, a status line as wide as its text.
TRoPopupSize CalcPopupSize(const TRoPopupSizeInput& in);

} // namespace kestrin
