/*
 * Keeps a lookup's data-source settings and its grid in step, and links both to the combo box that
 * edits with them. TRoLookup owns a data provider and a grid wired to each other. It resolves the
 * data-source name to a definition, either a named record, a custom definition or its own one, and
 * builds the grid columns and edit buttons from that definition. Changes reach the editor through
 * RefreshEditor. TRoLookupComboBoxProperties owns the TRoLookup, makes the editor and copies its
 * settings, lookup included, onto another properties object.
 */
#include "lookup/RoLookupComboBoxProperties.h"

#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "lookup/RoPopupWindow.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/Grid.h"
#include "provider/RoStrConst.h"

// Resources of a static library are registered by hand, outside any namespace.
static void InitLookupComboResources()
{
    Q_INIT_RESOURCE(lookupcombo);
}

namespace kestrin {

namespace {

bool IsCustom(const QString& name)
{
    // The comparison ignores case, so any spelling of the custom name counts as custom.
    return name.compare(SCustomDataSource, Qt::CaseInsensitive) == 0;
}

QPixmap CustomButtonGlyph()
{
    // A function-local static runs the registration once, on the first glyph asked for, however
    // many boxes build buttons.
    static const bool registered = (InitLookupComboResources(), true);
    Q_UNUSED(registered);
    return QPixmap::fromImage(
        TBitmap::FromResource(QStringLiteral("ROLC_CUSTOMBUTTONGLYPH")).Image());
}

} // namespace

TRoLookup::TRoLookup(TRoLookupComboBoxProperties& properties)
    : m_properties(properties), m_dataSource(SUnassignedDataSource.toString()),
      m_customDataSourceDefs(this), m_provider(new TRoDataProvider(properties.Owner())),
      m_grid(new TRoGrid)
{
    m_grid->setObjectName(QStringLiteral("LookupGrid"));
    // The connection has the provider as context, so it is dropped when the provider is deleted;
    // the destructor also breaks it before deleting the grid itself.
    QObject::connect(m_grid, &QObject::destroyed, m_provider, [this] { GridDestroyed(); });
    // Each provider callback only forwards to the properties' handler when one is set; an
    // unhandled error is left as the provider reports it.
    m_provider->OnError = [this](TRoConnection* connection, ERoDataProviderError& error,
                                 quint64 fetchId, bool& handled) {
        if (m_properties.OnError)
            m_properties.OnError(connection, fetchId, error, handled);
    };
    m_provider->OnProgress = [this](int count, int total, bool known, quint64) {
        Progress(count, total, known);
    };
    m_provider->OnParamValueRequired = [this](const QString& name, Variant& value) {
        if (m_properties.OnParamValueRequired)
            m_properties.OnParamValueRequired(name, value);
    };
    m_provider->SetGrid(m_grid);
    m_grid->SetProvider(m_provider, m_provider);
    m_grid->SetHost(this);
}

TRoLookup::~TRoLookup()
{
    // The progress callback is cleared first, so closing the provider below cannot reach a popup
    // window of an editor that is going away.
    m_provider->OnProgress = nullptr;
    if (m_grid)
        m_grid->SetDestroying(true);
    // Passing the unassigned name closes the provider without clearing the own definition.
    ResetProvider(SUnassignedDataSource.toString());
    m_provider->SetGrid(nullptr);
    if (m_grid) {
        QObject::disconnect(m_grid, &QObject::destroyed, m_provider, nullptr);
        m_grid->SetProvider(nullptr, nullptr);
        delete m_grid.data();
    }
    delete m_provider;
}

void TRoLookup::GridDestroyed()
{
    // Destroyed with another owner (the panel it was embedded in): the provider forgets it.
    m_provider->SetGrid(nullptr);
}

void TRoLookup::ResetProvider(const QString& name)
{
    // At design time nothing is connected, so there is nothing to cancel or close.
    if (m_properties.Designing())
        return;
    IRoLookupEditor* editor = m_properties.Editor();
    // A visible popup is cancelled before the provider closes under the rows it shows.
    if (editor && editor->PopupWindow() && editor->PopupWindow()->isVisible())
        editor->CancelPopup();
    m_provider->Close();
    // This check compares case-sensitively, unlike IsCustom; only this exact spelling of the
    // custom name clears the own definition.
    if (name == SCustomDataSource)
        ClearDataSourceInfo(m_ownDefinition);
}

void TRoLookup::SetDataSource(const TRoDataSourceName& name)
{
    ResetProvider(name);
    // An empty name is stored as the unassigned name, so later code tests one value only.
    m_dataSource = name.isEmpty() ? SUnassignedDataSource.toString() : name;
    // Cleared before the design-time return, so a later EnsureBuilt builds again from whatever the
    // name now resolves to.
    m_built = false;
    if (m_properties.Designing())
        return;
    if (m_dataSource == SUnassignedDataSource) {
        // Nothing to look up: no columns and no buttons.
        if (m_grid)
            m_grid->ClearColumns();
        m_properties.Buttons().clear();
        RefreshEditor();
        return;
    }
    if (!IsCustom(m_dataSource)) {
        const TRoDataSourceInfo* info = FindDataSourceRecord(m_dataSource);
        // The editor is not refreshed here, and its buttons stay as they were.
        if (!info)
            return; // reported when the lookup runs
        // The stored name takes the record's own spelling, for example after a match that ignores
        // case.
        m_dataSource = info->Name;
        BuildColumns(*info);
        m_built = true;
    } else if (!m_customDataSource.isEmpty()) {
        // When no custom name is set, nothing is built yet; UseDefinition builds from the own
        // definition.
        EnsureBuilt();
    }
    RefreshEditor();
}

void TRoLookup::SetCustomDataSource(const TRoDataSourceName& name)
{
    QString normalized = name;
    // NormalizeDefinitionName rewrites the name in place and fails for an undefined name, so the
    // name stays unchanged when this throws.
    if (!name.isEmpty() && !m_customDataSourceDefs.NormalizeDefinitionName(normalized))
        throw ERoError(RoStrConst::SDataSourceNotDefined.toString().arg(name));
    m_customDataSource = normalized;
    if (!normalized.isEmpty())
        SetDataSource(SCustomDataSource.toString());
    else if (IsCustom(m_dataSource))
        SetDataSource(SUnassignedDataSource.toString());
    RefreshEditor();
}

void TRoLookup::UseDefinition(const TRoDataSourceInfo& info)
{
    // Clearing the custom name first moves a custom source to unassigned, which drops its columns
    // and buttons before the new definition is stored.
    SetCustomDataSource(QString());
    ResetProvider(SUnassignedDataSource.toString());
    m_ownDefinition = info;
    m_dataSource = SCustomDataSource.toString();
    if (m_ownDefinition.Name.isEmpty())
        m_ownDefinition.Name = SCustomDataSource.toString();
    BuildColumns(m_ownDefinition);
    m_built = true;
    RefreshEditor();
}

const TRoDataSourceInfo* TRoLookup::CurrentDefinition() const
{
    if (!IsCustom(m_dataSource))
        return FindDataSourceRecord(m_dataSource);
    if (!m_customDataSource.isEmpty())
        return &m_customDataSourceDefs.FindDefinition(m_customDataSource).Info();
    // A custom source without a custom name falls back to the own definition, even one never
    // filled in.
    return &m_ownDefinition;
}

bool TRoLookup::CopyCurrentDefinition(TRoDataSourceInfo& info) const
{
    if (m_dataSource == SUnassignedDataSource)
        return false;
    const TRoDataSourceInfo* current = CurrentDefinition();
    if (!current)
        return false;
    info = *current;
    return true;
}

bool TRoLookup::HasDisplayValue() const
{
    if (m_dataSource == SUnassignedDataSource)
        return false;
    const TRoDataSourceInfo* current = CurrentDefinition();
    return current && !current->DisplayValue.isEmpty();
}

bool TRoLookup::EnsureBuilt()
{
    if (m_built)
        return true;
    const TRoDataSourceInfo* info = CurrentDefinition();
    if (!info)
        return false;
    // A custom source keeps the custom name; only a named record's spelling is copied.
    if (!IsCustom(m_dataSource))
        m_dataSource = info->Name;
    BuildColumns(*info);
    m_built = true;
    return true;
}

bool TRoLookup::Rebuild()
{
    m_built = false;
    return EnsureBuilt();
}

void TRoLookup::SetOwnSearchFields(const QString& text)
{
    // Only the own definition is changed; a named or custom definition is shared and left alone.
    if (CurrentDefinition() == &m_ownDefinition)
        m_ownDefinition.SearchFields = text;
}

void TRoLookup::BuildColumns(const TRoDataSourceInfo& info)
{
    if (m_properties.Designing() || !m_grid)
        return;
    // The suite's grid columns here are all bound to a dataset's fields.
    m_freeEntryAllowed = info.FreeEntryModes.testFlag(m_gridColumn ? TRoFreeEntryMode::feBound
                                                                   : TRoFreeEntryMode::feUnbound);
    m_grid->ClearColumns();
    const int count = ColumnListCount(info.Columns, 0);
    for (int i = 0; i < count; ++i) {
        const QString fieldName = ColumnFieldName(info.Columns, i);
        m_grid->AddColumn(ColumnDisplayName(info.Columns, i), int(ColumnWidth(info.Columns, i)),
                          fieldName, ColumnDisplayFormat(info.Columns, i),
                          IsSearchField(info, fieldName));
    }
    if (HasDisplayValue())
        m_properties.UseLeftAlignmentOnEditing = false;
    QList<TRoEditButton>& buttons = m_properties.Buttons();
    buttons.clear();
    // An embedded grid has no popup to open, so it gets neither the drop-down button nor the
    // custom one; DropDownButtonIndex then gives -1.
    if (!m_grid->Embedded()) {
        if (!info.HiddenButtons.testFlag(TRoLookupButton::btDropDown))
            buttons.append(TRoEditButton{TRoEditButtonKind::bkDown, RoDropDownButtonTag, {}});
        if (!info.HiddenButtons.testFlag(TRoLookupButton::btCustom))
            buttons.append(
                TRoEditButton{TRoEditButtonKind::bkGlyph, RoCustomButtonTag, CustomButtonGlyph()});
    }
    m_grid->OnBeforeGridCellPaint = info.OnBeforeGridCellPaint;
}

void TRoLookup::RefreshEditor()
{
    IRoLookupEditor* editor = m_properties.Editor();
    // A grid column's settings show in the editor of its cell while the grid edits it; an editor
    // of another column keeps its own settings.
    if (auto* column = qobject_cast<TcxGridColumn*>(m_properties.Owner())) {
        TcxGrid* grid = column->GridView() ? column->GridView()->Control() : nullptr;
        auto* inplace = grid && grid->EditingColumn() == column
                            ? qobject_cast<TRoCustomLookupComboBox*>(grid->Editor())
                            : nullptr;
        if (!inplace)
            return;
        inplace->Lookup().Assign(*this);
        editor = inplace;
    }
    if (editor)
        editor->ButtonsChanged();
    // With no text shown there is nothing to redisplay, so an empty editor skips the display-text
    // lookup.
    if (editor && !editor->EditValueText().isEmpty())
        editor->RefreshDisplayText();
}

TcxGridColumn* TRoLookup::GridColumn() const
{
    return m_gridColumn;
}

void TRoLookup::SetGridColumn(TcxGridColumn* column)
{
    m_gridColumn = column;
}

void TRoLookup::Assign(const TRoLookup& source)
{
    m_gridColumn = qobject_cast<TcxGridColumn*>(source.m_properties.Owner());
    // An in-place editor built again from its column's settings keeps the column order and
    // widths its user gave the popup: the column's grid holds them while this one is rebuilt.
    const TRoDataSourceInfo* ours = CurrentDefinition();
    const TRoDataSourceInfo* theirs = source.CurrentDefinition();
    TRoGrid* keeper = source.m_grid.data();
    // The layout is carried over only at run time, for a lookup tied to a column, with both grids
    // alive and both definitions the same.
    const bool keepLayout = !source.m_properties.Designing() && m_gridColumn && keeper && m_grid &&
                            ours && theirs && SameDataSourceInfo(*ours, *theirs);
    if (keepLayout)
        keeper->SetColumnLayout(m_grid->ColumnLayout());
    m_matchHighlight = source.m_matchHighlight;
    m_matchMode = source.m_matchMode;
    m_typingTimeout = source.m_typingTimeout;
    m_customDataSourceDefs.Assign(source.m_customDataSourceDefs);
    m_dataSource = source.m_dataSource;
    m_customDataSource = source.m_customDataSource;
    m_ownDefinition = source.m_ownDefinition;
    // The source's kind of data source decides which setter rebuilds here: a named record, a named
    // custom definition or the own definition.
    if (!IsCustom(m_dataSource))
        SetDataSource(m_dataSource);
    else if (!m_customDataSource.isEmpty())
        SetCustomDataSource(m_customDataSource);
    else
        UseDefinition(source.m_ownDefinition);
    if (keepLayout && m_grid)
        m_grid->SetColumnLayout(keeper->ColumnLayout());
}

QString TRoLookup::SearchText() const
{
    const IRoLookupEditor* editor = m_properties.Editor();
    return editor ? editor->SearchText() : QString();
}

TColor TRoLookup::TextColor() const
{
    const IRoLookupEditor* editor = m_properties.Editor();
    return editor ? editor->TextColor() : clWindowText;
}

bool TRoLookup::HasFocus() const
{
    const IRoLookupEditor* editor = m_properties.Editor();
    return editor && editor->HasFocus();
}

void TRoLookup::SortDirectionChanged(bool descending)
{
    if (IRoLookupEditor* editor = m_properties.Editor())
        editor->SortDirectionChanged(descending);
}

void TRoLookup::Resorted()
{
    IRoLookupEditor* editor = m_properties.Editor();
    TRoPopupEditPopupWindow* window = editor ? editor->PopupWindow() : nullptr;
    if (window && window->isVisible())
        window->CalculateSize();
}

void TRoLookup::AcceptRecord(int recNo)
{
    if (IRoLookupEditor* editor = m_properties.Editor())
        editor->AcceptRecord(recNo);
}

void TRoLookup::Progress(int count, int total, bool totalKnown)
{
    IRoLookupEditor* editor = m_properties.Editor();
    TRoPopupEditPopupWindow* window = editor ? editor->PopupWindow() : nullptr;
    if (!window)
        return;
    TRoPopupEditPopupWindowViewInfo& info = window->ViewInfo();
    // RoStatusFinished records the time since the last RoStatusConnecting, which is the fetch's
    // elapsed time.
    if (count == RoStatusFinished)
        info.SetElapsed(int64_t(RoClock().Milliseconds() - m_fetchStart));
    if (count == RoStatusConnecting) {
        m_fetchStart = RoClock().Milliseconds();
        // Each connect restarts the throttle, so the repaints of one fetch are counted from its
        // own start.
        m_statusThrottle.Start(total, totalKnown);
    }
    info.SetStatus(count, total, totalKnown);
    // The status is always stored, but the window repaints only while showing and when the
    // throttle lets it, not on every row fetched.
    if (window->Showing() && m_statusThrottle.Repaint(count, total, totalKnown))
        window->InvalidateStatus();
}

TRoLookupComboBoxProperties::TRoLookupComboBoxProperties(QObject* owner, bool designing)
    : m_owner(owner), m_designing(designing)
{
    m_lookup = std::make_unique<TRoLookup>(*this);
    m_lookup->SetGridColumn(qobject_cast<TcxGridColumn*>(owner));
    // The lookup starts unassigned, with no columns or buttons until a data source is set.
    m_lookup->SetDataSource(SUnassignedDataSource.toString());
}

TRoLookupComboBoxProperties::~TRoLookupComboBoxProperties() = default;

const QString& TRoLookupComboBoxProperties::ClassName()
{
    static const QString name = QStringLiteral("TRoLookupComboBoxProperties");
    return name;
}

const QMetaObject& TRoLookupComboBoxProperties::GetContainerClass()
{
    return TRoLookupComboBox::staticMetaObject;
}

const QMetaObject& TRoLookupComboBoxProperties::GetPopupWindowClass()
{
    return TRoPopupEditPopupWindow::staticMetaObject;
}

TcxCustomEdit* TRoLookupComboBoxProperties::CreateEditor(QWidget* parent, bool inPlace) const
{
    auto* editor = new TRoLookupComboBox(parent, inPlace);
    editor->Properties().Assign(*this);
    return editor;
}

void TRoLookupComboBoxProperties::SetOwner(QObject* owner, bool designing)
{
    m_owner = owner;
    m_designing = designing;
    // The provider follows the owner's lifetime as its QObject child.
    m_lookup->DataProvider().setParent(owner);
    m_lookup->SetGridColumn(qobject_cast<TcxGridColumn*>(owner));
}

void TRoLookupComboBoxProperties::SetTextSettings(const TRoTextEditSettings& settings)
{
    m_text = settings;
    Changed();
}

int TRoLookupComboBoxProperties::DropDownButtonIndex() const
{
    // An embedded grid has no drop-down button, even if the button list still holds one.
    if (m_lookup->Grid() && m_lookup->Grid()->Embedded())
        return -1;
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].Tag == RoDropDownButtonTag)
            return i;
    }
    return -1;
}

