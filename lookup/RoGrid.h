#pragma once

// The lookup grid: a flat virtual list whose rows are placeholders until the data provider says
// they have arrived. It keeps one 32-bit word per row and nothing else of the data; a cell is
// read from the provider when it is painted.
//
// It paints straight onto the viewport of a scroll area: an item view would ask a model for
// every visible cell through variants and build style options per cell, and a header view would
// keep sections of its own; here a paint touches only the visible rows and columns.

#include "lookup/RoGridSortColumns.h"
#include "lookup/RoGridTextPainter.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/Graphics.h"
#include "provider/RoDataProvider.h"

#include <QAbstractScrollArea>
#include <QFlags>
#include <QPen>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrin {

class TField;
enum class TFieldType;

// Most rows a lookup shows; rows are added in steps while they arrive.
inline constexpr int RoGridMaxRows = 300000;
inline constexpr int RoGridRowStep = 50000;

// What a paint handler may change of one cell.
struct TRoGridCellPaintInfo
{
    int ColumnIndex = -1;
    int FieldIndex = -1;
    TColor BackgroundColor = clWindow;
    TColor TextColor = clWindowText;
    TFontStyles FontStyle;
    bool Selected = false; // for information
};

// A column's binding to the provider's fields.
struct TRoInternalColumnInfo
{
    QString FieldName;
    QString DisplayFormat;
    bool IsSearchField = false;
    TField* Field = nullptr; // set by BindColumns
    int FieldIndex = -1;
    QString NullText;
};

struct TRoGridColumn
{
    QString Caption;
    int Width = 100;
    TRoInternalColumnInfo Info;
    int Index = 0; // the place it was added in; moving it keeps it
};

// Where a column stands and how wide it is, the column named by its Index.
struct TRoGridColumnPlace
{
    int Index = 0;
    int Width = 0;

    bool operator==(const TRoGridColumnPlace&) const = default;
};

// What the grid asks of the lookup combo box it serves.
class IRoGridHost
{
public:
    // The definition the lookup uses, or nullptr.
    virtual const TRoDataSourceInfo* CurrentDefinition() const = 0;
    // The combo box's text, highlighted in search columns while matches are shown anywhere.
    virtual QString SearchText() const = 0;
    virtual bool MatchHighlight() const = 0;
    virtual TRoMatchMode MatchMode() const = 0;
    virtual TColor TextColor() const = 0;
    virtual bool HasFocus() const = 0;
    // A header click chose this direction.
    virtual void SortDirectionChanged(bool descending) = 0;
    // The rows were sorted again: the popup measures and places itself again.
    virtual void Resorted() = 0;
    // A click in the popup picked this record.
    virtual void AcceptRecord(int recNo) = 0;

protected:
    ~IRoGridHost() = default;
};

// One cell as CellText reads it.
struct TRoGridCell
{
    QString Text;
    TFieldType DataType{};
    bool NotFetched = false;
    bool Marked = false;
};

class TRoGrid : public QAbstractScrollArea, public IRoGrid
{
    Q_OBJECT
public:
    explicit TRoGrid(QWidget* parent = nullptr);
    ~TRoGrid() override;

    void SetHost(IRoGridHost* host) { m_host = host; }
    // The provider's interfaces, or nullptr to release them.
    void SetProvider(IRoDataProviderEx* provider, IRoRecord* record);

    // IRoGrid; nothing happens while Destroying.
    void Clear() override;
    void SetRowCount(int count, int held, bool keepView) override;
    void BindColumns() override;
    void TruncateRows(int count) override;
    void MarkFetched(int lastRow, int count, bool marked) override;
    void SyncFocus() override;

    int RowCount() const { return int(m_rows.size()); }
    // The row's 1-based record number, 0 while it has not arrived.
    int RecordNumberOf(int row) const;
    bool IsMarked(int row) const;
    // The provider positioned on the row, or nullptr when the row has not arrived.
    const IRoRecord* RowRecord(int row);
    TRoGridCell CellText(int row, int column);
    // The cell's value; null for a null field, empty when the row has not arrived.
    Variant CellValue(int row, int column);

    int FocusedRow() const { return m_focused; }
    int SelectedRow() const { return m_selected; }
    // Focuses and selects the row (-1: none).
    void FocusRow(int row);
    int RowHeight() const { return m_rowHeight; }
    int HeaderHeight() const { return m_headerHeight; }
    // The row under a viewport point, -1 past the last row.
    int RowAt(int x, int y) const;
    // The visible rows: the first and the last that can be seen.
    int TopRow() const;
    int BottomRow() const;

