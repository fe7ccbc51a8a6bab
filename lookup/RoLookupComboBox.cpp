/*
 * A lookup combo box: its typed text or assigned value is looked up in a registered data source
 * through a data provider, and the matching rows show in a grid, either in a popup window or
 * embedded in a panel. Keys, typing timers and posted events lead to DoLookup, which builds the
 * provider's open parameters from the box's state flags. AcceptInput then takes the focused record
 * or the free text through AcceptRecord or AcceptText. These validate, store, and put back a
 * snapshot on failure. State flags, set for a scope by TRoStateScope, steer most steps, so the
 * order in which they are set and cleared matters. The connection pool and the options menu are
 * module-wide statics.
 */
#include "lookup/RoLookupComboBox.h"

#include "lookup/RoFilterDialog.h"
#include "lookup/RoGrid.h"
#include "lookup/RoPopupWindow.h"
#include "platform/core/ApplicationErrors.h"
#include "platform/data/DataSet.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/Timer.h"
#include "provider/RoConnectionPool.h"
#include "provider/RoParams.h"
#include "provider/RoStrConst.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QValidator>

// Resources of a static library are registered by hand, outside any namespace.
static void InitLookupComboButtonResources()
{
    Q_INIT_RESOURCE(lookupbuttons);
}

namespace kestrin {

using namespace RoStrConst;

namespace {

// The module's state: the application's pool and the options menu all combo boxes share,
// freed with the application object.
std::unique_ptr<TRoConnectionPool>& PoolHolder()
{
    // A function-local static is built on first use, so the holder exists before any caller
    // reaches it, whatever the order of static initialization.
    static std::unique_ptr<TRoConnectionPool> pool;
    return pool;
}

QPointer<TPopupMenu>& MenuHolder()
{
    static QPointer<TPopupMenu> menu;
    return menu;
}

void FreeModuleState()
{
    PoolHolder().reset();
    // The menu is held by a QPointer, so a menu already destroyed gives null here and the delete
    // does nothing.
    delete MenuHolder().data();
}

void RegisterModuleCleanUp()
{
    // A static local's initializer runs once, so FreeModuleState is registered once however many
    // times the pool is set or the menu is made.
    static const bool registered = [] {
        qAddPostRoutine(FreeModuleState);
        return true;
    }();
    Q_UNUSED(registered);
}

QPixmap LookupGlyph(const QString& name)
{
    // Comma operator: the resources are registered on the first glyph request, before the image is
    // loaded from them.
    static const bool registered = (InitLookupComboButtonResources(), true);
    Q_UNUSED(registered);
    return QPixmap::fromImage(TBitmap::FromResource(name).Image());
}

// The module registers the combo box's properties with the suite while it is loaded.
struct LookupComboBoxModule
{
    LookupComboBoxModule()
    {
        // Runs during static initialization of this translation unit, so the properties class is
        // known to the suite before any form builds a box. The destructor unregisters it at static
        // destruction.
        RegisterEditPropertiesClass(
            {TRoLookupComboBoxProperties::ClassName(),
             QStringLiteral("RoLookupComboBox|MorVane Lookup ComboBox Control"),
             [] { return std::make_unique<TRoLookupComboBoxProperties>(); }});
    }
    ~LookupComboBoxModule()
    {
        UnregisterEditPropertiesClass(TRoLookupComboBoxProperties::ClassName());
    }
    LookupComboBoxModule(const LookupComboBoxModule&) = delete;
    LookupComboBoxModule& operator=(const LookupComboBoxModule&) = delete;
};

// The object is never referenced; only its constructor and destructor matter.
[[maybe_unused]] const LookupComboBoxModule lookupComboBoxModule;

// What the user types: in the settings' letter case, and no longer than their maximum. Text the
// control shows by program is never cut.
class TRoTypedTextValidator : public QValidator
{
public:
    TRoTypedTextValidator(QObject* parent, TEditCharCase charCase, int maxLength)
        : QValidator(parent), m_charCase(charCase), m_maxLength(maxLength)
    {}

