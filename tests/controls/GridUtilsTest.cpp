/*
 * Tests the eight popup operations the kit adds to grid table views: grid mode, Excel export,
 * calculator, print preview, advanced filter and three items driven by handlers. The fixture
 * builds a form named Orders with a two-column view over a two-row in-memory data set. TearDown
 * resets the global grid handlers so lambdas installed by one test do not outlive it. Grid mode is
 * switched through its item or ToggleGridMode, and the tests check both the data controller's flag
 * and the registry keyed by owner name and view name. Modal dialogs are answered by callbacks
 * registered before the item runs, since Execute blocks while a dialog is open.
 */
#include "controls/kvcxGridUtils.h"
#include "controls/kvskin.h"
#include "platform/core/Exceptions.h"
#include "platform/widgets/GridPrinting.h"

#include "tests/platform/widgets/WidgetTestSupport.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RowsDataSet.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Positions in KitGridPopupItems, in the order the caption test expects; ItemAt indexes by these
// values.
enum Item { GridMode, Export2Excel, Calculator, Print, FilterEx, Sales, Purchase, Stock };

class GridUtilsTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // Grid mode is keyed by owner name and view name, so the fixture's form needs a name that
        // other forms can match or differ from.
        form.setObjectName(QStringLiteral("Orders"));
        // The two fields match the columns NewView creates; the name field is a wide string of
        // length 20.
        data.defs = {{QStringLiteral("id"), TFieldType::ftInteger},
                     {QStringLiteral("name"), TFieldType::ftWideString, 20}};
        data.rows = {{1, "one"}, {2, "two"}};
        data.Open();
        // Every view made by NewView uses this one source, so all views see the same two rows.
        source.SetDataSet(&data);
        view = NewView(&form, QStringLiteral("OrdersView"));
        grid = new TcxGrid(&form);
        grid->SetActiveView(view);
    }

    void TearDown() override
    {
        // Assigning a default-constructed set drops any handler lambda that captured locals of the
        // finished test.
        GridHandlers() = TkvcxGridHandlers();
        FormTest::TearDown();
    }

    // The owner may be null; the view's object name, together with its owner's name, forms the
    // grid-mode key.
    TcxGridDBTableView* NewView(QObject* owner, const QString& name)
    {
        auto* newView = new TcxGridDBTableView(owner);
        newView->setObjectName(name);
        newView->CreateColumn()->SetFieldName(QStringLiteral("id"));
        newView->CreateColumn()->SetFieldName(QStringLiteral("name"));
        newView->DataController().SetDataSource(&source);
        return newView;
    }

    static TcxGridTablePopupMenuOperation* ItemAt(Item item) { return KitGridPopupItems()[item]; }

    // Reads grid mode from the data controller, which the tests check apart from IsGridMode and
    // the registry.
    static bool ControllerGridMode(TcxGridDBTableView* target)
    {
        return target->DataController().DataModeController().GridMode();
    }

    RowsDataSet data;
    TDataSource source;
    TcxGridDBTableView* view = nullptr;
    TcxGrid* grid = nullptr;
};

TEST_F(GridUtilsTest, EightItemsWithTheirCaptions)
{
    QStringList captions;
    for (TcxGridTablePopupMenuOperation* item : KitGridPopupItems()) {
        captions.append(item->Caption());
        // Every item has no image and reports unchecked for an ordinary view.
        EXPECT_EQ(item->ImageIndex(), -1);
        EXPECT_FALSE(item->Checked(view));
    }
    EXPECT_EQ(captions, (QStringList{"Tabelarični način", "Excel", "Kalkulator", "Izpis",
                                     "Napredni filter", "Prodaja", "Nabava", "Zaloga"}));
}