    // Columns
    const std::vector<TRoGridColumn>& Columns() const { return m_columns; }
    void AddColumn(const QString& caption, int width, const QString& fieldName,
                   const QString& displayFormat, bool isSearchField);
    void ClearColumns();
    void SetColumnWidth(int column, int width);
    // The column under a viewport x, -1 outside every column.
    int ColumnAt(int x) const;
    // Moves a column to another place; the sort list and the focused cell go with it.
    void MoveColumn(int from, int to);
    // The columns' order and widths.
    std::vector<TRoGridColumnPlace> ColumnLayout() const;
    // Takes the order and widths of a grid built from the same definition; a layout of other
    // columns changes nothing.
    void SetColumnLayout(const std::vector<TRoGridColumnPlace>& layout);
    // Widens or narrows a column to its caption and the texts of the rows in view.
    void AutoFitColumn(int column);
    // The cell an embedded grid shows as focused is in this column (the last pressed).
    int FocusedColumn() const { return m_focusedColumn; }
    QString ColumnFieldName(int column) const;
    int IndexOfColumnField(const QString& name) const;
    int TotalColumnWidth() const;
    // The width rows are drawn in: the grid's less a vertical scroll bar while the rows need
    // one (known before Qt has laid the viewport out).
    int ClientWidth() const;
    // The width that shows every column: grid width + column widths − client width.
    int RequiredWidth() const;
    // Spreads the difference to width (the client width when 0) over the columns.
    void FitColumns(int width);
    // Row and header height from the header font, once.
    void AdjustRowHeight();

    // Sorting
    TRoGridSortColumns& SortColumns() { return m_sortColumns; }
    bool MultiColumnSort() const { return m_multiColumnSort; }
    void SetMultiColumnSort(bool multi);
    // A header click on column, as the mouse gives it.
    void HeaderClick(int column, Qt::KeyboardModifiers modifiers);

    bool Embedded() const { return m_embedded; }
    void SetEmbedded(bool embedded) { m_embedded = embedded; }
    bool HighlightActive() const { return m_highlightActive; }
    void SetHighlightActive(bool active);
    bool Destroying() const { return m_destroying; }
    void SetDestroying(bool destroying) { m_destroying = destroying; }

    std::function<void(QObject* sender)> OnSortChange;
    std::function<void(QObject* sender, const IRoRecord* record)> OnFocusedRecordChange;
    std::function<void(QObject* sender)> OnRowCountChange;
    TRoBeforeGridCellPaintEvent OnBeforeGridCellPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class Header;
    friend class Header;

    void ResizeRows(int count);
    void UpdateScrollBars();
    void RepaintRow(int row);
    void ScrollIntoView(int row);
    void FocusedRecordChanged();
    QRect RowRect(int row) const;
    int ColumnLeft(int column) const;
    // A cell as painting reads it: a view of the stored text, or of m_cellText.
    struct CellView
    {
        QStringView Text;
        TFieldType DataType{};
        bool NotFetched = false;
        bool Marked = false;
    };
    CellView ViewCell(int row, int column);
    void PaintCell(QPainter& painter, int row, int column, const QRect& cell);
    // The text in `area`, the characters [matchAt, matchAt + matchLength) in reverse colours.
    void DrawCellText(QPainter& painter, const QRect& area, bool right, QStringView text,
                      TFontStyles style, const QColor& foreground, const QColor& background,
                      qsizetype matchAt, qsizetype matchLength);
    // Pens of the last colours used, so that a change of colour builds no pen.
    const QPen& Pen(const QColor& color);
    void PaintHeader(QPainter& painter, const QRect& rect, int hotColumn, int pressedColumn);
    // Puts the columns in a new order: order[p] is the column that goes to place p.
    void Reorder(const std::vector<int>& order);

    IRoGridHost* m_host = nullptr;
    IRoDataProviderEx* m_provider = nullptr;
    IRoRecord* m_record = nullptr;
    Header* m_header = nullptr;
    // One word per row: the record number in the low 31 bits, the mark in the high bit.
    std::vector<uint32_t> m_rows;
    std::vector<TRoGridColumn> m_columns;
    TRoGridSortColumns m_sortColumns;
    int m_focused = -1;
    int m_focusedColumn = 0;
    int m_selected = -1;
    int m_rowHeight = 18;
    int m_headerHeight = 18;
    bool m_rowHeightFixed = false;
    bool m_multiColumnSort = true;
    bool m_embedded = false;
    bool m_highlightActive = false;
    bool m_destroying = false;
    QPoint m_lastMouse{-1, -1};
    // Painting: reused so that a painted row builds nothing.
    TRoGridTextPainter m_textPainter;
    QString m_cellText;
    QString m_searchText;
    std::array<QPen, 8> m_pens;
    size_t m_nextPen = 0;
};

} // namespace kestrin
