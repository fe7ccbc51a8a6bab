/*
 * A grid of virtual rows over a scroll area: each row holds only a 1-based record number (0 while
 * not fetched) and a mark bit, and a cell's text is read when it is painted, by seeking the
 * provider to that record and reading the shared record's bound field. The caller passes the
 * provider and record through SetProvider, resolves fields with BindColumns, then sizes and fills
 * the row table with SetRowCount and MarkFetched. The nested Header draws the plates and turns
 * clicks and drags into HeaderClick, SetColumnWidth, AutoFitColumn and MoveColumn on the grid.
 * Every change of column order goes through Reorder, which keeps the sort list and the focused
 * column on their columns.
 */
#include "lookup/RoGrid.h"

#include "lookup/RoGridGeometry.h"
#include "platform/data/Field.h"
#include "provider/RoStrConst.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrin {

namespace {

// High bit of a row entry: set for rows marked in a non-embedded grid, which are drawn bold over a
// black bottom line; the lower bits hold the record number.
constexpr uint32_t markBit = 0x80000000u;
constexpr int textMargin = 2;
constexpr int sortGlyphWidth = 16;
// Half the width of the zone around a column's right edge where the header offers resizing: an
// edge at x 100 answers from 97 to 103.
constexpr int resizeGrip = 3;
// Floor for every column width set by AddColumn, SetColumnWidth and SetColumnLayout.
constexpr int minColumnWidth = 20;
constexpr int textFlags = Qt::TextSingleLine | Qt::AlignVCenter;

// The standard look's header: raised plates with one-pixel shadow edges.
int HeaderHeightFor(int textHeight)
{
    // Also the row height once AdjustRowHeight runs: a 13-pixel font line gives 19-pixel rows and
    // header.
    return textHeight + 6;
}

// FormatFieldText gives the field's own text unless a pattern or a handler shapes it; that
// text is read without building a string.
bool NeedsFormatting(const TField& field, const QString& format)
{
    const TFieldType type = field.DataType();
    const bool patterned = field.IsNumeric() || IsDateTimeFieldType(type);
    // Currency always goes through FormatFieldText; numeric and date-time fields only with a
    // DisplayFormat; a column format or an OnGetText handler forces it for any type.
    return !format.isEmpty() || type == TFieldType::ftCurrency ||
           (patterned && !field.DisplayFormat.isEmpty()) || bool(field.OnGetText);
}

bool RightAligned(TFieldType type)
{
    // Used by PaintCell only for fetched cells with a bound field; waiting texts stay
    // left-aligned.
    return IsNumericFieldType(type) || IsDateTimeFieldType(type);
}

// A small filled triangle pointing up (ascending) or down, centred in rect.
void DrawSortGlyph(QPainter& painter, const QRect& rect, bool descending)
{
    const int cx = rect.left() + rect.width() / 2;
    const int cy = rect.top() + rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorToRGB(clBtnShadow));
    // Eight pixels wide and four high around the centre: with the centre at (50,10) the upward
    // triangle has its base at y 12 and its tip at y 8.
    const QPoint up[] = {{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}};
    const QPoint down[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    // The brush is reset afterwards so that later drawing of the header is not filled.
    painter.drawPolygon(descending ? down : up, 3);
    painter.setBrush(Qt::NoBrush);
}

} // namespace

