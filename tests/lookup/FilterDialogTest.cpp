// The filter dialog driven headless over a kestrin-sandbox table of forty items: its layout and
// texts, the search field, criteria dragged from its grid, the stored settings through the hooks,
// confirming and the parameters it supplies.
#include "lookup/RoFilterDialog.h"
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "platform/core/FormatSettings.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/TextEdit.h"
#include "provider/RoConnectionPool.h"
#include "tests/provider/LookupSandbox.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace kestrin {
namespace {

using enum TRoGenericDataType;
using enum TRoFilterOperator;

// Number of rows the suite seeds into tItem. A grid showing itemCount rows means no criterion or
// fixed segment is narrowing it.
constexpr int itemCount = 40;

// The suite shares one sandbox server, while each test gets a fresh pool, hooks and filter. Open()
// builds the dialog from the fields as they stand at that moment, so a test sets filter, stored,
// sortDescending or onFocusedRecord before calling it.
class FilterDialogTest : public test::LookupSandboxTest
{
protected:
    // Runs once for the suite: it starts the server, creates ERP_Filter and seeds it. For row i
    // the letter is 'A' plus (i-1)%26 and the month is (i-1)%12+1. For example, i=3 gives (3,
    // '24-0003', 'Artikel C', '2024-03-15', 4.5), and i=27 wraps to 'Artikel A' in month 3. Items
    // 3, 15, 27 and 39 therefore all fall on 15 March.
    static void SetUpTestSuite()
    {
        qunsetenv("KESTRIN_ODBC_DRIVER");
        // Ownership moves into the raw static pointer, which TearDownTestSuite deletes. A null
        // result returns early and leaves s_server null, so SetUp skips every test instead of
        // failing.
        s_server = test::SandboxServer::Start(false).release();
        if (!s_server)
            return;
        // The database has to exist before the table statement below, which runs inside ERP_Filter
        // rather than master.
        s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE ERP_Filter"));
        QStringList rows;
        for (int i = 1; i <= itemCount; ++i)
            rows << QStringLiteral("(%1, '24-%2', 'Artikel %3', '2024-%4-15', %5)")
                        .arg(i)
                        .arg(i, 4, 10, QLatin1Char('0'))
                        .arg(QChar(u'A' + (i - 1) % 26))
                        .arg((i - 1) % 12 + 1, 2, 10, QLatin1Char('0'))
                        .arg(i * 1.5);
        // A single batch creates the table and inserts all rows, joined as one comma-separated
        // VALUES list.
        s_server->Execute(QStringLiteral("ERP_Filter"),
                          QStringLiteral("CREATE TABLE tItem (anQId int PRIMARY KEY, acKey "
                                         "varchar(13), acName varchar(40), adDate datetime, "
                                         "anPrice float); INSERT INTO tItem VALUES ") +
                              rows.join(QStringLiteral(", ")));
    }

    // Also runs when the server never started; deleting a null pointer does nothing.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Creates a new connection pool and hook set for each test. The hooks capture this, so they
    // read stored and sortDescending, and write saved and loadedFor, at the moment the dialog
    // calls them.
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        auto pool = std::make_unique<TRoConnectionPool>();
        pool->ApplicationName = "kestrin tests";
        // The lambda captures nothing; it reaches the server through the static s_server. Each new
        // connection's native object is pointed at the sandbox database before use.
        pool->OnCreateConnection = [](TRoConnection* connection) {
            auto& native = *static_cast<TMSConnection*>(connection->Native().Connection());
            native.Server = s_server->Server();
            native.Username = test::SandboxServer::Login();
            native.Password = test::SandboxServer::Password();
            native.Database = QStringLiteral("ERP_Filter");
        };
        SetLookupConnectionPool(std::move(pool));
        // Records which control the settings were requested for. It reports found only when a test
        // has set stored, and leaves text untouched otherwise.
        hooks.OnLoadFilterSettings = [this](QObject* control, QString& text, bool& found) {
            loadedFor = control;
            found = stored.has_value();
            if (found)
                text = *stored;
        };
        // Keeps only the most recent text the dialog writes. Tests inspect it directly or parse it
        // with ReadFilterSettings.
        hooks.OnSaveFilterSettings = [this](QObject*, const QString& text, bool&) { saved = text; };
        hooks.OnFilterSortDescending = [this](QObject*, bool& descending) {
            descending = sortDescending;
        };
        // Installs the hooks globally. TearDown clears the pointer again before the fixture that
        // owns hooks is destroyed.
        RoHooks = &hooks;

        TRoDataSourceInfo& info = filter.DataSource;
        info.Name = QStringLiteral("Items");
        info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate, anPrice FROM tItem");
        info.SearchFields = QStringLiteral("acKey|acName");
        info.KeyFields = QStringLiteral("acKey");
        info.ResultField = QStringLiteral("anQId");
        // Column order deliberately differs from the SELECT order. DisplayNames and Widths pair
        // with FieldNames by position, so anQId is column 3 and is shown as "Št.".
        info.Columns.FieldNames = QStringLiteral("acKey|acName|adDate|anQId|anPrice");
        info.Columns.DisplayNames = QStringLiteral("Ključ|Naziv|Datum|Št.|Cena");
        info.Columns.Widths = QStringLiteral("80|160|100|50|60");
        // With an 11-pixel font the expected layout in the first test works out at 8 points.
        QFont tahoma(QStringLiteral("Tahoma"));
        tahoma.setPixelSize(11);
        font = tahoma;
    }

