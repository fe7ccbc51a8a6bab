/*
 * Makes a lookup combo box whose list, key fields, buttons and handlers come from code lists the
 * application registers per lookup type. A module object, built during static initialisation,
 * registers the properties class, the repository item class, the item's readable properties and
 * one data source per lookup type; it unregisters them when destroyed. It also holds the shared
 * callbacks, code lists and event handlers that the free accessors return. When the properties get
 * a lookup type, ApplyLookupType copies the matching code list's settings. It then either shares
 * the code list's list source, whose dataset the factory callback fills on first use, or creates a
 * source and dataset owned by this one control. NeedsRefresh asks the application before a list is
 * reopened, and the combo box and grid painter add grid-cell key handling, ellipsis routing and
 * custom cell drawing.
 */
#include "lookup/kvcxLabeledDBLookupComboBox.h"

#include "platform/core/Classes.h"
#include "platform/core/FormatFloat.h"
#include "platform/data/DataSet.h"
#include "provider/RoCommon.h"
#include "provider/RoDataSource.h"

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

// Resources of a static library are registered by hand, outside any namespace.
static void InitLookupResources()
{
    Q_INIT_RESOURCE(lookup);
}

namespace kestrin {

namespace {

// These strings are the keys used both to register and to unregister, so each pair must match
// exactly.
const QString propertiesClassName = QStringLiteral("TkvcxLookupComboBoxProperties");
const QString repositoryItemClassName = QStringLiteral("TkvcxEditRepositoryLookupComboBoxItem");

// DoButtonClick compares the visible set with this value to find the ellipsis button's visible
// index.
constexpr TkvcxLookupButtons bothButtons =
    TkvcxLookupButtons(TkvcxLookupButton::lbDropDown) | TkvcxLookupButton::lbEllipsisButton;

TkvcxLookupComboBoxProperties& ItemProperties(QObject* item)
{
    // The cast assumes the object is a repository item; these readers are registered only under
    // that class name.
    return static_cast<TkvcxEditRepositoryLookupComboBoxItem*>(item)->Properties();
}

// Parses set syntax such as "[lbDropDown, lbEllipsisButton]". Empty items are skipped, so "[]"
// gives no buttons and "[lbDropDown,]" gives only the drop-down. A missing bracket or an unknown
// name throws EReadError.
TkvcxLookupButtons ReadLookupButtons(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
        throw EReadError(QStringLiteral("Invalid property value"));
    TkvcxLookupButtons buttons;
    for (const QString& item : trimmed.mid(1, trimmed.size() - 2).split(QLatin1Char(','))) {
        const QString name = item.trimmed();
        if (name == QLatin1String("lbDropDown"))
            buttons |= TkvcxLookupButton::lbDropDown;
        else if (name == QLatin1String("lbEllipsisButton"))
            buttons |= TkvcxLookupButton::lbEllipsisButton;
        else if (!name.isEmpty())
            throw EReadError(QStringLiteral("Invalid property value"));
    }
    return buttons;
}

// What a stored form may set on a repository item, in the order the properties are written.
void RegisterRepositoryItemProperties()
{
    // Each reader is stored under a dotted path, for example "Properties.LookupType".
    const auto add = [](const char* name, TPropertyReader read) {
        RegisterClassProperty(repositoryItemClassName,
                              QStringLiteral("Properties.") + QLatin1String(name), std::move(read));
    };
    add("ShowFieldNameValue", [](QObject* item, const QString& value) {
        ItemProperties(item).SetShowFieldNameValue(ReadBoolean(value));
    });
    add("LookupTypeIndividualSettings", [](QObject* item, const QString& value) {
        ItemProperties(item).SetLookupTypeIndividualSettings(ReadBoolean(value));
    });
    add("LookupType", [](QObject* item, const QString& value) {
        const std::optional<TkvLookupType> type = LookupTypeFromName(value);
        // An unknown name is rejected instead of falling back to ltEmpty, so a misspelt type fails
        // the read.
        if (!type)
            throw EReadError(QStringLiteral("Invalid property value"));
        ItemProperties(item).SetLookupType(*type);
    });
    add("VisibleButtons", [](QObject* item, const QString& value) {
        ItemProperties(item).SetVisibleButtons(ReadLookupButtons(value));
    });
}

// What the module sets up when it starts and takes down when it ends.
struct LookupModule
{
    LookupModule()
    {
        RegisterEditPropertiesClass(
            {propertiesClassName,
             QStringLiteral("kvLookupComboBox|Represents a morvane lookup combo box control"),
             [] { return std::make_unique<TkvcxLookupComboBoxProperties>(); }});
        RegisterClass(repositoryItemClassName, [](QObject* owner) {
            return new TkvcxEditRepositoryLookupComboBoxItem(owner);
        });
        // Runs after RegisterClass, so the readers attach to a class that is already registered.
        RegisterRepositoryItemProperties();
        // Each lookup type is a data source name that an application may fill in later.
        for (int type = 0; type < LookupTypeCount; ++type) {
            TRoDataSourceInfo info;
            info.Name = LookupTypeName(TkvLookupType(type));
            // Only the name is filled in; the data source stays empty until an application
            // provides it.
            RegisterDataSource(info);
        }
    }
    ~LookupModule()
    {
        UnregisterEditPropertiesClass(propertiesClassName);
        UnregisterClass(repositoryItemClassName);
        for (int type = 0; type < LookupTypeCount; ++type)
            UnregisterDataSource(LookupTypeName(TkvLookupType(type)));
    }