// The header row above the viewport: plates, sorting glyphs, clicks, column resizing (a
// double click on a column's edge fits it to its texts) and column dragging.
class TRoGrid::Header : public QWidget
{
public:
    // A child of the grid, placed by UpdateScrollBars in the viewport's top margin; mouse tracking
    // lets the hot plate follow the cursor with no button held.
    explicit Header(TRoGrid& grid) : QWidget(&grid), m_grid(grid)
    {
        setObjectName(QStringLiteral("LookupGridHeader"));
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // While dragging, no plate is drawn pressed.
        m_grid.PaintHeader(painter, rect(), m_hot, m_dragging ? -1 : m_pressed);
        if (m_dragging) {
            // The drop mark: where the dragged column would go.
            const int x = std::clamp(m_grid.ColumnLeft(m_dropPosition), 1, width() - 1);
            painter.fillRect(QRect(x - 1, 0, 2, height()), ColorToRGB(clHighlight));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int x = event->position().toPoint().x();
        // The width follows the cursor from the column's left edge; SetColumnWidth keeps it at
        // least minColumnWidth.
        if (m_resizing >= 0) {
            m_grid.SetColumnWidth(m_resizing, x - m_grid.ColumnLeft(m_resizing));
            return;
        }
        // A drag starts only after the cursor moves startDragDistance pixels sideways from the
        // press; once started it goes on whatever the distance.
        if (m_pressed >= 0 &&
            (m_dragging || std::abs(x - m_pressX) >= QApplication::startDragDistance())) {
            m_dragging = true;
            m_dropPosition = DropPositionAt(x);
            update();
            return;
        }
        setCursor(EdgeAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        const int hot = m_grid.ColumnAt(x);
        if (hot != m_hot) {
            m_hot = hot;
            update();
        }
    }

    void leaveEvent(QEvent*) override
    {
        m_hot = -1;
        update();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int x = event->position().toPoint().x();
        // A press within resizeGrip of an edge starts a resize and presses no column.
        m_resizing = EdgeAt(x);
        if (m_resizing < 0)
            m_pressed = m_grid.ColumnAt(x);
        m_pressX = x;
        m_dragging = false;
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // The state is copied and cleared before the grid is called, so the repaint and the events
        // processed inside HeaderClick see the header at rest.
        const int pressed = m_pressed;
        const bool dragged = m_dragging;
        m_pressed = -1;
        m_resizing = -1;
        m_dragging = false;
        update();
        // The drop position counts gaps, MoveColumn counts slots after removal, so gaps right of
        // the dragged column lose one: column 1 dropped at gap 3 moves to slot 2, after the old
        // column 2; gaps 1 and 2 leave it in place.
        if (dragged)
            m_grid.MoveColumn(pressed,
                              m_dropPosition > pressed ? m_dropPosition - 1 : m_dropPosition);
        else if (pressed >= 0 && pressed == m_grid.ColumnAt(event->position().toPoint().x()))
            m_grid.HeaderClick(pressed, event->modifiers());
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Qt sends this event in place of the second press, so the first click has already been
        // handled.
        const int edge = EdgeAt(event->position().toPoint().x());
        if (edge >= 0)
            m_grid.AutoFitColumn(edge);
        else
            mousePressEvent(event); // a second click on a caption sorts again
    }

private:
    // The column whose right edge is under x.
    int EdgeAt(int x) const
    {
        // Scans left to right and returns the first column whose right edge is within resizeGrip
        // of x; x and ColumnLeft both include the horizontal scroll.
        for (int c = 0; c < int(m_grid.m_columns.size()); ++c) {
            const int right = m_grid.ColumnLeft(c) + m_grid.m_columns[size_t(c)].Width;
            if (std::abs(x - right) <= resizeGrip)
                return c;
        }
        return -1;
    }

    // The place between columns nearest to x: 0 before the first, the count after the last.
    int DropPositionAt(int x) const
    {
        // The left half of column c maps to gap c: with widths 100 and 60 and no scroll, x 40
        // gives 0, x 70 gives 1 and x 140 gives 2.
        const int count = int(m_grid.m_columns.size());
        for (int c = 0; c < count; ++c) {
            if (x < m_grid.ColumnLeft(c) + m_grid.m_columns[size_t(c)].Width / 2)
                return c;
        }
        return count;
    }

    TRoGrid& m_grid;
    // Column under the cursor, or -1.
    int m_hot = -1;
    // Column pressed and not yet released, or -1; a press on an edge leaves it -1.
    int m_pressed = -1;
    // Column whose right edge is being dragged, or -1.
    int m_resizing = -1;
    // Press position, the start of the drag threshold.
    int m_pressX = 0;
    bool m_dragging = false;
    // Gap where the dragged column would land, from DropPositionAt.
    int m_dropPosition = -1;
};

// The header is created in the initialiser list, so it exists before UpdateScrollBars places it;
// the top viewport margin reserves its height.
TRoGrid::TRoGrid(QWidget* parent) : QAbstractScrollArea(parent), m_header(new Header(*this))
{
    setObjectName(QStringLiteral("LookupGrid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    // paintEvent fills the dirty rectangle itself.
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, m_headerHeight, 0, 0);
    UpdateScrollBars();
}

TRoGrid::~TRoGrid()
{
    // Clear, SetRowCount, BindColumns, TruncateRows, MarkFetched and SyncFocus check this flag and
    // do nothing once destruction has begun.
    m_destroying = true;
}

void TRoGrid::SetProvider(IRoDataProviderEx* provider, IRoRecord* record)
{
    // Only the pointers are stored: columns stay unbound until BindColumns runs, and m_record is
    // the record that RowRecord hands out after each seek.
    m_provider = provider;
    m_record = record;
}

void TRoGrid::Clear()
{
    if (m_destroying)
        return;
    // Shrinking to zero also drops the focus through ResizeRows; the explicit reset covers the
    // case of an empty table with a stale focus.
    ResizeRows(0);
    m_focused = -1;
    m_selected = -1;
    viewport()->update();
}

void TRoGrid::ResizeRows(int count)
{
    // The table is capped at RoGridMaxRows; new entries are 0, so their rows read as not fetched
    // until MarkFetched fills them.
    m_rows.resize(size_t(std::clamp(count, 0, RoGridMaxRows)), 0);
    if (m_focused >= RowCount())
        m_focused = -1;
    if (m_selected >= RowCount())
        m_selected = -1;
    UpdateScrollBars();
}

void TRoGrid::SetRowCount(int count, int /*held*/, bool keepView)
{
    if (m_destroying)
        return;
    // Past the cap the table is cut short, so a repaint is forced even when the caller asked to
    // keep the view.
    if (count > RoGridMaxRows)
        keepView = false;
    // New rows: the focus is given again (SyncFocus, or the first batch of an embedded grid).
    m_focused = -1;
    m_selected = -1;
    ResizeRows(count);
    if (!keepView)
        viewport()->update();
    if (OnRowCountChange)
        OnRowCountChange(this);
}

// Resolves each column's FieldName to the provider's field and its position; a column whose field
// is not found keeps a null Field and shows empty cells.
void TRoGrid::BindColumns()
{
    if (m_destroying)
        return;
    for (TRoGridColumn& column : m_columns) {
        TRoInternalColumnInfo& info = column.Info;
        info.Field = nullptr;
        info.FieldIndex = -1;
        info.NullText.clear();
        if (info.FieldName.isEmpty() || !m_provider)
            continue;
        info.Field = m_provider->FindField(info.FieldName);
        // The position is found by pointer identity among the provider's fields.
        for (int i = 0; info.Field && i < m_provider->GetFieldCount(); ++i) {
            if (m_provider->GetField(i) == info.Field)
                info.FieldIndex = i;
        }
    }
}

void TRoGrid::TruncateRows(int count)
{
    // Only shrinks: a count at or above the current row count does nothing.
    if (m_destroying || count >= RowCount())
        return;
    ResizeRows(count);
    viewport()->update();
}

// Fills a batch of count rows ending at the 0-based lastRow with their record numbers; a short
// table grows to RoGridRowStep rows past lastRow.
void TRoGrid::MarkFetched(int lastRow, int count, bool marked)
{
    if (m_destroying || lastRow < 0)
        return;
    if (RowCount() < lastRow + 1)
        ResizeRows(lastRow + RoGridRowStep + 1);
    // Rows past the cap are never shown.
    lastRow = std::min(lastRow, RowCount() - 1);
    // First row of the batch, never below 0: lastRow 9 with count 20 gives 0.
    const int first = std::max(lastRow - count + 1, 0);
    // An embedded grid ignores marks.
    const uint32_t mark = marked && !m_embedded ? markBit : 0;
    const int top = TopRow();
    const int bottom = BottomRow();
    for (int row = lastRow; row >= first; --row) {
        // Row n stands for the provider's record n+1, so rows follow the provider's order: with
        // lastRow 49 and count 50, rows 0 to 49 receive records 1 to 50.
        m_rows[size_t(row)] = uint32_t(row + 1) | mark;
        if (row >= top && row <= bottom)
            RepaintRow(row);
    }
    // The first batch of an embedded grid focuses its first row when nothing is focused yet.
    if (first == 0 && m_focused < 0 && m_embedded)
        FocusRow(0);
}

void TRoGrid::SyncFocus()
{
    if (m_destroying)
        return;
    int row = -1;
    // The provider's current record number is 1-based; with no records or no current record
    // nothing is focused.
    if (m_provider && m_provider->GetRecordCount() > 0 && m_provider->GetCurrentRecNo() >= 1)
        row = m_provider->GetCurrentRecNo() - 1;
    // A current record past the table, such as one beyond the row cap, leaves the grid without
    // focus.
    if (row >= RowCount())
        row = -1;
    FocusRow(row);
    if (row < 0) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    }
    ScrollIntoView(row);
    if (row == 0)
        verticalScrollBar()->setValue(0);
}

int TRoGrid::RecordNumberOf(int row) const
{
    if (row < 0 || row >= RowCount())
        return 0;
    // The mark bit is stripped; 0 means out of range or not fetched yet.
    return int(m_rows[size_t(row)] & ~markBit);
}

bool TRoGrid::IsMarked(int row) const
{
    return row >= 0 && row < RowCount() && (m_rows[size_t(row)] & markBit) != 0;
}

// Seeks the provider to the row's record and hands out the shared m_record, which describes this
// row only until the next seek; null when the row is not fetched, there is no provider or the seek
// lands elsewhere.
const IRoRecord* TRoGrid::RowRecord(int row)
{
    const int recNo = RecordNumberOf(row);
    if (recNo == 0 || !m_provider || m_provider->SeekRecNo(recNo) != recNo)
        return nullptr;
    return m_record;
}

// Formatted text is kept in m_cellText so that the returned view stays valid until the next call;
// CellText copies it for callers that keep it.
TRoGrid::CellView TRoGrid::ViewCell(int row, int column)
{
    CellView cell;
    if (column < 0 || column >= int(m_columns.size()))
        return cell;
    cell.Marked = IsMarked(row);
    if (!RowRecord(row)) {
        cell.NotFetched = true;
        // An unfetched row shows the waiting text in its first column only.
        if (column == 0)
            cell.Text = RoStrConst::SLookupWaiting;
        return cell;
    }
    const TRoInternalColumnInfo& info = m_columns[size_t(column)].Info;
    if (!info.Field)
        return cell;
    const TField& field = *info.Field;
    cell.DataType = field.DataType();
    // A null field shows the column's NullText, which BindColumns resets to empty.
    if (field.IsNull())
        cell.Text = info.NullText;
    else if (NeedsFormatting(field, info.DisplayFormat))
        cell.Text = m_cellText = FormatFieldText(field, info.DisplayFormat);
    else
        cell.Text = field.AsStringView(m_cellText);
    return cell;
}

TRoGridCell TRoGrid::CellText(int row, int column)
{
    const CellView view = ViewCell(row, column);
    return TRoGridCell{view.Text.toString(), view.DataType, view.NotFetched, view.Marked};
}

Variant TRoGrid::CellValue(int row, int column)
{
    // An empty Variant for a bad column, an unfetched row or an unbound field; Variant::Null only
    // for a field that is null.
    if (column < 0 || column >= int(m_columns.size()) || !RowRecord(row))
        return Variant();
    const TRoInternalColumnInfo& info = m_columns[size_t(column)].Info;
    if (!info.Field)
        return Variant();
    return info.Field->IsNull() ? Variant::Null() : info.Field->Value();
}

void TRoGrid::FocusRow(int row)
{
    const int previous = m_focused;
    // The old selection is repainted before the new one; the selection always follows the focus.
    RepaintRow(m_selected);
    m_focused = row >= 0 && row < RowCount() ? row : -1;
    m_selected = m_focused;
    RepaintRow(m_focused);
    // The event fires only when the focused row changes, not on a refocus of the same row.
    if (m_focused != previous)
        FocusedRecordChanged();
}

void TRoGrid::FocusedRecordChanged()
{
    if (!OnFocusedRecordChange)
        return;
    const int recNo = RecordNumberOf(m_focused);
    // The record is passed only when the provider holds that record; otherwise the handler
    // receives null.
    const bool held = m_provider && recNo > 0 && m_provider->HasRecords(recNo);
    OnFocusedRecordChange(this, held ? RowRecord(m_focused) : nullptr);
}

int TRoGrid::RowAt(int /*x*/, int y) const
{
    if (y < 0)
        return -1;
    // y is in viewport coordinates: with rows of 19 pixels and a scroll of 38, y 5 gives row 43/19
    // = 2.
    const int row = (y + verticalScrollBar()->value()) / m_rowHeight;
    return row < RowCount() ? row : -1;
}

int TRoGrid::TopRow() const
{
    return verticalScrollBar()->value() / m_rowHeight;
}

int TRoGrid::BottomRow() const
{
    // -1 when there are no rows, so loops from TopRow to BottomRow run zero times.
    return std::min((verticalScrollBar()->value() + viewport()->height()) / m_rowHeight,
                    RowCount() - 1);
}

void TRoGrid::AddColumn(const QString& caption, int width, const QString& fieldName,
                        const QString& displayFormat, bool isSearchField)
{
    TRoInternalColumnInfo info;
    info.FieldName = fieldName;
    info.DisplayFormat = displayFormat;
    info.IsSearchField = isSearchField;
    // Index is the column's position when added and stays with it through any reorder; layouts
    // refer to columns by it.
    m_columns.push_back(
        TRoGridColumn{caption, std::max(width, minColumnWidth), info, int(m_columns.size())});
    UpdateScrollBars();
    m_header->update();
}

void TRoGrid::ClearColumns()
{
    m_columns.clear();
    m_focusedColumn = 0;
    // The sort list and the focused column refer to positions, so they go with the columns.
    m_sortColumns.Clear();
    UpdateScrollBars();
    m_header->update();
}

void TRoGrid::SetColumnWidth(int column, int width)
{
    // at() throws on a column that does not exist.
    m_columns.at(size_t(column)).Width = std::max(width, minColumnWidth);
    UpdateScrollBars();
    m_header->update();
    viewport()->update();
}

int TRoGrid::ColumnAt(int x) const
{
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const int left = ColumnLeft(c);
        // x includes the horizontal scroll; right of the last column the answer is -1.
        if (x >= left && x < left + m_columns[size_t(c)].Width)
            return c;
    }
    return -1;
}

void TRoGrid::MoveColumn(int from, int to)
{
    const int count = int(m_columns.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const auto first = order.begin();
    // With four columns, 1 to 3 gives the order 0,2,3,1 and 3 to 1 gives 0,3,1,2.
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    Reorder(order);
}

void TRoGrid::Reorder(const std::vector<int>& order)
{
    const size_t count = m_columns.size();
    std::vector<TRoGridColumn> columns;
    columns.reserve(count);
    // Where every column lands, for the sort list and the focused cell.
    std::vector<int> newPosition(count);
    // order[p] is the old position shown at new position p; newPosition is its inverse: order
    // 0,2,3,1 gives newPosition 0,3,1,2.
    for (size_t p = 0; p < count; ++p) {
        columns.push_back(m_columns[size_t(order[p])]);
        newPosition[size_t(order[p])] = int(p);
    }
    m_columns = std::move(columns);
    m_sortColumns.Renumber(newPosition);
    // After ClearColumns the focused column is 0 with no columns, which the guard skips.
    if (size_t(m_focusedColumn) < count)
        m_focusedColumn = newPosition[size_t(m_focusedColumn)];
    UpdateScrollBars();
    m_header->update();
    viewport()->update();
}

std::vector<TRoGridColumnPlace> TRoGrid::ColumnLayout() const
{
    std::vector<TRoGridColumnPlace> layout;
    // Index and width in display order, the form SetColumnLayout takes back.
    for (const TRoGridColumn& column : m_columns)
        layout.push_back(TRoGridColumnPlace{column.Index, column.Width});
    return layout;
}

void TRoGrid::SetColumnLayout(const std::vector<TRoGridColumnPlace>& layout)
{
    const size_t count = m_columns.size();
    // A layout is applied only when its count matches and each of its indices names exactly one
    // existing column; otherwise the grid is left untouched, since all checks run before Reorder.
    if (layout.size() != count)
        return;
    // The place of each Index now, and the order the layout asks for.
    std::vector<int> placeOf(count, -1);
    for (size_t p = 0; p < count; ++p) {
        const int index = m_columns[p].Index;
        // Existing columns whose Index lies outside 0 to count-1 refuse any layout.
        if (index < 0 || size_t(index) >= count)
            return;
        placeOf[size_t(index)] = int(p);
    }
    std::vector<int> order;
    for (const TRoGridColumnPlace& place : layout) {
        if (place.Index < 0 || size_t(place.Index) >= count || placeOf[size_t(place.Index)] < 0)
            return;
        // With columns now in Index order 0,1,2 a layout of 2,0,1 gives the order 2,0,1.
        order.push_back(placeOf[size_t(place.Index)]);
        // A repeated Index finds -1 on its second use and refuses the layout.
        placeOf[size_t(place.Index)] = -1; // each column once
    }
    Reorder(order);
    for (size_t p = 0; p < count; ++p)
        m_columns[p].Width = std::max(layout[p].Width, minColumnWidth);
    UpdateScrollBars();
}

void TRoGrid::AutoFitColumn(int column)
{
    if (column < 0 || column >= int(m_columns.size()))
        return;
    // The caption with its sort glyph and the texts of the rows in view: other rows are
    // virtual, their texts not read until they are painted.
    int width = QFontMetrics(font()).horizontalAdvance(m_columns[size_t(column)].Caption) +
                2 * textMargin + 2;
    if (m_sortColumns.IndexOfColumn(column) >= 0)
        width += sortGlyphWidth;
    m_textPainter.SetFont(font());
    for (int row = TopRow(); row <= BottomRow(); ++row) {
        const CellView cell = ViewCell(row, column);
        const TFontStyles style = cell.Marked ? TFontStyle::fsBold : TFontStyles();
        // Measured as it is drawn, so that the last glyph fits whole.
        const qreal text =
            m_textPainter.Layout(cell.Text, style)
                ? m_textPainter.Width(0, int(cell.Text.size()))
                : QFontMetricsF(m_textPainter.Font(style)).horizontalAdvance(cell.Text.toString());
        // Rounded up, then margins added: a text 57.3 pixels wide needs 62; SetColumnWidth still
        // applies the minimum.
        width = std::max(width, int(std::ceil(text)) + 2 * textMargin);
    }
    SetColumnWidth(column, width);
}

QString TRoGrid::ColumnFieldName(int column) const
{
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)].Info.FieldName
                                                         : QString();
}