    // The dialog is destroyed first, while the hooks and pool it may still use are installed; only
    // then are they cleared.
    void TearDown() override
    {
        dialog.reset();
        RoHooks = nullptr;
        SetLookupConnectionPool(nullptr);
    }

    // Replaces any earlier dialog. The fixture's owner is passed as the filtered control, which
    // the load hook reports back in loadedFor. The fixture's filter is passed as well; confirming
    // writes SearchValue and Condition back into it. The helper returns only after the first
    // fetch, so row counts are final.
    TRoFilterDialogForm& Open()
    {
        dialog = std::make_unique<TRoFilterDialogForm>(nullptr, &owner, onFocusedRecord, true, font,
                                                       filter);
        dialog->show();
        WaitForRows();
        return *dialog;
    }

    // Waits until the embedded lookup has fetched its rows.
    void WaitForRows()
    {
        // Rows arrive through the provider of the embedded search combo, and the grid shows them
        // once fetching ends.
        TRoDataProvider& provider = dialog->Lcb_SearchPattern->Lookup().DataProvider();
        // Polls for up to 60000 ms. A failure here returns only from this helper, and the calling
        // test then goes on with a grid that may still be loading.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !provider.GetFetching(); }, 60000));
    }

    TRoGrid& Grid() { return *dialog->Grid(); }

    // Presses the grid's cell of row and column, as the start of a drag does, and drops it on
    // the criteria area.
    void DragCell(int row, int column)
    {
        TRoGrid& grid = Grid();
        // Starts 2 px inside the grid and adds the widths of the columns to the left, so the press
        // lands just inside the wanted column. With the seeded widths, column 3 gives x =
        // 2+80+160+100 = 342, unless the grid's columns have been reordered or resized. The y
        // offset of row*RowHeight+2 likewise lands inside the row.
        int x = 2;
        for (int c = 0; c < column; ++c)
            x += grid.Columns()[size_t(c)].Width;
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {},
                          QPoint(x, row * grid.RowHeight() + 2));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {},
                            QPoint(x, row * grid.RowHeight() + 2));
        // The press and release must focus the cell, because the drag data is built from the
        // focused cell.
        EXPECT_EQ(grid.FocusedColumn(), column);
        // The drag is simulated without a real drag loop: the grid's drag data goes straight into
        // enter and drop events on the criteria area.
        std::unique_ptr<QMimeData> data(CreateGridDragData(&grid));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(dialog->Pan_FilterContainer, &enter);
        // The drop only has an effect if the enter event was accepted, so a refused enter stops
        // the helper here.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(dialog->Pan_FilterContainer, &drop);
        // A new criterion refetches the rows, so the helper waits again before callers count them.
        WaitForRows();
    }

    // Shared by every test; it is null when the server could not start.
    static test::SandboxServer* s_server;
    QObject owner;
    TRoHooks hooks;
    // An empty optional makes the load hook report that nothing is stored.
    std::optional<QString> stored;
    // Stays null until the dialog asks for its settings.
    QObject* loadedFor = nullptr;
    QString saved;
    bool sortDescending = false;
    TRoFilter filter;
    // Empty by default; one test installs a callback to collect the records reported as focused.
    TRoFocusedRecordEvent onFocusedRecord;
    QFont font;
    // Held here so that Open can replace it and TearDown can destroy it before the hooks go.
    std::unique_ptr<TRoFilterDialogForm> dialog;
};

test::SandboxServer* FilterDialogTest::s_server = nullptr;