    TkvLookupCallbacks callbacks;
    TkvCodeListObjects codeLists;
    TkvcxEventHandlers eventHandlers;
};

LookupModule& Module()
{
    // A function-local static is built on the first call from any caller, which avoids depending
    // on static initialisation order across files, and it is destroyed at program exit.
    static LookupModule module;
    return module;
}

// Calling Module() here forces the registrations at load time; the flag itself is never read.
[[maybe_unused]] const bool moduleStarted = (Module(), true);

bool IsDesigning(const QObject* object)
{
    const ComponentState* state = ComponentStateOf(object);
    // An object with no component state counts as not designing.
    return state && state->Has(ComponentState::Designing);
}

} // namespace

// --- module state

TkvCodeList* TkvCodeListObjects::Add(std::unique_ptr<TkvCodeList> codeList)
{
    m_items.push_back(std::move(codeList));
    // The pointer stays valid while the list lives, because growing the vector moves the
    // unique_ptrs but not the objects they own.
    return m_items.back().get();
}

TkvCodeList* TkvCodeListObjects::Find(TkvLookupType type) const
{
    // Returns the first match, so if a type is added twice, the earlier code list wins.
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [type](const auto& item) { return item->LookupType == type; });
    return found == m_items.end() ? nullptr : found->get();
}

TkvCodeListObjects& CodeListObjects()
{
    return Module().codeLists;
}

TkvLookupCallbacks& LookupCallbacks()
{
    return Module().callbacks;
}

TkvcxEventHandlers& EventHandlers()
{
    return Module().eventHandlers;
}

bool NeedsRefresh(TkvLookupType type)
{
    const TkvRefreshQuestion& question = LookupCallbacks().RefreshQuestion;
    // With no callback, or for ltEmpty, the application is never asked and nothing is refreshed.
    if (!question || type == TkvLookupType::ltEmpty)
        return false;
    bool refresh = false;
    // The callback answers through its out-parameter, which stays false if it sets nothing.
    question(type, refresh);
    // LastRefresh is stamped whenever the question is asked, even when the answer is no.
    if (TkvCodeList* codeList = CodeListObjects().Find(type))
        codeList->LastRefresh = RoClock().Now();
    return refresh;
}

void RefreshOrOpen(TDataSet* dataSet)
{
    if (!dataSet)
        return;
    if (dataSet->Active())
        dataSet->Refresh();
    else
        dataSet->Open();
}

// --- properties

TkvcxLookupComboBoxProperties::TkvcxLookupComboBoxProperties(QObject* owner) : m_owner(owner)
{
    InitLookupResources();
    // The defaults set below are reapplied in part by Loaded and ApplyLookupType, where a stored
    // form or a code list could change them.
    SetDropDownAutoSize(true);
    SetGridMode(false);
    ListOptions().SyncMode = true;
    SetIncrementalFiltering(false);
    SetPostPopupValueOnTab(true);
    // SetVisibleButtons treats index 1 as the ellipsis button, so this glyph button must be
    // appended before that call.
    Buttons().append(
        TcxEditButton{TcxEditButtonKind::bkGlyph, true, QPixmap(QStringLiteral(":/LOOKUP_IMAGE"))});
    SetVisibleButtons(bothButtons);
    SetClearKey(QKeySequence(Qt::Key_Delete));
    // Code lists are shared and refreshed on the application's word: every control shows what
    // the list dataset holds now.
    SetInternalLookupList(false);
}

