#include "lookup/RoGrid.h"

#include "lookup/RoGridGeometry.h"
#include "platform/data/Field.h"
#include "provider/RoStrConst.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace kestrin {

namespace {

constexpr uint32_t markBit = 0x80000000u;
constexpr int textMargin = 2;
constexpr int sortGlyphWidth = 16;
constexpr int resizeGrip = 3;
constexpr int minColumnWidth = 20;
constexpr int textFlags = Qt::TextSingleLine | Qt::AlignVCenter;

// The standard look's header: raised plates with one-pixel shadow edges.
int HeaderHeightFor(int textHeight)
{
    return textHeight + 6;
}

bool RightAligned(TFieldType type)
{
    return IsNumericFieldType(type) || IsDateTimeFieldType(type);
}

// A small filled triangle pointing up (ascending) or down, centred in rect.
void DrawSortGlyph(QPainter& painter, const QRect& rect, bool descending)
{
    const int cx = rect.left() + rect.width() / 2;
    const int cy = rect.top() + rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ColorToRGB(clBtnShadow));
    const QPoint up[] = {{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}};
    const QPoint down[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    painter.drawPolygon(descending ? down : up, 3);
    painter.setBrush(Qt::NoBrush);
}

} // namespace

// The header row above the viewport: plates, sorting glyphs, clicks and column resizing.
class TRoGrid::Header : public QWidget
{
public:
    explicit Header(TRoGrid& grid) : QWidget(&grid), m_grid(grid) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_grid.PaintHeader(painter, rect(), m_hot, m_pressed);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const int x = event->position().toPoint().x();
        if (m_resizing >= 0) {
            m_grid.SetColumnWidth(m_resizing, x - m_grid.ColumnLeft(m_resizing));
            return;
        }
        setCursor(EdgeAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        const int hot = ColumnAt(x);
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
        m_resizing = EdgeAt(x);
        if (m_resizing < 0)
            m_pressed = ColumnAt(x);
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int pressed = m_pressed;
        m_pressed = -1;
        m_resizing = -1;
        update();
        if (pressed >= 0 && pressed == ColumnAt(event->position().toPoint().x()))
            m_grid.HeaderClick(pressed, event->modifiers());
    }

private:
    // Header x to the grid's column coordinates.
    int ColumnAt(int x) const
    {
        for (int c = 0; c < int(m_grid.m_columns.size()); ++c) {
            const int left = m_grid.ColumnLeft(c);
            if (x >= left && x < left + m_grid.m_columns[c].Width)
                return c;
        }
        return -1;
    }

    // The column whose right edge is under x.
    int EdgeAt(int x) const
    {
        for (int c = 0; c < int(m_grid.m_columns.size()); ++c) {
            const int right = m_grid.ColumnLeft(c) + m_grid.m_columns[c].Width;
            if (std::abs(x - right) <= resizeGrip)
                return c;
        }
        return -1;
    }

    TRoGrid& m_grid;
    int m_hot = -1;
    int m_pressed = -1;
    int m_resizing = -1;
};