TEST_F(FilterDialogTest, OpensWithItsLayoutTextsAndEveryRow)
{
    TRoFilterDialogForm& form = Open();
    // The dialog opens at a fixed 792 by 480 size.
    EXPECT_EQ(form.size(), QSize(792, 480));
    EXPECT_EQ(loadedFor, &owner) << "settings are asked for the filtered control";
    EXPECT_EQ(form.Lab_SearchField->Caption(), QStringLiteral("Išči po:"));
    EXPECT_EQ(form.Pan_FilterContainer->Caption(),
              QStringLiteral("(Povlecite sem vrednost iz stolpca, po katerem želite filtrirati.)"));
    EXPECT_EQ(form.Chk_FilterActive->Caption(),
              QStringLiteral("Upoštevaj filter pri zgornjem informativnem prikazu"));
    EXPECT_EQ(form.btnOK->Caption(), QStringLiteral("Potrdi"));
    EXPECT_EQ(form.btnCancel->Caption(), QStringLiteral("Prekliči"));
    EXPECT_EQ(form.btnOK->Width(), 80);
    EXPECT_EQ(form.btnCancel->ModalResult(), mrCancel);
    EXPECT_LT(form.btnOK->x(), form.btnCancel->x());
    // Sizes that follow the font: 8 points.
    EXPECT_EQ(form.Pan_PatternEntry->Height(), 8 * 4 / 3 + 25);
    // 8*4/3 is 10 in integer arithmetic, so the pattern panel is 35 pixels high and the button
    // panel 29.
    EXPECT_EQ(form.Pan_DialogButtons->Height(), 8 * 4 / 3 + 19);
    // With no criteria, the criteria group box keeps only its empty height.
    EXPECT_EQ(form.Panel1->Height(), TRoGroupBox::EmptyHeight);
    EXPECT_TRUE(form.Panel2->isHidden()) << "no fixed segment";
    EXPECT_TRUE(form.Chk_FilterActive->isHidden());
    // The filter-active box starts hidden and unchecked when nothing is filtered.
    EXPECT_FALSE(form.Chk_FilterActive->Checked());

    EXPECT_EQ(form.Cb_SearchFields->Items(),
              (QStringList{"Ključ", "Naziv", "Datum", "Št.", "Cena"}));
    // SearchFields is "acKey|acName", and the dialog preselects its last entry, acName, shown as
    // Naziv.
    EXPECT_EQ(form.Cb_SearchFields->Text(), QStringLiteral("Naziv")) << "the last search field";
    EXPECT_EQ(Grid().RowCount(), itemCount);
    EXPECT_EQ(Grid().parentWidget(), form.Pan_GridContainer);
    EXPECT_TRUE(Grid().Embedded());
    // The label width: the widest caption with ":", an "M" and 4 pixels.
    const QFontMetrics metrics(form.font());
    // Recomputes the expected width from the dialog's own font, so the check does not depend on
    // the fonts installed on the machine.
    int widest = 0;
    for (const QString& caption : form.Cb_SearchFields->Items())
        widest = std::max(widest, metrics.horizontalAdvance(caption + QLatin1Char(':')));
    EXPECT_EQ(form.Pan_FilterContainer->LabelWidth(),
              widest + metrics.horizontalAdvance(QLatin1Char('M')) + 4);
}

TEST_F(FilterDialogTest, AFixedSegmentShowsItsCaptionAndNarrowsWhileChecked)
{
    // The fixed segment holds a condition, a caption and an active flag. Active at open, it limits
    // the grid to anQId 1 through 10.
    filter.FixedWhere = {QStringLiteral("anQId <= 10"), QStringLiteral("Samo prvih deset"), true};
    TRoFilterDialogForm& form = Open();
    EXPECT_FALSE(form.Panel2->isHidden());
    EXPECT_EQ(form.Chk_FixedWhereSegment->Caption(), QStringLiteral("Samo prvih deset"));
    EXPECT_TRUE(form.Chk_FixedWhereSegment->Checked());
    EXPECT_TRUE(form.Chk_FilterActive->Checked());
    EXPECT_EQ(Grid().RowCount(), 10);

    // Unchecking the segment refetches all rows and clears Active in the dialog's filter.
    form.Chk_FixedWhereSegment->Toggle();
    WaitForRows();
    EXPECT_EQ(Grid().RowCount(), itemCount);
    EXPECT_FALSE(form.Filter().FixedWhere.Active);
}

TEST_F(FilterDialogTest, ADataSetSourceIsRefusedWithItsText)
{
    // The constructor itself throws for this source kind, so the form is never shown.
    filter.DataSource.Source = TRoDataSource::dsDataSet;
    try {
        TRoFilterDialogForm form(nullptr, &owner, {}, true, font, filter);
        FAIL() << "no error";
    } catch (const ERoDataSourceError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("TDataSet based data sources are not yet "
                                                  "supported by the filter dialog."));
    }
}