TkvcxLookupComboBoxProperties::~TkvcxLookupComboBoxProperties()
{
    FreeOwnListSource();
}

void TkvcxLookupComboBoxProperties::SetShowFieldNameValue(bool show)
{
    m_showFieldNameValue = show;
    Changed();
}

void TkvcxLookupComboBoxProperties::SetLookupTypeIndividualSettings(bool individual)
{
    m_individualSettings = individual;
    // Turning the setting off does not free an owned source; turning it on creates one only when
    // the current type has a registered code list.
    if (!individual || m_ownsListSource)
        return;
    if (const TkvCodeList* codeList = CodeListObjects().Find(m_lookupType))
        CreateOwnListSource(*codeList);
}

void TkvcxLookupComboBoxProperties::SetLookupType(TkvLookupType type)
{
    m_lookupType = type;
    // With no owner yet, or at design time, the type is only stored; its code list is applied when
    // it is set outside design mode.
    if (m_owner && !IsDesigning(m_owner))
        ApplyLookupType();
}

void TkvcxLookupComboBoxProperties::SetVisibleButtons(TkvcxLookupButtons buttons)
{
    m_visibleButtons = buttons;
    Buttons()[0].Visible = buttons.testFlag(TkvcxLookupButton::lbDropDown);
    Buttons()[1].Visible = buttons.testFlag(TkvcxLookupButton::lbEllipsisButton);
    ButtonsChanged();
}

void TkvcxLookupComboBoxProperties::ApplyLookupType()
{
    // For ltEmpty or an unregistered type, the properties keep whatever they had.
    if (m_lookupType == TkvLookupType::ltEmpty)
        return;
    const TkvCodeList* codeList = CodeListObjects().Find(m_lookupType);
    if (!codeList)
        return;
    SetKeyFieldNames(codeList->KeyFieldNames);
    // A double-click handler that is already set is kept, but OnCustomDrawCell always takes the
    // code list's handler.
    if (!OnDblClick)
        OnDblClick = codeList->OnDblClick;
    OnCustomDrawCell = codeList->OnCustomDrawCell;
    SetVisibleButtons(codeList->VisibleButtons);
    const QString firstField =
        codeList->Columns.empty() ? QString() : codeList->Columns.front().FieldName;
    // The box shows the raw field value when the first column is the key field, compared without
    // case: key "ID" with first column "id" gives true.
    m_showFieldNameValue = firstField.compare(codeList->KeyFieldNames, Qt::CaseInsensitive) == 0;

    if (!m_individualSettings) {
        TDataSource* shared = codeList->ListSource;
        const TkvDataSetFactory& factory = LookupCallbacks().DataSetFactory;
        // A shared source gets its dataset only once, from the factory's out-parameter; if the
        // factory leaves it null, the source stays empty.
        if (shared && !shared->DataSet() && factory) {
            TDataSet* dataSet = nullptr;
            factory(dataSet, codeList->DataSetId);
            shared->SetDataSet(dataSet);
        }
        SetListSource(shared);
        // Field names are cleared, and the list columns come from the code list through
        // BuildListColumns instead.
        SetListFieldNames(QString());
        if (!m_showFieldNameValue)
            BuildListColumns();
    } else if (!m_ownsListSource) {
        CreateOwnListSource(*codeList);
    }
    SetDropDownListStyle(codeList->FixedList ? TcxEditDropDownListStyle::lsEditFixedList
                                             : TcxEditDropDownListStyle::lsEditList);
    // This is set again here, after the list style and source have changed.
    SetDropDownAutoSize(true);
}

void TkvcxLookupComboBoxProperties::CreateOwnListSource(const TkvCodeList& codeList)
{
    TDataSet* dataSet = nullptr;
    if (const TkvDataSetFactory& factory = LookupCallbacks().DataSetFactory)
        factory(dataSet, codeList.DataSetId);
    // Parenting to the application makes Qt delete the source at exit if FreeOwnListSource never
    // runs.
    auto* source = new TDataSource(QCoreApplication::instance());
    source->SetDataSet(dataSet);
    SetListSource(source);
    if (!m_showFieldNameValue)
        BuildListColumns();
    m_ownsListSource = true;
}

void TkvcxLookupComboBoxProperties::FreeOwnListSource()
{
    if (!m_ownsListSource)
        return;
    // The flag is cleared first, so a second call does nothing.
    m_ownsListSource = false;
    if (TDataSource* source = ListSource()) {
        // The factory's dataset is owned together with the source and is deleted with it.
        delete source->DataSet();
        delete source;
    }
}

