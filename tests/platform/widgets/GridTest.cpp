/*
 * Tests the grid widgets end to end. A fixture binds five records to a table view shown in a grid,
 * and the tests cover filtering, grouping, grid mode, popup menu operations, the filter builder,
 * inplace lookup editing, the save dialog, Excel export and printing. Each modal dialog is
 * answered by a callback registered with AnswerNextModal before the call that opens it. Exported
 * workbooks are read back by a python3 openpyxl script, so those tests need that interpreter and
 * package. ShownRecords and GroupTexts flatten the view's rows into record indexes and group
 * captions for comparison.
 */
#include "platform/widgets/Grid.h"
#include "platform/core/Exceptions.h"
#include "platform/widgets/DBLookupEdit.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/GridExport.h"
#include "platform/widgets/GridPrinting.h"

#include "tests/platform/widgets/WidgetTestSupport.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RowsDataSet.h"

#include <QComboBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Builds a UTC date-time. The time parts default to zero, so At(2024, 3, 1) is midnight.
QDateTime At(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// A form with a grid over five records: id, name, kind, amount, day.
class GridTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before the form is named or any widget is parented to it.
        FormTest::SetUp();
        form.setObjectName(QStringLiteral("Orders"));
        data.defs = {{QStringLiteral("id"), TFieldType::ftInteger},
                     {QStringLiteral("name"), TFieldType::ftWideString, 40},
                     {QStringLiteral("kind"), TFieldType::ftWideString, 10},
                     {QStringLiteral("amount"), TFieldType::ftFloat},
                     {QStringLiteral("day"), TFieldType::ftDateTime}};
        // Record indexes are zero-based, so record 0 has id 1. Record 2 holds nulls in name,
        // amount and day, which exercises blanks in filtering, display and export.
        data.rows = {
            {1, "Čebelica ž€", "B", 12.5, At(2024, 3, 1)},
            {2, "Plain", "A", -3.25, At(2024, 3, 2, 14, 30, 15)},
            {3, Variant::Null(), "B", Variant::Null(), Variant::Null()},
            {4, "Ünïcode «text»", "A", 1e6, At(1999, 12, 31, 23, 59, 59)},
            {5, "Last", "C", 0.0, At(2024, 2, 29)},
        };
        data.Open();
        source.SetDataSet(&data);
        view = new TcxGridDBTableView(&form);
        view->setObjectName(QStringLiteral("OrdersView"));
        // Columns are created in field order, so column index equals field index: 0 id, 1 name, 2
        // kind, 3 amount, 4 day. The tests rely on this.
        for (const TFieldDef& def : data.defs)
            view->CreateColumn()->SetFieldName(def.Name);
        view->DataController().SetDataSource(&source);
        grid = new TcxGrid(&form);
        grid->SetBounds(0, 0, 400, 300);
        grid->SetActiveView(view);
    }

    // Collects the record index of each non-group row in display order. Rows under a collapsed
    // group are not in ViewRows, so they are left out here.
    QList<int> ShownRecords() const
    {
        QList<int> records;
        for (const TcxGridViewRow& row : view->ViewRows()) {
            if (!row.IsGroup)
                records.append(row.Record);
        }
        return records;
    }

    // Puts one '>' per Level before each group caption, so a second-level group "id : 2" reads
    // ">id : 2".
    QStringList GroupTexts(const std::vector<TcxGridViewRow>& rows) const
    {
        QStringList texts;
        for (const TcxGridViewRow& row : rows) {
            if (row.IsGroup)
                texts.append(QString(row.Level, QLatin1Char('>')) + row.GroupText);
        }
        return texts;
    }

    RowsDataSet data;
    TDataSource source;
    TcxGridDBTableView* view = nullptr;
    TcxGrid* grid = nullptr;
};