int TRoGrid::IndexOfColumnField(const QString& name) const
{
    QStringList names;
    for (const TRoGridColumn& column : m_columns)
        names.append(column.Info.FieldName);
    // The lookup runs on the field names in display order, so a position is returned.
    return kestrin::IndexOfColumnField(names, name);
}

int TRoGrid::TotalColumnWidth() const
{
    int total = 0;
    for (const TRoGridColumn& column : m_columns)
        total += column.Width;
    return total;
}

int TRoGrid::ClientWidth() const
{
    // The vertical scroll bar is assumed present when the rows are taller than the space below the
    // header, from the row count rather than the bar's visibility.
    const bool scrolls = RowCount() * m_rowHeight > contentsRect().height() - m_headerHeight;
    return contentsRect().width() -
           (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0);
}

int TRoGrid::RequiredWidth() const
{
    // The widget width that shows every column without horizontal scrolling: width 300, client
    // width 280 and columns totalling 400 give 420.
    return width() + TotalColumnWidth() - ClientWidth();
}

void TRoGrid::FitColumns(int width)
{
    // Does nothing without columns or rows; a width of 0 means the current client width.
    if (m_columns.empty() || m_rows.empty())
        return;
    QList<int> widths;
    for (const TRoGridColumn& column : m_columns)
        widths.append(column.Width);
    FitColumnWidths(widths, width == 0 ? ClientWidth() : width);
    for (size_t c = 0; c < m_columns.size(); ++c)
        m_columns[c].Width = widths[qsizetype(c)];
    UpdateScrollBars();
    m_header->update();
    viewport()->update();
}

