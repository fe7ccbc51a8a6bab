/*
 * Builds the kit's grid popup menu items and the operations behind them. One module object,
 * created when the module loads, holds the application's handlers and one instance of each item,
 * and KitGridPopupItems hands out pointers to those instances. Grid-mode switching remembers a
 * view's group-by box in a dynamic property on the view. The calculator and ERP items do nothing
 * until the application installs their handlers.
 */
#include "controls/kvcxGridUtils.h"

#include "controls/kvskin.h"
#include "platform/widgets/Control.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/GridExport.h"
#include "platform/widgets/GridPrinting.h"

#include <memory>

namespace kestrin {

namespace {

// Resource strings of the menu items.
constexpr QStringView SGridMode = u"Tabelarični način";
constexpr QStringView SExport2Excel = u"Excel";
constexpr QStringView SCalculator = u"Kalkulator";
constexpr QStringView SPrint = u"Izpis";
constexpr QStringView SFilterEx = u"Napredni filter";
constexpr QStringView SZESales = u"Prodaja";
constexpr QStringView SZEPurch = u"Nabava";
constexpr QStringView SZEStock = u"Zaloga";

// Office Open XML: the spreadsheet format every current spreadsheet program reads and a
// maintained library writes.
constexpr QStringView SExcelExt = u"xlsx";
constexpr QStringView SExcelFilter = u"Excel files (*.xlsx)|*.XLSX";

// Where a view keeps whether it showed its group-by box before it entered grid mode.
constexpr char groupByBoxBeforeGridMode[] = "kvcxGroupByBoxBeforeGridMode";

// Lives in a function-local static until the process ends, so the pointers KitGridPopupItems
// returns stay valid until then.
struct GridUtilsModule
{
    TkvcxGridHandlers handlers;
    TkvcxPopupGridMode gridMode;
    TkvcxPopupExport2Excel export2Excel;
    TkvcxPopupCalculator calculator;
    TkvcxPopupPrint print;
    TkvcxPopupFilterEx filterEx;
    TkvcxPopupZESales sales;
    TkvcxPopupZEPurch purchase;
    TkvcxPopupZEStock stock;
};

GridUtilsModule& Module()
{
    static GridUtilsModule module;
    return module;
}

[[maybe_unused]] const bool moduleStarted = (Module(), true);

} // namespace

TkvcxGridHandlers& GridHandlers()
{
    return Module().handlers;
}

bool IsGridMode(TcxGridDBTableView* view)
{
    if (!OwnerOf(view))
        return view->DataController().DataModeController().GridMode();
    return GridModeRegistry().IsGridMode(view);
}

void ToggleGridMode(TcxGridDBTableView* view)
{
    // The state is read before the registry changes, so every step below works from the old value.
    const bool gridMode = IsGridMode(view);
    GridModeRegistry().SetGridMode(view, !gridMode);
    // The box is remembered before grid mode turns it off, or leaving could not restore it.
    if (!gridMode)
        view->setProperty(groupByBoxBeforeGridMode, view->GroupByBox());
    TcxDBDataModeController& dataMode = view->DataController().DataModeController();
    dataMode.SetGridMode(!gridMode);
    // The old value is the new filtering state: entering (old false) turns filtering off, and
    // leaving turns it on.
    view->SetColumnFiltering(gridMode);
    if (dataMode.GridMode()) {
        view->SetGroupByBox(false);
    } else if (const QVariant before = view->property(groupByBoxBeforeGridMode); before.isValid()) {
        // Leaving grid mode gives the view back the box it had.
        view->SetGroupByBox(before.toBool());
        view->setProperty(groupByBoxBeforeGridMode, QVariant());
    }
    if (GridHandlers().GridModeChanged)
        GridHandlers().GridModeChanged(view);
}

void ExportGridViewToExcel(TcxGridDBTableView* view)
{
    TcxGrid* grid = view->Control();
    // A view not shown in a grid has nothing to export.
    if (!grid)
        return;
    TSaveDialog dialog;
    dialog.DefaultExt = SExcelExt.toString();
    dialog.Filter = SExcelFilter.toString();
    if (dialog.Execute())
        ExportGridToExcel(dialog.FileName, grid, true, true, true, SExcelExt.toString());
}

void PrintGridView(TcxGridDBTableView* view)
{
    QObject* owner = OwnerOf(view);
    auto printer = std::make_unique<TdxComponentPrinter>(owner);
    auto link = std::make_unique<TdxGridReportLink>(owner);
    // Both objects are held by unique_ptr and destroyed when the function returns after Preview.
    link->SetComponentPrinter(printer.get());
    link->SetComponent(view->Control());
    link->SetPaperSize(DMPAPER_A4);
    printer->Preview(link.get());
}

QString TkvcxPopupGridMode::Caption() const
{
    return SGridMode.toString();
}

void TkvcxPopupGridMode::Execute(TcxGridDBTableView* view)
{
    ToggleGridMode(view);
}

QString TkvcxPopupExport2Excel::Caption() const
{
    return SExport2Excel.toString();
}

void TkvcxPopupExport2Excel::Execute(TcxGridDBTableView* view)
{
    ExportGridViewToExcel(view);
}

QString TkvcxPopupCalculator::Caption() const
{
    return SCalculator.toString();
}

void TkvcxPopupCalculator::Execute(TcxGridDBTableView* view)
{
    if (GridHandlers().Calculator)
        GridHandlers().Calculator(view);
}

QString TkvcxPopupPrint::Caption() const
{
    return SPrint.toString();
}

void TkvcxPopupPrint::Execute(TcxGridDBTableView* view)
{
    PrintGridView(view);
}

QString TkvcxPopupFilterEx::Caption() const
{
    return SFilterEx.toString();
}

bool TkvcxPopupFilterEx::Enabled(TcxGridDBTableView* view) const
{
    // Off in grid mode, where ToggleGridMode turns column filtering off.
    return !IsGridMode(view);
}

void TkvcxPopupFilterEx::Execute(TcxGridDBTableView* view)
{
    ShowFilterBuilder(view);
}

void TkvcxPopupZEOperation::Execute(TcxGridDBTableView* view)
{
    // Without an installed handler the item does nothing.
    if (GridHandlers().ZEOperation)
        GridHandlers().ZEOperation(this, view);
}

QString TkvcxPopupZESales::Caption() const
{
    return SZESales.toString();
}

QString TkvcxPopupZEPurch::Caption() const
{
    return SZEPurch.toString();
}

QString TkvcxPopupZEStock::Caption() const
{
    return SZEStock.toString();
}

QList<TcxGridTablePopupMenuOperation*> KitGridPopupItems()
{
    GridUtilsModule& module = Module();
    // Module() makes sure the items exist before their addresses are taken.
    return {&module.gridMode, &module.export2Excel, &module.calculator, &module.print,
            &module.filterEx, &module.sales,        &module.purchase,   &module.stock};
}

} // namespace kestrin