TEST_F(FilterDialogTest, DraggedCellsBecomeCriteriaThatNarrowTheGrid)
{
    TRoFilterDialogForm& form = Open();
    // Indexes are looked up by field name rather than assumed from the column list.
    const int key = Grid().IndexOfColumnField(QStringLiteral("acKey"));
    const int number = Grid().IndexOfColumnField(QStringLiteral("anQId"));
    Grid().FocusRow(4);
    // Kept to show later that the second drag takes a different key than row 4's.
    const Variant keyValue = Grid().CellValue(4, key);

    // Dragging an integer cell creates an "=" criterion on that value, bound as a parameter rather
    // than written into the condition text.
    DragCell(4, number);
    ASSERT_EQ(form.Pan_FilterContainer->Criteria().size(), 1);
    TRoFilterCriterion* byNumber = form.Pan_FilterContainer->Criteria()[0];
    EXPECT_EQ(byNumber->OperatorBox()->Text(), QStringLiteral("="));
    EXPECT_EQ(byNumber->CaptionLabel()->Caption(), QStringLiteral("Št.:"));
    EXPECT_EQ(Grid().RowCount(), 1);
    EXPECT_TRUE(form.Chk_FilterActive->Checked());
    EXPECT_EQ(form.Filter().Condition, QStringLiteral("anQId = :FilterParam1"));

    // Switching the operator to "<>" refetches at once: every row except the dragged one, 39 in
    // all.
    byNumber->OperatorBox()->SetItemIndex(byNumber->OperatorBox()->Items().indexOf("<>"));
    WaitForRows();
    EXPECT_EQ(Grid().RowCount(), itemCount - 1);

    Grid().FocusRow(0);
    // After the "<>" criterion, row 0 is a row other than the excluded one. Its key gives a
    // "starts with" criterion that is ANDed with the first, which leaves exactly that row.
    DragCell(0, key);
    ASSERT_EQ(form.Pan_FilterContainer->Criteria().size(), 2);
    TRoFilterCriterion* byKey = form.Pan_FilterContainer->Criteria()[1];
    EXPECT_EQ(byKey->OperatorBox()->Text(), QStringLiteral("se začne"));
    EXPECT_EQ(
        byKey->CriterionText(),
        QStringLiteral("acKey STARTS (gdtString) '%1%'").arg(Grid().CellValue(0, key).AsString()));
    EXPECT_NE(Grid().CellValue(0, key).AsString(), keyValue.AsString());
    EXPECT_EQ(Grid().RowCount(), 1);
    // Adding a criterion writes the settings through the save hook at once, without any
    // confirmation.
    EXPECT_TRUE(saved.contains(QStringLiteral("STARTS"))) << qPrintable(saved);
}

TEST_F(FilterDialogTest, RemovingTheLastCriterionBringsTheHintBackAndDeactivates)
{
    TRoFilterDialogForm& form = Open();
    Grid().FocusRow(2);
    DragCell(2, Grid().IndexOfColumnField(QStringLiteral("anQId")));
    ASSERT_EQ(Grid().RowCount(), 1);
    TRoFilterCriterion* criterion = form.Pan_FilterContainer->Criteria()[0];
    // The remove button only posts a message to the container.
    QTest::mouseClick(criterion->RemoveButton(), Qt::LeftButton);
    // Delivers the posted removal now instead of waiting for the event loop to reach it.
    QCoreApplication::sendPostedEvents(form.Pan_FilterContainer, RoRemoveCriterionMessage);
    WaitForRows();
    EXPECT_TRUE(form.Pan_FilterContainer->Criteria().isEmpty());
    EXPECT_EQ(form.Pan_FilterContainer->Caption(),
              QStringLiteral("(Povlecite sem vrednost iz stolpca, po katerem želite filtrirati.)"));
    EXPECT_FALSE(form.Chk_FilterActive->Checked());
    EXPECT_FALSE(form.Chk_FilterActive->isEnabled());
    EXPECT_EQ(form.Panel1->Height(), TRoGroupBox::EmptyHeight);
    EXPECT_EQ(Grid().RowCount(), itemCount);
    // The settings written after the removal hold an empty filter.
    EXPECT_TRUE(ReadFilterSettings(saved).Filter.isEmpty());
}