void TRoGrid::AdjustRowHeight()
{
    // Runs once: later font changes leave the row and header height alone.
    if (m_rowHeightFixed)
        return;
    m_rowHeightFixed = true;
    m_headerHeight = HeaderHeightFor(QFontMetrics(font()).height());
    // Rows take the header's height.
    m_rowHeight = m_headerHeight;
    setViewportMargins(0, m_headerHeight, 0, 0);
    UpdateScrollBars();
}

void TRoGrid::SetMultiColumnSort(bool multi)
{
    m_multiColumnSort = multi;
    // Turning multi-column sorting off keeps only the last sort column.
    if (!multi)
        m_sortColumns.KeepLast();
}

void TRoGrid::SetHighlightActive(bool active)
{
    if (active == m_highlightActive)
        return;
    m_highlightActive = active;
    // The flag gates match highlighting in PaintCell.
    viewport()->update();
}

void TRoGrid::HeaderClick(int column, Qt::KeyboardModifiers modifiers)
{
    const TRoDataSourceInfo* info = m_host ? m_host->CurrentDefinition() : nullptr;
    // Sorting needs an SQL data source or a sort handler.
    if (!(info && info->Source == TRoDataSource::dsSQL) && !OnSortChange)
        return;
    QStringList names;
    for (const TRoGridColumn& c : m_columns)
        names.append(c.Info.FieldName);
    const std::optional<bool> direction = m_sortColumns.HeaderClick(
        column, modifiers, m_multiColumnSort, info ? *info : TRoDataSourceInfo(), names);
    if (direction && m_host)
        m_host->SortDirectionChanged(*direction);

    // The columns stay where the user scrolled them while the rows are sorted again.
    const int offset = horizontalScrollBar()->value();
    if (OnSortChange)
        OnSortChange(this);
    m_header->update();
    // An embedded grid takes the focus unless its host has it.
    if (m_embedded && !(m_host && m_host->HasFocus()))
        setFocus();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Pending paints, including the header's new glyph, happen before the reopen blocks; user
    // input stays queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The input held back comes on the loop's next turn, not only at its next wake-up.
    QAbstractEventDispatcher::instance()->wakeUp();
    // The provider is reopened with the new ORDER BY.
    if (m_provider)
        m_provider->Reopen(m_sortColumns.OrderBy());
    if (m_host)
        m_host->Resorted();
    horizontalScrollBar()->setValue(offset);
    QApplication::restoreOverrideCursor();
}

