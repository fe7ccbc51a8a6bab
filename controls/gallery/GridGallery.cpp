/*
 * Builds two grid views over one in-memory table of six orders. OrdersSource fills the table and
 * wraps it in a data source. OrdersGrid makes a captioned group holding a grid whose four-column
 * view is bound to that source. BuildGridGallery creates two of these side by side: the first is
 * grouped and filtered, and the second is switched to grid mode. Both views share the one data
 * source, so they start from the same rows.
 */
#include "controls/gallery/GridGallery.h"

#include "controls/kvcxGridUtils.h"
#include "controls/kvcxGroupBox.h"
#include "platform/data/DataSource.h"
#include "platform/data/VirtualTable.h"

namespace kestrin {

namespace {

TDataSource* OrdersSource(QObject* owner)
{
    auto* data = new TVirtualTable(owner);
    data->FieldDefs().Add({QStringLiteral("Id"), TFieldType::ftInteger});
    data->FieldDefs().Add({QStringLiteral("Customer"), TFieldType::ftWideString, 40});
    data->FieldDefs().Add({QStringLiteral("Kind"), TFieldType::ftWideString, 10});
    data->FieldDefs().Add({QStringLiteral("Amount"), TFieldType::ftFloat});
    // The table is opened before any Append. The rows get Id 1 to 6 in array order.
    data->Open();
    const struct
    {
        const char* customer;
        const char* kind;
        double amount;
    } orders[] = {{"Čebelarstvo Žagar", "Prodaja", 1250.5}, {"Mlin Šentjur", "Nabava", 310.0},
                  {"Kovinar d.o.o.", "Prodaja", 88.9},      {"Lesnina", "Zaloga", 4020.0},
                  {"Pekarna Ajda", "Nabava", 15.75},        {"Vinska klet", "Prodaja", 640.0}};
    int id = 1;
    for (const auto& order : orders) {
        data->Append();
        data->FieldByName(QStringLiteral("Id"))->SetValue(id++);
        data->FieldByName(QStringLiteral("Customer"))->SetValue(QString::fromUtf8(order.customer));
        data->FieldByName(QStringLiteral("Kind"))->SetValue(QString::fromUtf8(order.kind));
        data->FieldByName(QStringLiteral("Amount"))->SetValue(order.amount);
        data->Post();
    }
    // The format is set after the rows are posted and controls how Amount is shown, e.g. 4020.0 as
    // 4,020.00.
    data->FieldByName(QStringLiteral("Amount"))->DisplayFormat = QStringLiteral("#,##0.00");
    auto* source = new TDataSource(owner);
    source->SetDataSet(data);
    return source;
}

TcxGridDBTableView* OrdersGrid(QWidget* window, TDataSource* source, const QString& caption,
                               const QString& name, int left, int top)
{
    auto* group = new TkvcxGroupBox(window);
    group->SetCaption(caption);
    group->SetBounds(left, top, 538, 222);
    // The view is parented to the window and the grid to the group; the grid shows the view
    // through SetActiveView.
    auto* view = new TcxGridDBTableView(window);
    view->setObjectName(name);
    const int widths[] = {40, 200, 80, 90};
    for (const char* field : {"Id", "Customer", "Kind", "Amount"}) {
        TcxGridColumn* column = view->CreateColumn();
        column->SetFieldName(QString::fromLatin1(field));
        // ColumnCount already includes the column just created, so the first column takes
        // widths[0] = 40 and the fourth takes widths[3] = 90.
        column->SetWidth(widths[view->ColumnCount() - 1]);
    }
    view->DataController().SetDataSource(source);
    auto* grid = new TcxGrid(group);
    grid->SetAlign(TAlign::alClient);
    grid->SetActiveView(view);
    for (TcxGridTablePopupMenuOperation* item : KitGridPopupItems())
        grid->AddPopupMenuOperation(item);
    return view;
}

} // namespace

void BuildGridGallery(QWidget* window, int top)
{
    window->setObjectName(QStringLiteral("GalleryForm"));
    TDataSource* source = OrdersSource(window);
    TcxGridDBTableView* grouped =
        OrdersGrid(window, source, QStringLiteral("Grid grouped by kind, filtered by amount"),
                   QStringLiteral("GroupedView"), 8, top);
    // Column 2 is Kind and column 3 is Amount, in creation order. The filter keeps amounts above
    // 50.0, which drops only the 15.75 row and leaves five rows in three kind groups.
    grouped->Column(2)->SetGroupIndex(0);
    grouped->SetFilter({{3, TcxFilterOperator::foGreater, 50.0}});

    // Placed at x 554, 8 pixels right of the first group, which ends at 8 + 538 = 546.
    TcxGridDBTableView* gridMode = OrdersGrid(window, source, QStringLiteral("Grid in grid mode"),
                                              QStringLiteral("GridModeView"), 554, top);
    ToggleGridMode(gridMode);
}

} // namespace kestrin
