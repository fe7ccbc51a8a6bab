/*
 * Runs a modal dialog for picking one record from a lookup grid that is embedded in a search combo
 * box, and lets the user narrow that grid with criteria dragged from it. The constructor builds
 * the widgets and clones the caller's filter into m_filter. It then loads stored settings, applies
 * the filter to the lookup's data source and runs the lookup. Every change to the criteria goes
 * through Rebuild, which saves, reapplies and reruns. Confirm copies the chosen row's result value
 * into the clone and assigns the clone back to the caller's filter. The flags m_creating,
 * m_loading, m_rebuilding and m_destroying stop handlers from reacting while the form is being
 * built, loaded, updated or torn down.
 */
#include "lookup/RoFilterDialog.h"

#include "dbaccess/kvDatabase.h"
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBox.h"
#include "platform/core/Cursor.h"
#include "platform/core/StringList.h"
#include "platform/data/Field.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/EditStyle.h"
#include "platform/widgets/Label.h"
#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopedValueRollback>

namespace kestrin {

// When set, BuildButtons calls this to create each dialog button instead of a plain TButton, then
// reparents the result to the button panel.
std::function<TButton*(QWidget* parent)> RoFilterDialogButtonClass;
// When set, this is called once during construction with the dialog's shared style controller,
// after the buttons exist.
std::function<void(TcxEditStyleController* controller)> RoFilterDialogStyleHook;

namespace {

using enum TRoGenericDataType;
using enum TRoFilterOperator;

// Background of the form; BuildForm also gives it to the edit style, so editors share the form's
// color.
constexpr TColor dialogColor = 15065304;
// Color an editor takes while focused, applied through the shared style controller.
constexpr TColor focusedEditorColor = 14347503;
// Width of each of the two dialog buttons; together with buttonMargins it fixes the width of the
// button column.
constexpr int buttonWidth = 80;
constexpr QMargins buttonMargins{3, 2, 3, 2};
// The date hint is at least this wide, even under a narrower search combo box.
constexpr int dateHintMinWidth = 250;
// Added after the search field label's caption width, so the label keeps a gap before the field
// combo box.
constexpr int labelGap = 6;
// Priority given to the order-by entry that SearchFieldChanged adds for the chosen search field.
constexpr quint8 searchOrderPriority = 4;

// A panel whose aligned children keep a padding from its edges.
class TPaddedPanel : public TControl
{
public:
    // Keeps its padding so that aligned children are laid out inside it.
    TPaddedPanel(QWidget* parent, const QMargins& padding) : TControl(parent), m_padding(padding) {}

protected:
    // Shrinks the client area by the padding; for example, Pan_PatternEntry's 8-pixel margins keep
    // its children 8 pixels in from every edge.
    void AdjustClientRect(QRect& rect) const override { rect -= m_padding; }

private:
    QMargins m_padding;
};

// Creates a padded panel. For left or right alignment, size becomes the panel's width; for any
// other alignment it becomes the height.
TControl* Panel(QWidget* parent, const QString& name, TAlign align, int size,
                const QMargins& padding = {})
{
    auto* panel = new TPaddedPanel(parent, padding);
    panel->SetName(name);
    if (align == TAlign::alLeft || align == TAlign::alRight)
        panel->SetWidth(size);
    else
        panel->SetHeight(size);
    panel->SetAlign(align);
    return panel;
}

int FontSize(const QFont& font)
{
    // Uses the point size when the font has one; otherwise converts the pixel size at 96 pixels
    // per inch, so 16 px gives 16 * 72 / 96 = 12 pt.
    return font.pointSize() > 0 ? font.pointSize() : font.pixelSize() * 72 / 96;
}

// The tests run in order and the first match wins, so a type that is both integer and numeric
// becomes gdtInteger. A type that matches no test gives nullopt, and DropFromGrid then ignores the
// drop.
std::optional<TRoGenericDataType> GenericTypeOf(TFieldType type)
{
    if (IsStringFieldType(type))
        return gdtString;
    if (IsIntegerFieldType(type))
        return gdtInteger;
    if (type == TFieldType::ftBoolean)
        return gdtBoolean;
    if (IsNumericFieldType(type))
        return gdtFloat;
    if (IsDateTimeFieldType(type))
        return gdtDateTime;
    return std::nullopt;
}

bool IsDocumentKey(const QString& fieldName)
{
    // Case-insensitive match against the two names; SearchFieldChanged keeps the descending sort
    // only for these fields.
    return fieldName.compare(QLatin1String("acKey"), Qt::CaseInsensitive) == 0 ||
           fieldName.compare(QLatin1String("acKeyView"), Qt::CaseInsensitive) == 0;
}

// Errors of lookups, rebuilds and the settings hooks leave the dialog usable.
template <typename Action> void IgnoringErrors(Action&& action)
{
    // Only std::exception is caught; anything else still propagates to the caller.
    try {
        action();
    } catch (const std::exception&) {
    }
}

} // namespace

// Widgets come first because every later step uses them. Pan_PatternEntry's height follows the
// font: a 9 pt font gives 9 * 4 / 3 + 25 = 37 pixels.
TRoFilterDialogForm::TRoFilterDialogForm(QWidget* owner, QObject* control,
                                         TRoFocusedRecordEvent onFocusedRecord,
                                         bool multiColumnSort, const QFont& font, TRoFilter& filter)
    : TForm(owner), m_callerFilter(filter), m_onFocusedRecord(std::move(onFocusedRecord)),
      m_control(control)
{
    BuildForm(font);
    Lcb_SearchPattern->SetSortDescending(HookFilterSortDescending(this));
    Pan_PatternEntry->SetHeight(FontSize(font) * 4 / 3 + 25);
    SetName(QString());

    // Only SQL data sources are supported; any other source makes the constructor throw before the
    // filter is cloned.
    if (filter.DataSource.Source != TRoDataSource::dsSQL)
        throw ERoDataSourceError(RoStrConst::SFilterDataSetSource.toString());

    // While this is set, SearchFieldChanged only hides the date hint and the fixed-segment
    // checkbox ignores clicks.
    m_creating = true;
    // The dialog works on a clone, so the caller's filter stays untouched until Confirm assigns
    // the clone back.
    m_filter = TRoFilter::Clone(filter);
    TRoDataSourceInfo& source = m_filter->DataSource;
    if (source.ResultField.isEmpty())
        source.ResultField = ResultFieldName(source, true);

    // The grid belongs to the lookup and is placed in Pan_GridContainer; Grid() finds it through
    // the lookup from here on.
    Lcb_SearchPattern->AttachGrid(Pan_GridContainer);
    TRoGrid& grid = *Grid();
    grid.SetMultiColumnSort(multiColumnSort);
    grid.OnSortChange = [this](QObject*) { SortChanged(); };
    grid.OnFocusedRecordChange = [this](QObject*, const IRoRecord*) { FocusedRowChanged(); };
    grid.OnRowCountChange = [this](QObject*) { RowCountChanged(); };
    // The grid filter catches Enter, the viewport filter catches double-clicks and the inner-edit
    // filter catches keys typed in the pattern; eventFilter handles all three.
    grid.installEventFilter(this);
    grid.viewport()->installEventFilter(this);
    new TRoGridDragSource(&grid);
    Lcb_SearchPattern->InnerEdit().installEventFilter(this);
    Lcb_SearchPattern->Properties().OnParamValueRequired =
        [this](const QString& name, Variant& value) { ParamValueRequired(name, value); };
    // Only a click on the date pattern button is taken over: it opens the date editor instead of
    // the default action. Other buttons keep their default behavior.
    Lcb_SearchPattern->Properties().OnBeforeButtonClick = [this](QObject*, int index,
                                                                 bool& allowDefault) {
        const QList<TRoEditButton>& buttons = Lcb_SearchPattern->Properties().Buttons();
        if (index >= 0 && index < buttons.size() && buttons[index].Tag == RoDatePatternButtonTag) {
            allowDefault = false;
            OpenDatePattern();
        }
    };
    // While the search field is a date field, typed text is looked up with a date hint.
    Lcb_SearchPattern->OnBeforeEditValueLookup = [this](TRoCustomLookupComboBox*, QString&,
                                                        TRoDataTypeHint& hint) {
        if (m_dateSearchField)
            hint = TRoDataTypeHint::dhDateTime;
    };

    Lab_SearchField->SetCaption(RoStrConst::SFilterSearchField.toString());
    // The label is exactly as wide as its caption plus labelGap.
    Lab_SearchField->SetWidth(fontMetrics().horizontalAdvance(Lab_SearchField->Caption()) +
                              labelGap);
    Pan_FilterContainer->SetCaption(RoStrConst::SFilterDragHint.toString());
    Chk_FilterActive->SetCaption(RoStrConst::SFilterActive.toString());
    BuildButtons(FontSize(font));
    if (RoFilterDialogStyleHook)
        RoFilterDialogStyleHook(EditStyleController);

    // The dialog takes drops from its own grid, and any criteria change rebuilds the filter.
    Pan_FilterContainer->RegisterDropTarget(this);
    Pan_FilterContainer->OnCriteriaChanged = [this](QObject*, QObject*, TRoCriteriaChange) {
        Rebuild();
    };

    // The fixed-segment row is shown only when the filter has fixed SQL; otherwise Panel2 is
    // hidden and FixedSegmentActive reports false.
    if (!m_filter->FixedWhere.SQL.isEmpty()) {
        Chk_FixedWhereSegment->SetCaption(m_filter->FixedWhere.Caption);
        Chk_FixedWhereSegment->SetChecked(m_filter->FixedWhere.Active);
    } else {
        Panel2->hide();
    }

    // Collects one caption per column and picks the last column that is a search field. It also
    // measures the widest caption with its colon, which sets the criteria label width.
    QStringList captions;
    int chosen = -1;
    int widest = 0;
    for (int i = 0; i < ColumnListCount(source.Columns, 0); ++i) {
        captions << ColumnDisplayName(source.Columns, i);
        if (IsSearchField(source, ColumnFieldName(source.Columns, i)))
            chosen = i;
        widest =
            std::max(widest, fontMetrics().horizontalAdvance(captions.last() + QLatin1Char(':')));
    }
    Cb_SearchFields->SetItems(captions);
    Cb_SearchFields->SetItemIndex(chosen);
    // A label width that is already set is kept; otherwise it is the widest caption plus the width
    // of 'M' plus 4 pixels.
    if (Pan_FilterContainer->LabelWidth() == 0)
        Pan_FilterContainer->SetLabelWidth(widest +
                                           fontMetrics().horizontalAdvance(QLatin1Char('M')) + 4);
    // When no column matched as a search field, the first column is chosen.
    ChooseFirstSearchField();

    SetScreenCursor(TCursor::crSQLWait);
    // Remembered so the code below can tell whether LoadSettings switched to a different search
    // field.
    const int searchField = Cb_SearchFields->ItemIndex();
    // Holding Shift while the dialog opens skips LoadSettings, so no criteria panels and no stored
    // grid layout are loaded.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier))
        LoadSettings();
    // Writes the panels' filter text and the lookup's order into the clone without persisting it.
    // The result is then applied, unfiltered when the hidden active checkbox is unchecked.
    IgnoringErrors([this] {
        SaveFilter(*m_filter, false);
        ApplyFilter(!Chk_FilterActive->Checked());
    });
    FitHeaderHeight();

    // When the search field is unchanged, the stored search value is shown and the lookup runs
    // without search text. Otherwise the value stored for the loaded field is used and the field
    // change is processed.
    if (Cb_SearchFields->ItemIndex() == searchField) {
        IgnoringErrors([this] {
            Lcb_SearchPattern->SetValue(m_filter->SearchValue, false, false);
            RunLookup(false);
        });
    } else {
        if (m_filter->ValueDataSet)
            m_filter->SearchValue = m_filter->ChosenSearchValue;
        IgnoringErrors(
            [this] { Lcb_SearchPattern->SetValue(m_filter->SearchValue, false, false); });
        // SearchFieldChanged does nothing while m_creating is set, so the flag is cleared before
        // the call.
        m_creating = false;
        SearchFieldChanged();
    }
    m_creating = false;

    // The stored layout is applied once the lookup has produced columns; the settings are then
    // persisted.
    ApplyGridLayout(m_gridLayout);
    IgnoringErrors([this] { SaveFilter(*m_filter, true); });
    SetScreenCursor(TCursor::crDefault);
}

TRoFilterDialogForm::~TRoFilterDialogForm()
{
    SetScreenCursor(TCursor::crDefault);
    // Stops FocusedRowChanged and ShowDateHint from acting during teardown.
    m_destroying = true;
    if (m_focusedRowTimer)
        m_focusedRowTimer->SetEnabled(false);
    HideDateHint();
    if (TRoGrid* grid = Grid()) {
        // The grid's callbacks and filters are removed, so the grid cannot call back into this
        // form while it is being destroyed.
        grid->OnSortChange = nullptr;
        grid->OnFocusedRecordChange = nullptr;
        grid->OnRowCountChange = nullptr;
        grid->removeEventFilter(this);
        grid->viewport()->removeEventFilter(this);
    }
    Lcb_SearchPattern->InnerEdit().removeEventFilter(this);
    Lcb_SearchPattern->Properties().OnParamValueRequired = nullptr;
    Pan_FilterContainer->OnCriteriaChanged = nullptr;
}

void TRoFilterDialogForm::BuildForm(const QFont& font)
{
    setWindowFlags(Qt::Tool);
    setFont(font);
    SetColor(dialogColor);
    resize(792, 480);

    EditStyleController = new TcxEditStyleController(this);
    TcxEditStyleValues style = EditStyleController->Style();
    style.BorderStyle = TcxEditBorderStyle::ebsSingle;
    style.LookAndFeel.Kind = TcxLookAndFeelKind::lfFlat;
    style.Color = dialogColor;
    EditStyleController->SetStyle(style);
    EditStyleController->SetFocusedColor(focusedEditorColor);

    // Starts at 105 pixels; FitHeaderHeight later sets it to the sum of its visible rows.
    Pan_DialogHeader = Panel(this, QStringLiteral("Pan_DialogHeader"), TAlign::alTop, 105);
    Pan_PatternEntry = Panel(Pan_DialogHeader, QStringLiteral("Pan_PatternEntry"), TAlign::alTop,
                             39, QMargins(8, 8, 8, 8));
    Lab_SearchField = new TLabel(Pan_PatternEntry);
    Lab_SearchField->SetName(QStringLiteral("Lab_SearchField"));
    Lab_SearchField->SetAlign(TAlign::alLeft);
    Cb_SearchFields = new TcxComboBox(Pan_PatternEntry);
    Cb_SearchFields->SetName(QStringLiteral("Cb_SearchFields"));
    // The bounds are set before alignment, which gives the combo box its 142-pixel width inside
    // the left-aligned row.
    Cb_SearchFields->SetBounds(200, 0, 142, 19);
    Cb_SearchFields->SetAlign(TAlign::alLeft);
    Cb_SearchFields->OnChange = [this](QObject*) { SearchFieldChanged(); };
    Lcb_SearchPattern = new TRoLookupComboBox(Pan_PatternEntry);
    Lcb_SearchPattern->SetName(QStringLiteral("Lcb_SearchPattern"));
    Lcb_SearchPattern->SetAlign(TAlign::alClient);
    // This date editor stays hidden and never takes focus; OpenDatePattern places it over the
    // search combo box only to use its drop-down calendar.
    Dat_SearchPattern = new TcxDateEdit(Pan_PatternEntry);
    Dat_SearchPattern->SetName(QStringLiteral("Dat_SearchPattern"));
    Dat_SearchPattern->hide();
    Dat_SearchPattern->setFocusPolicy(Qt::NoFocus);
    Dat_SearchPattern->SetAutoSize(false);
    Dat_SearchPattern->OnEditValueChanged = [this](QObject*) { DatePatternPicked(); };
    Dat_SearchPattern->OnCloseUp = [this](QObject*) { DatePatternClosed(); };

    Panel2 = Panel(Pan_DialogHeader, QStringLiteral("Panel2"), TAlign::alTop, 27);
    Pan_FixedWhereSegment = new TRoGroupBox(Panel2);
    Pan_FixedWhereSegment->SetName(QStringLiteral("Pan_FixedWhereSegment"));
    Pan_FixedWhereSegment->SetHeight(27);
    Pan_FixedWhereSegment->SetAlign(TAlign::alTop);
    Chk_FixedWhereSegment = new TcxCheckBox(Pan_FixedWhereSegment);
    Chk_FixedWhereSegment->SetName(QStringLiteral("Chk_FixedWhereSegment"));
    Chk_FixedWhereSegment->SetChecked(true);
    Chk_FixedWhereSegment->SetAlign(TAlign::alClient);
    // Ignored during construction. Checking the active checkbox under m_rebuilding keeps its own
    // OnClick from rebuilding, so exactly one Rebuild follows.
    Chk_FixedWhereSegment->OnClick = [this](QObject*) {
        if (m_creating)
            return;
        {
            const QScopedValueRollback<bool> rebuilding(m_rebuilding, true);
            Chk_FilterActive->SetChecked(true);
        }
        Rebuild();
    };

    // The criteria row starts at the empty height. Its right column gets its width from
    // BuildButtons.
    Panel1 =
        Panel(Pan_DialogHeader, QStringLiteral("Panel1"), TAlign::alTop, TRoGroupBox::EmptyHeight);
    Panel3 = Panel(Panel1, QStringLiteral("Panel3"), TAlign::alRight, 0, QMargins(0, 6, 0, 6));
    Pan_DialogButtons = Panel(Panel3, QStringLiteral("Pan_DialogButtons"), TAlign::alTop, 25);
    Chk_FilterActive = new TcxCheckBox(Pan_DialogButtons);
    Chk_FilterActive->SetName(QStringLiteral("Chk_FilterActive"));
    Chk_FilterActive->SetChecked(true);
    // The active checkbox is never shown, but its state still decides whether ApplyFilter runs
    // inactive.
    Chk_FilterActive->hide();
    Chk_FilterActive->OnClick = [this](QObject*) {
        if (!m_creating && !m_rebuilding)
            Rebuild();
    };
    Pan_FilterContainer = new TRoGroupBox(Panel1);
    Pan_FilterContainer->SetName(QStringLiteral("Pan_FilterContainer"));
    Pan_FilterContainer->SetAlign(TAlign::alClient);

    Pan_Grid = Panel(this, QStringLiteral("Pan_Grid"), TAlign::alClient, 0, QMargins(8, 0, 8, 8));
    Pan_GridContainer = new TRoGroupBox(Pan_Grid);
    Pan_GridContainer->SetName(QStringLiteral("Pan_GridContainer"));
    Pan_GridContainer->SetAlign(TAlign::alClient);

    // Every editor shares the one style controller, so the style hook and focus color reach all of
    // them.
    for (TcxContainer* editor : std::initializer_list<TcxContainer*>{
             Cb_SearchFields, Lcb_SearchPattern, Dat_SearchPattern, Chk_FixedWhereSegment,
             Chk_FilterActive, Pan_FilterContainer})
        editor->Style().SetStyleController(EditStyleController);
    Lab_SearchField->SetAutoSize(false);
    Lab_SearchField->SetTransparent(true);

    // Delays the focused-record report until the row stops changing; FocusedRowChanged restarts
    // it.
    m_focusedRowTimer = new TTimer(this);
    m_focusedRowTimer->SetName(QStringLiteral("FocusedRowTimer_532001"));
    m_focusedRowTimer->SetEnabled(false);
    m_focusedRowTimer->SetOnTimer([this](QObject*) { FocusedRowTimeout(); });
}

void TRoFilterDialogForm::BuildButtons(int fontSize)
{
    // The button row follows the font: 9 pt gives 9 * 4 / 3 + 19 = 31 pixels, and each button is
    // then 31 - 2 - 2 = 27 pixels high.
    Pan_DialogButtons->SetHeight(fontSize * 4 / 3 + 19);
    const auto make = [this](const QString& name, const QString& caption) {
        TButton* button = RoFilterDialogButtonClass ? RoFilterDialogButtonClass(Pan_DialogButtons)
                                                    : new TButton(Pan_DialogButtons);
        button->SetParent(Pan_DialogButtons);
        button->SetName(name);
        button->SetCaption(caption);
        return button;
    };
    btnCancel = make(QStringLiteral("btnCancel"), RoStrConst::SFilterCancel.toString());
    btnCancel->SetModalResult(mrCancel);
    btnOK = make(QStringLiteral("btnOK"), RoStrConst::SFilterOK.toString());
    btnOK->OnClick = [this](QObject*) { Confirm(); };
    // Each button takes a slot of 3 + 80 + 3 = 86 pixels. OK sits at x = 3 and Cancel at x = 89,
    // and the button column is 172 pixels wide.
    const int slot = buttonMargins.left() + buttonWidth + buttonMargins.right();
    const int height = Pan_DialogButtons->Height() - buttonMargins.top() - buttonMargins.bottom();
    btnOK->SetBounds(buttonMargins.left(), buttonMargins.top(), buttonWidth, height);
    btnCancel->SetBounds(slot + buttonMargins.left(), buttonMargins.top(), buttonWidth, height);
    Panel3->SetWidth(2 * slot);
    setTabOrder(btnOK, btnCancel);
}

void TRoFilterDialogForm::ChooseFirstSearchField()
{
    // An empty column list has no first entry to choose.
    if (Cb_SearchFields->ItemIndex() < 0 && !Cb_SearchFields->Items().isEmpty())
        Cb_SearchFields->SetItemIndex(0);
}

TRoGrid* TRoFilterDialogForm::Grid() const
{
    return Lcb_SearchPattern->Lookup().Grid();
}

QString TRoFilterDialogForm::ChosenSearchField() const
{
    // Combo box items were added in column order, so the item index is also the column index.
    const int index = Cb_SearchFields->ItemIndex();
    return index < 0 ? QString() : ColumnFieldName(m_filter->DataSource.Columns, index);
}

bool TRoFilterDialogForm::FixedSegmentActive() const
{
    // True only when the fixed-segment row is shown and its checkbox is checked.
    return !Panel2->isHidden() && Chk_FixedWhereSegment->Checked();
}

// Settings

void TRoFilterDialogForm::LoadSettings()
{
    // Rebuild returns at once while this is set, so criteria reported while loading do not each
    // trigger a rebuild. The scope guard clears the flag on every exit.
    m_loading = true;
    const auto done = qScopeGuard([this] { m_loading = false; });
    Pan_FilterContainer->ClearCriteria();
    const TRoFilterCriterionEvent addCriterion =
        [this](QObject*, const QString& fieldName, const QString& caption,
               const QList<Variant>& values, TRoGenericDataType type,
               TRoFilterOperator op) { AddLoadedCriterion(fieldName, caption, values, type, op); };
    bool read = false;
    try {
        QString text;
        // The hook yields stored text when it returns true. Only settings that are not old style
        // restore the search field, its chosen value and the grid layout; the filter text is
        // restored in either case, with one panel added per criterion.
        if (HookLoadFilterSettings(m_control, text)) {
            const TRoFilterSettings settings = ReadFilterSettings(text);
            if (!settings.OldStyle) {
                const int index = Cb_SearchFields->Items().indexOf(settings.SearchField);
                if (index >= 0 && index != Cb_SearchFields->ItemIndex())
                    Cb_SearchFields->SetItemIndex(index);
                m_filter->ChosenSearchField = ChosenSearchField();
                if (m_filter->ValueDataSet) {
                    if (TField* field =
                            m_filter->ValueDataSet->FindField(m_filter->ChosenSearchField))
                        m_filter->ChosenSearchValue = field->AsString();
                }
                m_gridLayout = settings.GridFields;
            }
            m_filter->SetFilterText(settings.Filter, false, addCriterion, this);
            read = true;
        }
    } catch (const std::exception&) {
        // A stored text that fails to parse leaves no partial panels. read stays false, so the
        // filter's own text is tried next.
        Pan_FilterContainer->ClearCriteria();
    }
    if (!read)
        IgnoringErrors(
            [&] { m_filter->SetFilterText(m_filter->FilterText, false, addCriterion, this); });
    // The filter counts as active when there is a criterion or an active fixed segment; the
    // checkbox is enabled and checked to match.
    const bool active = !Pan_FilterContainer->Criteria().isEmpty() ||
                        (!m_filter->FixedWhere.SQL.isEmpty() && m_filter->FixedWhere.Active);
    Chk_FilterActive->setEnabled(active);
    Chk_FilterActive->SetChecked(active);
}

void TRoFilterDialogForm::AddLoadedCriterion(const QString& fieldName, const QString& caption,
                                             const QList<Variant>& values, TRoGenericDataType type,
                                             TRoFilterOperator op)
{
    // A stored text carries the operator's "%" signs, which writing adds again.
    QList<Variant> shown = values;
    // Only non-empty string values are stripped; for example, "ab%" becomes "ab". Missing entries
    // give an empty Variant, so a criterion that is not a range gets an empty upper value.
    for (Variant& value : shown) {
        if (type == gdtString && !value.IsEmpty())
            value = value.AsString().remove(QLatin1Char('%'));
    }
    Pan_FilterContainer->AddCriterion(fieldName, caption, type, op, shown.value(0), shown.value(1));
}

void TRoFilterDialogForm::SaveFilter(TRoFilter& target, bool save)
{
    // Data source and fixed segment are copied only into a filter other than the clone or the
    // caller's filter.
    if (&target != m_filter.get() && &target != &m_callerFilter) {
        target.DataSource = m_filter->DataSource;
        target.FixedWhere = m_filter->FixedWhere;
    }
    target.SetFilterText(Pan_FilterContainer->FilterText(), true);
    target.OrderBy = Lcb_SearchPattern->Lookup().DataProvider().GetOrderBy();
    // The fixed segment's Active flag always follows what the dialog shows, not what the filter
    // held.
    target.FixedWhere.Active = FixedSegmentActive();
    if (!save)
        return;
    // Persists the filter text, the search field's caption and the grid layout through the
    // settings hook.
    HookSaveFilterSettings(
        m_control,
        FilterSettingsText({target.FilterText, Cb_SearchFields->Text(), GridLayoutText(), false}));
}

void TRoFilterDialogForm::SaveSettings()
{
    IgnoringErrors([this] { SaveFilter(*m_filter, true); });
}

QString TRoFilterDialogForm::GridLayoutText() const
{
    // Writes one triple per column: field name, position and width. Two columns give, for example,
    // "Name,0,120,Date,1,80".
    StringList triples;
    const TRoGrid* grid = Grid();
    for (int c = 0; grid && c < int(grid->Columns().size()); ++c) {
        const TRoGridColumn& column = grid->Columns()[size_t(c)];
        triples.Add(column.Info.FieldName);
        triples.Add(QString::number(c));
        triples.Add(QString::number(column.Width));
    }
    return triples.CommaText();
}

void TRoFilterDialogForm::ApplyGridLayout(const QString& layout)
{
    TRoGrid* grid = Grid();
    if (!grid || layout.isEmpty())
        return;
    StringList triples;
    triples.SetCommaText(layout);
    const int count = int(grid->Columns().size());
    // Reads whole triples only; a trailing partial triple is ignored. The first field the grid
    // does not have ends the whole pass. A readable, in-range position moves the column, and the
    // width is then set at its new position.
    for (int i = 0; i + 2 < triples.Count(); i += 3) {
        int column = grid->IndexOfColumnField(triples[i]);
        if (column < 0)
            return;
        bool read = false;
        const int position = triples[i + 1].toInt(&read);
        if (read && position >= 0 && position < count && position != column) {
            grid->MoveColumn(column, position);
            column = position;
        }
        const int width = triples[i + 2].toInt(&read);
        if (read)
            grid->SetColumnWidth(column, width);
    }
}

// Applying and rebuilding

void TRoFilterDialogForm::ApplyFilter(bool inactive)
{
    // The columns keep the user's order, widths and sort over the new definition.
    TRoGrid& grid = *Grid();
    // Sort and column layout are taken before the new definition replaces the columns, then
    // restored onto it.
    const TRoGridSortColumns sort = grid.SortColumns();
    const std::vector<TRoGridColumnPlace> layout = grid.ColumnLayout();
    Lcb_SearchPattern->Lookup().UseDefinition(m_filter->ApplyToDataSource(m_params, inactive));
    grid.SetColumnLayout(layout);
    grid.SortColumns() = sort;
    UpdateDateSearch();
}

void TRoFilterDialogForm::RunLookup(bool searchText)
{
    // The flag is inverted: running with search text refreshes with false.
    Lcb_SearchPattern->RefreshLookup(!searchText, RoAllRecords);
}

void TRoFilterDialogForm::Rebuild()
{
    // Skipped while settings load; LoadSettings sets the checkbox state itself.
    if (m_loading)
        return;
    // Clears the typed text, so the rerun lookup is not narrowed by a stale pattern.
    Lcb_SearchPattern->SetText(QString());
    const bool active = !Pan_FilterContainer->Criteria().isEmpty() || FixedSegmentActive();
    {
        // Under m_rebuilding, setting the checkbox does not call Rebuild again through its
        // OnClick.
        const QScopedValueRollback<bool> rebuilding(m_rebuilding, true);
        Chk_FilterActive->setEnabled(active);
        Chk_FilterActive->SetChecked(active);
    }
    FitHeaderHeight();
    // Saves and persists, then applies the filter, unfiltered when there are no criteria and no
    // active fixed segment, and reruns the lookup.
    IgnoringErrors([&] {
        SaveFilter(*m_filter, true);
        ApplyFilter(!active);
        RunLookup(true);
    });
}

void TRoFilterDialogForm::FitHeaderHeight()
{
    // Sums the visible rows plus 4 pixels; for example, 37 + 27 + 35 + 4 = 103 when all three rows
    // are shown.
    int height = 0;
    for (TControl* part : {Pan_PatternEntry, Panel2, Panel1}) {
        if (!part->isHidden())
            height += part->Height();
    }
    Pan_DialogHeader->SetHeight(height + 4);
}

// The search field

void TRoFilterDialogForm::SearchFieldChanged()
{
    // Returns early while the constructor runs; the constructor calls this again once m_creating
    // is cleared.
    if (Cb_SearchFields->ItemIndex() < 0 || m_creating) {
        HideDateHint();
        return;
    }
    const QString field = ChosenSearchField();
    // A field other than the two key names resets the descending sort. The key fields keep the
    // direction set in the constructor.
    if (!IsDocumentKey(field))
        Lcb_SearchPattern->SetSortDescending(false);
    // The chosen field becomes the only search field and the sole ascending order-by entry.
    m_filter->DataSource.SearchFields = field;
    ClearOrderBy(m_filter->OrderBy);
    AddOrderBy(m_filter->OrderBy, field, false, QString(), searchOrderPriority);
    TRoGrid& grid = *Grid();
    grid.SortColumns().Clear();
    const int column = grid.IndexOfColumnField(field);
    // A sort mark is added only when the field is also a grid column.
    if (column >= 0)
        grid.SortColumns().Add(column, field, false, grid.MultiColumnSort());
    Lcb_SearchPattern->Lookup().SetOwnSearchFields(field);
    Lcb_SearchPattern->SetText(QString());
    // Called before and after the lookup runs: before it opens, the provider may not know the
    // field, in which case UpdateDateSearch returns early and leaves the pending hint for the
    // second call.
    m_dateHintPending = true;
    UpdateDateSearch();
    IgnoringErrors([this] { RunLookup(true); });
    UpdateDateSearch();
    if (Cb_SearchFields->HasFocusInWindow())
        Lcb_SearchPattern->setFocus(Qt::OtherFocusReason);
}

void TRoFilterDialogForm::UpdateDateSearch()
{
    // The provider knows the field's type once it has opened; until then the rows decide.
    const TField* field = Lcb_SearchPattern->Lookup().DataProvider().FindField(ChosenSearchField());
    // An unknown field leaves the date flag, the buttons and the pending hint as they were.
    if (!field)
        return;
    m_dateSearchField = IsDateTimeFieldType(field->DataType());
    QList<TRoEditButton>& buttons = Lcb_SearchPattern->Properties().Buttons();
    const auto tagged = [](const TRoEditButton& b) { return b.Tag == RoDatePatternButtonTag; };
    const bool present = std::any_of(buttons.begin(), buttons.end(), tagged);
    // Exactly one date pattern button exists while the field is a date field, and none otherwise.
    if (m_dateSearchField && !present)
        buttons.append(TRoEditButton{TRoEditButtonKind::bkDown, RoDatePatternButtonTag, {}});
    else if (!m_dateSearchField && present)
        buttons.erase(std::remove_if(buttons.begin(), buttons.end(), tagged), buttons.end());
    // The buttons are refreshed only when the button was just added or removed.
    if (m_dateSearchField != present)
        Lcb_SearchPattern->ButtonsChanged();
    // Takes and clears the pending flag, so the hint is shown or hidden once per field change.
    if (!std::exchange(m_dateHintPending, false))
        return;
    if (m_dateSearchField)
        ShowDateHint();
    else
        HideDateHint();
}

// The date hint and the date pattern

bool TRoFilterDialogForm::DateHintShown() const
{
    return m_dateHint && m_dateHint->isVisible();
}

void TRoFilterDialogForm::ShowDateHint()
{
    // Shown only while the form is visible and not being destroyed.
    if (m_destroying || !isVisible())
        return;
    // The hint label is created on first use and reused afterwards.
    if (!m_dateHint) {
        m_dateHint = new QLabel(this, Qt::ToolTip);
        m_dateHint->setObjectName(QStringLiteral("DateHint"));
        m_dateHint->setText(RoStrConst::SFilterDateHint.toString().replace(QStringLiteral("\r\n"),
                                                                           QStringLiteral("\n")));
        m_dateHint->setMargin(2);
        m_dateHint->setAutoFillBackground(true);
        QPalette palette = m_dateHint->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
        palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
        m_dateHint->setPalette(palette);
    }
    // Placed right below the search combo box in screen coordinates, at least 250 pixels wide.
    const QPoint below = Lcb_SearchPattern->mapToGlobal(QPoint(0, Lcb_SearchPattern->height()));
    m_dateHint->adjustSize();
    m_dateHint->setGeometry(below.x(), below.y(),
                            std::max(dateHintMinWidth, Lcb_SearchPattern->width()),
                            m_dateHint->sizeHint().height());
    m_dateHint->show();
    // Grabbing the mouse sends the next click anywhere to mousePressEvent, which hides the hint.
    grabMouse();
}

void TRoFilterDialogForm::HideDateHint()
{
    if (!DateHintShown())
        return;
    m_dateHint->hide();
    // Releases the mouse only if this form holds the grab.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

void TRoFilterDialogForm::OpenDatePattern()
{
    HideDateHint();
    // The hidden date editor is laid over the search combo box and lowered behind it, so only its
    // calendar opens. DatePatternPicked and DatePatternClosed take it from there.
    Dat_SearchPattern->SetBounds(Lcb_SearchPattern->Left(), Lcb_SearchPattern->Top(),
                                 Lcb_SearchPattern->Width(), Lcb_SearchPattern->Height());
    Dat_SearchPattern->SetText(QString());
    Dat_SearchPattern->lower();
    Dat_SearchPattern->show();
    Dat_SearchPattern->DropDown();
}

void TRoFilterDialogForm::DatePatternPicked()
{
    // The picked date becomes the pattern text and is selected, so typing replaces it; the lookup
    // then runs with it.
    Lcb_SearchPattern->SetText(Dat_SearchPattern->Text());
    Lcb_SearchPattern->InnerEdit().selectAll();
    IgnoringErrors([this] { RunLookup(true); });
}

void TRoFilterDialogForm::DatePatternClosed()
{
    Lcb_SearchPattern->update();
    Lcb_SearchPattern->setFocus(Qt::OtherFocusReason);
    // Hidden again once the calendar closes, and focus returns to the pattern.
    Dat_SearchPattern->hide();
}

// Criteria from the grid

void TRoFilterDialogForm::DropFromGrid(TRoGrid* grid)
{
    // Only drops from this dialog's own grid are taken, using its focused cell.
    if (grid != Grid())
        return;
    const int row = grid->FocusedRow();
    const int column = grid->FocusedColumn();
    if (row < 0 || column < 0 || column >= int(grid->Columns().size()))
        return;
    const TRoGridColumn& info = grid->Columns()[size_t(column)];
    // A column without a field, or a field type that GenericTypeOf does not map, adds nothing.
    if (!info.Info.Field)
        return;
    const std::optional<TRoGenericDataType> type = GenericTypeOf(info.Info.Field->DataType());
    if (!type)
        return;
    // A dropped cell always starts as a starts-with criterion on its value.
    Pan_FilterContainer->AddCriterion(info.Info.FieldName, info.Caption, *type, foStartsWith,
                                      grid->CellValue(row, column));
}

// Confirming and positioning

void TRoFilterDialogForm::Confirm()
{
    TRoGrid& grid = *Grid();
    // With no focused row, the first row is used when there is one.
    int row = grid.FocusedRow();
    if (row < 0 && grid.RowCount() > 0)
        row = 0;
    // Without a row, the search value stays as it was, yet the dialog still closes with mrOk.
    if (const IRoRecord* record = row >= 0 ? grid.RowRecord(row) : nullptr) {
        m_filter->SearchValue =
            record->GetFieldValueByName(ResultFieldName(m_filter->DataSource, false));
        m_filter->CaretAtEnd = false;
        m_filter->FixedWhere.Active = FixedSegmentActive();
    }
    SaveSettings();
    // The caller's filter takes the clone's state only here.
    m_callerFilter.Assign(m_filter.get());
    SetModalResult(mrOk);
}

bool TRoFilterDialogForm::PositionControl(TRoLookupComboBox& control)
{
    bool found = false;
    try {
        // Sets the control to the confirmed value, then locates the grid's chosen record in the
        // control's own provider by every field of that record. Any error counts as not found.
        control.SetValue(m_filter->SearchValue, false, false);
        TRoGrid& grid = *Grid();
        const int row = grid.FocusedRow() >= 0 ? grid.FocusedRow() : (grid.RowCount() > 0 ? 0 : -1);
        const IRoRecord* record = row >= 0 ? grid.RowRecord(row) : nullptr;
        if (record) {
            QStringList names;
            std::vector<Variant> values;
            for (int i = 0; i < record->GetFieldCount(); ++i) {
                names << record->GetFieldName(i);
                values.push_back(record->GetFieldValue(i));
            }
            found = control.Lookup().DataProvider().Locate(names, values, 0);
        }
    } catch (const std::exception&) {
        found = false;
    }
    // The display text is refreshed whether or not the record was found.
    control.RefreshDisplayText();
    return found;
}

// Parameters of the embedded lookup

void TRoFilterDialogForm::ParamValueRequired(const QString& name, Variant& value)
{
    // Lookup order: the dialog's own parameters first, then the filter's stored fields, then the
    // caller's parameters.
    if (const TRoParam* param = m_params.FindParam(name)) {
        value = param->Value;
        return;
    }
    // The stored fields join the list once; a name the list still lacks is asked of the caller.
    if (!m_storedFieldsAdded) {
        m_storedFieldsAdded = true;
        for (const TStoredField& field : m_filter->StoredFields) {
            // Stored fields whose name contains "FilterParam" are not added, and names already
            // present are kept.
            if (!field.Name.contains(QLatin1String("FilterParam")) &&
                !m_params.FindParam(field.Name))
                m_params.Add(field.Name, field.Name, gdtUnknown, field.Value);
        }
        if (const TRoParam* param = m_params.FindParam(name)) {
            value = param->Value;
            return;
        }
    }
    // A caller parameter bound to the chosen search field takes the typed pattern instead of its
    // stored value.
    if (const TRoParam* param = m_callerFilter.Params.FindParam(name)) {
        value = param->FieldName == ChosenSearchField() ? Variant(Lcb_SearchPattern->Text())
                                                        : param->Value;
        // On an Oracle connection, an empty value becomes a single space.
        if ((value.IsEmpty() || value.AsString().isEmpty()) && IsOracleConnection())
            value = QStringLiteral(" ");
    }
}

// Grid events

void TRoFilterDialogForm::FocusedRowChanged()
{
    if (m_destroying)
        return;
    // Each row change restarts the timer with the lookup's typing timeout, at least 1 ms, so a
    // fast run of row changes reports only the last row.
    m_focusedRowTimer->SetEnabled(false);
    m_focusedRowTimer->SetInterval(std::max<int>(Lcb_SearchPattern->Lookup().TypingTimeout(), 1));
    m_focusedRowTimer->SetEnabled(true);
}

void TRoFilterDialogForm::FocusedRowTimeout()
{
    // One-shot: the timer disables itself before reporting.
    m_focusedRowTimer->SetEnabled(false);
    if (!m_onFocusedRecord)
        return;
    TRoGrid& grid = *Grid();
    m_onFocusedRecord(grid.FocusedRow() >= 0 ? grid.RowRecord(grid.FocusedRow()) : nullptr);
}

void TRoFilterDialogForm::RowCountChanged()
{
    UpdateDateSearch();
    TRoGrid& grid = *Grid();
    // Columns are refitted only when the needed width is within a fifth of the form's width; for
    // example, on an 800-pixel form a 700-pixel grid needing 820 differs by 120, which is under
    // 160, so it fits.
    if (std::abs(grid.RequiredWidth() - grid.width()) < width() / 5)
        grid.FitColumns(0);
}

void TRoFilterDialogForm::SortChanged()
{
    TRoGrid& grid = *Grid();
    // Only an Alt-click that leaves exactly one sort column changes the search field. It uses the
    // column index as the combo box index.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) ||
        grid.SortColumns().Count() != 1)
        return;
    const int column = grid.SortColumns().Items().first().ColumnIndex;
    if (column >= 0 && column < Cb_SearchFields->Items().size())
        Cb_SearchFields->SetItemIndex(column);
}

// Input

bool TRoFilterDialogForm::eventFilter(QObject* watched, QEvent* event)
{
    TRoGrid* grid = Grid();
    // In the pattern: Enter confirms only when a row is focused. Down with no modifiers moves
    // focus to the first row of the grid. Escape hides the date hint and still passes on.
    if (watched == &Lcb_SearchPattern->InnerEdit() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (grid && grid->FocusedRow() >= 0) {
                Confirm();
                return true;
            }
            break;
        case Qt::Key_Down:
            if (grid && grid->RowCount() > 0 && key->modifiers() == Qt::NoModifier) {
                grid->FocusRow(0);
                grid->setFocus(Qt::OtherFocusReason);
                return true;
            }
            break;
        case Qt::Key_Escape:
            HideDateHint();
            break;
        default:
            break;
        }
    } else if (grid && watched == grid->viewport() &&
               event->type() == QEvent::MouseButtonDblClick) {
        // A double-click confirms only when it lands on a row; x = 0 is enough because only the
        // row is tested.
        if (grid->RowAt(0, static_cast<QMouseEvent*>(event)->position().toPoint().y()) >= 0) {
            Confirm();
            return true;
        }
    } else if (grid && watched == grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            grid->FocusedRow() >= 0) {
            Confirm();
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

void TRoFilterDialogForm::mousePressEvent(QMouseEvent* event)
{
    // A grab held here means the date hint was shown, so the press was redirected to this form by
    // the grab.
    const bool captured = QWidget::mouseGrabber() == this;
    HideDateHint();
    if (!captured) {
        TForm::mousePressEvent(event);
        return;
    }
    // The press that ended the capture goes to the control under the mouse.
    const QPoint global = event->globalPosition().toPoint();
    QWidget* target = QApplication::widgetAt(global);
    if (!target || target == this) {
        TForm::mousePressEvent(event);
        return;
    }
    // The press is rebuilt in the target's coordinates and sent to it, so the click that hides the
    // hint still reaches its control.
    QMouseEvent again(QEvent::MouseButtonPress, target->mapFromGlobal(event->globalPosition()),
                      event->globalPosition(), event->button(), event->buttons(),
                      event->modifiers());
    QApplication::sendEvent(target, &again);
}

void TRoFilterDialogForm::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    Lcb_SearchPattern->setFocus(Qt::OtherFocusReason);
    QLineEdit& inner = Lcb_SearchPattern->InnerEdit();
    // The caret goes to the end of the pattern when the filter asks for it; otherwise the whole
    // pattern is selected for overtyping.
    if (m_filter->CaretAtEnd)
        inner.end(false);
    else
        inner.selectAll();
}

void TRoFilterDialogForm::closeEvent(QCloseEvent* event)
{
    // Closing by any route persists the settings.
    SaveSettings();
    HideDateHint();
    TForm::closeEvent(event);
}

bool ShowFilterDialog(QWidget* parentForm, TRoFilter& filter, QObject* control,
                      const TRoFocusedRecordEvent& onFocusedRecord, bool multiColumnSort,
                      const QFont& font)
{
    TRoFilterDialogForm dialog(parentForm, control, onFocusedRecord, multiColumnSort, font, filter);
    if (parentForm) {
        // Centers the dialog over the frame of the parent's top-level window.
        const QRect owner = parentForm->window()->frameGeometry();
        dialog.move(owner.center() - dialog.rect().center());
    }
    const bool confirmed = dialog.ShowModal() == mrOk;
    // Only a lookup combo box control is positioned; for any other control the result is just
    // whether the user confirmed.
    auto* combo = qobject_cast<TRoLookupComboBox*>(control);
    if (!combo)
        return confirmed;
    return confirmed && !dialog.PositionControl(*combo);
}

} // namespace kestrin