void TRoGrid::UpdateScrollBars()
{
    const QSize area = viewport()->size();
    verticalScrollBar()->setSingleStep(m_rowHeight);
    verticalScrollBar()->setPageStep(std::max(area.height(), 1));
    // With 100 rows of 19 pixels in a 380-pixel viewport the range is 0 to 1520.
    verticalScrollBar()->setRange(0, std::max(RowCount() * m_rowHeight - area.height(), 0));
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setPageStep(std::max(area.width(), 1));
    horizontalScrollBar()->setRange(0, std::max(TotalColumnWidth() - area.width(), 0));
    const QRect frame = contentsRect();
    // The header sits in the margin above the viewport, as wide as the viewport.
    m_header->setGeometry(frame.left(), frame.top(), area.width(), m_headerHeight);
}

QRect TRoGrid::RowRect(int row) const
{
    // In viewport coordinates, shifted by the vertical scroll.
    return QRect(0, row * m_rowHeight - verticalScrollBar()->value(), viewport()->width(),
                 m_rowHeight);
}

int TRoGrid::ColumnLeft(int column) const
{
    // The sum of the earlier widths less the horizontal scroll; the column count gives the right
    // end of the last column.
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < column; ++c)
        left += m_columns[size_t(c)].Width;
    return left;
}

