#include "lookup/RoPopupSizing.h"

#include <algorithm>

namespace kestrin {

TRoPopupSize CalcPopupSize(const TRoPopupSizeInput& in)
{
    TRoPopupSize size;
    const int extents = in.TopExtent + in.BottomExtent;
    if (in.NoRecords) {
        size.Height = extents - std::min(in.TopBorder, in.BottomBorder) - 1;
        size.MinHeight = size.Height;
        size.Width = std::max(in.EditWidth, in.NoRecordsTextWidth + 50);
        return size;
    }
    if (in.PopupHeight > 0) {
        size.Height = in.PopupHeight;
    } else {
        int rows = in.DropDownRows == 0 ? 1 : in.DropDownRows;
        if (in.RowCount > 0)
            rows = std::min(rows, in.RowCount);
        size.Height = std::max(extents + rows * in.RowHeight + in.HeaderHeight, in.PopupMinHeight);
    }
    size.GridWidth = in.TotalColumnWidth + 64;
    size.GridHeight = size.Height - extents;
    const bool scrolls = in.RowCount * in.RowHeight > size.GridHeight - in.HeaderHeight;
    const int gridClientWidth = size.GridWidth - (scrolls ? in.ScrollBarExtent : 0);
    if (in.Adjustable) {
        size.Width = in.PopupWidth > 0 ? in.PopupWidth
                                       : std::max(size.GridWidth + in.HorizontalExtents +
                                                      in.TotalColumnWidth - gridClientWidth,
                                                  in.PopupMinWidth);
        size.Width = std::max(size.Width, in.EditWidth);
    } else {
        size.Width = in.PopupWidth;
    }
    size.Sizeable = in.PopupSizeable;
    size.MinHeight = in.PopupMinHeight;
    size.GridWidth = size.Width - in.HorizontalExtents;
    return size;
}

} // namespace kestrin