TEST_F(GridUtilsTest, TogglingGridModeTwiceRestoresTheView)
{
    int changed = 0;
    // The handler lambda captures nothing, so it reaches the local counter through this static
    // pointer.
    static int* counter = nullptr;
    counter = &changed;
    GridHandlers().GridModeChanged = [](TcxGridDBTableView*) { ++*counter; };
    ASSERT_TRUE(view->ColumnFiltering());
    ASSERT_TRUE(view->GroupByBox());

    // Entering grid mode turns off column filtering and the group-by box and fires GridModeChanged
    // once.
    ItemAt(GridMode)->Execute(view);
    EXPECT_TRUE(GridModeRegistry().IsGridMode(view));
    EXPECT_TRUE(ControllerGridMode(view));
    EXPECT_FALSE(view->ColumnFiltering());
    EXPECT_FALSE(view->GroupByBox());
    EXPECT_EQ(changed, 1);

    // Leaving grid mode restores filtering and the group-by box the view had before, and fires the
    // handler a second time.
    ItemAt(GridMode)->Execute(view);
    EXPECT_FALSE(GridModeRegistry().IsGridMode(view));
    EXPECT_FALSE(ControllerGridMode(view));
    EXPECT_TRUE(view->ColumnFiltering());
    EXPECT_TRUE(view->GroupByBox()) << "the box it had before grid mode";
    EXPECT_EQ(changed, 2);

    // A view that had no box does not get one.
    view->SetGroupByBox(false);
    ToggleGridMode(view);
    ToggleGridMode(view);
    EXPECT_FALSE(view->GroupByBox());
}

TEST_F(GridUtilsTest, GridModeIsKeptByFormAndViewName)
{
    TForm otherForm;
    otherForm.setObjectName(QStringLiteral("Invoices"));
    // Same view name on a differently named form gives a different key, so this view shares no
    // state.
    TcxGridDBTableView* sameNameOtherForm = NewView(&otherForm, QStringLiteral("OrdersView"));
    TForm sameNamedForm;
    sameNamedForm.setObjectName(QStringLiteral("Orders"));
    // Both the form name and the view name match the fixture's, so this view shares the fixture
    // view's entry.
    TcxGridDBTableView* sameKey = NewView(&sameNamedForm, QStringLiteral("OrdersView"));

    ToggleGridMode(view);
    EXPECT_TRUE(IsGridMode(view));
    EXPECT_FALSE(IsGridMode(sameNameOtherForm));
    EXPECT_TRUE(IsGridMode(sameKey)) << "views named alike on forms named alike share a state";
    // The shared entry affects items too: advanced filter is disabled on this view although it was
    // never toggled.
    EXPECT_FALSE(ItemAt(FilterEx)->Enabled(sameKey));

    ToggleGridMode(view);
    EXPECT_FALSE(IsGridMode(sameKey));
}

TEST_F(GridUtilsTest, ViewWithoutOwnerEntersAndLeavesGridMode)
{
    // With no owner there is no form name for a key, yet IsGridMode still reports true while the
    // registry stays empty.
    TcxGridDBTableView* ownerless = NewView(nullptr, QStringLiteral("Loose"));
    ToggleGridMode(ownerless);
    EXPECT_TRUE(ControllerGridMode(ownerless));
    EXPECT_TRUE(IsGridMode(ownerless));
    EXPECT_FALSE(ItemAt(FilterEx)->Enabled(ownerless));
    EXPECT_FALSE(GridModeRegistry().IsGridMode(ownerless)) << "the registry never records it";

    ToggleGridMode(ownerless);
    EXPECT_FALSE(ControllerGridMode(ownerless));
    EXPECT_TRUE(ownerless->ColumnFiltering());
    // The view has no owner to delete it, so the test deletes it.
    delete ownerless;
}

TEST_F(GridUtilsTest, AdvancedFilterIsDisabledInGridModeOnly)
{
    EXPECT_TRUE(ItemAt(FilterEx)->Enabled(view));
    ToggleGridMode(view);
    EXPECT_FALSE(ItemAt(FilterEx)->Enabled(view));
    // Every other item stays enabled in grid mode.
    for (Item item : {GridMode, Export2Excel, Calculator, Print, Sales, Purchase, Stock})
        EXPECT_TRUE(ItemAt(item)->Enabled(view)) << "item " << item;
    ToggleGridMode(view);
    EXPECT_TRUE(ItemAt(FilterEx)->Enabled(view));
}