void TkvcxLookupComboBoxProperties::BuildListColumns()
{
    // A list source without a dataset (no factory gave one) has nothing to open.
    if (ListSource()) {
        // The list is reopened on every call, including when the columns were built earlier.
        if (NeedsRefresh(m_lookupType))
            RefreshOrOpen(ListDataSet());
        else if (TDataSet* dataSet = ListDataSet())
            dataSet->Open();
    }
    // Columns are built at most once per properties object, and never over columns that are
    // already present.
    if (m_columnsBuilt || m_lookupType == TkvLookupType::ltEmpty || !ListColumns().empty())
        return;
    const TkvCodeList* codeList = CodeListObjects().Find(m_lookupType);
    if (!codeList)
        return;
    m_columnsBuilt = true;
    TDataSet* dataSet = ListDataSet();
    if (dataSet)
        dataSet->Open();
    // Sorting a copy leaves the code list unchanged. stable_sort keeps registration order for
    // equal values, so Orders 2, 1, 1 give the second, third, then first column.
    std::vector<TkvColumnDef> columns = codeList->Columns;
    std::stable_sort(
        columns.begin(), columns.end(),
        [](const TkvColumnDef& a, const TkvColumnDef& b) { return a.Order < b.Order; });
    for (const TkvColumnDef& column : columns) {
        AddListColumn({column.FieldName, column.Width, column.Caption});
        TField* field = dataSet ? dataSet->FindField(column.FieldName) : nullptr;
        // A display format is applied only to numeric fields that the dataset actually has.
        if (!column.DisplayFormat.isEmpty() && field && field->IsNumeric())
            field->DisplayFormat = column.DisplayFormat;
    }
}

QString TkvcxLookupComboBoxProperties::GetDisplayText(const Variant& value) const
{
    if (!m_showFieldNameValue)
        return TcxLookupComboBoxProperties::GetDisplayText(value);
    if (value.IsEmpty())
        return QString();
    // In a data-bound grid column a number shows in its field's display format.
    const TcxGridColumn* column = GridColumn();
    const TField* field = column ? column->Field() : nullptr;
    double number = 0;
    // A numeric value is used as it is, text is parsed, and text that does not parse falls through
    // to AsString.
    if (field && field->IsNumeric() && !field->DisplayFormat.isEmpty() &&
        (value.IsNumeric() ? (number = value.AsFloat(), true)
                           : TryTextToFloat(value.AsString(), number)))
        return FormatFloat(field->DisplayFormat, number);
    return value.AsString();
}

void TkvcxLookupComboBoxProperties::SetGridColumn(TcxGridColumn* column)
{
    TcxLookupComboBoxProperties::SetGridColumn(column);
    // A grid column becomes the owner only when there is no owner yet, so SetLookupType can apply
    // code lists for in-grid properties too.
    if (!m_owner)
        m_owner = column;
}

void TkvcxLookupComboBoxProperties::Assign(const TcxCustomEditProperties& source)
{
    const auto* kit = dynamic_cast<const TkvcxLookupComboBoxProperties*>(&source);
    // A source that is not kit properties is copied only by the base class.
    if (!kit) {
        TcxLookupComboBoxProperties::Assign(source);
        return;
    }
    // Without a list source or its dataset the two are not the same list.
    const TDataSet* sourceData = kit->ListDataSet();
    // The same type and list source with a dataset in browse mode means nothing needs copying, so
    // nothing is copied and Changed is not called.
    if (kit->m_lookupType == m_lookupType && sourceData &&
        sourceData->State() == TDataSetState::dsBrowse && kit->ListSource() == ListSource())
        return;
    // The source's columns are built and its list opened before the base Assign runs.
    const_cast<TkvcxLookupComboBoxProperties*>(kit)->BuildListColumns();
    m_lookupType = kit->m_lookupType;
    OnDblClick = kit->OnDblClick;
    OnCustomDrawCell = kit->OnCustomDrawCell;
    OnSortingChanged = kit->OnSortingChanged;
    TcxLookupComboBoxProperties::Assign(source);
    // A registered code list decides the buttons and updates their visibility; otherwise only the
    // flag is copied from the source.
    if (const TkvCodeList* codeList = CodeListObjects().Find(m_lookupType))
        SetVisibleButtons(codeList->VisibleButtons);
    else
        m_visibleButtons = kit->m_visibleButtons;
    OnBeforeButtonClick = kit->OnBeforeButtonClick;
    OnEllipsisButtonClick = kit->OnEllipsisButtonClick;
    m_showFieldNameValue = kit->m_showFieldNameValue;
    Changed();
}