TRoGrid::TRoGrid(QWidget* parent) : QAbstractScrollArea(parent), m_header(new Header(*this))
{
    setObjectName(QStringLiteral("LookupGrid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, m_headerHeight, 0, 0);
    UpdateScrollBars();
}

TRoGrid::~TRoGrid()
{
    m_destroying = true;
}

void TRoGrid::SetProvider(IRoDataProviderEx* provider, IRoRecord* record)
{
    m_provider = provider;
    m_record = record;
}

void TRoGrid::Clear()
{
    if (m_destroying)
        return;
    ResizeRows(0);
    m_focused = -1;
    m_selected = -1;
    viewport()->update();
}

void TRoGrid::ResizeRows(int count)
{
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
        for (int i = 0; info.Field && i < m_provider->GetFieldCount(); ++i) {
            if (m_provider->GetField(i) == info.Field)
                info.FieldIndex = i;
        }
    }
}

void TRoGrid::TruncateRows(int count)
{
    if (m_destroying || count >= RowCount())
        return;
    ResizeRows(count);
    viewport()->update();
}

void TRoGrid::MarkFetched(int lastRow, int count, bool marked)
{
    if (m_destroying || lastRow < 0)
        return;
    if (RowCount() < lastRow + 1)
        ResizeRows(lastRow + RoGridRowStep + 1);
    // Rows past the cap are never shown.
    lastRow = std::min(lastRow, RowCount() - 1);
    const int first = std::max(lastRow - count + 1, 0);
    const uint32_t mark = marked && !m_embedded ? markBit : 0;
    const int top = TopRow();
    const int bottom = BottomRow();
    for (int row = lastRow; row >= first; --row) {
        m_rows[size_t(row)] = uint32_t(row + 1) | mark;
        if (row >= top && row <= bottom)
            RepaintRow(row);
    }
    if (first == 0 && m_focused < 0 && m_embedded)
        FocusRow(0);
}

void TRoGrid::SyncFocus()
{
    if (m_destroying)
        return;
    int row = -1;
    if (m_provider && m_provider->GetRecordCount() > 0 && m_provider->GetCurrentRecNo() >= 1)
        row = m_provider->GetCurrentRecNo() - 1;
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
    return int(m_rows[size_t(row)] & ~markBit);
}

bool TRoGrid::IsMarked(int row) const
{
    return row >= 0 && row < RowCount() && (m_rows[size_t(row)] & markBit) != 0;
}

const IRoRecord* TRoGrid::RowRecord(int row)
{
    const int recNo = RecordNumberOf(row);
    if (recNo == 0 || !m_provider || m_provider->SeekRecNo(recNo) != recNo)
        return nullptr;
    return m_record;
}

TRoGridCell TRoGrid::CellText(int row, int column)
{
    TRoGridCell cell;
    if (column < 0 || column >= int(m_columns.size()))
        return cell;
    cell.Marked = IsMarked(row);
    if (!RowRecord(row)) {
        cell.NotFetched = true;
        if (column == 0)
            cell.Text = RoStrConst::SLookupWaiting.toString();
        return cell;
    }
    const TRoInternalColumnInfo& info = m_columns[size_t(column)].Info;
    if (!info.Field)
        return cell;
    cell.DataType = info.Field->DataType();
    cell.Text =
        info.Field->IsNull() ? info.NullText : FormatFieldText(*info.Field, info.DisplayFormat);
    return cell;
}

Variant TRoGrid::CellValue(int row, int column)
{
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
    RepaintRow(m_selected);
    m_focused = row >= 0 && row < RowCount() ? row : -1;
    m_selected = m_focused;
    RepaintRow(m_focused);
    if (m_focused != previous)
        FocusedRecordChanged();
}

void TRoGrid::FocusedRecordChanged()
{
    if (!OnFocusedRecordChange)
        return;
    const int recNo = RecordNumberOf(m_focused);
    const bool held = m_provider && recNo > 0 && m_provider->HasRecords(recNo);
    OnFocusedRecordChange(this, held ? RowRecord(m_focused) : nullptr);
}

int TRoGrid::RowAt(int /*x*/, int y) const
{
    if (y < 0)
        return -1;
    const int row = (y + verticalScrollBar()->value()) / m_rowHeight;
    return row < RowCount() ? row : -1;
}

int TRoGrid::TopRow() const
{
    return verticalScrollBar()->value() / m_rowHeight;
}

int TRoGrid::BottomRow() const
{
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
    m_columns.push_back(TRoGridColumn{caption, std::max(width, minColumnWidth), info});
    UpdateScrollBars();
    m_header->update();
}

void TRoGrid::ClearColumns()
{
    m_columns.clear();
    m_sortColumns.Clear();
    UpdateScrollBars();
    m_header->update();
}

void TRoGrid::SetColumnWidth(int column, int width)
{
    m_columns.at(size_t(column)).Width = std::max(width, minColumnWidth);
    UpdateScrollBars();
    m_header->update();
    viewport()->update();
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
    const bool scrolls = RowCount() * m_rowHeight > contentsRect().height() - m_headerHeight;
    return contentsRect().width() -
           (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0);
}

int TRoGrid::RequiredWidth() const
{
    return width() + TotalColumnWidth() - ClientWidth();
}

void TRoGrid::FitColumns(int width)
{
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
    if (m_rowHeightFixed)
        return;
    m_rowHeightFixed = true;
    m_headerHeight = HeaderHeightFor(QFontMetrics(font()).height());
    m_rowHeight = m_headerHeight;
    setViewportMargins(0, m_headerHeight, 0, 0);
    UpdateScrollBars();
}

void TRoGrid::SetMultiColumnSort(bool multi)
{
    m_multiColumnSort = multi;
    if (!multi)
        m_sortColumns.KeepLast();
}

void TRoGrid::SetHighlightActive(bool active)
{
    if (active == m_highlightActive)
        return;
    m_highlightActive = active;
    viewport()->update();
}

void TRoGrid::HeaderClick(int column, Qt::KeyboardModifiers modifiers)
{
    const TRoDataSourceInfo* info = m_host ? m_host->CurrentDefinition() : nullptr;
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
    if (m_embedded && !(m_host && m_host->HasFocus()))
        setFocus();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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
    verticalScrollBar()->setRange(0, std::max(RowCount() * m_rowHeight - area.height(), 0));
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setPageStep(std::max(area.width(), 1));
    horizontalScrollBar()->setRange(0, std::max(TotalColumnWidth() - area.width(), 0));
    const QRect frame = contentsRect();
    m_header->setGeometry(frame.left(), frame.top(), area.width(), m_headerHeight);
}

QRect TRoGrid::RowRect(int row) const
{
    return QRect(0, row * m_rowHeight - verticalScrollBar()->value(), viewport()->width(),
                 m_rowHeight);
}

int TRoGrid::ColumnLeft(int column) const
{
    int left = -horizontalScrollBar()->value();
    for (int c = 0; c < column; ++c)
        left += m_columns[size_t(c)].Width;
    return left;
}

void TRoGrid::RepaintRow(int row)
{
    if (row >= 0 && row < RowCount())
        viewport()->update(RowRect(row));
}

void TRoGrid::ScrollIntoView(int row)
{
    const int top = row * m_rowHeight;
    QScrollBar& bar = *verticalScrollBar();
    if (top < bar.value())
        bar.setValue(top);
    else if (top + m_rowHeight > bar.value() + viewport()->height())
        bar.setValue(top + m_rowHeight - viewport()->height());
}

void TRoGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TRoGrid::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        m_header->update();
    viewport()->scroll(dx, dy);
}

void TRoGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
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
    if (m_embedded || pos == m_lastMouse)
        return;
    m_lastMouse = pos;
    const int row = RowAt(pos.x(), pos.y());
    if (row >= 0 && (row != m_focused || row != m_selected))
        FocusRow(row);
}

void TRoGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int row = RowAt(pos.x(), pos.y());
    if (m_embedded) {
        if (row >= 0)
            FocusRow(row);
        return;
    }
    const int recNo = RecordNumberOf(row);
    if (recNo > 0 && m_host && RowRecord(row))
        m_host->AcceptRecord(recNo);
}

void TRoGrid::wheelEvent(QWheelEvent* event)
{
    const int lines = QApplication::wheelScrollLines() > 0 ? QApplication::wheelScrollLines() : 3;
    QScrollBar& bar = *verticalScrollBar();
    bar.setValue(bar.value() - WheelScrollPixels(m_rowHeight, lines, event->angleDelta().y()));
    event->accept();
}

void TRoGrid::PaintHeader(QPainter& painter, const QRect& rect, int hotColumn, int pressedColumn)
{
    painter.fillRect(rect, ColorToRGB(clBtnFace));
    const QColor shadow = ColorToRGB(clBtnShadow);
    const QColor light = ColorToRGB(clBtnHighlight);
    const bool numbered = m_sortColumns.Count() > 1;
    QFont numberFont = font();
    if (font().pointSize() > 0)
        numberFont.setPointSize(SortNumberPointSize(font().pointSize()));
    else
        numberFont.setPixelSize(SortNumberPointSize(font().pixelSize()));
    painter.setFont(font());
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const QRect cell(ColumnLeft(c), rect.top(), m_columns[size_t(c)].Width, rect.height());
        if (cell.right() < rect.left() || cell.left() > rect.right())
            continue;
        if (c == pressedColumn)
            painter.fillRect(cell, BlendColors(ColorToRGB(clBtnFace), shadow, 70));
        else if (c == hotColumn)
            painter.fillRect(cell, BlendColors(ColorToRGB(clBtnFace), light, 50));
        // Raised plate: light top and left inside, shadow along the right and bottom.
        DrawPolyline(painter, {cell.bottomLeft(), cell.topLeft(), cell.topRight()}, light,
                     TLineEnd::Excluded);
        DrawPolyline(painter, {cell.topRight(), cell.bottomRight(), cell.bottomLeft()}, shadow,
                     TLineEnd::Included);
        if (c == 0 && !m_embedded)
            DrawPolyline(painter, {cell.topLeft(), cell.bottomLeft()}, shadow, TLineEnd::Included);
        QRect text = cell.adjusted(textMargin + 2, 0, -textMargin, 0);
        const int sorted = m_sortColumns.IndexOfColumn(c);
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
        painter.drawText(text.translated(c == pressedColumn ? 1 : 0, c == pressedColumn ? 1 : 0),
                         textFlags | Qt::AlignLeft, caption);
    }
}

void TRoGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, ColorToRGB(clWindow));
    if (m_columns.empty())
        return;
    const int first =
        std::max(TopRow(), (dirty.top() + verticalScrollBar()->value()) / m_rowHeight);
    const int last =
        std::min(BottomRow(), (dirty.bottom() + verticalScrollBar()->value()) / m_rowHeight);
    const QColor gridLine = ColorToRGB(clBtnFace);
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
        const QColor below = IsMarked(row) ? QColor(Qt::black) : gridLine;
        DrawPolyline(painter,
                     {QPoint(line.left(), line.bottom()), QPoint(right - 1, line.bottom())}, below,
                     TLineEnd::Included);
        if (row == m_selected && (!m_embedded || hasFocus()))
            DrawFocusRect(painter,
                          QRect(line.left(), line.top(), right - line.left(), line.height() - 1));
    }
}

void TRoGrid::PaintCell(QPainter& painter, int row, int column, const QRect& cell)
{
    const TRoGridCell text = CellText(row, column);
    const TRoInternalColumnInfo& info = m_columns[size_t(column)].Info;
    TRoGridCellPaintInfo paint;
    paint.ColumnIndex = column;
    paint.FieldIndex = info.FieldIndex;
    paint.Selected = row == m_selected;
    const bool focusedCell = m_embedded && hasFocus() && row == m_focused && column == 0;
    if (paint.Selected && !focusedCell) {
        const bool active = !m_embedded || hasFocus();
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
    if (!text.NotFetched && info.Field && OnBeforeGridCellPaint && m_record)
        OnBeforeGridCellPaint(this, *m_record, paint);

    const QColor background = ColorToRGB(paint.BackgroundColor);
    const QColor foreground = ColorToRGB(paint.TextColor);
    painter.fillRect(cell, background);
    QFont cellFont = font();
    cellFont.setBold(paint.FontStyle.testFlag(TFontStyle::fsBold));
    cellFont.setItalic(paint.FontStyle.testFlag(TFontStyle::fsItalic));
    cellFont.setUnderline(paint.FontStyle.testFlag(TFontStyle::fsUnderline));
    cellFont.setStrikeOut(paint.FontStyle.testFlag(TFontStyle::fsStrikeOut));
    painter.setFont(cellFont);
    painter.setPen(foreground);
    const QRect area = cell.adjusted(textMargin, 0, -textMargin, 0);
    const bool right = !text.NotFetched && info.Field && RightAligned(text.DataType);
    const Qt::Alignment align = right ? Qt::AlignRight : Qt::AlignLeft;

    if (text.Marked) {
        painter.drawText(area, textFlags | align, text.Text);
        DrawPolyline(
            painter,
            {QPoint(cell.left() - 1, cell.bottom()), QPoint(cell.right() + 1, cell.bottom())},
            Qt::black, TLineEnd::Included);
        return;
    }
    qsizetype at = -1;
    QString search;
    if (info.IsSearchField && m_highlightActive && m_host && m_host->MatchHighlight() &&
        m_host->MatchMode() == TRoMatchMode::mmAnywhere) {
        search = m_host->SearchText();
        if (!search.isEmpty())
            at = text.Text.indexOf(search, 0, Qt::CaseInsensitive);
    }
    if (at < 0) {
        painter.drawText(area, textFlags | align, text.Text);
        return;
    }
    // Prefix and suffix as they are, the match in reverse colours.
    const QString prefix = text.Text.left(at);
    const QString match = text.Text.mid(at, search.size());
    const QString suffix = text.Text.mid(at + search.size());
    const QFontMetrics metrics(cellFont);
    const int wp = metrics.horizontalAdvance(prefix);
    const int wm = metrics.horizontalAdvance(match);
    const int ws = metrics.horizontalAdvance(suffix);
    int x = right ? area.right() + 1 - (wp + wm + ws) : area.left();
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