TEST_F(GridTest, ViewReadsTheRecordsAndShowsTheirTexts)
{
    EXPECT_EQ(view->DataController().RecordCount(), 5);
    EXPECT_EQ(ShownRecords(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(view->Column(1)->Caption(), "name");
    EXPECT_EQ(grid->TableView()->model()->index(0, 1).data().toString(), "Čebelica ž€");

    // The DisplayFormat is set on the dataset field and read through the column: 1e6 becomes
    // "1,000,000.00", and a null becomes empty text.
    data.FieldByName(QStringLiteral("amount"))->DisplayFormat = QStringLiteral("#,##0.00");
    EXPECT_EQ(view->Column(3)->DisplayText(1e6), "1,000,000.00");
    EXPECT_EQ(view->Column(3)->DisplayText(Variant::Null()), "");
}

TEST_F(GridTest, FilterCriteriaHoldTogether)
{
    struct Case
    {
        QList<TcxFilterCriterion> filter;
        QList<int> shown;
    };
    // Each case lists criteria and the records expected to remain. "b" matches kind "B", so text
    // equality ignores case. Greater than 0.0 drops record 4's 0.0 and record 2's null. Several
    // criteria must all hold: a non-blank name and kind A leave records 1 and 3. The date case
    // keeps only the 1999 record, and an empty filter shows all five.
    const Case cases[] = {
        {{{2, TcxFilterOperator::foEqual, "b"}}, {0, 2}},
        {{{2, TcxFilterOperator::foNotEqual, "B"}}, {1, 3, 4}},
        {{{3, TcxFilterOperator::foGreater, 0.0}}, {0, 3}},
        {{{3, TcxFilterOperator::foLessEqual, 0.0}}, {1, 4}},
        {{{3, TcxFilterOperator::foBlank, Variant()}}, {2}},
        {{{1, TcxFilterOperator::foNonBlank, Variant()}, {2, TcxFilterOperator::foEqual, "A"}},
         {1, 3}},
        {{{1, TcxFilterOperator::foContains, "ebel"}}, {0}},
        {{{4, TcxFilterOperator::foLess, At(2024, 1, 1)}}, {3}},
        {{}, {0, 1, 2, 3, 4}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        view->SetFilter(cases[i].filter);
        EXPECT_EQ(ShownRecords(), cases[i].shown) << "case " << i;
    }
}

TEST_F(GridTest, GroupsNestAndCollapse)
{
    // Grouping by kind sorts the groups A, B, C and keeps record order within each: A holds 1 and
    // 3, B holds 0 and 2, C holds 4.
    view->Column(2)->SetGroupIndex(0);
    EXPECT_EQ(GroupTexts(view->ViewRows()), (QStringList{"kind : A", "kind : B", "kind : C"}));
    EXPECT_EQ(ShownRecords(), (QList<int>{1, 3, 0, 2, 4}));
    EXPECT_TRUE(grid->TableView()->isColumnHidden(2)) << "a grouped column shows in its rows";

    // Collapsing group A hides records 1 and 3 from ViewRows but keeps all three group headers.
    // ExpandedViewRows still lists all five records.
    view->SetRowExpanded(0, false); // kind : A
    EXPECT_EQ(ShownRecords(), (QList<int>{0, 2, 4}));
    EXPECT_EQ(GroupTexts(view->ViewRows()).size(), 3);
    std::vector<TcxGridViewRow> expanded = view->ExpandedViewRows();
    EXPECT_EQ(std::count_if(expanded.begin(), expanded.end(),
                            [](const TcxGridViewRow& r) { return !r.IsGroup; }),
              5);

    // Clears the group index of a column that was never grouped, and then adds id as the second
    // grouping level.
    view->Column(4)->SetGroupIndex(-1);
    view->Column(0)->SetGroupIndex(1);
    EXPECT_EQ(GroupTexts(view->ExpandedViewRows()),
              (QStringList{"kind : A", ">id : 2", ">id : 4", "kind : B", ">id : 1", ">id : 3",
                           "kind : C", ">id : 5"}));
    // FullExpand reopens group A, so every record shows again in grouped order.
    view->FullExpand();
    EXPECT_EQ(ShownRecords(), (QList<int>{1, 3, 0, 2, 4}));
}

TEST_F(GridTest, GridModeShowsTheRecordsAsTheyComeWithoutFilterOrGroups)
{
    view->Column(2)->SetGroupIndex(0);
    view->SetFilter({{2, TcxFilterOperator::foEqual, "B"}});
    EXPECT_EQ(ShownRecords(), (QList<int>{0, 2}));

    // Grid mode ignores the filter and the grouping. Turning it off brings both back, so the
    // settings are kept while it is on.
    view->DataController().DataModeController().SetGridMode(true);
    EXPECT_EQ(ShownRecords(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(GroupTexts(view->ViewRows()).isEmpty());

    view->DataController().DataModeController().SetGridMode(false);
    EXPECT_EQ(ShownRecords(), (QList<int>{0, 2}));
}

TEST_F(GridTest, PopupMenuAsksEachOperationForItsState)
{
    // A stub operation that records the view it ran on. The test registers it by pointer, and it
    // lives on the stack until the test ends.
    struct Operation : TcxGridTablePopupMenuOperation
    {
        QString caption;
        bool enabled = true;
        TcxGridDBTableView* executedOn = nullptr;
        QString Caption() const override { return caption; }
        bool Enabled(TcxGridDBTableView*) const override { return enabled; }
        void Execute(TcxGridDBTableView* target) override { executedOn = target; }
    };
    Operation on;
    on.caption = QStringLiteral("On");
    Operation off;
    off.caption = QStringLiteral("Off");
    off.enabled = false;
    grid->AddPopupMenuOperation(&on);
    grid->AddPopupMenuOperation(&off);

    QMenu menu;
    // Actions are built in the order the operations were added. Each action's enabled state comes
    // from that operation's Enabled.
    grid->BuildPopupMenu(menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), "On");
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[1]->isEnabled());
    menu.actions()[0]->trigger();
    EXPECT_EQ(on.executedOn, view);
}

TEST_F(GridTest, FailingOperationIsReportedToTheUser)
{
    // Does not override Enabled, so the base class decides whether the action is enabled.
    struct Failing : TcxGridTablePopupMenuOperation
    {
        QString Caption() const override { return QStringLiteral("Fail"); }
        void Execute(TcxGridDBTableView*) override { throw Exception(QStringLiteral("Disk full")); }
    };
    Failing failing;
    grid->AddPopupMenuOperation(&failing);
    QMenu menu;
    grid->BuildPopupMenu(menu);
    QString shown;
    // The thrown Exception is expected to reach the user as a message box whose text is the
    // exception's message. The handler records that text and dismisses the box, and answered
    // confirms that a dialog did open.
    const auto answered = AnswerNextModal([&shown](QWidget* dialog) {
        shown = static_cast<QMessageBox*>(dialog)->text();
        static_cast<QDialog*>(dialog)->reject();
    });
    menu.actions()[0]->trigger();
    EXPECT_TRUE(*answered);
    EXPECT_EQ(shown, "Disk full");
}

TEST_F(GridTest, FilterBuilderAppliesTheConditionsOnOk)
{
    view->SetFilter({{2, TcxFilterOperator::foEqual, "B"}});
    // Runs while the filter builder is modal. A failing ASSERT here only leaves the lambda, not
    // the test.
    const auto answered = AnswerNextModal([](QWidget* dialog) {
        auto* conditions = dialog->findChild<QTableWidget*>(QStringLiteral("Conditions"));
        ASSERT_EQ(conditions->rowCount(), 1) << "the view's filter is shown";
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Add condition")
                button->click();
        }
        ASSERT_EQ(conditions->rowCount(), 2);
        // Column combo index 3 is amount. The operator combo is indexed by the enum value, so its
        // items must follow the enum's order.
        static_cast<QComboBox*>(conditions->cellWidget(1, 0))->setCurrentIndex(3);
        static_cast<QComboBox*>(conditions->cellWidget(1, 1))
            ->setCurrentIndex(int(TcxFilterOperator::foLess));
        static_cast<QLineEdit*>(conditions->cellWidget(1, 2))->setText(QStringLiteral("100"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ShowFilterBuilder(view);
    EXPECT_TRUE(*answered);
    ASSERT_EQ(view->Filter().size(), 2);
    EXPECT_EQ(view->Filter()[1], (TcxFilterCriterion{3, TcxFilterOperator::foLess, 100.0}))
        << "a number typed for a numeric column compares as a number";
    // The kept kind = B criterion leaves records 0 and 2. Amount < 100 then keeps record 0 (12.5)
    // and drops record 2, whose amount is null.
    EXPECT_EQ(ShownRecords(), (QList<int>{0}));
}

TEST_F(GridTest, CellEditorStoresItsValueAndMovesOnWithTabAndEnter)
{
    RowsDataSet kinds;
    kinds.defs = {{QStringLiteral("acKind"), TFieldType::ftWideString, 10},
                  {QStringLiteral("acName"), TFieldType::ftWideString, 20}};
    // The lookup maps acKind to acName, so the editor shows "Beta" for record 0's kind "B" while
    // its EditValue stays "B".
    kinds.rows = {{"A", "Alpha"}, {"B", "Beta"}, {"C", "Gamma"}};
    kinds.Open();
    TDataSource kindSource;
    kindSource.SetDataSet(&kinds);
    auto properties = std::make_unique<TcxLookupComboBoxProperties>();
    properties->SetListSource(&kindSource);
    properties->SetKeyFieldNames(QStringLiteral("acKind"));
    properties->SetListFieldNames(QStringLiteral("acName"));
    view->Column(2)->SetProperties(std::move(properties));
    Activate();

    // Column 1 has no editor properties, so no editor opens for it.
    grid->ShowEdit(0, 1);
    EXPECT_EQ(grid->Editor(), nullptr) << "a column without editor properties is not edited";
    grid->ShowEdit(0, 2);
    auto* editor = qobject_cast<TcxCustomDBLookupEdit*>(grid->Editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsInplace());
    EXPECT_EQ(editor->EditValue(), Variant(QStringLiteral("B")));
    EXPECT_EQ(editor->Text(), "Beta");
    EXPECT_EQ(grid->FocusedRowIndex(), 0);

    // With the drop-down open, Enter takes its row and nothing more.
    editor->DropDown();
    ASSERT_TRUE(editor->DroppedDown());
    // Up moves the list from Beta to Alpha. Return stores "A" into record 0 and closes only the
    // list: the editor and the focused row stay.
    QTest::keyClick(editor->ListGrid(), Qt::Key_Up);
    QTest::keyClick(editor->ListGrid(), Qt::Key_Return);
    EXPECT_FALSE(editor->DroppedDown());
    data.SetRecNo(1);
    EXPECT_EQ(data.FieldByName(QStringLiteral("kind"))->Value(), Variant(QStringLiteral("A")));
    // Reading the value through the data controller confirms that record 0 itself changed.
    EXPECT_EQ(view->DataController().Value(0, 2), Variant(QStringLiteral("A")));
    EXPECT_EQ(grid->Editor(), editor);
    EXPECT_EQ(grid->FocusedRowIndex(), 0);

    // Enter with it closed goes to the next row, Tab to the next cell (not edited here).
    QTest::keyClick(editor, Qt::Key_Return);
    auto* next = qobject_cast<TcxCustomDBLookupEdit*>(grid->Editor());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(grid->FocusedRowIndex(), 1);
    EXPECT_EQ(next->EditValue(), Variant(QStringLiteral("A")));
    // Tab moves to column 3, which has no editor properties, so editing ends and only the current
    // cell moves to (1, 3).
    QTest::keyClick(next, Qt::Key_Tab);
    EXPECT_EQ(grid->Editor(), nullptr);
    EXPECT_EQ(grid->TableView()->currentIndex(), grid->TableView()->model()->index(1, 3));

    // Escape ends editing without storing.
    grid->ShowEdit(4, 2);
    auto* last = qobject_cast<TcxCustomDBLookupEdit*>(grid->Editor());
    ASSERT_NE(last, nullptr);
    QTest::keyClick(last, Qt::Key_Delete); // the clear key is not set: nothing happens
    EXPECT_EQ(last->EditValue(), Variant(QStringLiteral("C")));
    QTest::keyClick(last, Qt::Key_Escape);
    EXPECT_EQ(grid->Editor(), nullptr);
    EXPECT_EQ(view->DataController().Value(4, 2), Variant(QStringLiteral("C")));
}

// The Filter's "description|pattern" pair becomes one Qt name filter. The typed name has no
// extension, so DefaultExt is appended. A rejected dialog makes Execute return false.
TEST_F(GridTest, SaveDialogTakesTheDefaultExtension)
{
    QTemporaryDir dir;
    TSaveDialog dialog;
    dialog.DefaultExt = QStringLiteral("xlsx");
    dialog.Filter = QStringLiteral("Excel files (*.xlsx)|*.XLSX");
    AnswerNextModal([&dir](QWidget* shown) {
        auto* files = static_cast<QFileDialog*>(shown);
        EXPECT_EQ(files->nameFilters(), QStringList{"Excel files (*.xlsx) (*.XLSX)"});
        TypeFileName(files, dir.filePath(QStringLiteral("report")));
        static_cast<QDialog*>(files)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir.filePath(QStringLiteral("report.xlsx")));

    AnswerNextModal([](QWidget* shown) { static_cast<QDialog*>(shown)->reject(); });
    EXPECT_FALSE(dialog.Execute());
}

// --- export, read back by a real spreadsheet reader

// The cells of the first sheet as openpyxl reads them, one JSON array per row: numbers as
// numbers, dates as ISO text, blanks as null.
QJsonArray ReadWorkbook(const QString& path)
{
    // Returns bool and None before the number branch because a Python bool is also a number. Every
    // other number becomes float, so an integer id reads back as 1.0.
    const char* script = R"(
import json, sys, datetime, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def cell(v):
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.isoformat()
    return float(v)
print(json.dumps([[cell(c) for c in row] for row in sheet.iter_rows(values_only=True)]))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // If the process fails or takes over 60 seconds, the test is marked failed and an empty array
    // is returned. The caller's size assertion then fails as well.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read " << path.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Wraps each row array as one element of the outer array.
QJsonArray Rows(std::initializer_list<QJsonArray> rows)
{
    QJsonArray array;
    for (const QJsonArray& row : rows)
        array.append(row);
    return array;
}

TEST_F(GridTest, ExportWritesTypedCellsASpreadsheetReaderReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orders"));
    // The path has no extension; the workbook is then read from the path with ".xlsx" appended.
    // The first row holds the field names. Typed values come back as numbers and ISO dates, and
    // record 2's nulls come back as empty cells.
    ExportGridToExcel(path, grid);
    const QJsonValue null;
    const QJsonArray expected = Rows({
        {"id", "name", "kind", "amount", "day"},
        {1.0, "Čebelica ž€", "B", 12.5, "2024-03-01T00:00:00"},
        {2.0, "Plain", "A", -3.25, "2024-03-02T14:30:15"},
        {3.0, null, "B", null, null},
        {4.0, "Ünïcode «text»", "A", 1e6, "1999-12-31T23:59:59"},
        {5.0, "Last", "C", 0.0, "2024-02-29T00:00:00"},
    });
    const QJsonArray read = ReadWorkbook(path + QStringLiteral(".xlsx"));
    ASSERT_EQ(read.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        EXPECT_EQ(read[r], expected[r])
            << "row " << r << ": " << QJsonDocument(read[r].toArray()).toJson().toStdString();
}

TEST_F(GridTest, ExportWritesGroupsExpandedAndTheTextsTheGridShows)
{
    // Grouped by kind with group A collapsed, and filtered to id < 4, which leaves records 0, 1
    // and 2.
    view->Column(2)->SetGroupIndex(0);
    view->SetRowExpanded(0, false);
    view->SetFilter({{0, TcxFilterOperator::foLess, 4}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grouped.xlsx"));
    ExportGridToExcel(path, grid, true, true, false);
    const QJsonValue null;
    // The grouped kind column is not exported. Group A is written expanded even though it is
    // collapsed in the grid. Group rows carry their caption in the first cell only, and group C is
    // absent because its one record has id 5. Cells hold the grid's display texts, so numbers come
    // back as text and record 2's empty texts come back as null. The day column is compared with
    // the column's own DisplayText, so the test does not depend on the date format.
    const QJsonArray expected = Rows({
        {"id", "name", "amount", "day"},
        {"kind : A", null, null, null},
        {"2", "Plain", "-3.25", view->Column(4)->DisplayText(At(2024, 3, 2, 14, 30, 15))},
        {"kind : B", null, null, null},
        {"1", "Čebelica ž€", "12.5", view->Column(4)->DisplayText(At(2024, 3, 1))},
        {"3", null, null, null},
    });
    const QJsonArray read = ReadWorkbook(path);
    ASSERT_EQ(read.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        EXPECT_EQ(read[r], expected[r]) << "row " << r;
}

TEST_F(GridTest, ExportThatCannotWriteItsFileRaises)
{
    try {
        // The folder does not exist, so writing must fail and raise an Exception. The message
        // names the target path.
        ExportGridToExcel(QStringLiteral("/nonexistent-folder/orders.xlsx"), grid);
        FAIL() << "the export reported success";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot export to /nonexistent-folder/orders.xlsx: "))
            << e.Message().toStdString();
    }
}

TEST_F(GridTest, PrintPreviewShowsTheGridOnItsPaper)
{
    TdxComponentPrinter printer;
    TdxGridReportLink link;
    link.SetComponent(grid);
    // The report link's paper constant must reach the preview's printer as QPageSize::A4.
    link.SetPaperSize(DMPAPER_A4);
    QPageSize::PageSizeId paper = QPageSize::Custom;
    const auto answered = AnswerNextModal([&paper](QWidget* dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(dialog);
        ASSERT_NE(preview, nullptr);
        paper = preview->printer()->pageLayout().pageSize().id();
        preview->reject();
    });
    printer.Preview(&link);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(paper, QPageSize::A4);

    // Enough rows for more than one page.
    for (int i = 0; i < 200; ++i)
        data.rows.push_back({100 + i, "Row", "D", double(i), At(2024, 1, 1)});
    // Both the dataset and the view's data controller are refreshed so that the 200 added rows
    // reach the view before printing. Print returns more than one page.
    data.Refresh();
    view->DataController().Refresh();
    QTemporaryDir dir;
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("grid.pdf")));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    EXPECT_GT(link.Print(pdf), 1);

    TdxGridReportLink unattached;
    // A link with no component attached makes Preview throw.
    EXPECT_THROW(printer.Preview(&unattached), Exception);
}

} // namespace
