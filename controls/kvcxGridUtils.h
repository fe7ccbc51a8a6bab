#pragma once

#include "platform/widgets/Grid.h"

#include <QList>

#include <functional>

namespace kestrin {

// The application's handlers of the kit's grid menu items; empty until it installs them.
using TkvcxCalculatorHandler = std::function<void(TcxGridDBTableView* view)>;
// The sender is the sales, purchase or stock item, by which the handler tells them apart.
using TkvcxZEOperationHandler =
    std::function<void(TcxGridTablePopupMenuOperation* sender, TcxGridDBTableView* view)>;
using TkvcxGridModeChangedProc = void (*)(TcxGridDBTableView* view);

struct TkvcxGridHandlers
{
    TkvcxCalculatorHandler Calculator;
    TkvcxZEOperationHandler ZEOperation;
    TkvcxGridModeChangedProc GridModeChanged = nullptr;
};

TkvcxGridHandlers& GridHandlers();

// Whether a view is in grid mode: as the grid-mode registry records it, or for a view without
// owner (which the registry never records) as its data-mode controller says.
bool IsGridMode(TcxGridDBTableView* view);
// Switches a view to grid mode (column filtering and the group-by box off) or back (column
// filtering on, the group-by box as it was), and tells the grid-mode-changed callback.
void ToggleGridMode(TcxGridDBTableView* view);
// Asks for a file and exports the grid that shows the view to it, every group expanded.
void ExportGridViewToExcel(TcxGridDBTableView* view);
// The print preview of the grid that shows the view, on A4.
void PrintGridView(TcxGridDBTableView* view);

class TkvcxPopupGridMode : public TcxGridTablePopupMenuOperation
{
public:
    QString Caption() const override;
    void Execute(TcxGridDBTableView* view) override;
};

class TkvcxPopupExport2Excel : public TcxGridTablePopupMenuOperation
{
public:
    QString Caption() const override;
    void Execute(TcxGridDBTableView* view) override;
};

class TkvcxPopupCalculator : public TcxGridTablePopupMenuOperation
{
public:
    QString Caption() const override;
    void Execute(TcxGridDBTableView* view) override;
};

class TkvcxPopupPrint : public TcxGridTablePopupMenuOperation
{
public:
    QString Caption() const override;
    void Execute(TcxGridDBTableView* view) override;
};

class TkvcxPopupFilterEx : public TcxGridTablePopupMenuOperation
{
public:
    QString Caption() const override;
    bool Enabled(TcxGridDBTableView* view) const override;
    void Execute(TcxGridDBTableView* view) override;
};

// The ERP operations: each hands itself and the view to the ERP-operation handler.
class TkvcxPopupZEOperation : public TcxGridTablePopupMenuOperation
{
public:
    void Execute(TcxGridDBTableView* view) override;
};

class TkvcxPopupZESales : public TkvcxPopupZEOperation
{
public:
    QString Caption() const override;
};

class TkvcxPopupZEPurch : public TkvcxPopupZEOperation
{
public:
    QString Caption() const override;
};

class TkvcxPopupZEStock : public TkvcxPopupZEOperation
{
public:
    QString Caption() const override;
};

// The one instance of each item, made when the module starts, in the order above.
QList<TcxGridTablePopupMenuOperation*> KitGridPopupItems();

} // namespace kestrin