void TRoGrid::RepaintRow(int row)
{
    // Rows outside the table, including -1, are ignored, so FocusRow can pass an empty focus.
    if (row >= 0 && row < RowCount())
        viewport()->update(RowRect(row));
}

void TRoGrid::ScrollIntoView(int row)
{
    const int top = row * m_rowHeight;
    QScrollBar& bar = *verticalScrollBar();
    // Scrolls as little as possible: a row above the view goes to the top, a row below to the
    // bottom.
    if (top < bar.value())
        bar.setValue(top);
    else if (top + m_rowHeight > bar.value() + viewport()->height())
        bar.setValue(top + m_rowHeight - viewport()->height());
}

void TRoGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport's size.
    UpdateScrollBars();
}

void TRoGrid::scrollContentsBy(int dx, int dy)
{
    // The header's plates use ColumnLeft, so they are redrawn on a horizontal scroll; the
    // viewport's pixels are shifted rather than all repainted.
    if (dx != 0)
        m_header->update();
    viewport()->scroll(dx, dy);
}

void TRoGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Focus changes the selection colours and the focus rectangle of an embedded grid, so the
    // whole viewport is repainted.
    viewport()->update();
}

void TRoGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TRoGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Only a non-embedded grid follows the mouse; a move to the last position changes nothing.
    if (m_embedded || pos == m_lastMouse)
        return;
    m_lastMouse = pos;
    const int row = RowAt(pos.x(), pos.y());
    // The focus moves when the row under the cursor differs from the focused or the selected one.
    if (row >= 0 && (row != m_focused || row != m_selected))
        FocusRow(row);
}

void TRoGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int row = RowAt(pos.x(), pos.y());
    // In an embedded grid a press only chooses the focused column and row.
    if (m_embedded) {
        // A press right of the last column is one in the focused column.
        const int column = ColumnAt(pos.x());
        if (column >= 0 && column != m_focusedColumn) {
            m_focusedColumn = column;
            RepaintRow(m_focused);
        }
        if (row >= 0)
            FocusRow(row);
        return;
    }
    const int recNo = RecordNumberOf(row);
    // A non-embedded grid accepts the record under the cursor through its host, once the row is
    // fetched.
    if (recNo > 0 && m_host && RowRecord(row))
        m_host->AcceptRecord(recNo);
}

void TRoGrid::wheelEvent(QWheelEvent* event)
{
    // Three lines when the system gives no positive count.
    const int lines = QApplication::wheelScrollLines() > 0 ? QApplication::wheelScrollLines() : 3;
    QScrollBar& bar = *verticalScrollBar();
    // A positive delta scrolls towards the top.
    bar.setValue(bar.value() - WheelScrollPixels(m_rowHeight, lines, event->angleDelta().y()));
    event->accept();
}