TEST_F(FilterDialogTest, StoredSettingsComeBackUnlessShiftIsHeld)
{
    // Built from a control character so the range text matches the dialog's own form exactly. The
    // range's bounds are joined by this mark both when read and when written back.
    const QString mark = QString(QChar(8)) + QStringLiteral("AND");
    // The stored settings carry a filter, the search field, grid columns as name, position and
    // width triples, and a flag. BETWEEN 5 and 9 leaves 5 rows.
    stored = FilterSettingsText({"(anQId BETWEEN (gdtInteger) 5 " + mark + " 9)", "Ključ",
                                 "acName,0,90,acKey,1,120", false});
    {
        // The block ends before dialog.reset, so form never outlives the dialog it refers to.
        TRoFilterDialogForm& form = Open();
        ASSERT_EQ(form.Pan_FilterContainer->Criteria().size(), 1);
        EXPECT_TRUE(form.Pan_FilterContainer->Criteria()[0]->IsRange());
        EXPECT_EQ(form.Cb_SearchFields->Text(), QStringLiteral("Ključ"));
        EXPECT_TRUE(form.Chk_FilterActive->Checked());
        EXPECT_EQ(Grid().RowCount(), 5);
        EXPECT_EQ(Grid().ColumnFieldName(0), QStringLiteral("acName"));
        EXPECT_EQ(Grid().Columns()[0].Width, 90);
        EXPECT_EQ(Grid().ColumnFieldName(1), QStringLiteral("acKey"));
        EXPECT_EQ(Grid().Columns()[1].Width, 120);
        const TRoFilterSettings written = ReadFilterSettings(saved);
        EXPECT_EQ(written.Filter, "(anQId BETWEEN (gdtInteger) 5 " + mark + " 9)");
        EXPECT_EQ(written.SearchField, QStringLiteral("Ključ"));
        // The written grid fields begin with the stored triples and continue with the remaining
        // columns.
        EXPECT_TRUE(written.GridFields.startsWith(QStringLiteral("acName,0,90,acKey,1,120,")))
            << qPrintable(written.GridFields);
    }
    dialog.reset();

    // Shift held while the dialog opens: the stored settings are left alone.
    QWidget window;
    window.show();
    // Shift is pressed into a separate window so that queryKeyboardModifiers reports it while the
    // dialog reads its settings. It is released right after opening.
    QTest::keyPress(window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
    TRoFilterDialogForm& form = Open();
    QTest::keyRelease(window.windowHandle(), Qt::Key_Shift);
    EXPECT_TRUE(form.Pan_FilterContainer->Criteria().isEmpty());
    EXPECT_EQ(form.Cb_SearchFields->Text(), QStringLiteral("Naziv"));
    EXPECT_EQ(Grid().RowCount(), itemCount);
}

TEST_F(FilterDialogTest, OldStyleSettingsAreAFilterText)
{
    // Plain filter text without the settings layout is still read as criteria. Here anQId at most
    // 3 and a name containing Artikel leave rows 1 to 3.
    stored = QStringLiteral("(anQId <= (gdtInteger) 3) AND (acName LIKE (gdtString) '%Artikel%')");
    TRoFilterDialogForm& form = Open();
    const QList<TRoFilterCriterion*>& criteria = form.Pan_FilterContainer->Criteria();
    ASSERT_EQ(criteria.size(), 2);
    EXPECT_EQ(criteria[0]->OperatorBox()->Text(), QStringLiteral("<="));
    EXPECT_EQ(criteria[1]->OperatorBox()->Text(), QStringLiteral("vsebuje"));
    // The editor shows the typed text; the operator's "%" signs are written again.
    EXPECT_EQ(static_cast<TcxTextEdit*>(criteria[1]->Editor(0))->Text(), QStringLiteral("Artikel"));
    // Reading the criteria and writing them back reproduces the stored text exactly.
    EXPECT_EQ(form.Pan_FilterContainer->FilterText(), *stored);
    EXPECT_EQ(Grid().RowCount(), 3);
}

TEST_F(FilterDialogTest, ConfirmingTakesTheFocusedRowsValue)
{
    filter.SearchValue = 7;
    TRoFilterDialogForm& form = Open();
    Grid().FocusRow(11);
    const Variant picked = Grid().RowRecord(11)->GetFieldValueByName(QStringLiteral("anQId"));
    // The click goes to the button's first child widget rather than the button itself.
    QTest::mouseClick(form.btnOK->findChild<QWidget*>(), Qt::LeftButton);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(ValuesEqual(filter.SearchValue, picked));
    // Shows that confirming replaced the initial 7 rather than leaving it.
    EXPECT_NE(picked.AsInteger(), 7);
}

TEST_F(FilterDialogTest, OkOnAnEmptyGridKeepsTheValue)
{
    // The stored criterion matches no seeded row, so the grid opens empty.
    stored = QStringLiteral("(anQId = (gdtInteger) 999)");
    filter.SearchValue = 7;
    TRoFilterDialogForm& form = Open();
    EXPECT_EQ(Grid().RowCount(), 0);
    form.Confirm();
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(ValuesEqual(filter.SearchValue, 7));
    // Confirming with no rows still returns mrOk and keeps the old value, yet the criterion's
    // condition is written into the caller's filter.
    EXPECT_EQ(filter.Condition, QStringLiteral("anQId = :FilterParam1"));
}

TEST_F(FilterDialogTest, TheDocumentKeyKeepsItsDescendingOrder)
{
    // The hook asks for descending order; the dialog applies it only while searching by acKey, the
    // key field.
    sortDescending = true;
    TRoFilterDialogForm& form = Open();
    EXPECT_TRUE(form.Lcb_SearchPattern->SortDescending());
    form.Cb_SearchFields->SetItemIndex(0); // Ključ: acKey
    WaitForRows();
    EXPECT_TRUE(form.Lcb_SearchPattern->SortDescending());
    EXPECT_EQ(form.Filter().DataSource.SearchFields, QStringLiteral("acKey"));
    form.Cb_SearchFields->SetItemIndex(1); // Naziv
    WaitForRows();
    EXPECT_FALSE(form.Lcb_SearchPattern->SortDescending());
    ASSERT_EQ(Grid().SortColumns().Count(), 1);
    EXPECT_EQ(Grid().SortColumns().Items()[0].FieldName, QStringLiteral("acName"));
    EXPECT_EQ(form.Filter().OrderBy.Items.size(), 1);
    // One order item remains after switching to acName.
    EXPECT_EQ(form.Filter().OrderBy.Items[0].Priority, 4);
}

TEST_F(FilterDialogTest, ADateSearchFieldShowsTheHintAndItsButton)
{
    TRoFilterDialogForm& form = Open();
    // Counts the search combo's buttons carrying this tag. The count is 1 after switching to the
    // date field and 0 after switching away.
    const auto dateButtons = [&] {
        const QList<TRoEditButton>& buttons = form.Lcb_SearchPattern->Properties().Buttons();
        return std::count_if(buttons.begin(), buttons.end(),
                             [](const TRoEditButton& b) { return b.Tag == 377123; });
    };
    form.Cb_SearchFields->SetItemIndex(2); // Datum
    WaitForRows();
    EXPECT_TRUE(form.DateHintShown());
    auto* hint = form.findChild<QLabel*>(QStringLiteral("DateHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Za delno iskanje po datumih uporabite obliko "
                                           "YYYY-MM-DD in posebni znak %.\nPrimeri:\n  "
                                           "2001-09-%, %-%-01, 2001-%-01"));
    EXPECT_GE(hint->width(), 250);
    EXPECT_EQ(dateButtons(), 1);
    // The shown hint grabs the mouse, so any press on the form hides it.
    EXPECT_EQ(QWidget::mouseGrabber(), &form);

    QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(form.DateHintShown());
    // Hiding the hint also releases the grab.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    form.Cb_SearchFields->SetItemIndex(1);
    WaitForRows();
    EXPECT_FALSE(form.DateHintShown());
    EXPECT_EQ(dateButtons(), 0);
}

TEST_F(FilterDialogTest, ParametersOfTheLookupComeFromTheListOnceThenFromTheCaller)
{
    // Year is provided through StoredFields. Kind and Pattern are listed parameters bound to
    // fields, with their own values.
    filter.StoredFields = {{QStringLiteral("Year"), 2024}, {QStringLiteral("FilterParam7"), 1}};
    filter.Params.Add(QStringLiteral("Kind"), QStringLiteral("acKind"), gdtString,
                      QStringLiteral("A"));
    filter.Params.Add(QStringLiteral("Pattern"), QStringLiteral("acName"), gdtString,
                      QStringLiteral("x"));
    TRoFilterDialogForm& form = Open();
    // Typed text for the search field; Pattern is bound to acName, the current search field.
    form.Lcb_SearchPattern->SetText(QStringLiteral("Art"));
    const int held = form.Params().Count();
    // Asking for an unknown name leaves the value unassigned, and repeated misses add nothing to
    // the parameters.
    for (int miss = 0; miss < 3; ++miss) {
        Variant value;
        form.ParamValueRequired(QStringLiteral("Unknown"), value);
        EXPECT_TRUE(value.IsUnassigned());
    }
    EXPECT_EQ(form.Params().Count(), held) << "a miss adds nothing again";
    EXPECT_NE(form.Params().FindParam(QStringLiteral("Year")), nullptr);
    EXPECT_EQ(form.Params().FindParam(QStringLiteral("Year1")), nullptr);
    // The parameters contain Year, but neither a Year1 variant nor the FilterParam7 stored field.
    EXPECT_EQ(form.Params().FindParam(QStringLiteral("FilterParam7")), nullptr);

    Variant value;
    form.ParamValueRequired(QStringLiteral("Year"), value);
    EXPECT_TRUE(ValuesEqual(value, 2024));
    form.ParamValueRequired(QStringLiteral("Kind"), value);
    EXPECT_TRUE(ValuesEqual(value, QStringLiteral("A")));
    form.ParamValueRequired(QStringLiteral("Pattern"), value);
    // Pattern returns the typed "Art" rather than its listed "x", because its field is the search
    // field.
    EXPECT_TRUE(ValuesEqual(value, QStringLiteral("Art"))) << "the search field takes the text";
}

TEST_F(FilterDialogTest, AnEmptyColumnListChoosesNothing)
{
    // With no columns there are no search field captions, even though SearchFields names acKey.
    filter.DataSource.Columns = {};
    filter.DataSource.SearchFields = QStringLiteral("acKey");
    TRoFilterDialogForm& form = Open();
    EXPECT_TRUE(form.Cb_SearchFields->Items().isEmpty());
    EXPECT_EQ(form.Cb_SearchFields->ItemIndex(), -1);
}

TEST_F(FilterDialogTest, TheFocusedRowIsReportedAfterTheTypingPause)
{
    std::vector<Variant> reported;
    onFocusedRecord = [&](const IRoRecord* record) {
        reported.push_back(record ? record->GetFieldValueByName(QStringLiteral("anQId"))
                                  : Variant());
    };
    TRoFilterDialogForm& form = Open();
    // Timers now advance only through clock, so the pause can be stepped exactly.
    ManualTimerClock clock;
    const int pause = form.Lcb_SearchPattern->Lookup().TypingTimeout();
    Grid().FocusRow(3);
    Grid().FocusRow(5);
    // Both focus changes fall inside one pause. Nothing is reported one millisecond before it
    // ends.
    clock.Advance(pause - 1);
    EXPECT_TRUE(reported.empty());
    clock.Advance(1);
    // The pause ends with a single report, for row 5, the last row focused.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(ValuesEqual(reported[0],
                            Grid().RowRecord(5)->GetFieldValueByName(QStringLiteral("anQId"))));
}