    // Over-long input is refused outright rather than cut, so a key that would pass the maximum is
    // dropped. The letter case is applied by rewriting input in place.
    State validate(QString& input, int&) const override
    {
        // A maximum of 0 or less means no limit.
        if (m_maxLength > 0 && input.size() > m_maxLength)
            return Invalid;
        if (m_charCase == TEditCharCase::ecUpperCase)
            input = input.toUpper();
        else if (m_charCase == TEditCharCase::ecLowerCase)
            input = input.toLower();
        return Acceptable;
    }

private:
    TEditCharCase m_charCase;
    int m_maxLength;
};

// Option changes made in an in-place editor go to its grid column's settings too, so that they
// outlive the editor.
void ChangeLookupOptions(TRoCustomLookupComboBox& box,
                         const std::function<void(TRoLookup&)>& change)
{
    // The editor's own lookup always changes. The column's settings change only for an in-place
    // editor whose column carries lookup combo box properties.
    change(box.Lookup());
    const TcxGridColumn* column = box.GridColumn();
    if (auto* settings =
            column ? dynamic_cast<TRoLookupComboBoxProperties*>(column->Properties()) : nullptr)
        change(settings->Lookup());
}

bool IsEmptyValue(const Variant& value)
{
    // An empty string counts as empty, like an unassigned variant.
    return value.IsEmpty() || (value.type() == Variant::Type::String && value.AsString().isEmpty());
}

TcxEditCloseUpReason CloseUpReasonOf(TRoAcceptReason reason)
{
    // Enter and a click close the popup as Enter. Tab, Shift+Tab and leaving the control close it
    // as Tab. Any other reason, such as arValidate or arReset, closes it plainly.
    switch (reason) {
    case TRoAcceptReason::arEnter:
    case TRoAcceptReason::arClick:
        return TcxEditCloseUpReason::crEnter;
    case TRoAcceptReason::arTab:
    case TRoAcceptReason::arShiftTab:
    case TRoAcceptReason::arExit:
        return TcxEditCloseUpReason::crTab;
    default:
        return TcxEditCloseUpReason::crClose;
    }
}

// Gives the focus to the control after `control` in its window's tab order.
void FocusNextControl(QWidget& control)
{
    // Walks the focus chain at most once around, stopping on coming back to control. Children of
    // control and widgets of other windows are skipped, so the box's own inner parts are not
    // chosen.
    for (QWidget* next = control.nextInFocusChain(); next && next != &control;
         next = next->nextInFocusChain()) {
        if (next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !control.isAncestorOf(next) &&
            next->window() == control.window()) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

QString FormatCount(int count)
{
    // "#,##0": every three digits grouped, whatever the locale's own minimum for grouping.
    const QLocale locale;
    // Widening to qint64 before qAbs keeps the minimum int's magnitude in range: 1234567 gives
    // "1,234,567" where the separator is a comma.
    const QString digits = QString::number(qAbs(qint64(count)));
    QString text;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits to its right:
        // with 7 digits, before indices 1 and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += locale.groupSeparator();
        text += digits.at(i);
    }
    return count < 0 ? locale.negativeSign() + text : text;
}

TRoConnectionPool* LookupConnectionPool()
{
    return PoolHolder().get();
}

void SetLookupConnectionPool(std::unique_ptr<TRoConnectionPool> pool)
{
    // Registering first makes sure the pool set here is freed with the application object.
    RegisterModuleCleanUp();
    PoolHolder() = std::move(pool);
}

QString LookupValueNotInListText()
{
    return SLookupValueNotInList.toString();
}

int LookupRecordLimit(bool gridHasWindow, int gridHeight, int rowHeight)
{
    // Without a created grid window the grid's height says nothing, so a fixed 25 rows are asked
    // for.
    if (!gridHasWindow)
        return 25;
    // A grid without a row height yet would divide by zero.
    if (rowHeight <= 0)
        return 25;
    // One row more than fits: a 200 px grid with 18 px rows gives 11 + 1 = 12.
    return gridHeight / rowHeight + 1;
}

// Sets a state flag for a scope and clears it when the scope ends, however it ends.
class TRoCustomLookupComboBox::TRoStateScope
{
public:
    // Used through std::optional and nested blocks elsewhere, so a flag is cleared also when an
    // exception leaves the scope.
    TRoStateScope(TRoCustomLookupComboBox& box, TRoLookupComboBoxState flag)
        : m_box(box), m_flag(flag)
    {
        m_box.Include(flag);
    }
    ~TRoStateScope() { m_box.Exclude(m_flag); }
    TRoStateScope(const TRoStateScope&) = delete;
    TRoStateScope& operator=(const TRoStateScope&) = delete;

private:
    TRoCustomLookupComboBox& m_box;
    TRoLookupComboBoxState m_flag;
};

// The base owns the properties made here; m_properties is a typed pointer to them and is valid
// while the base lives. Both typing timers start disabled.
TRoCustomLookupComboBox::TRoCustomLookupComboBox(QWidget* parent, bool inPlace)
    : TcxPopupEdit(parent, inPlace, std::make_unique<TRoLookupComboBoxProperties>()),
      m_properties(&static_cast<TRoLookupComboBoxProperties&>(TcxPopupEdit::Properties())),
      m_editLabel(std::make_unique<TRoEditLabel>(*this)), m_showTimer(new TTimer(this)),
      m_lookupTimer(new TTimer(this))
{
    // Both timers share one handler. The captured pointer tells which one fired: the show timer
    // opens the popup, the lookup timer only looks up.
    for (TTimer* timer : {m_showTimer, m_lookupTimer}) {
        timer->SetEnabled(false);
        timer->SetOnTimer([this, timer](QObject*) { TypingTimerFired(timer == m_showTimer); });
    }
    m_properties->SetOwner(this, IsDesigning());
    m_properties->SetEditor(this);
    SetAutoSize(false);
    // Auto size is off and the height is fixed at 19; position and width stay as they are.
    TcxPopupEdit::SetBounds(x(), y(), width(), 19);
    ApplyTextSettings();
}

void TRoCustomLookupComboBox::PropertiesChanged()
{
    TcxPopupEdit::PropertiesChanged();
    ApplyTextSettings();
}

void TRoCustomLookupComboBox::ApplyTextSettings()
{
    const TRoTextEditSettings& settings = m_properties->TextSettings();
    QLineEdit& inner = InnerEdit();
    inner.setReadOnly(m_properties->ReadOnly());
    inner.setEchoMode(settings.EchoMode == TcxEditEchoMode::eemPassword ? QLineEdit::Password
                                                                        : QLineEdit::Normal);
    // ApplyTextSettings runs on every enter, exit and property change, so the old validator is
    // deleted before another is made. A new one is made only when there is a case or a length to
    // enforce.
    delete inner.validator();
    if (settings.CharCase != TEditCharCase::ecNormal || settings.MaxLength > 0)
        inner.setValidator(
            new TRoTypedTextValidator(&inner, settings.CharCase, settings.MaxLength));
    // While the user edits, the text may stand at the left whatever its alignment.
    const bool editing = Focused() && m_properties->UseLeftAlignmentOnEditing;
    inner.setAlignment(AlignmentFlags(editing ? TAlignment::taLeftJustify : settings.Alignment));
}

TRoCustomLookupComboBox::~TRoCustomLookupComboBox()
{
    // The event filters and timers go first, so no event or timer callback reaches the box while
    // it is being torn down. The grid is hidden and taken from its parent rather than destroyed
    // here.
    InnerEdit().removeEventFilter(this);
    StopTyping();
    m_previousValue = Variant();
    m_currentValue = Variant();
    if (m_popupWindow)
        m_popupWindow->removeEventFilter(this);
    m_properties->SetEditor(nullptr);
    if (TRoGrid* grid = Grid()) {
        grid->hide();
        grid->setParent(nullptr);
    }
    // m_label is held by a QPointer, so a label already gone gives null and the delete does
    // nothing.
    delete m_label.data();
}

void TRoCustomLookupComboBox::SetReadOnly(bool readOnly)
{
    m_properties->SetReadOnly(readOnly);
}

int TRoCustomLookupComboBox::LookupButtonWidth() const
{
    const QList<TRoEditButton>& buttons = m_properties->Buttons();
    if (buttons.isEmpty())
        return 0;
    // A width of 0 or less on the first button stands for DefaultButtonWidth.
    return buttons.first().Width > 0 ? buttons.first().Width : DefaultButtonWidth;
}

void TRoCustomLookupComboBox::SetLookupButtonWidth(int width)
{
    // A width of 0 or less leaves the buttons as they are.
    if (width <= 0)
        return;
    for (TRoEditButton& button : m_properties->Buttons())
        button.Width = width;
    TcxPopupEdit::ButtonsChanged();
}

bool TRoCustomLookupComboBox::Embedded() const
{
    const TRoGrid* grid = Grid();
    return grid && grid->Embedded();
}

bool TRoCustomLookupComboBox::PopupShowing() const
{
    return m_popupWindow && m_popupWindow->isVisible();
}

bool TRoCustomLookupComboBox::Focused() const
{
    return InnerEdit().hasFocus();
}

bool TRoCustomLookupComboBox::HasFocus() const
{
    return Focused();
}

TColor TRoCustomLookupComboBox::TextColor() const
{
    const QColor color = TcxPopupEdit::TextColor();
    // Packs the colour as 0x00BBGGRR with red in the low byte, so pure red gives 0x0000FF.
    return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// ---- Value ----------------------------------------------------------------------------------

QString TRoCustomLookupComboBox::PlainText(const Variant& value)
{
    return value.IsEmpty() ? QString() : value.AsString();
}

Variant TRoCustomLookupComboBox::EditValue() const
{
    const TRoLookup& lookup = m_properties->Lookup();
    // The held value is returned unchanged unless free entry is on, no internal change is running,
    // the lookup has a display value and the value is text. In that case text with a wildcard
    // character stays a pattern, and other text becomes null when it cannot be a value of the
    // key's type.
    if (!lookup.FreeEntryAllowed() || Has(TRoLookupComboBoxState::Internal) ||
        !lookup.HasDisplayValue() || m_editValue.type() != Variant::Type::String)
        return m_editValue;
    const QString text = m_editValue.AsString();
    for (QChar special : {u'%', u'[', u']', u'_'}) {
        if (text.contains(special))
            return m_editValue;
    }
    return IsValueValidForKey(m_editValue, *lookup.CurrentDefinition()) ? m_editValue
                                                                        : Variant::Null();
}

QString TRoCustomLookupComboBox::EditValueText() const
{
    return PlainText(m_editValue);
}

void TRoCustomLookupComboBox::InternalSetEditValue(const Variant& value)
{
    InternalSetEditValue(value, DisplayTextOf(value));
}

void TRoCustomLookupComboBox::InternalSetEditValue(const Variant& value, const QString& text)
{
    // The value and text are set in every case. Storing or m_holdNotifications skip the
    // bookkeeping, so a restore or a store is not counted as a user change.
    const Variant before = m_editValue;
    m_editValue = value;
    SetText(text);
    if (Has(TRoLookupComboBoxState::Storing) || m_holdNotifications)
        return;
    m_previousValue = before;
    m_currentValue = value;
    // m_valueChanged is only raised here, never cleared. The event below compares with ==, which
    // may differ from ValuesEqual, so the flag and the event can disagree.
    if (before.type() != value.type() || !ValuesEqual(before, value))
        m_valueChanged = true;
    if (!(before == value) && m_properties->OnEditValueChanged)
        m_properties->OnEditValueChanged(this);
}

void TRoCustomLookupComboBox::SetEditValue(const Variant& value)
{
    if (Has(TRoLookupComboBoxState::Storing))
        return;
    // A grid loading its cell's value into its editor: taken as it is, also when read-only.
    std::optional<TRoStateScope> fromLoad;
    // ChangeEventsLocked on an in-place editor marks the grid loading its cell. This is tested
    // before Writable, so a read-only cell still shows its record's value.
    if (!Has(TRoLookupComboBoxState::Internal) && IsInplace() && ChangeEventsLocked())
        fromLoad.emplace(*this, TRoLookupComboBoxState::ValueFromLoad);
    if (!fromLoad && !Writable())
        return;
    // Internal and NoValidate set the value with no lookup or acceptance at all.
    if (Has(TRoLookupComboBoxState::Internal) || Has(TRoLookupComboBoxState::NoValidate)) {
        InternalSetEditValue(value);
        return;
    }
    if (fromLoad || Has(TRoLookupComboBoxState::TextFromMessage)) {
        InternalSetEditValue(value);
        m_modifiedAfterEnter = false;
        // With arReset, AcceptInput only runs a lookup that is still pending and then ends through
        // AcceptNothing, so the loaded value stands without validation.
        AcceptInput(TRoAcceptReason::arReset, false);
        return;
    }
    const Variant oldValue = m_editValue;
    const QString oldText = Text();
    const bool oldChanged = m_valueChanged;
    // Puts the old value and text back with notifications held, so a refused assignment fires no
    // change event, and restores m_valueChanged as it was.
    const auto putBack = [&] {
        m_holdNotifications = true;
        InternalSetEditValue(oldValue, oldText);
        m_holdNotifications = false;
        m_currentValue = oldValue;
        m_modifiedAfterEnter = false;
        m_valueChanged = oldChanged;
    };
    // Shown as its own text until the check finds its record.
    InternalSetEditValue(value, PlainText(value));
    bool accepted = false;
    {
        // ValidatingValue makes AcceptInput look up even with nothing typed, and makes DoLookup
        // search the value in mode 2 and skip the cell's record for key values.
        TRoStateScope validating(*this, TRoLookupComboBoxState::ValidatingValue);
        try {
            accepted = AcceptInput(TRoAcceptReason::arValidate, false);
        } catch (...) {
            putBack();
            throw;
        }
    }
    if (!accepted) {
        putBack();
        // The old value is back before the not-in-list error is raised.
        throw EcxEditValidationError(LookupValueNotInListText());
    }
}

TcxGridColumn* TRoCustomLookupComboBox::GridColumn() const
{
    return IsInplace() ? m_properties->Lookup().GridColumn() : nullptr;
}

TField* TRoCustomLookupComboBox::BoundField() const
{
    const TcxGridColumn* column = GridColumn();
    return column ? column->Field() : nullptr;
}

bool TRoCustomLookupComboBox::GridEditing() const
{
    const TcxGrid* grid = IsInplace() ? GridOfEditor(this) : nullptr;
    // True only while the in-place editor is its grid's active editor and the grid can edit the
    // record.
    return grid && grid->Editor() == this && grid->CanEditRecord();
}

bool TRoCustomLookupComboBox::Writable() const
{
    if (m_properties->ReadOnly())
        return false;
    const TField* field = BoundField();
    // Without a bound field only the read-only setting counts. A bound field must itself be
    // writable and have a data set that can modify.
    return !field || (!field->ReadOnly && field->DataSet() && field->DataSet()->CanModify());
}

bool TRoCustomLookupComboBox::SetValue(const Variant& value, bool notify, bool validate)
{
    // m_valueChanged is cleared first, so NotifyCloseUp sees only this assignment. NoValidate for
    // the nested call makes SetEditValue set the value without a lookup.
    TRoStateScope setting(*this, TRoLookupComboBoxState::SettingValue);
    m_valueChanged = false;
    m_previousEditValue = m_editValue;
    const Variant before = m_editValue;
    if (validate) {
        SetEditValue(value);
    } else {
        TRoStateScope noValidate(*this, TRoLookupComboBoxState::NoValidate);
        SetEditValue(value);
    }
    if (notify)
        NotifyCloseUp(false);
    // True when the value is the same as before, that is when the assignment changed nothing.
    return before == m_editValue;
}

void TRoCustomLookupComboBox::SetTextByMessage(const QString& text)
{
    if (IsDesigning())
        return;
    TRoStateScope fromMessage(*this, TRoLookupComboBoxState::TextFromMessage);
    const TRoDataSourceInfo* info = Lookup().CurrentDefinition();
    // When the result field is itself searchable, the text is the value. Otherwise the text is
    // looked up by text, and the first record's result becomes the value. When no record is found,
    // no value is set.
    if (info && IsSearchField(*info, ResultFieldName(*info, false))) {
        SetEditValue(text.isEmpty() ? Variant::Null() : Variant(text));
        return;
    }
    SetText(text);
    TRoStateScope byText(*this, TRoLookupComboBoxState::LookupByText);
    DoLookup(false, -1);
    TRoDataProvider& provider = Lookup().DataProvider();
    if (provider.GetActive() && provider.GetRecordCount() > 0)
        SetEditValue(provider.GetResultValue(1));
}

QString TRoCustomLookupComboBox::DisplayTextOf(const Variant& value)
{
    TRoLookup& lookup = m_properties->Lookup();
    // These cases show the value's own text with no lookup: designing, an empty value, a lookup
    // already running (which would otherwise start a lookup from inside it), NoValidate, or a
    // lookup without a display value.
    if (m_properties->Designing() || IsEmptyValue(value) ||
        Has(TRoLookupComboBoxState::LookupRunning) || Has(TRoLookupComboBoxState::NoValidate) ||
        !lookup.HasDisplayValue()) {
        QString text = PlainText(value);
        // A null value arriving while the old value is set and text is shown keeps that text on
        // screen.
        if (value.IsNull() && text.isEmpty() && !Text().isEmpty() && !m_editValue.IsNull())
            text = Text();
        return text;
    }
    const TRoDataSourceInfo& info = *lookup.CurrentDefinition();
    TRoDataProvider& provider = lookup.DataProvider();
    const auto resultIs = [&](int recNo) {
        return ValuesEqual(provider.GetResultValue(recNo), value);
    };
    // Records already fetched come before the cache and before a new lookup. While accepting, the
    // current record counts when it holds the value; otherwise the first record counts.
    int recNo = 0;
    if (provider.GetActive() && provider.GetRecordCount() > 0) {
        const int current = provider.GetCurrentRecNo();
        if (Has(TRoLookupComboBoxState::Accepting) && current > 0 && resultIs(current))
            recNo = current;
        else if (resultIs(1))
            recNo = 1;
    }
    // A record at hand is the value's text; the text kept serves only instead of a lookup (the
    // same value may have found no record in another record's context).
    if (recNo == 0 && m_displayCache.valid && m_displayCache.value == value &&
        SameDataSourceInfo(m_displayCache.source, info))
        return m_displayCache.text;
    QString text;
    if (recNo == 0 && lookup.FreeEntryAllowed() && !IsValueValidForKey(value, info)) {
        text = PlainText(value);
    } else {
        // When no typing is pending, DoLookup searches m_currentValue. It is swapped in for this
        // lookup and put back by the guard, even if the lookup throws.
        if (recNo == 0) {
            // The value's own record, looked up now.
            const Variant remembered = m_currentValue;
            m_currentValue = value;
            const auto restore = qScopeGuard([&] { m_currentValue = remembered; });
            TRoStateScope byText(*this, TRoLookupComboBoxState::LookupByText);
            DoLookup(false, -1);
            if (provider.GetActive() && provider.GetRecordCount() > 0 && resultIs(1))
                recNo = 1;
        }
        if (recNo > 0)
            text = provider.GetDisplayText(recNo);
    }
    // The text is cached for this value and data source also when it is empty, so a value with no
    // record is not looked up again.
    m_displayCache = {true, value, info, text};
    return text;
}

void TRoCustomLookupComboBox::RefreshDisplayText()
{
    SetText(DisplayTextOf(m_editValue));
}

void TRoCustomLookupComboBox::SetEditValidated()
{
    m_editValidated = true;
}

// Puts back the value and text saved by BeginAccept with notifications held. m_snapshotRestored
// lets NotifyCloseUp and DoCloseUp skip a second restore.
void TRoCustomLookupComboBox::RestoreSnapshot()
{
    m_holdNotifications = true;
    InternalSetEditValue(m_snapshotValue, m_snapshotText);
    m_holdNotifications = false;
    m_currentValue = m_snapshotValue;
    m_modifiedAfterEnter = false;
    SetEditValidated();
    m_snapshotRestored = true;
}

// ---- Typing and lookup ----------------------------------------------------------------------

void TRoCustomLookupComboBox::StartTyping(bool showPopup)
{
    // A timeout of 0 posts the work instead of timing it, so it runs after the key has been
    // handled. This path sets no TypingPending and leaves m_currentValue as it is.
    const int timeout = Lookup().TypingTimeout();
    if (timeout == 0) {
        QCoreApplication::postEvent(this, new QEvent(showPopup ? RoDropDownEvent : RoLookupEvent));
        return;
    }
    // The typed text no longer stands for the last accepted value, and TypingPending makes
    // DoLookup search the text.
    m_currentValue = Variant();
    Include(TRoLookupComboBoxState::TypingPending);
    TTimer* timer = showPopup ? m_showTimer : m_lookupTimer;
    // Each key starts the pause again: the lookup runs a pause after the last key.
    timer->SetEnabled(false);
    timer->SetInterval(timeout);
    timer->SetEnabled(true);
}

void TRoCustomLookupComboBox::StopTyping()
{
    m_showTimer->SetEnabled(false);
    m_lookupTimer->SetEnabled(false);
}

void TRoCustomLookupComboBox::TypingTimerFired(bool showPopup)
{
    (showPopup ? m_showTimer : m_lookupTimer)->SetEnabled(false);
    // The timer was switched off before the work, so it fires once per pause. Exceptions go to the
    // application handler because a timer callback has no caller to take them.
    try {
        if (showPopup)
            RunDropDown();
        else
            DoLookup(false, -1);
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}

void TRoCustomLookupComboBox::DropDown()
{
    RunDropDown();
}

void TRoCustomLookupComboBox::RunDropDown()
{
    if (!CanLookup())
        return;
    // Only a focused box drops down, except while a value is validated or the focus is being lost.
    if (!Has(TRoLookupComboBoxState::ValidatingValue) &&
        !Has(TRoLookupComboBoxState::KillingFocus) && !Focused())
        return;
    // The guard restores the cursor also when the lookup throws. On an error the popup is closed
    // before the exception goes on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    try {
        DoLookup(true, -1);
    } catch (...) {
        CloseUp(TcxEditCloseUpReason::crClose);
        throw;
    }
}

bool TRoCustomLookupComboBox::CanLookup() const
{
    return !IsDesigning() && m_properties->Lookup().DataSource() != SUnassignedDataSource;
}

int TRoCustomLookupComboBox::RecordLimit() const
{
    const TRoGrid* grid = Grid();
    if (!grid)
        return LookupRecordLimit(false, 0, 0);
    // The grid's size counts only once its native window exists.
    return LookupRecordLimit(grid->testAttribute(Qt::WA_WState_Created), grid->height(),
                             grid->RowHeight());
}

void TRoCustomLookupComboBox::DoLookup(bool showPopup, int rows)
{
    if (!CanLookup())
        return;
    // Both flags end with the scope, also when a step below throws. TypingPending is cleared even
    // though the text was read from it.
    TRoStateScope running(*this, TRoLookupComboBoxState::LookupRunning);
    const auto endTyping = qScopeGuard([this] { Exclude(TRoLookupComboBoxState::TypingPending); });
    TRoLookup& lookup = Lookup();
    TRoGrid* grid = Grid();
    if (PopupShowing()) {
        m_popupWindow->ViewInfo().SetStatusText(SLookupFetching.toString());
        m_popupWindow->InvalidateStatus();
    }
    // An embedded grid is always on show, so only a non-embedded box opens the popup. fail closes
    // only a popup this call opened.
    const bool opensPopup = showPopup && !Embedded();
    if (opensPopup) {
        TcxPopupEdit::DropDown();
        update();
    }
    const auto fail = [&] {
        if (opensPopup)
            CloseUp(TcxEditCloseUpReason::crClose);
    };

    const TRoDataSourceInfo* info = nullptr;
    try {
        // A build error counts the same as no definition: both are reported as a data source that
        // is not registered.
        if (lookup.EnsureBuilt())
            info = lookup.CurrentDefinition();
    } catch (const ERoError&) {
        info = nullptr;
    }
    if (!info) {
        fail();
        throw ERoDataSourceError(SDataSourceNotRegistered.toString().arg(lookup.DataSource()));
    }
    try {
        ValidateDataSourceInfo(*info);
    } catch (...) {
        // ValidationFailed keeps DoCloseUp and the focus loss from accepting or moving the focus
        // after this error.
        Include(TRoLookupComboBoxState::ValidationFailed);
        fail();
        throw;
    }

    TRoDataProviderOpenParams params;
    ResetOpenParams(params);
    params.Pool = LookupConnectionPool();
    params.DataSource = *info;
    params.MatchMode = lookup.MatchMode();
    // The grid's sort columns order the query; they are replaced below by the default order when
    // there are none.
    if (grid)
        params.OrderBy = grid->SortColumns().OrderBy();
    params.AllowWildcards = lookup.FreeEntryAllowed();
    params.UnderscoreWildcard = m_properties->UnderscoreIsWildcard;
    params.NotifyWindow = this;

    bool emptySearch = false;
    bool patternSearch = false;
    // Typed text is searched in mode 0 and may be changed, with its type hint, by
    // OnBeforeEditValueLookup. Otherwise a value is searched in mode 2 while validating, looking
    // up by text or loading, and in mode 1 otherwise.
    if (Has(TRoLookupComboBoxState::TypingPending) || m_modifiedAfterEnter) {
        if (grid)
            grid->SetHighlightActive(true);
        QString text = Text();
        TRoDataTypeHint hint = TRoDataTypeHint::dhGeneric;
        if (OnBeforeEditValueLookup)
            OnBeforeEditValueLookup(this, text, hint);
        params.SearchValue = text;
        params.DataTypeHint = hint;
        params.LookupMode = 0;
        emptySearch = text.isEmpty();
        // With free entry, a % or _ in the text makes a pattern search. After such a search the
        // grid's focus is not moved to a matching record.
        patternSearch = lookup.FreeEntryAllowed() && (text.contains(u'%') || text.contains(u'_'));
    } else {
        const bool exact = Has(TRoLookupComboBoxState::ValidatingValue) ||
                           Has(TRoLookupComboBoxState::LookupByText) ||
                           Has(TRoLookupComboBoxState::ValueFromLoad);
        params.LookupMode = exact ? 2 : 1;
        // A drop-down with empty text gets an unfiltered list from an empty search. This does not
        // happen while accepting, loading or looking up by text, or when the source has no display
        // value.
        const bool listAll = showPopup && !Has(TRoLookupComboBoxState::Accepting) &&
                             !Has(TRoLookupComboBoxState::ValueFromLoad) &&
                             !Has(TRoLookupComboBoxState::LookupByText) && Text().isEmpty() &&
                             !info->DisplayValue.isEmpty();
        if (IsEmptyValue(m_currentValue) || listAll) {
            params.SearchValue = QString();
            params.LookupMode = 0;
            emptySearch = true;
        } else if (Has(TRoLookupComboBoxState::TextFromMessage)) {
            params.LookupMode = 2;
            params.SearchValue = Text();
            params.TextAsValue = true;
        } else {
            params.SearchValue = m_currentValue;
        }
    }
    if (params.Pool && params.Pool->ProviderKind == TRoProviderKind::pkOracle &&
        params.SearchValue.type() == Variant::Type::String &&
        params.SearchValue.AsString() == QStringLiteral(" ")) {
        // Oracle keeps an empty text as null: one blank stands for it.
        params.SearchValue = QString();
        params.LookupMode = 0;
        emptySearch = true;
    }
    // A negative rows asks for the limit that fits the grid's window.
    params.RecordLimit = rows >= 0 ? rows : RecordLimit();
    // A cell's further key values come from its record; a value assigned by program has none.
    if (const TField* field = BoundField(); field && !Has(TRoLookupComboBoxState::ValidatingValue))
        params.KeyValuesDataSet = field->DataSet();
    // An empty sort list is filled from the data source's default order, and the query takes that
    // default order in full.
    if (grid && grid->SortColumns().Count() == 0) {
        QStringList fieldNames;
        for (const TRoGridColumn& column : grid->Columns())
            fieldNames.append(column.Info.FieldName);
        grid->SortColumns().LoadDefault(*info, fieldNames);
        params.OrderBy = DefaultOrderBy(*info);
    }

    TRoDataProvider& provider = lookup.DataProvider();
    try {
        provider.Open(params);
    } catch (...) {
        fail();
        throw;
    }
    // A fetch still running never counts as empty.
    const bool noRecords = !provider.GetFetching() && provider.GetRecordCount() == 0;
    if (Has(TRoLookupComboBoxState::TypingPending) ||
        Has(TRoLookupComboBoxState::ValidatingValue)) {
        const bool showsNoRecords = PopupShowing() && m_popupWindow->ViewInfo().NoRecords;
        // The beep needs typed or validated text that found nothing, no free entry, the focus, and
        // no popup already showing its no-records state.
        if (noRecords && m_properties->BeepOnError && !lookup.FreeEntryAllowed() && Focused() &&
            !showsNoRecords)
            Beep();
    }
    // Only a search for an exact text or value moves the grid's focus to the matching record.
    if (!emptySearch && !patternSearch && grid)
        grid->SyncFocus();
    if (PopupShowing())
        m_popupWindow->Popup(noRecords);
}

void TRoCustomLookupComboBox::RefreshLookup(bool keepPending, int rows)
{
    // Only an embedded grid is refreshed. Without keepPending, TypingPending is forced so that the
    // current text is searched.
    if (!Embedded())
        return;
    if (keepPending) {
        DoLookup(false, rows);
        return;
    }
    Include(TRoLookupComboBoxState::TypingPending);
    DoLookup(false, rows);
}

// ---- Accepting ------------------------------------------------------------------------------

bool TRoCustomLookupComboBox::AcceptInput(TRoAcceptReason reason, bool fromPopup)
{
    // arKeyboard becomes the real reason: a Tab or Shift+Tab pressed in this key event, or leaving
    // the control when the focus is already elsewhere.
    if (reason == TRoAcceptReason::arKeyboard) {
        if (m_tabKey != TabKey::None)
            reason =
                m_tabKey == TabKey::Backward ? TRoAcceptReason::arShiftTab : TRoAcceptReason::arTab;
        else if (!Focused())
            reason = TRoAcceptReason::arExit;
    }
    bool fresh = false;
    if (Has(TRoLookupComboBoxState::TypingPending) ||
        Has(TRoLookupComboBoxState::ValidatingValue)) {
        StopTyping();
        // OnInitPopup is called only for pending typing, not for a value being validated.
        if (Has(TRoLookupComboBoxState::TypingPending) && m_properties->OnInitPopup)
            m_properties->OnInitPopup(this);
        // The pending text or the assigned value is looked up now.
        const auto endValidating =
            qScopeGuard([this] { Exclude(TRoLookupComboBoxState::ValidatingValue); });
        DoLookup(false, -1);
        // fresh marks records just fetched for the current text or value, which may be accepted
        // even with free entry.
        fresh = true;
    }
    if (reason == TRoAcceptReason::arReset) {
        AcceptNothing();
        return true;
    }
    const bool keyReason = reason == TRoAcceptReason::arEnter || reason == TRoAcceptReason::arTab ||
                           reason == TRoAcceptReason::arShiftTab ||
                           reason == TRoAcceptReason::arExit;
    // A key with nothing typed since the last accept accepts nothing and only clears
    // m_textModified.
    if (!fromPopup && keyReason && !m_modifiedAfterEnter) {
        m_textModified = false;
        return true;
    }

    // Popup picks, resets and program assignments are not notified here; SetValue notifies by
    // itself when asked.
    const bool notify = !fromPopup && !Has(TRoLookupComboBoxState::Resetting) &&
                        !Has(TRoLookupComboBoxState::SettingValue);
    bool result = false;
    try {
        TRoDataProvider& provider = Lookup().DataProvider();
        const TRoGrid* grid = Grid();
        // recNo 0 means no focused row. The focused record is taken when the list is fresh, picked
        // in the popup, or free entry is off. Otherwise empty text, or any text with free entry,
        // is taken as it stands, and anything else returns false.
        const int recNo =
            grid && grid->FocusedRow() >= 0 ? grid->RecordNumberOf(grid->FocusedRow()) : 0;
        if (provider.GetActive() && (fresh || fromPopup || !Lookup().FreeEntryAllowed()) &&
            recNo != 0) {
            TRoLookupResult accepted;
            AcceptRecord(recNo, reason, accepted);
            result = true;
        } else if (Text().isEmpty() || Lookup().FreeEntryAllowed()) {
            AcceptText(reason);
            result = true;
        }
    } catch (...) {
        // NotifyCloseUp runs on both paths, before the exception goes on.
        if (notify)
            NotifyCloseUp(false);
        throw;
    }
    if (notify)
        NotifyCloseUp(false);
    if (result && Has(TRoLookupComboBoxState::TypingPending)) {
        StopTyping();
        Exclude(TRoLookupComboBoxState::TypingPending);
    }
    // Enter moves to the next control only in a stand-alone box with FocusNextOnEnter, after the
    // accept and its notification.
    if (reason == TRoAcceptReason::arEnter && !IsInplace() && FocusNextOnEnter)
        FocusNextControl(InnerEdit());
    return result;
}

void TRoCustomLookupComboBox::GetRecordResult(int recNo, TRoLookupResult& result)
{
    TRoDataProvider& provider = Lookup().DataProvider();
    provider.GoToRecord(recNo);
    const TRoDataSourceInfo* info = Lookup().CurrentDefinition();
    // GoToRecord comes first, because the result field is read from the record the provider stands
    // on. The result is assumed to exist.
    result.Value = provider.FieldByName(ResultFieldName(*info, true))->Value();
    result.Text = provider.GetDisplayText(recNo);
    // IsText marks a record whose value equals its display text, such as a list of plain names.
    // ValidateValue then keeps the text in step with a changed value.
    result.IsText = ValuesEqual(result.Value, Variant(result.Text));
}

void TRoCustomLookupComboBox::ValidateValue(TRoLookupResult& result, TRoAcceptReason reason)
{
    // Enter skips validation unless ValidateOnEnter is set. m_validating stops a handler that sets
    // a value from validating again inside itself.
    if (reason == TRoAcceptReason::arEnter && !m_properties->ValidateOnEnter)
        return;
    if (!m_properties->OnValidate || m_validating)
        return;
    m_validating = true;
    const auto done = qScopeGuard([this] { m_validating = false; });
    Variant value = result.Value;
    QString errorText;
    bool error = false;
    bool aborted = false;
    try {
        m_properties->OnValidate(this, value, errorText, error);
    } catch (const EAbort&) {
        aborted = true;
        error = true;
    }
    // OnValidate may change the value. For a text result the text follows the new value.
    if (!(value == result.Value)) {
        result.Value = value;
        if (result.IsText)
            result.Text = PlainText(value);
    }
    if (!error)
        return;
    // An EAbort without error text goes on as a silent abort. Any other error becomes a validation
    // error, with the not-in-list text when the handler gave none.
    if (aborted && errorText.isEmpty())
        throw EAbort(QString());
    throw EcxEditValidationError(errorText.isEmpty() ? LookupValueNotInListText() : errorText);
}

void TRoCustomLookupComboBox::AcceptRecord(int recNo)
{
    // A click on a row of the popup.
    try {
        TRoLookupResult result;
        AcceptRecord(recNo, TRoAcceptReason::arClick, result);
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}

void TRoCustomLookupComboBox::AcceptRecord(int recNo, TRoAcceptReason reason,
                                           TRoLookupResult& result)
{
    // A box that cannot be written refuses picks, but still takes arValidate and arReset, which
    // only show a value.
    if (!Writable() && reason != TRoAcceptReason::arValidate && reason != TRoAcceptReason::arReset)
        return;
    TRoDataProvider& provider = Lookup().DataProvider();
    GetRecordResult(recNo, result);
    // The snapshot is taken after the record is read and before validation, so every failure below
    // can put it back. EndAccept runs on both paths.
    BeginAccept(reason);
    bool stored = false;
    try {
        ValidateValue(result, reason);
        {
            m_properties->AcceptReason = uint8_t(reason);
            TRoStateScope internal(*this, TRoLookupComboBoxState::Internal);
            const auto clearReason = qScopeGuard([this] { m_properties->AcceptReason = 0; });
            // The value already held only gets its text refreshed. A different value is set under
            // Internal, which skips SetEditValue's validation.
            if (ValuesEqual(m_editValue, result.Value)) {
                m_currentValue = m_editValue;
                m_modifiedAfterEnter = false;
                RefreshDisplayText();
            } else {
                InternalSetEditValue(result.Value);
                m_previousEditValue = m_editValue;
                m_modifiedAfterEnter = false;
            }
            // StoreValue returns false when the pick was dropped and the snapshot put back.
            stored = StoreValue(result);
        }
        if (Focused())
            InnerEdit().selectAll();
        if (stored) {
            provider.GoToRecord(recNo);
            std::vector<Variant> row = provider.GetRowValues();
            // m_valueChanged is also raised when the record's row values differ from those kept at
            // the last accept. So another record with the same result value still counts as a
            // change.
            if (!m_valueChanged) {
                if (!m_keyValues || m_keyValues->size() != row.size())
                    m_valueChanged = true;
                else
                    m_valueChanged = !std::equal(
                        row.begin(), row.end(), m_keyValues->begin(),
                        [](const Variant& a, const Variant& b) { return ValuesEqual(a, b); });
            }
            m_keyValues = std::move(row);
        }
    } catch (...) {
        EndAccept(reason);
        throw;
    }
    EndAccept(reason);
}

void TRoCustomLookupComboBox::AcceptText(TRoAcceptReason reason)
{
    BeginAccept(reason);
    try {
        {
            m_properties->AcceptReason = uint8_t(reason);
            TRoStateScope internal(*this, TRoLookupComboBoxState::Internal);
            const auto clearReason = qScopeGuard([this] { m_properties->AcceptReason = 0; });
            // The stored value is read before and after the text is set. If it stayed the same,
            // the edit value is stored; otherwise the value now held, for instance by the bound
            // field, is stored.
            const Variant stored = GetStoredValue();
            const QString text = Text();
            // Empty text stands for null.
            TRoLookupResult result{text.isEmpty() ? Variant::Null() : Variant(text), text, true};
            ValidateValue(result, reason);
            InternalSetEditValue(result.Value, text);
            m_modifiedAfterEnter = false;
            const Variant again = GetStoredValue();
            result.Value = again == stored ? m_editValue : again;
            result.Text = Text();
            result.IsText = true;
            StoreValue(result);
        }
        if (Focused())
            InnerEdit().selectAll();
        // A text entry keeps its value as its only key value, so a later record pick compares
        // against one value.
        m_keyValues = std::vector<Variant>{m_editValue};
    } catch (...) {
        EndAccept(reason);
        throw;
    }
    EndAccept(reason);
}

void TRoCustomLookupComboBox::AcceptNothing()
{
    BeginAccept(TRoAcceptReason::arReset);
    EndAccept(TRoAcceptReason::arReset);
}

Variant TRoCustomLookupComboBox::GetStoredValue() const
{
    const TField* field = BoundField();
    return field ? field->Value() : m_editValue;
}

bool TRoCustomLookupComboBox::StoreValue(const TRoLookupResult& result)
{
    // The popup's state is read before storing. A popup that closes while the value is stored
    // makes the bound cell drop the pick.
    const bool popupWasShowing = PopupShowing();
    TRoStateScope storing(*this, TRoLookupComboBoxState::Storing);
    try {
        if (!(m_editValue == result.Value)) {
            InternalSetEditValue(result.Value, result.Text);
            SetEditValidated();
        }
        if (BoundField() && (!GridEditing() || (popupWasShowing && !PopupShowing()))) {
            // A cell that cannot be edited, or a popup closed meanwhile, drops the pick quietly.
            RestoreSnapshot();
            m_valueChanged = false;
            return false;
        }
        // The grid stores the cell's value in its record at once.
        if (BoundField()) {
            SetEditModified(true);
            PostEditValue();
        }
    } catch (...) {
        // Any failure puts the snapshot back and clears m_valueChanged before the exception goes
        // on.
        RestoreSnapshot();
        m_valueChanged = false;
        throw;
    }
    return true;
}

void TRoCustomLookupComboBox::BeginAccept(TRoAcceptReason)
{
    // While Accepting is set, DisplayTextOf prefers the provider's current record, and DoCloseUp
    // and the focus loss start no second accept.
    Include(TRoLookupComboBoxState::Accepting);
    m_snapshotValue = m_editValue;
    m_snapshotText = Text();
    m_snapshotRestored = false;
}

void TRoCustomLookupComboBox::EndAccept(TRoAcceptReason reason)
{
    // The popup closes with a reason that matches the key, so the base sees an Enter or a Tab
    // close.
    m_textModified = false;
    Exclude(TRoLookupComboBoxState::Accepting);
    if (PopupShowing())
        CloseUp(CloseUpReasonOf(reason));
}

void TRoCustomLookupComboBox::NotifyCloseUp(bool markChanged)
{
    // An EAbort from OnCloseUp undoes the accept by restoring the snapshot, unless that already
    // happened. Other exceptions go on.
    if (!m_properties->OnCloseUp)
        return;
    if (markChanged)
        m_valueChanged = true;
    try {
        m_properties->OnCloseUp(this);
    } catch (const EAbort&) {
        if (!m_snapshotRestored)
            RestoreSnapshot();
    }
}

// ---- Popup ----------------------------------------------------------------------------------

QWidget* TRoCustomLookupComboBox::CreatePopupWindow()
{
    auto* window = new TRoPopupEditPopupWindow(*Grid(), *this);
    window->Settings = m_properties->Popup;
    // Refresh errors go to the application handler, since the window calls this with no caller to
    // take them.
    window->OnRefresh = [this] {
        try {
            TRoDataProvider& provider = Lookup().DataProvider();
            if (provider.GetActive())
                provider.Refresh();
        } catch (...) {
            HandleApplicationException(std::current_exception());
        }
    };
    m_popupWindow = window;
    // The edit keeps the focus while the popup shows.
    window->setFocusPolicy(Qt::NoFocus);
    Grid()->setFocusPolicy(Qt::NoFocus);
    // The window's grid takes its row height from the font it shows.
    Grid()->setFont(font());
    Grid()->AdjustRowHeight();
    return window;
}

TRoPopupEditPopupWindow* TRoCustomLookupComboBox::PopupWindow() const
{
    return m_popupWindow;
}

void TRoCustomLookupComboBox::InitPopup()
{
    if (m_popupWindow) {
        m_popupWindow->Settings = m_properties->Popup;
        m_popupWindow->Alignment = m_properties->TextSettings().PopupAlignment;
    }
    if (TRoGrid* grid = Grid())
        grid->setFont(font());
    // m_valueChanged starts over for each popup.
    m_valueChanged = false;
    if (m_properties->OnPopup)
        m_properties->OnPopup(this);
}

void TRoCustomLookupComboBox::CancelPopup()
{
    CloseUp(TcxEditCloseUpReason::crCancel);
}

void TRoCustomLookupComboBox::DoCloseUp(TcxEditCloseUpReason reason)
{
    // A stand-alone box whose popup closes because the focus is leaving accepts what was typed.
    // This is skipped when validation failed, a store or an accept is running, or the box is in
    // place.
    if (!Has(TRoLookupComboBoxState::ValidationFailed) && !Has(TRoLookupComboBoxState::Storing) &&
        !IsInplace() && Has(TRoLookupComboBoxState::FocusLeaving) &&
        !Has(TRoLookupComboBoxState::Accepting))
        AcceptOnFocusLoss(false);
    if (TRoGrid* grid = Grid())
        grid->SetHighlightActive(false);
    // A store that the close interrupts while the grid cannot edit is undone.
    if (Has(TRoLookupComboBoxState::Storing) && !GridEditing())
        RestoreSnapshot();
    {
        // ClosingUp makes Reset put back the accept's snapshot instead of the edit value's text.
        TRoStateScope closing(*this, TRoLookupComboBoxState::ClosingUp);
        try {
            TcxPopupEdit::DoCloseUp(reason);
        } catch (const EAbort&) {
            if (!m_snapshotRestored)
                RestoreSnapshot();
        }
    }
    if (Has(TRoLookupComboBoxState::ValidationFailed) || IsInplace())
        return;
    // The form takes the keyboard back from the popup, for the control that had it.
    QWidget* form = window();
    QWidget* active = form->focusWidget();
    // With no focus widget, or the inner edit holding it, the focus goes to the inner edit.
    if (!active || active == &InnerEdit())
        active = &InnerEdit();
    active->setFocus(Qt::PopupFocusReason);
}

void TRoCustomLookupComboBox::PopupClosed(TcxEditCloseUpReason)
{
    if (m_properties->OnCloseUp)
        m_properties->OnCloseUp(this);
}

// ---- Focus ----------------------------------------------------------------------------------

void TRoCustomLookupComboBox::AcceptOnFocusLoss(bool needsTextModified)
{
    // Called from the focus loss with true, it accepts only typed text. Called from a close-up
    // with false, it accepts in any case. PopupWasOpen makes the focused row count as a popup
    // pick.
    Exclude(TRoLookupComboBoxState::FocusLeaving);
    bool accepted = false;
    if (!Has(TRoLookupComboBoxState::Accepting) && (m_textModified || !needsTextModified))
        accepted =
            AcceptInput(TRoAcceptReason::arKeyboard, Has(TRoLookupComboBoxState::PopupWasOpen));
    // With free entry off, edited text that was not accepted is replaced by the held value's
    // display text, keeping m_valueChanged as it was.
    if (m_modifiedAfterEnter && !Has(TRoLookupComboBoxState::Accepting) &&
        !Has(TRoLookupComboBoxState::Cancelling) && !accepted && !Lookup().FreeEntryAllowed()) {
        const bool changed = m_valueChanged;
        RestoreEditValue();
        m_valueChanged = changed;
        m_modifiedAfterEnter = false;
        SetEditValidated();
    }
}

void TRoCustomLookupComboBox::Reset()
{
    // Outside a close-up, the edit value's text comes back. During a close-up the snapshot comes
    // back, under Resetting so that AcceptInput does not notify.
    if (!Has(TRoLookupComboBoxState::ClosingUp)) {
        RestoreEditValue();
        return;
    }
    TRoStateScope resetting(*this, TRoLookupComboBoxState::Resetting);
    RestoreSnapshot();
    m_valueChanged = false;
}

void TRoCustomLookupComboBox::RestoreEditValue()
{
    // Only text edited since the last accept is put back. m_restored tells KeyDown whether Escape
    // did anything.
    if (!m_modifiedAfterEnter)
        return;
    m_holdNotifications = true;
    InternalSetEditValue(m_editValue, DisplayTextOf(m_editValue));
    m_holdNotifications = false;
    m_currentValue = m_editValue;
    m_modifiedAfterEnter = false;
    InnerEdit().selectAll();
    m_restored = true;
}

void TRoCustomLookupComboBox::DoEnter()
{
    ApplyTextSettings();
    QLineEdit& inner = InnerEdit();
    // A mouse click selects the text by a posted event, which runs after the click has placed the
    // cursor.
    if (inner.underMouse()) {
        if (m_properties->SelectAllOnMouseActivate && !inner.text().isEmpty() &&
            !inner.hasSelectedText())
            QCoreApplication::postEvent(this, new QEvent(RoSelectAllEvent));
    } else if (!m_properties->TextSettings().AutoSelect) {
        // Qt's edit selects its text when the keyboard brings the focus; this one does not.
        QMetaObject::invokeMethod(&inner, &QLineEdit::deselect, Qt::QueuedConnection);
    }
}

void TRoCustomLookupComboBox::InnerKillFocus()
{
    // PopupWasOpen records whether the popup showed when the focus left, so the accept treats the
    // focused row as a popup pick.
    if (PopupShowing())
        Include(TRoLookupComboBoxState::PopupWasOpen);
    else
        Exclude(TRoLookupComboBoxState::PopupWasOpen);
    Include(TRoLookupComboBoxState::KillingFocus);
    Include(TRoLookupComboBoxState::FocusLeaving);
    const auto done = qScopeGuard([this] {
        Exclude(TRoLookupComboBoxState::KillingFocus);
        Exclude(TRoLookupComboBoxState::FocusLeaving);
        Exclude(TRoLookupComboBoxState::ValidationFailed);
    });
    // Only a stand-alone, non-embedded box whose focus really went elsewhere accepts here.
    if (!IsInplace() && !Focused() && !Embedded() && Has(TRoLookupComboBoxState::FocusLeaving) &&
        !Has(TRoLookupComboBoxState::ValidationFailed))
        AcceptOnFocusLoss(true);
    // The suite's own handling: a popup does not outlive the focus.
    if (PopupShowing())
        CloseUp(TcxEditCloseUpReason::crClose);
    DoExit();
}

void TRoCustomLookupComboBox::DoExit()
{
    Exclude(TRoLookupComboBoxState::PopupWasOpen);
    // Shown counts of 0 remove the fetch-limit button.
    ShowFetchLimit(0, 0);
    ApplyTextSettings();
    const bool right = m_properties->TextSettings().Alignment == TAlignment::taRightJustify;
    // The cursor goes to the end of right-aligned text and to the start otherwise, so the text's
    // aligned end stays in view.
    InnerEdit().setCursorPosition(right ? int(Text().size()) : 0);
    if (Embedded())
        return;
    TRoGrid* grid = Grid();
    const int focused = grid ? grid->FocusedRow() : -1;
    // Only the record shown stays; the rest of a running fetch is not wanted any more.
    Lookup().DataProvider().Freeze(focused >= 0 ? grid->RecordNumberOf(focused) : 0);
    if (grid && focused >= 0)
        grid->FocusRow(0);
}

bool TRoCustomLookupComboBox::InnerEditEvent(QEvent& event)
{
    // Wheel turns over the edit scroll the popup's grid instead, and the edit sees none of them.
    if (event.type() == QEvent::Wheel && PopupShowing() && Grid()) {
        QCoreApplication::sendEvent(Grid()->viewport(), &event);
        return true;
    }
    return false;
}

void TRoCustomLookupComboBox::TextEdited()
{
    // m_modifiedAfterEnter marks text to be looked up and accepted; m_textModified tells the focus
    // loss there is something to accept.
    m_modifiedAfterEnter = true;
    m_textModified = true;
}

// ---- Keys -----------------------------------------------------------------------------------

bool TRoCustomLookupComboBox::MoveFocusedRow(const QKeyEvent& event)
{
    TRoGrid* grid = Grid();
    if (!grid || grid->RowCount() == 0)
        return false;
    const int last = grid->RowCount() - 1;
    const int focused = grid->FocusedRow();
    const int rowHeight = grid->RowHeight();
    // A page is the number of whole rows the viewport shows, at least 1: a 200 px viewport with 18
    // px rows moves 11.
    const int page = std::max(1, rowHeight > 0 ? grid->viewport()->height() / rowHeight : 1);
    const bool ctrl = event.modifiers().testFlag(Qt::ControlModifier);
    int row = focused;
    switch (event.key()) {
    case Qt::Key_Up:
        // With no focused row, Up and Down go to the first row, and Page Down counts from row 0.
        row = focused < 0 ? 0 : std::max(0, focused - 1);
        break;
    case Qt::Key_Down:
        row = focused < 0 ? 0 : std::min(last, focused + 1);
        break;
    case Qt::Key_PageUp:
        row = std::max(0, focused - page);
        break;
    case Qt::Key_PageDown:
        row = std::min(last, std::max(focused, 0) + page);
        break;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!ctrl)
            return false;
        row = event.key() == Qt::Key_Home ? 0 : last;
        break;
    default:
        return false;
    }
    // The horizontal scroll position is kept, so focusing a row scrolls only vertically.
    const int horizontal = grid->horizontalScrollBar()->value();
    grid->FocusRow(row);
    grid->horizontalScrollBar()->setValue(horizontal);
    return true;
}

bool TRoCustomLookupComboBox::KeyDown(QKeyEvent& event)
{
    // While the grid handles an Enter, the keys it sends back to the editor are swallowed.
    if (Has(TRoLookupComboBoxState::EnterToGrid))
        return true;
    Exclude(TRoLookupComboBoxState::ValidationFailed);
    m_restored = false;
    // The text before the key lets KeyPressed tell whether the key changed it.
    m_textBeforeKey = Text();
    const int key = event.key();
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    // Alt+Up, Alt+Down and F4 go to the base's drop-down handling.
    if ((alt && (key == Qt::Key_Up || key == Qt::Key_Down)) || key == Qt::Key_F4)
        return TcxPopupEdit::KeyDown(event);
    // Navigation keys move the grid's row only while the list shows, in the popup or embedded.
    if ((PopupShowing() || Embedded()) && MoveFocusedRow(event))
        return true;
    const QKeySequence& clearKey = m_properties->TextSettings().ClearKey;
    if (!clearKey.isEmpty() && QKeySequence(event.keyCombination()) == clearKey) {
        // As if the user deleted the whole text.
        if (Writable()) {
            InnerEdit().selectAll();
            InnerEdit().del();
            const bool popup = PopupShowing();
            StartTyping(popup);
            ForgetRecordWhenEmpty(popup);
        }
        return true;
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab) {
        const bool backward =
            key == Qt::Key_Backtab || event.modifiers().testFlag(Qt::ShiftModifier);
        const TRoAcceptReason reason =
            key == Qt::Key_Return || key == Qt::Key_Enter
                ? TRoAcceptReason::arEnter
                : (backward ? TRoAcceptReason::arShiftTab : TRoAcceptReason::arTab);
        // An Enter that accepts nothing with ValidateOnEnter set raises the error. It also sets
        // ValidationFailed, so the close-up and focus loss that follow do no more.
        if (!AcceptInput(reason, PopupShowing()) && reason == TRoAcceptReason::arEnter &&
            m_properties->ValidateOnEnter) {
            Include(TRoLookupComboBoxState::ValidationFailed);
            throw EcxEditValidationError(LookupValueNotInListText());
        }
        if (reason == TRoAcceptReason::arEnter && IsInplace()) {
            // The grid moves on; the editor takes no key until the grid is done.
            TRoStateScope toGrid(*this, TRoLookupComboBoxState::EnterToGrid);
            const TcxGrid* grid = GridOfEditor(this);
            if (grid && grid->Editor() == this) {
                int pressed = key;
                // DoEditKeyDown takes the key by reference, so it gets a copy.
                DoEditKeyDown(pressed, event.modifiers());
                return true;
            }
            return false;
        }
        if (reason != TRoAcceptReason::arEnter) {
            // The focus moves on within this key: its focus loss knows the direction.
            m_tabKey = backward ? TabKey::Backward : TabKey::Forward;
        }
        // Returning false lets the key go on, so Tab still moves the focus.
        return false;
    }

    if (key == Qt::Key_Escape) {
        StopTyping();
        // With free entry and the popup open, Escape keeps the typed text but leaves no record
        // focused, so the close takes no row from the list.
        if (Lookup().FreeEntryAllowed() && PopupShowing()) {
            Lookup().DataProvider().GoToRecord(0);
            if (TRoGrid* grid = Grid())
                grid->FocusRow(-1);
            TRoStateScope cancelling(*this, TRoLookupComboBoxState::Cancelling);
            CloseUp(TcxEditCloseUpReason::crClose);
            return true;
        }
        if (TcxPopupEdit::KeyDown(event))
            return true;
        // The suite's Escape puts the value back when the text was edited.
        RestoreEditValue();
        // m_restored is true only when RestoreEditValue put text back, and then Escape counts as
        // handled.
        if (m_restored)
            m_modifiedAfterEnter = false;
        return m_restored;
    }
    return false;
}

void TRoCustomLookupComboBox::ForgetRecordWhenEmpty(bool popup)
{
    // Emptied text in an open popup leaves no record focused, so Enter accepts the empty text
    // instead of the old row.
    if (!popup || !Text().isEmpty())
        return;
    Lookup().DataProvider().GoToRecord(0);
    if (TRoGrid* grid = Grid())
        grid->FocusRow(-1);
}

void TRoCustomLookupComboBox::KeyPressed(const QKeyEvent& event)
{
    // The Tab direction holds only for the key it came with.
    m_tabKey = TabKey::None;
    // Keys that left the text as it was start no lookup.
    if (Text() == m_textBeforeKey)
        return;
    const int key = event.key();
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    // Deleting keys look up after the pause without opening a popup unless one shows.
    // Shift+Insert, paste and printable characters open it.
    if (key == Qt::Key_Backspace || event.matches(QKeySequence::Cut)) {
        const bool popup = PopupShowing();
        StartTyping(popup);
        ForgetRecordWhenEmpty(popup);
    } else if (key == Qt::Key_Delete) {
        const bool popup = PopupShowing();
        StartTyping(popup);
        ForgetRecordWhenEmpty(popup);
    } else if (key == Qt::Key_Insert && shift) {
        StartTyping(true);
    } else if (event.matches(QKeySequence::Paste) ||
               (!event.text().isEmpty() && event.text().at(0).isPrint())) {
        StartTyping(true);
    }
}

// ---- Messages -------------------------------------------------------------------------------

void TRoCustomLookupComboBox::customEvent(QEvent* event)
{
    // Posted events run here, after the key that posted them. Their exceptions go to the
    // application handler because the event loop has no caller to take them.
    try {
        switch (int(event->type())) {
        case RoDropDownEvent:
            RunDropDown();
            return;
        case RoLookupEvent:
            DoLookup(false, -1);
            return;
        case RoSelectAllEvent:
            InnerEdit().selectAll();
            update();
            return;
        case RoControlButtonEvent:
            ShowControlButton(static_cast<TRoControlButtonEvent*>(event)->Flags);
            return;
        case RoRowsCutEvent: {
            const auto* cut = static_cast<TRoRowsCutEvent*>(event);
            // Fetch counts that arrive during a lookup are ignored.
            if (!Has(TRoLookupComboBoxState::LookupRunning))
                ShowFetchLimit(cut->Fetched, cut->Expected);
            return;
        }
        default:
            TcxPopupEdit::customEvent(event);
        }
    } catch (...) {
        HandleApplicationException(std::current_exception());
    }
}

void TRoCustomLookupComboBox::ShowFetchLimit(int shown, int total)
{
    QList<TRoEditButton>& buttons = m_properties->Buttons();
    const auto present = std::find_if(buttons.begin(), buttons.end(), [](const TRoEditButton& b) {
        return b.Tag == RoFetchLimitButtonTag;
    });
    // shown 1 or more adds the fetch-limit button once and keeps the counts. Otherwise the button
    // is removed and the counts go back to -1 and 0. With nothing to change, the base is not told.
    if (shown >= 1) {
        if (present == buttons.end())
            buttons.append(TRoEditButton{TRoEditButtonKind::bkGlyph, RoFetchLimitButtonTag,
                                         LookupGlyph(QStringLiteral("ROLC_FETCHSTOPBUTTONGLYPH"))});
        m_properties->FetchLimitShown = shown;
        m_properties->FetchLimitTotal = total;
    } else if (present != buttons.end()) {
        buttons.erase(present);
        m_properties->FetchLimitShown = -1;
        m_properties->FetchLimitTotal = 0;
    } else {
        return;
    }
    TcxPopupEdit::ButtonsChanged();
}

void TRoCustomLookupComboBox::ShowControlButton(int flags)
{
    if (IsDesigning())
        return;
    QList<TRoEditButton>& buttons = m_properties->Buttons();
    const auto present = std::find_if(buttons.begin(), buttons.end(), [](const TRoEditButton& b) {
        return b.Tag == RoControlButtonTag;
    });
    // With flags bits 1 and 4 both set, the left-aligned options button is added once, and only
    // while enabled with no popup. Any other flags remove it, closing its menu first.
    if ((flags & 1) && (flags & 4)) {
        if (isEnabled() && !PopupShowing() && present == buttons.end()) {
            TRoEditButton button{TRoEditButtonKind::bkGlyph, RoControlButtonTag,
                                 LookupGlyph(QStringLiteral("ROLC_CONTROLBUTTONGLYPH"))};
            button.LeftAligned = true;
            buttons.append(button);
            TcxPopupEdit::ButtonsChanged();
        }
        return;
    }
    if (present == buttons.end())
        return;
    if (TPopupMenu* menu = OptionsMenu(false))
        menu->CloseMenu();
    buttons.erase(present);
    TcxPopupEdit::ButtonsChanged();
}

// ---- Buttons --------------------------------------------------------------------------------

int TRoCustomLookupComboBox::ButtonCount() const
{
    return int(m_properties->Buttons().size());
}

TcxPopupEditButtonView TRoCustomLookupComboBox::ButtonView(int index) const
{
    const TRoEditButton& button = m_properties->Buttons().at(index);
    return {button.Kind == TRoEditButtonKind::bkDown ? TcxPopupEditButtonKind::bkDown
                                                     : TcxPopupEditButtonKind::bkGlyph,
            button.Glyph, button.Width, button.LeftAligned};
}

int TRoCustomLookupComboBox::DropDownButtonIndex() const
{
    return m_properties->DropDownButtonIndex();
}

void TRoCustomLookupComboBox::ButtonsChanged()
{
    TcxPopupEdit::ButtonsChanged();
}

void TRoCustomLookupComboBox::DoButtonClick(int index)
{
    const QList<TRoEditButton>& buttons = m_properties->Buttons();
    if (index < 0 || index >= buttons.size())
        return;
    const int tag = buttons.at(index).Tag;
    // The drop-down button goes to the base only at the index the properties name. The options and
    // fetch-limit buttons are handled here and do not reach the click handlers.
    if (tag == RoDropDownButtonTag && index == DropDownButtonIndex()) {
        TcxPopupEdit::DoButtonClick(index);
        return;
    }
    if (tag == RoControlButtonTag) {
        TPopupMenu& menu = *OptionsMenu(true);
        menu.SetPopupComponent(this);
        const QPoint below = mapToGlobal(QPoint(0, height()));
        menu.Popup(below.x(), below.y());
        return;
    }
    if (tag == RoFetchLimitButtonTag) {
        Exclude(TRoLookupComboBoxState::FocusLeaving);
        QMessageBox::information(this, QApplication::applicationName(), FetchLimitText());
        return;
    }
    // OnBeforeButtonClick can stop the rest. OnButtonClick, when set, replaces the filter dialog
    // of the custom button.
    bool allowDefault = true;
    if (m_properties->OnBeforeButtonClick)
        m_properties->OnBeforeButtonClick(this, index, allowDefault);
    if (!allowDefault)
        return;
    if (m_properties->OnButtonClick)
        m_properties->OnButtonClick(this, index);
    else if (tag == RoCustomButtonTag)
        OpenFilterDialog();
}

void TRoCustomLookupComboBox::OpenFilterDialog()
{
    TRoFilter filter;
    // The dialog works on a copy of the definition.
    if (!Lookup().CopyCurrentDefinition(filter.DataSource))
        return;
    filter.SearchValue = EditValue();
    try {
        // A value chosen in the dialog goes through SetEditValue and so is validated; a validation
        // error is caught below and the old value stays.
        if (ShowFilterDialog(ParentForm(this), filter, this, {}, true, font()))
            SetEditValue(filter.SearchValue);
    } catch (const Exception&) {
        // A data source the dialog refuses, or a value no longer there: the value stays.
    }
}

QString TRoCustomLookupComboBox::FetchLimitText() const
{
    return SLookupFetchLimit.toString().arg(FormatCount(m_properties->FetchLimitShown),
                                            FormatCount(m_properties->FetchLimitTotal));
}

void TRoCustomLookupComboBox::DblClick()
{
    // With an OnDblClick handler the text is looked up before the base's double click. Otherwise
    // the base runs first, an embedded box stops there, and OnLookupEdit gets a copy of the
    // definition after the lookup.
    const auto lookupText = [this] {
        TRoStateScope byText(*this, TRoLookupComboBoxState::LookupByText);
        DoLookup(false, -1);
    };
    if (OnDblClick) {
        lookupText();
        TcxPopupEdit::DblClick();
        return;
    }
    TcxPopupEdit::DblClick();
    if (Embedded())
        return;
    lookupText();
    TRoDataSourceInfo info;
    if (m_properties->OnLookupEdit && Lookup().CopyCurrentDefinition(info))
        m_properties->OnLookupEdit(this, &info);
}

// ---- Options menu ---------------------------------------------------------------------------

TPopupMenu* TRoCustomLookupComboBox::OptionsMenu(bool create)
{
    QPointer<TPopupMenu>& menu = MenuHolder();
    // One menu serves every box that opens it; with create false this only reports whether it
    // exists.
    if (menu || !create)
        return menu;
    RegisterModuleCleanUp();
    menu = new TPopupMenu;
    // Each item finds the combo box it serves as the menu's popup component, which may be gone.
    const auto served = [] {
        TPopupMenu* m = MenuHolder();
        return m ? qobject_cast<TRoCustomLookupComboBox*>(m->PopupComponent()) : nullptr;
    };
    TMenuItem* beginning = menu->Add(SLookupMatchBeginning.toString());
    beginning->SetRadioItem(true);
    beginning->SetGroupIndex(1);
    beginning->OnClick = [served](QObject* item) {
        static_cast<TMenuItem*>(item)->SetChecked(true);
        if (TRoCustomLookupComboBox* box = served())
            ChangeLookupOptions(*box,
                                [](TRoLookup& l) { l.SetMatchMode(TRoMatchMode::mmBeginning); });
    };
    TMenuItem* anywhere = menu->Add(SLookupMatchAnywhere.toString());
    anywhere->SetRadioItem(true);
    anywhere->SetGroupIndex(1);
    anywhere->OnClick = [served](QObject* item) {
        static_cast<TMenuItem*>(item)->SetChecked(true);
        if (TRoCustomLookupComboBox* box = served())
            ChangeLookupOptions(*box,
                                [](TRoLookup& l) { l.SetMatchMode(TRoMatchMode::mmAnywhere); });
    };
    menu->Add(QStringLiteral("-"));
    TMenuItem* highlight = menu->Add(SLookupMatchHighlight.toString());
    highlight->SetGroupIndex(2);
    highlight->SetAutoCheck(true);
    highlight->OnClick = [served](QObject* item) {
        const bool checked = static_cast<TMenuItem*>(item)->Checked();
        if (TRoCustomLookupComboBox* box = served())
            ChangeLookupOptions(*box, [checked](TRoLookup& l) { l.SetMatchHighlight(checked); });
    };
    menu->Add(QStringLiteral("-"));
    TMenuItem* info = menu->Add(SLookupShowDataSource.toString());
    info->SetGroupIndex(3);
    info->OnClick = [served](QObject*) {
        if (TRoCustomLookupComboBox* box = served())
            QMessageBox::information(QApplication::activeWindow(), SLookupInfoCaption.toString(),
                                     box->DataSourceInfoText());
    };
    menu->Add(QStringLiteral("-"));
    TMenuItem* freeEntry = menu->Add(SLookupFreeEntry.toString());
    freeEntry->SetGroupIndex(4);
    // Free entry is only shown here; its item cannot be clicked.
    freeEntry->SetEnabled(false);
    menu->OnPopup = [served](QObject* sender) {
        TRoCustomLookupComboBox* box = served();
        if (!box)
            return;
        const QList<TMenuItem*> items = static_cast<TPopupMenu*>(sender)->Items();
        const TRoLookup& lookup = box->Lookup();
        const bool matchAnywhere = lookup.MatchMode() == TRoMatchMode::mmAnywhere;
        // Items are indexed by position, separators included: 0 and 1 are the match modes, 3 the
        // highlight and 7 free entry. Any change to the Add calls above has to keep these indexes.
        items[0]->SetChecked(!matchAnywhere);
        items[1]->SetChecked(matchAnywhere);
        items[3]->SetEnabled(matchAnywhere);
        items[3]->SetChecked(matchAnywhere && lookup.MatchHighlight());
        items[7]->SetChecked(lookup.FreeEntryAllowed());
    };
    return menu;
}

QString TRoCustomLookupComboBox::DataSourceInfoText() const
{
    const auto flag = [](bool value) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    };
    // section keeps what follows the last colon, so a namespaced class name loses its qualifier.
    QString text = SLookupComboBoxInfo.toString().arg(
        Name(), QString::fromLatin1(metaObject()->className()).section(u':', -1), flag(IsInplace()),
        flag(m_properties->Lookup().FreeEntryAllowed()), flag(m_properties->ReadOnly()));
    TRoDataSourceInfo info;
    if (m_properties->Lookup().CopyCurrentDefinition(info))
        text += QStringLiteral("\r\n\r\n") + DescribeDataSourceInfo(info);
    return text;
}

// ---- Caption and placement ------------------------------------------------------------------

void TRoCustomLookupComboBox::UpdateLabel()
{
    if (!m_editLabel)
        return;
    const QLineEdit& inner = InnerEdit();
    // The baseline of the inner edit's text with the font centred in the edit: a top of 2, height
    // 19, font height 13 and ascent 10 give 2 + 3 + 10 = 15.
    const int baseline = inner.geometry().top() +
                         (inner.height() - inner.fontMetrics().height()) / 2 +
                         inner.fontMetrics().ascent();
    PlaceEditLabel(m_label, *m_editLabel, *this, baseline);
}

void TRoCustomLookupComboBox::Loaded()
{
    TcxPopupEdit::Loaded();
    // The lookup is built once the control has all its properties, and not in the designer.
    if (!IsDesigning())
        Lookup().EnsureBuilt();
    if (m_editLabel->Visible())
        UpdateLabel();
}

void TRoCustomLookupComboBox::SetParent(QWidget* parent)
{
    TcxPopupEdit::SetParent(parent);
    if (parent)
        m_editLabel->ParentChanged();
    if (m_label)
        UpdateLabel();
}

void TRoCustomLookupComboBox::SetBounds(int left, int top, int width, int height)
{
    TcxPopupEdit::SetBounds(left, top, width, height);
    if (m_editLabel)
        UpdateLabel();
}

void TRoCustomLookupComboBox::VisibleChanged()
{
    TcxPopupEdit::VisibleChanged();
    if (m_label)
        UpdateLabel();
}

void TRoCustomLookupComboBox::EnabledChanged()
{
    TcxPopupEdit::EnabledChanged();
    if (m_label)
        UpdateLabel();
}

void TRoCustomLookupComboBox::changeEvent(QEvent* event)
{
    TcxPopupEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange && m_label)
        UpdateLabel();
    // The popup's grid shows the control's font.
    if (event->type() == QEvent::FontChange && m_popupWindow && Grid())
        Grid()->setFont(font());
}

// ---- Embedding ------------------------------------------------------------------------------

void TRoCustomLookupComboBox::AttachGrid(QWidget* panel)
{
    TRoGrid* grid = Grid();
    if (!grid || !panel)
        return;
    if (PopupShowing())
        CloseUp(TcxEditCloseUpReason::crClose);
    // The popup closes first, since the grid leaves it. The grid then fills the panel, takes the
    // keyboard focus and the box's font, and the lookup is rebuilt for the new owner.
    grid->SetEmbedded(true);
    grid->setParent(panel);
    m_gridPanel = panel;
    // The filter refits the grid whenever the panel is resized.
    panel->installEventFilter(this);
    FitEmbeddedGrid();
    grid->setFocusPolicy(Qt::StrongFocus);
    grid->setFont(font());
    grid->AdjustRowHeight();
    Lookup().Rebuild();
    grid->show();
}

void TRoCustomLookupComboBox::FitEmbeddedGrid()
{
    TRoGrid* grid = Grid();
    // Refits only while the grid is still the panel's child.
    if (!grid || !m_gridPanel || grid->parentWidget() != m_gridPanel)
        return;
    const auto* control = qobject_cast<const TControl*>(m_gridPanel.data());
    // A TControl panel supplies its ClientRect; any other widget supplies its whole rect.
    grid->setGeometry(control ? control->ClientRect() : m_gridPanel->rect());
}

bool TRoCustomLookupComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_gridPanel && event->type() == QEvent::Resize)
        FitEmbeddedGrid();
    return TcxPopupEdit::eventFilter(watched, event);
}

} // namespace kestrin