TcxCustomEdit* TkvcxLookupComboBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    auto* edit = new TkvcxLookupComboBox(parent, inPlace);
    // A new editor starts as a full copy of these properties, including the lookup type and
    // handlers.
    edit->Properties().Assign(*this);
    return edit;
}

// --- combo box

TkvcxCustomLookupComboBox::TkvcxCustomLookupComboBox(QWidget* parent, bool inPlace)
    : TcxCustomDBLookupEdit(parent, inPlace, std::make_unique<TkvcxLookupComboBoxProperties>())
{
    // Without an owner, SetLookupType would only store the type.
    Properties().SetOwner(this);
}

TkvcxCustomLookupComboBox::~TkvcxCustomLookupComboBox() = default;

TkvcxLookupComboBoxProperties& TkvcxCustomLookupComboBox::Properties()
{
    return static_cast<TkvcxLookupComboBoxProperties&>(TcxCustomDBLookupEdit::Properties());
}

const TkvcxLookupComboBoxProperties& TkvcxCustomLookupComboBox::Properties() const
{
    return static_cast<const TkvcxLookupComboBoxProperties&>(TcxCustomDBLookupEdit::Properties());
}

TkvcxLookupComboBoxProperties& TkvcxCustomLookupComboBox::KitProperties()
{
    // In a grid cell the active properties can belong to a repository item; otherwise the box's
    // own are used.
    auto* active = dynamic_cast<TkvcxLookupComboBoxProperties*>(&ActiveProperties());
    return active ? *active : Properties();
}

void TkvcxCustomLookupComboBox::Loaded()
{
    TcxCustomDBLookupEdit::Loaded();
    // These are forced off again because a loaded form may have set them.
    Properties().SetGridMode(false);
    Properties().SetIncrementalFiltering(false);
}

void TkvcxCustomLookupComboBox::Reset()
{
    // Tells DoEditKeyDown that the first pass reset the editor, so the second pass must not run.
    m_resetDuringKey = true;
    TcxCustomDBLookupEdit::Reset();
}

void TkvcxCustomLookupComboBox::DoEditKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    TcxGrid* grid = IsInplace() ? GridOfEditor(this) : nullptr;
    const bool closesDropDown =
        DroppedDown() && (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter);
    // The two-pass handling applies only to an in-place editor with an open drop-down and a key
    // that accepts the choice.
    if (!grid || !closesDropDown) {
        TcxCustomDBLookupEdit::DoEditKeyDown(key, shift);
        return;
    }
    const int focusedRow = grid->FocusedRowIndex();
    const TKeyEvent keyDown = OnKeyDown;
    const int pressed = key;
    m_resetDuringKey = false;
    // The first pass accepts the dropped-down row, and it may zero the key or swap OnKeyDown.
    TcxCustomDBLookupEdit::DoEditKeyDown(key, shift);
    if (m_resetDuringKey)
        return;
    // Taking the row may have moved the record up; the grid goes on from where the user was.
    if (grid->FocusedRowIndex() < focusedRow)
        grid->SetFocusedRowIndex(focusedRow);
    // The second pass replays the original key with the original handler, so the grid moves on as
    // for a plain Tab or Enter; the handler in place afterwards is then restored.
    const TKeyEvent current = std::exchange(OnKeyDown, keyDown);
    key = pressed;
    TcxCustomDBLookupEdit::DoEditKeyDown(key, shift);
    OnKeyDown = current;
}

void TkvcxCustomLookupComboBox::DoButtonClick(int visibleIndex)
{
    TkvcxLookupComboBoxProperties& properties = KitProperties();
    if (properties.OnBeforeButtonClick) {
        bool cancel = false;
        properties.OnBeforeButtonClick(this, visibleIndex, cancel);
        if (cancel)
            return;
    }
    const TkvcxLookupButtons buttons = properties.VisibleButtons();
    // The ellipsis button's visible index is 1 when both buttons show, 0 when it shows alone, and
    // -1 when it is hidden, so no index matches.
    const int ellipsis = buttons == bothButtons                           ? 1
                         : buttons == TkvcxLookupButton::lbEllipsisButton ? 0
                                                                          : -1;
    if (visibleIndex != ellipsis) {
        TcxCustomDBLookupEdit::DoButtonClick(visibleIndex);
        return;
    }
    // The control's own handler comes first; the module-wide handler runs only when there is none.
    if (properties.OnEllipsisButtonClick) {
        properties.OnEllipsisButtonClick(this);
    } else if (const TNotifyEvent& handler = EventHandlers().OnEllipsisButtonClick) {
        if (properties.ShowFieldNameValue())
            properties.BuildListColumns();
        handler(this);
    }
}