TEST_F(FilterDialogTest, KeysInTheSearchComboMoveToTheGridOrConfirm)
{
    TRoFilterDialogForm& form = Open();
    QLineEdit& inner = form.Lcb_SearchPattern->InnerEdit();
    // Starts with no focused row so that the first Return has nothing to confirm.
    Grid().FocusRow(-1);
    QTest::keyClick(&inner, Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrNone) << "no focused row: nothing to confirm";
    // Down in the search text moves focus into the grid's first row.
    QTest::keyClick(&inner, Qt::Key_Down);
    EXPECT_EQ(Grid().FocusedRow(), 0);
    QTest::keyClick(&inner, Qt::Key_Return);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(ValuesEqual(filter.SearchValue,
                            Grid().RowRecord(0)->GetFieldValueByName(QStringLiteral("anQId"))));
}

TEST_F(FilterDialogTest, ADoubleClickOnARowConfirmsIt)
{
    TRoFilterDialogForm& form = Open();
    // The point 2*RowHeight+3 lies inside the third row, index 2.
    const QPoint third(20, 2 * Grid().RowHeight() + 3);
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, third);
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(form.ModalResult(), mrOk);
    EXPECT_TRUE(ValuesEqual(filter.SearchValue,
                            Grid().RowRecord(2)->GetFieldValueByName(QStringLiteral("anQId"))));
}