TEST_F(GridUtilsTest, AdvancedFilterOpensTheFilterBuilder)
{
    QString title;
    // Registered before Execute, which blocks while the builder is open; answered tells whether a
    // modal dialog appeared at all.
    const auto answered = AnswerNextModal([&title](QWidget* dialog) {
        title = dialog->objectName();
        static_cast<QDialog*>(dialog)->reject();
    });
    ItemAt(FilterEx)->Execute(view);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(title, "FilterBuilder");
}

TEST_F(GridUtilsTest, HandlerItemsCallTheirHandlersAndDoNothingWithoutThem)
{
    // Nothing installed: nothing happens, nothing breaks.
    for (Item item : {Calculator, Sales, Purchase, Stock})
        ItemAt(item)->Execute(view);

    // Each ZEOperation call records the sending item and its view, so the test can check both
    // order and target.
    QList<std::pair<TcxGridTablePopupMenuOperation*, TcxGridDBTableView*>> calls;
    TcxGridDBTableView* calculated = nullptr;
    GridHandlers().Calculator = [&calculated](TcxGridDBTableView* target) { calculated = target; };
    GridHandlers().ZEOperation = [&calls](TcxGridTablePopupMenuOperation* sender,
                                          TcxGridDBTableView* target) {
        calls.append({sender, target});
    };
    ItemAt(Calculator)->Execute(view);
    EXPECT_EQ(calculated, view);
    for (Item item : {Sales, Purchase, Stock})
        ItemAt(item)->Execute(view);
    // One call per item, in the order executed: Sales, Purchase, Stock.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].first, ItemAt(Sales));
    EXPECT_EQ(calls[1].first, ItemAt(Purchase));
    EXPECT_EQ(calls[2].first, ItemAt(Stock));
    EXPECT_EQ(calls[2].second, view);
}

TEST_F(GridUtilsTest, ExcelItemExportsToTheChosenFileAndCancelDoesNothing)
{
    QTemporaryDir dir;
    QString filter;
    AnswerNextModal([&](QWidget* dialog) {
        auto* files = static_cast<QFileDialog*>(dialog);
        filter = files->selectedNameFilter();
        // The name is typed without an extension; the export is expected to add .xlsx.
        TypeFileName(files, dir.filePath(QStringLiteral("orders")));
        static_cast<QDialog*>(files)->accept();
    });
    ItemAt(Export2Excel)->Execute(view);
    EXPECT_EQ(filter, "Excel files (*.xlsx) (*.XLSX)");
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("orders.xlsx"))).size() > 0);

    // Cancelling the file dialog writes nothing, so the directory still holds only the first
    // export.
    AnswerNextModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    ItemAt(Export2Excel)->Execute(view);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"orders.xlsx"});
}

TEST_F(GridUtilsTest, PrintItemPreviewsOnA4AndFreesItsPrinterAndLink)
{
    // Counts printer components and report links parented to the form, which owns the view.
    const auto printingChildren = [this] {
        return form.findChildren<TdxComponentPrinter*>().size() +
               form.findChildren<TdxGridReportLink*>().size();
    };
    int duringPreview = 0;
    QPageSize::PageSizeId paper = QPageSize::Custom;
    const auto answered = AnswerNextModal([&](QWidget* dialog) {
        // Counted while the preview is open, when both the printer and the link exist.
        duringPreview = int(printingChildren());
        auto* preview = static_cast<QPrintPreviewDialog*>(dialog);
        paper = preview->printer()->pageLayout().pageSize().id();
        preview->reject();
    });
    ItemAt(Print)->Execute(view);
    EXPECT_TRUE(*answered);
    EXPECT_EQ(duringPreview, 2) << "printer and link belong to the view's owner";
    EXPECT_EQ(paper, QPageSize::A4);
    // Once the preview closes, both are gone.
    EXPECT_EQ(printingChildren(), 0);

    // A view no grid shows cannot be previewed; printer and link still go.
    TcxGridDBTableView* unshown = NewView(&form, QStringLiteral("Unshown"));
    // This view belongs to no grid, so Execute throws; the printer and the link are still removed.
    EXPECT_THROW(ItemAt(Print)->Execute(unshown), Exception);
    EXPECT_EQ(printingChildren(), 0);
}

} // namespace