void TRoLookupComboBoxProperties::Assign(const TcxCustomEditProperties& source)
{
    const auto* lookup = dynamic_cast<const TRoLookupComboBoxProperties*>(&source);
    // A source of another properties class gets only the base copy; the lookup settings stay as
    // they are.
    if (!lookup) {
        TcxCustomEditProperties::Assign(source);
        return;
    }
    const int width = Popup.PopupWidth;
    const int height = Popup.PopupHeight;
    Popup = lookup->Popup;
    UnderscoreIsWildcard = lookup->UnderscoreIsWildcard;
    UseLeftAlignmentOnEditing = lookup->UseLeftAlignmentOnEditing;
    m_text = lookup->m_text;
    BeepOnError = lookup->BeepOnError;
    SelectAllOnMouseActivate = lookup->SelectAllOnMouseActivate;
    ValidateOnEnter = lookup->ValidateOnEnter;
    m_buttons = lookup->m_buttons;
    // An in-place editor keeps the popup size its user gave it.
    if (!m_designing && m_editor && m_editor->IsInplace()) {
        Popup.PopupWidth = width;
        Popup.PopupHeight = height;
    }
    m_lookup->Assign(lookup->Lookup());
    OnBeforeButtonClick = lookup->OnBeforeButtonClick;
    OnError = lookup->OnError;
    // Read-only and the rest of the suite's settings; the editor applies them all.
    TcxCustomEditProperties::Assign(source);
}

} // namespace kestrin
