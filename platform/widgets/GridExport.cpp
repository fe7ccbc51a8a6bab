/*
 * Writes the active view of a grid to a workbook file through libxlsxwriter. ExportGridToExcel
 * picks the columns and rows, then writes a bold caption row, the column widths and one worksheet
 * row per exported record or group. WorkbookWriter owns the workbook, its single sheet and three
 * cell formats. Cell write failures do not throw where they happen: the writer keeps the first
 * one, and Close raises it after the workbook is closed, so Close must be the last call. If
 * anything throws before Close, the destructor still closes the workbook.
 */
#include "platform/widgets/GridExport.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/Grid.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

namespace kestrin {

namespace {

// A cell holds at most this many characters.
constexpr int maxCellText = 32767;

class WorkbookWriter
{
public:
    explicit WorkbookWriter(const QString& path)
        : m_path(path), m_workbook(workbook_new(QFile::encodeName(path).constData()))
    {
        // workbook_new answers null when the workbook cannot be created; nothing could be written
        // then, so this throws at once instead of deferring like later failures.
        if (!m_workbook)
            Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        m_sheet = workbook_add_worksheet(m_workbook, nullptr);
        m_bold = workbook_add_format(m_workbook);
        format_set_bold(m_bold);
        m_date = workbook_add_format(m_workbook);
        format_set_num_format(m_date, "dd.mm.yyyy");
        m_dateTime = workbook_add_format(m_workbook);
        format_set_num_format(m_dateTime, "dd.mm.yyyy hh:mm:ss");
    }
    ~WorkbookWriter()
    {
        // The pointer is null once Close has run, so the workbook is closed only once; a writer
        // left behind by an exception closes it here and its error is dropped.
        if (m_workbook)
            workbook_close(m_workbook);
    }
    // Copies are deleted so that two writers never close the same workbook pointer.
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    void Text(int row, int column, const QString& text, bool bold = false)
    {
        // Text longer than a cell allows is cut to its first 32767 UTF-16 units before conversion
        // to UTF-8.
        Check(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column),
                                     text.left(maxCellText).toUtf8().constData(),
                                     bold ? m_bold : nullptr));
    }

    void Value(int row, int column, const Variant& value)
    {
        const auto r = lxw_row_t(row);
        const auto c = lxw_col_t(column);
        // Unassigned, null and byte values leave the cell blank; every numeric kind is written
        // through AsFloat.
        switch (value.type()) {
        case Variant::Type::Unassigned:
        case Variant::Type::Null:
        case Variant::Type::Bytes:
            return;
        case Variant::Type::Integer:
        case Variant::Type::Int64:
        case Variant::Type::Float:
        case Variant::Type::Currency:
            Check(worksheet_write_number(m_sheet, r, c, value.AsFloat(), nullptr));
            return;
        case Variant::Type::Boolean:
            Check(worksheet_write_boolean(m_sheet, r, c, value.AsBoolean(), nullptr));
            return;
        case Variant::Type::DateTime: {
            const QDateTime dt = value.AsDateTime();
            const QTime time = dt.time();
            // Milliseconds go into the fractional seconds, so 14:05:30.250 gives second 30.25; a
            // value at exactly midnight takes the date-only format.
            lxw_datetime cell{dt.date().year(), dt.date().month(),
                              dt.date().day(),  time.hour(),
                              time.minute(),    time.second() + time.msec() / 1000.0};
            Check(worksheet_write_datetime(m_sheet, r, c, &cell,
                                           time == QTime(0, 0) ? m_date : m_dateTime));
            return;
        }
        case Variant::Type::String:
            Text(row, column, value.AsString());
            return;
        }
    }

    // Sets the width in characters from pixels: a column 140 pixels wide gets 20.
    void ColumnWidth(int column, int pixels)
    {
        // A character of the default font is about seven pixels wide.
        Check(worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), pixels / 7.0,
                                   nullptr));
    }

    void Close()
    {
        // The pointer is cleared before checking so the destructor does not close again; the first
        // failure of the whole export, closing included, is then raised.
        const lxw_error error = workbook_close(m_workbook);
        m_workbook = nullptr;
        Check(error);
        if (m_error != LXW_NO_ERROR)
            Fail(m_error);
    }

private:
    // The first failure is kept; the workbook is still closed so that its temporary files go.
    void Check(lxw_error error)
    {
        if (error != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = error;
    }
    [[noreturn]] void Fail(lxw_error error) const
    {
        throw Exception(QStringLiteral("Cannot export to %1: %2")
                            .arg(m_path, QString::fromUtf8(lxw_strerror(error))));
    }

    QString m_path;
    lxw_workbook* m_workbook;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_bold = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_error m_error = LXW_NO_ERROR;
};

} // namespace

void ExportGridToExcel(const QString& fileName, TcxGrid* grid, bool expand, bool saveAll,
                       bool useNativeFormat, const QString& fileExt)
{
    TcxGridDBTableView* view = grid->ActiveView();
    if (!view)
        throw Exception(QStringLiteral("The grid shows no view to export"));
    QString path = fileName;
    // The extension is added only when the suffix differs, ignoring case: "report" becomes
    // "report.xlsx", "report.XLSX" stays, "report.csv" becomes "report.csv.xlsx".
    if (QFileInfo(path).suffix().compare(fileExt, Qt::CaseInsensitive) != 0)
        path += QLatin1Char('.') + fileExt;

    // Grouped columns show in their group rows, except in grid mode, which does not group.
    const bool gridMode = view->DataController().DataModeController().GridMode();
    QList<TcxGridColumn*> columns;
    for (int c = 0; c < view->ColumnCount(); ++c) {
        if (gridMode || view->Column(c)->GroupIndex() < 0)
            columns.append(view->Column(c));
    }
    // The selection is read only when not every record is exported.
    const QList<int> selected = saveAll ? QList<int>() : grid->SelectedRecords();

    // The workbook is created only after the view is checked, so a missing view leaves no file
    // behind.
    WorkbookWriter writer(path);
    for (int c = 0; c < columns.size(); ++c) {
        writer.Text(0, c, columns[c]->Caption(), true);
        writer.ColumnWidth(c, columns[c]->Width());
    }
    // Row 0 holds the captions; data starts at row 1 and row advances only for written rows, so
    // skipped records leave no gaps.
    int row = 1;
    const std::vector<TcxGridViewRow> rows = expand ? view->ExpandedViewRows() : view->ViewRows();
    for (const TcxGridViewRow& viewRow : rows) {
        if (viewRow.IsGroup) {
            // Group rows appear only when every record is exported, as bold text in the first
            // column; with a selection, group headings are dropped.
            if (saveAll)
                writer.Text(row++, 0, viewRow.GroupText, true);
            continue;
        }
        if (!saveAll && !selected.contains(viewRow.Record))
            continue;
        for (int c = 0; c < columns.size(); ++c) {
            const TcxGridColumn* column = columns[c];
            // The value is read by the column's own Index, not by its position c among the
            // exported columns.
            const Variant value = view->DataController().Value(viewRow.Record, column->Index());
            // A column that shows another text than its value (a lookup) exports that text.
            if (!useNativeFormat || column->ShowsLookupText())
                writer.Text(row, c, column->DisplayText(value));
            else
                writer.Value(row, c, value);
        }
        ++row;
    }
    // Raises the first write failure kept during the export.
    writer.Close();
}

} // namespace kestrin