TEST_F(FilterDialogTest, TheCallingComboIsPutOnThePickedRowWhenItHoldsIt)
{
    TRoLookupComboBox combo;
    combo.Lookup().UseDefinition(filter.DataSource);
    // Setting the edit value makes the combo's own provider fetch rows around id 5. The test waits
    // for that before opening the dialog.
    combo.SetEditValue(5); // looked up: the combo's provider holds the rows around it
    ASSERT_TRUE(
        ProcessEventsUntil([&] { return !combo.Lookup().DataProvider().GetFetching(); }, 60000));
    TRoFilterDialogForm& form = Open();
    // Searches for the row by id because row order in the dialog's grid is not assumed.
    const auto rowOf = [this](int id) {
        for (int row = 0; row < Grid().RowCount(); ++row) {
            if (Grid().RowRecord(row)->GetFieldValueByName(QStringLiteral("anQId")).AsInteger() ==
                id)
                return row;
        }
        return -1;
    };
    Grid().FocusRow(rowOf(5));
    form.Confirm();
    EXPECT_TRUE(form.PositionControl(combo));
    EXPECT_TRUE(ValuesEqual(combo.EditValue(), 5));
    // Positioning also moves the combo provider's current record to id 5.
    EXPECT_EQ(combo.Lookup().DataProvider().GetCurrentFieldValue(0).AsInteger(), 5);

    TRoLookupComboBox closed;
    closed.Lookup().UseDefinition(filter.DataSource);
    // A combo that never fetched holds no rows, so positioning reports false.
    EXPECT_FALSE(form.PositionControl(closed)) << "a provider without rows holds no row";
}

TEST_F(FilterDialogTest, ShowFilterDialogAnswersWhetherTheCallerMustTakeTheValue)
{
    // Answers the modal dialog once its rows are in: confirms the third row, or cancels.
    const auto answer = [this](bool confirm) {
        // ShowFilterDialog runs a modal loop, so the answer has to be scheduled before each call;
        // it then runs inside that loop. A failed ASSERT inside returns only from this lambda.
        QTimer::singleShot(0, [this, confirm] {
            auto* form = qobject_cast<TRoFilterDialogForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            TRoDataProvider& provider = form->Lcb_SearchPattern->Lookup().DataProvider();
            ASSERT_TRUE(ProcessEventsUntil([&] { return !provider.GetFetching(); }));
            if (!confirm) {
                form->close();
                return;
            }
            form->Grid()->FocusRow(2);
            form->Confirm();
        });
    };
    QObject plain;
    answer(true);
    // A caller that is not a lookup combo gets true on confirm, with the value placed in
    // filter.SearchValue.
    EXPECT_TRUE(ShowFilterDialog(nullptr, filter, &plain, {}, true, font));
    EXPECT_FALSE(filter.SearchValue.IsEmpty());

    TRoLookupComboBox combo; // its provider holds no rows: the picked row is not there
    combo.Lookup().UseDefinition(filter.DataSource);
    filter.SearchValue = Variant();
    answer(true);
    // For a combo that cannot be positioned on the picked row, the result is still true, so the
    // caller takes the value from filter.
    EXPECT_TRUE(ShowFilterDialog(nullptr, filter, &combo, {}, true, font));
    EXPECT_FALSE(filter.SearchValue.IsEmpty());
    answer(false);
    // Closing the dialog without confirming answers false.
    EXPECT_FALSE(ShowFilterDialog(nullptr, filter, &combo, {}, true, font));
}

