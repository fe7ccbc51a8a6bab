#pragma once

#include "lookup/kvLookupType.h"
#include "platform/widgets/DBLookupEdit.h"

#include <QDateTime>
#include <QFlags>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

enum class TkvcxLookupButton { lbDropDown = 0x1, lbEllipsisButton = 0x2 };
using TkvcxLookupButtons = QFlags<TkvcxLookupButton>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TkvcxLookupButtons)

// Runs before a button's click; setting cancel stops it.
using TOnBeforeButtonClick = std::function<void(QObject* sender, int buttonIndex, bool& cancel)>;

// A column of a code list's drop-down.
struct TkvColumnDef
{
    QString Caption;
    QString DisplayFormat;
    QString FieldName;
    int Order = 0; // columns are shown by this key
    int Width = 0; // 0: the list's default
};

// A code list the application registers: where its records come from and how they show.
struct TkvCodeList
{
    QPointer<TDataSource> ListSource; // shared by every control of this lookup type
    QString KeyFieldNames;
    TkvLookupType LookupType = TkvLookupType::ltEmpty;
    int DataSetId = 0; // handed to the dataset factory
    std::vector<TkvColumnDef> Columns;
    TNotifyEvent OnDblClick;
    TcxLookupGridCellDrawEvent OnCustomDrawCell;
    TkvcxLookupButtons VisibleButtons =
        TkvcxLookupButtons(TkvcxLookupButton::lbDropDown) | TkvcxLookupButton::lbEllipsisButton;
    bool FixedList = false; // only values of the list may be entered
    QDateTime LastRefresh;  // when the refresh question was last asked
};

// The registry of code lists; it owns them. Looked up by lookup type, the first one wins.
class TkvCodeListObjects
{
public:
    TkvCodeList* Add(std::unique_ptr<TkvCodeList> codeList);
    TkvCodeList* Find(TkvLookupType type) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TkvCodeList>> m_items;
};

TkvCodeListObjects& CodeListObjects();

// The application's callbacks, empty until it sets them: the factory gives a code list a dataset
// (by its dataset id); the refresh question says whether a code list's records are stale.
using TkvDataSetFactory = std::function<void(TDataSet*& dataSet, int dataSetId)>;
using TkvRefreshQuestion = std::function<void(TkvLookupType type, bool& refresh)>;

struct TkvLookupCallbacks
{
    TkvDataSetFactory DataSetFactory;
    TkvRefreshQuestion RefreshQuestion;
};

TkvLookupCallbacks& LookupCallbacks();

// The module-wide handler of the ellipsis button (the sender is the combo box).
class TkvcxEventHandlers
{
public:
    TNotifyEvent OnEllipsisButtonClick;
};

TkvcxEventHandlers& EventHandlers();

// Asks the refresh question for a lookup type (false without it or for ltEmpty) and notes the
// time on the type's code list.
bool NeedsRefresh(TkvLookupType type);
// Refreshes an active dataset, opens an inactive one, ignores none.
void RefreshOrOpen(TDataSet* dataSet);

// The properties of the kit's lookup combo box: a lookup type brings the code list's source,
// key fields, columns, buttons and events.
class TkvcxLookupComboBoxProperties : public TcxLookupComboBoxProperties
{
public:
    // The owner is the component the properties belong to (an editor or a repository item).
    explicit TkvcxLookupComboBoxProperties(QObject* owner = nullptr);
    ~TkvcxLookupComboBoxProperties() override;

    QObject* Owner() const { return m_owner; }
    void SetOwner(QObject* owner) { m_owner = owner; }

    // Shows the value itself instead of the list field's text.
    bool ShowFieldNameValue() const { return m_showFieldNameValue; }
    void SetShowFieldNameValue(bool show);
    // The properties keep a list source of their own instead of the code list's shared one.
    bool LookupTypeIndividualSettings() const { return m_individualSettings; }
    void SetLookupTypeIndividualSettings(bool individual);
    TkvLookupType LookupType() const { return m_lookupType; }
    void SetLookupType(TkvLookupType type);
    TkvcxLookupButtons VisibleButtons() const { return m_visibleButtons; }
    void SetVisibleButtons(TkvcxLookupButtons buttons);