void TRoGrid::PaintHeader(QPainter& painter, const QRect& rect, int hotColumn, int pressedColumn)
{
    painter.fillRect(rect, ColorToRGB(clBtnFace));
    const QColor shadow = ColorToRGB(clBtnShadow);
    const QColor light = ColorToRGB(clBtnHighlight);
    // Order numbers appear beside the glyphs only while more than one column sorts.
    const bool numbered = m_sortColumns.Count() > 1;
    QFont numberFont = font();
    // A font set in pixels reports a point size of -1, so the smaller size is applied in the unit
    // the font uses.
    if (font().pointSize() > 0)
        numberFont.setPointSize(SortNumberPointSize(font().pointSize()));
    else
        numberFont.setPixelSize(SortNumberPointSize(font().pixelSize()));
    painter.setFont(font());
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const QRect cell(ColumnLeft(c), rect.top(), m_columns[size_t(c)].Width, rect.height());
        // Plates outside the area being painted are skipped.
        if (cell.right() < rect.left() || cell.left() > rect.right())
            continue;
        // The pressed plate blends 70 towards the shadow colour, the hot one 50 towards the light
        // colour.
        if (c == pressedColumn)
            painter.fillRect(cell, BlendColors(ColorToRGB(clBtnFace), shadow, 70));
        else if (c == hotColumn)
            painter.fillRect(cell, BlendColors(ColorToRGB(clBtnFace), light, 50));
        // Raised plate: light top and left inside, shadow along the right and bottom.
        DrawPolyline(painter, {cell.bottomLeft(), cell.topLeft(), cell.topRight()}, light,
                     TLineEnd::Excluded);
        DrawPolyline(painter, {cell.topRight(), cell.bottomRight(), cell.bottomLeft()}, shadow,
                     TLineEnd::Included);
        // Only a non-embedded grid draws a shadow line on the first plate's left.
        if (c == 0 && !m_embedded)
            DrawPolyline(painter, {cell.topLeft(), cell.bottomLeft()}, shadow, TLineEnd::Included);
        QRect text = cell.adjusted(textMargin + 2, 0, -textMargin, 0);
        const int sorted = m_sortColumns.IndexOfColumn(c);
        // The glyph takes the plate's rightmost 16 pixels and the number sits left of it; the
        // caption area ends before both and its text is elided to fit.
        if (sorted >= 0) {
            const QRect glyph(cell.right() - sortGlyphWidth + 1, cell.top(), sortGlyphWidth,
                              cell.height());
            DrawSortGlyph(painter, glyph, m_sortColumns.Items()[sorted].Descending);
            text.setRight(glyph.left() - 1);
            if (numbered) {
                painter.setFont(numberFont);
                const QString number = QString::number(sorted + 1);
                const int w = painter.fontMetrics().horizontalAdvance(number);
                const QRect numberRect(glyph.left() - w, cell.top(), w, cell.height());
                painter.setPen(ColorToRGB(clWindowText));
                painter.drawText(numberRect, textFlags | Qt::AlignRight, number);
                text.setRight(numberRect.left() - 1);
                painter.setFont(font());
            }
        }
        painter.setPen(ColorToRGB(clBtnText));
        const QString caption = painter.fontMetrics().elidedText(m_columns[size_t(c)].Caption,
                                                                 Qt::ElideRight, text.width());
        // A pressed caption is drawn one pixel right and down.
        painter.drawText(text.translated(c == pressedColumn ? 1 : 0, c == pressedColumn ? 1 : 0),
                         textFlags | Qt::AlignLeft, caption);
    }
}

void TRoGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // The whole dirty area is filled first, including the space past the last row and column.
    painter.fillRect(dirty, ColorToRGB(clWindow));
    if (m_columns.empty())
        return;
    m_textPainter.SetFont(font());
    // Only rows the dirty area touches are painted: a dirty top of 40 with a scroll of 38 and rows
    // of 19 starts at row 4.
    const int first =
        std::max(TopRow(), (dirty.top() + verticalScrollBar()->value()) / m_rowHeight);
    const int last =
        std::min(BottomRow(), (dirty.bottom() + verticalScrollBar()->value()) / m_rowHeight);
    const QColor gridLine = ColorToRGB(clBtnFace);
    // The right end of the last column, where row lines and the focus rectangle stop.
    const int right = ColumnLeft(int(m_columns.size()));
    for (int row = first; row <= last; ++row) {
        const QRect line = RowRect(row);
        for (int c = 0; c < int(m_columns.size()); ++c) {
            const int left = ColumnLeft(c);
            const QRect cell(left, line.top(), m_columns[size_t(c)].Width, line.height());
            if (cell.right() < dirty.left() || cell.left() > dirty.right())
                continue;
            PaintCell(painter, row, c, cell);
            DrawPolyline(painter, {cell.topRight(), cell.bottomRight()}, gridLine,
                         TLineEnd::Included);
        }
        // A marked row gets a black line below it.
        const QColor below = IsMarked(row) ? QColor(Qt::black) : gridLine;
        DrawPolyline(painter,
                     {QPoint(line.left(), line.bottom()), QPoint(right - 1, line.bottom())}, below,
                     TLineEnd::Included);
        // An embedded grid shows the focus rectangle only while it has the focus.
        if (row == m_selected && (!m_embedded || hasFocus()))
            DrawFocusRect(painter,
                          QRect(line.left(), line.top(), right - line.left(), line.height() - 1));
    }
}

void TRoGrid::PaintCell(QPainter& painter, int row, int column, const QRect& cell)
{
    const CellView text = ViewCell(row, column);
    const TRoInternalColumnInfo& info = m_columns[size_t(column)].Info;
    TRoGridCellPaintInfo paint;
    paint.ColumnIndex = column;
    paint.FieldIndex = info.FieldIndex;
    paint.Selected = row == m_selected;
    // The focused cell of an embedded grid with focus keeps the normal colours, so it stands out
    // within the highlighted row.
    const bool focusedCell =
        m_embedded && hasFocus() && row == m_focused && column == m_focusedColumn;
    if (paint.Selected && !focusedCell) {
        const bool active = !m_embedded || hasFocus();
        // An embedded grid without focus shows its selection in button face.
        paint.BackgroundColor = active ? clHighlight : clBtnFace;
        paint.TextColor = active ? clHighlightText : clWindowText;
    } else {
        paint.BackgroundColor = clWindow;
        paint.TextColor = m_host ? m_host->TextColor() : clWindowText;
    }
    if (text.NotFetched)
        paint.TextColor = clGrayText;
    if (text.Marked)
        paint.FontStyle |= TFontStyle::fsBold;
    // The handler may change the colours and style; it runs only for fetched cells with a bound
    // field and gets m_record, which ViewCell has just sought to this row.
    if (!text.NotFetched && info.Field && OnBeforeGridCellPaint && m_record)
        OnBeforeGridCellPaint(this, *m_record, paint);

    const QColor background = ColorToRGB(paint.BackgroundColor);
    const QColor foreground = ColorToRGB(paint.TextColor);
    painter.fillRect(cell, background);
    const QRect area = cell.adjusted(textMargin, 0, -textMargin, 0);
    const bool right = !text.NotFetched && info.Field && RightAligned(text.DataType);
    // Marked rows show no match highlight; their bottom line reaches one pixel past each side of
    // the cell.
    if (text.Marked) {
        DrawCellText(painter, area, right, text.Text, paint.FontStyle, foreground, background, -1,
                     0);
        DrawPolyline(
            painter,
            {QPoint(cell.left() - 1, cell.bottom()), QPoint(cell.right() + 1, cell.bottom())},
            Qt::black, TLineEnd::Included);
        return;
    }
    qsizetype at = -1;
    qsizetype length = 0;
    // The first case-insensitive match of the host's search text is highlighted only in the search
    // column, while highlighting is active and the host asks for matches anywhere in the text.
    if (info.IsSearchField && m_highlightActive && m_host && m_host->MatchHighlight() &&
        m_host->MatchMode() == TRoMatchMode::mmAnywhere) {
        m_searchText = m_host->SearchText();
        length = m_searchText.size();
        if (length > 0)
            at = text.Text.indexOf(m_searchText, 0, Qt::CaseInsensitive);
    }
    DrawCellText(painter, area, right, text.Text, paint.FontStyle, foreground, background, at,
                 length);
}