void TkvcxCustomLookupComboBox::InitializePopupWindow()
{
    TkvcxLookupComboBoxProperties& properties = KitProperties();
    // Refreshing here, before the base builds the popup, means the popup opens on current rows.
    if (NeedsRefresh(properties.LookupType())) {
        RefreshOrOpen(properties.ListDataSet());
        // A refresh keeps the record number, not the record: the shared list goes back to the
        // record of the value the popup starts with.
        SyncListDataSet();
    }
    TcxCustomDBLookupEdit::InitializePopupWindow();
}

void TkvcxCustomLookupComboBox::InitializeLookupData()
{
    TkvcxLookupComboBoxProperties& properties = KitProperties();
    // The list must be open before the base reads lookup data.
    if (TDataSet* dataSet = properties.ListDataSet(); dataSet && !dataSet->Active())
        dataSet->Open();
    // The control's OnDblClick is overwritten only when the properties set one.
    if (properties.OnDblClick)
        OnDblClick = properties.OnDblClick;
    TcxCustomDBLookupEdit::InitializeLookupData();
}

std::unique_ptr<TcxCustomLookupDBGrid> TkvcxCustomLookupComboBox::CreateListGrid(QWidget* parent)
{
    return std::make_unique<TkvcxLookupDBGrid>(this, parent);
}

void TkvcxCustomLookupComboBox::wheelEvent(QWheelEvent* event)
{
    // In a grid cell the wheel scrolls the grid, not the value.
    if (!DroppedDown() && IsInplace() && parentWidget()) {
        QApplication::sendEvent(parentWidget(), event);
        event->accept();
        return;
    }
    TcxCustomDBLookupEdit::wheelEvent(event);
}

TkvcxLookupComboBox::TkvcxLookupComboBox(QWidget* parent, bool inPlace)
    : TkvcxCustomLookupComboBox(parent, inPlace)
{
    setFocusPolicy(Qt::StrongFocus);
}

TkvcxEditRepositoryLookupComboBoxItem::TkvcxEditRepositoryLookupComboBoxItem(QObject* owner)
    : TcxEditRepositoryItem(owner), m_properties(this)
{}

TkvcxEditRepositoryLookupComboBoxItem::~TkvcxEditRepositoryLookupComboBoxItem()
{
    // Called here, while the item's properties still exist.
    NotifyDestroying();
}

// --- list grid

std::unique_ptr<TcxLookupGridPainter> TkvcxLookupDBGrid::CreatePainter()
{
    return std::make_unique<TkvcxLookupGridPainter>(this);
}

void TkvcxLookupGridPainter::DrawRow(QPainter& painter, int row, bool selected)
{
    // DrawCell gets no row index, so the row and its selection are kept here for the cells of that
    // row.
    m_row = row;
    m_rowSelected = selected;
    TcxLookupGridPainter::DrawRow(painter, row, selected);
}

void TkvcxLookupGridPainter::DrawCell(QPainter& painter, TcxLookupGridCellViewInfo& cell,
                                      TcxViewParams& params)
{
    const auto* properties =
        dynamic_cast<const TkvcxLookupComboBoxProperties*>(&Grid()->Edit()->ActiveProperties());
    // The hook can change params before the base paints the cell with them.
    if (properties && properties->OnCustomDrawCell)
        properties->OnCustomDrawCell(Grid(), m_row, cell, params);
    // The list grid lives in the drop-down, so it is the popup's control whenever it paints.
    const bool selected = m_rowSelected || cell.Selected;
    TcxLookupGridPainter::DrawCell(painter, cell, params);
    // A selected cell gets vertical lines on both sides, so the selection stays outlined between
    // columns.
    if (selected) {
        painter.setPen(GridLineColor());
        painter.drawLine(cell.Bounds.topLeft(), cell.Bounds.bottomLeft());
        painter.drawLine(cell.Bounds.topRight(), cell.Bounds.bottomRight());
    }
}

} // namespace kestrin