    TNotifyEvent OnDblClick;
    TOnBeforeButtonClick OnBeforeButtonClick;
    TNotifyEvent OnEllipsisButtonClick;
    // The list grid painter's cell draw event.
    TcxLookupGridCellDrawEvent OnCustomDrawCell;

    // Opens or refreshes the list, and once adds the code list's columns.
    void BuildListColumns();

    QString GetDisplayText(const Variant& value) const override;
    void SetGridColumn(TcxGridColumn* column) override;
    void Assign(const TcxCustomEditProperties& source) override;
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

private:
    void ApplyLookupType();
    void CreateOwnListSource(const TkvCodeList& codeList);
    void FreeOwnListSource();

    QPointer<QObject> m_owner;
    bool m_showFieldNameValue = true;
    bool m_individualSettings = false;
    TkvLookupType m_lookupType = TkvLookupType::ltEmpty;
    TkvcxLookupButtons m_visibleButtons;
    bool m_ownsListSource = false;
    bool m_columnsBuilt = false;
};

// The kit's lookup combo box over the code-list registry.
class TkvcxCustomLookupComboBox : public TcxCustomDBLookupEdit
{
    Q_OBJECT
public:
    explicit TkvcxCustomLookupComboBox(QWidget* parent = nullptr, bool inPlace = false);
    ~TkvcxCustomLookupComboBox() override;

    TkvcxLookupComboBoxProperties& Properties();
    const TkvcxLookupComboBoxProperties& Properties() const;

    void Loaded() override;
    void Reset() override;

protected:
    void DoButtonClick(int visibleIndex) override;
    // In a grid cell, Tab or Enter that closes the drop-down also moves the grid on.
    void DoEditKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void InitializePopupWindow() override;
    void InitializeLookupData() override;
    std::unique_ptr<TcxCustomLookupDBGrid> CreateListGrid(QWidget* parent) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TkvcxLookupComboBoxProperties& KitProperties();

    // The grid reset the editor while it handled the current key.
    bool m_resetDuringKey = false;
};

class TkvcxLookupComboBox : public TkvcxCustomLookupComboBox
{
    Q_OBJECT
public:
    explicit TkvcxLookupComboBox(QWidget* parent = nullptr, bool inPlace = false);
};

// A repository item with the kit's lookup properties.
class TkvcxEditRepositoryLookupComboBoxItem : public TcxEditRepositoryItem
{
    Q_OBJECT
public:
    explicit TkvcxEditRepositoryLookupComboBoxItem(QObject* owner = nullptr);
    ~TkvcxEditRepositoryLookupComboBoxItem() override;

    TkvcxLookupComboBoxProperties& Properties() override { return m_properties; }

private:
    TkvcxLookupComboBoxProperties m_properties;
};

// The drop-down's list grid, painted by the kit's painter.
class TkvcxLookupDBGrid : public TcxCustomLookupDBGrid
{
    Q_OBJECT
public:
    using TcxCustomLookupDBGrid::TcxCustomLookupDBGrid;

protected:
    std::unique_ptr<TcxLookupGridPainter> CreatePainter() override;
};

// Runs the code list's cell draw event before the suite draws a cell, and edges a selected cell
// with the grid's line colour.
class TkvcxLookupGridPainter : public TcxLookupGridPainter
{
public:
    using TcxLookupGridPainter::TcxLookupGridPainter;

    void DrawRow(QPainter& painter, int row, bool selected) override;
    void DrawCell(QPainter& painter, TcxLookupGridCellViewInfo& cell,
                  TcxViewParams& params) override;

private:
    int m_row = -1;
    bool m_rowSelected = false;
};

} // namespace kestrin