// A small round-robin cache of pens by colour: a matching pen is reused, otherwise the next slot
// is overwritten; setPen copies the pen, so the reference only has to last until then.
const QPen& TRoGrid::Pen(const QColor& color)
{
    for (const QPen& pen : m_pens) {
        if (pen.color() == color)
            return pen;
    }
    QPen& pen = m_pens[m_nextPen];
    m_nextPen = (m_nextPen + 1) % m_pens.size();
    pen = QPen(color);
    return pen;
}

void TRoGrid::DrawCellText(QPainter& painter, const QRect& area, bool right, QStringView text,
                           TFontStyles style, const QColor& foreground, const QColor& background,
                           qsizetype matchAt, qsizetype matchLength)
{
    if (text.isEmpty())
        return;
    painter.setPen(Pen(foreground));
    const qsizetype matchEnd = matchAt < 0 ? 0 : matchAt + matchLength;
    // When the text painter can lay out the text it draws and measures it; otherwise Qt's drawText
    // does.
    if (m_textPainter.Layout(text, style)) {
        const int end = int(text.size());
        const qreal width = m_textPainter.Width(0, end);
        // Right alignment puts the text's end at the area's right edge: right edge 99 and a width
        // of 40.5 give a left of 59.5.
        const qreal left = right ? area.right() + 1 - width : area.left();
        if (matchAt < 0) {
            m_textPainter.Draw(painter, left, 0, end, area);
            return;
        }
        // Prefix and suffix as they are, the match in reverse colours.
        const int from = int(matchAt);
        const int to = int(matchEnd);
        m_textPainter.Draw(painter, left, 0, from, area);
        const qreal x = left + m_textPainter.Width(0, from);
        const int height = qRound(m_textPainter.LineHeight());
        // A box one line high, centred vertically, spans the match; it is filled in the text
        // colour and the match drawn over it in the background colour.
        const QRect match(qRound(x), area.top() + (area.height() - height) / 2,
                          qRound(x + m_textPainter.Width(from, to)) - qRound(x), height);
        // The fill is clipped to the cell's text area.
        painter.fillRect(match.intersected(area), foreground);
        painter.setPen(Pen(background));
        m_textPainter.Draw(painter, x, from, to, area);
        painter.setPen(Pen(foreground));
        m_textPainter.Draw(painter, x + m_textPainter.Width(from, to), to, end, area);
        return;
    }
    // Texts that need Qt's own layout.
    const QFont& font = m_textPainter.Font(style);
    painter.setFont(font);
    const Qt::Alignment align = right ? Qt::AlignRight : Qt::AlignLeft;
    const QString whole = text.toString();
    if (matchAt < 0) {
        painter.drawText(area, textFlags | align, whole);
        return;
    }
    const QString prefix = whole.left(matchAt);
    const QString match = whole.mid(matchAt, matchLength);
    const QString suffix = whole.mid(matchEnd);
    const QFontMetrics metrics(font);
    const int wp = metrics.horizontalAdvance(prefix);
    const int wm = metrics.horizontalAdvance(match);
    const int ws = metrics.horizontalAdvance(suffix);
    // For right alignment the three parts are placed as one run: widths 10, 20 and 15 with right
    // edge 99 start at 55.
    int x = right ? area.right() + 1 - (wp + wm + ws) : area.left();
    // Clipped so that parts wider than the cell do not paint into its neighbours; the clip is
    // lifted at the end.
    painter.setClipRect(area);
    painter.drawText(QRect(x, area.top(), wp, area.height()), textFlags, prefix);
    x += wp;
    const QRect matchRect(x, area.top() + (area.height() - metrics.height()) / 2, wm,
                          metrics.height());
    painter.fillRect(matchRect, foreground);
    painter.setPen(background);
    painter.drawText(QRect(x, area.top(), wm, area.height()), textFlags, match);
    x += wm;
    painter.setPen(foreground);
    painter.drawText(QRect(x, area.top(), ws, area.height()), textFlags, suffix);
    painter.setClipping(false);
}

} // namespace kestrin