TEST_F(FilterDialogTest, TheCaretGoesToTheEndOfTheSearchTextWhenAskedFor)
{
    // A search value of 7 gives the search text something to select or to place the caret after.
    filter.SearchValue = 7;
    for (const bool atEnd : {false, true}) {
        filter.CaretAtEnd = atEnd;
        TRoFilterDialogForm& form = Open();
        const QLineEdit& inner = form.Lcb_SearchPattern->InnerEdit();
        ASSERT_FALSE(inner.text().isEmpty());
        // Without CaretAtEnd the text opens selected; with it, there is no selection and the caret
        // sits after the last character.
        EXPECT_EQ(inner.hasSelectedText(), !atEnd);
        if (atEnd) {
            EXPECT_EQ(inner.cursorPosition(), inner.text().size());
        }
        dialog.reset();
    }
}

TEST_F(FilterDialogTest, SortingByOneColumnWithAltMakesItTheSearchField)
{
    TRoFilterDialogForm& form = Open();
    // Column 3 is anQId. A plain header click sorts but leaves the search field unchanged.
    Grid().HeaderClick(3, Qt::NoModifier);
    WaitForRows();
    EXPECT_EQ(form.Cb_SearchFields->Text(), QStringLiteral("Naziv")) << "without Alt";

    QWidget window;
    window.show();
    QTest::keyPress(window.windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    // A header click with Alt held makes the sorted column the search field.
    Grid().HeaderClick(3, Qt::AltModifier);
    QTest::keyRelease(window.windowHandle(), Qt::Key_Alt);
    WaitForRows();
    EXPECT_EQ(form.Cb_SearchFields->Text(), QStringLiteral("Št."));
    EXPECT_EQ(form.Filter().DataSource.SearchFields, QStringLiteral("anQId"));
}

TEST_F(FilterDialogTest, TheDateButtonPicksADateToSearchFor)
{
    // Default format settings, under which the picked date is written as d.M.yyyy.
    const ScopedFormatSettings formats(FormatSettings{}); // d.M.yyyy
    TRoFilterDialogForm& form = Open();
    form.Cb_SearchFields->SetItemIndex(2); // Datum
    WaitForRows();
    const QList<TRoEditButton>& buttons = form.Lcb_SearchPattern->Properties().Buttons();
    const auto button = std::find_if(buttons.begin(), buttons.end(), [](const TRoEditButton& b) {
        return b.Tag == RoDatePatternButtonTag;
    });
    ASSERT_NE(button, buttons.end());
    // Clicking the date button drops the date edit down over the search combo and keeps the date
    // hint hidden.
    form.Lcb_SearchPattern->ClickButton(int(button - buttons.begin()));
    ASSERT_TRUE(form.Dat_SearchPattern->DroppedDown());
    EXPECT_EQ(form.Dat_SearchPattern->geometry(), form.Lcb_SearchPattern->geometry());
    EXPECT_FALSE(form.DateHintShown());

    form.Dat_SearchPattern->Calendar()->setSelectedDate(QDate(2024, 3, 15));
    // The signal is emitted by hand because setSelectedDate alone does not emit clicked.
    Q_EMIT form.Dat_SearchPattern->Calendar()->clicked(QDate(2024, 3, 15));
    WaitForRows();
    EXPECT_EQ(form.Lcb_SearchPattern->Text(), QStringLiteral("15.3.2024"));
    EXPECT_FALSE(form.Dat_SearchPattern->isVisible());
    // Following the seeding formula, every item whose month is 3 is dated 15 March.
    EXPECT_EQ(Grid().RowCount(), 4) << "items 3, 15, 27 and 39 fall on 15 March";
}

TEST_F(FilterDialogTest, TheComboBoxsCustomButtonOpensItAndTakesThePickedValue)
{
    QWidget window;
    auto* combo = new TRoLookupComboBox(&window);
    combo->Lookup().UseDefinition(filter.DataSource);
    window.show();
    const QList<TRoEditButton>& buttons = combo->Properties().Buttons();
    const auto custom = std::find_if(buttons.begin(), buttons.end(), [](const TRoEditButton& b) {
        return b.Tag == RoCustomButtonTag;
    });
    ASSERT_NE(custom, buttons.end());
    Variant picked;
    // The custom button opens the modal dialog, so the answer is scheduled first and runs inside
    // its loop. It waits for the rows, picks row 6 and confirms.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TRoFilterDialogForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        TRoDataProvider& provider = form->Lcb_SearchPattern->Lookup().DataProvider();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !provider.GetFetching(); }));
        EXPECT_EQ(form->Grid()->RowCount(), itemCount);
        form->Grid()->FocusRow(6);
        picked = form->Grid()->RowRecord(6)->GetFieldValueByName(QStringLiteral("anQId"));
        form->Confirm();
    });
    combo->ClickButton(int(custom - buttons.begin()));
    ASSERT_FALSE(picked.IsEmpty());
    EXPECT_TRUE(ValuesEqual(combo->EditValue(), picked));
    // The load hook received the combo as its control, so the settings are requested for that
    // combo rather than for the fixture's owner.
    EXPECT_EQ(loadedFor, combo) << "the dialog keeps its settings per combo box";
}

} // namespace
} // namespace kestrin
