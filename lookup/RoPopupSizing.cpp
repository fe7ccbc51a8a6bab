/*
 * Computes the lookup popup's window and grid size from its settings, the frame's extents and the
 * grid's metrics. With no records, the window is only a status line: the two extents minus the
 * thinner border and one pixel. Otherwise the height comes from PopupHeight or from the rows
 * shown, and the width covers the columns.
 */
#include "lookup/RoPopupSizing.h"

#include <algorithm>

namespace kestrin {

TRoPopupSize CalcPopupSize(const TRoPopupSizeInput& in)
{
    const TRoPopupSettings& set = in.Settings;
    TRoPopupSize size;
    const int extents = in.TopExtent + in.BottomExtent;
    if (in.NoRecords) {
        size.Height = extents - std::min(in.TopBorder, in.BottomBorder) - 1;
        size.MinHeight = size.Height;
        size.Width = std::max(in.EditWidth, in.NoRecordsTextWidth + 50);
        return size;
    }
    if (set.PopupHeight > 0) {
        size.Height = set.PopupHeight;
    } else {
        // A DropDownRows of 0 counts as one row, and a positive RowCount caps it: 8 rows set, 3
        // found, RowHeight 18, extents 20, header 20 gives 20+54+20 = 94, or PopupMinHeight if
        // that is larger.
        int rows = set.DropDownRows == 0 ? 1 : set.DropDownRows;
        if (in.RowCount > 0)
            rows = std::min(rows, in.RowCount);
        size.Height = std::max(extents + rows * in.RowHeight + in.HeaderHeight, set.PopupMinHeight);
    }
    size.GridWidth = in.TotalColumnWidth + 64;
    size.GridHeight = size.Height - extents;
    const bool scrolls = in.RowCount * in.RowHeight > size.GridHeight - in.HeaderHeight;
    const int gridClientWidth = size.GridWidth - (scrolls ? in.ScrollBarExtent : 0);
    if (in.Adjustable) {
        // The computed width works out to TotalColumnWidth plus HorizontalExtents, plus
        // ScrollBarExtent when the rows overflow the grid's height.
        size.Width = set.PopupWidth > 0 ? set.PopupWidth
                                        : std::max(size.GridWidth + in.HorizontalExtents +
                                                       in.TotalColumnWidth - gridClientWidth,
                                                   set.PopupMinWidth);
        size.Width = std::max(size.Width, in.EditWidth);
    } else {
        size.Width = set.PopupWidth;
    }
    size.Sizeable = set.PopupSizeable;
    size.MinHeight = set.PopupMinHeight;
    // The +64 grid width only served the width sum above; the grid now fills the final width
    // inside the frame.
    size.GridWidth = size.Width - in.HorizontalExtents;
    return size;
}

} // namespace kestrin
