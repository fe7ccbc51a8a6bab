#pragma once

// The lookup combo box: an edit box whose typed text is looked up in a data source in the
// background, the rows found shown in its popup grid, and the picked record's result field
// kept as its value while the text shows the record's display value.

#include "lookup/RoEditLabel.h"
#include "lookup/RoLookupComboBoxProperties.h"
#include "platform/core/Variant.h"
#include "platform/widgets/PopupEdit.h"

#include <QFlags>

#include <memory>
#include <optional>
#include <vector>

namespace kestrin {

class TField;
class TTimer;
class TPopupMenu;
class TRoConnectionPool;

// The pool every lookup combo box runs its SQL lookups through, or nullptr. The application
// sets it; the module owns it from then on and frees it when the application object goes,
// before the process tears the ODBC layer down.
TRoConnectionPool* LookupConnectionPool();
// Frees the pool set before.
void SetLookupConnectionPool(std::unique_ptr<TRoConnectionPool> pool);

// The combo box's own messages, as events sent or posted to it.
inline constexpr QEvent::Type RoDropDownEvent = QEvent::Type(QEvent::User + 0x1084);
inline constexpr QEvent::Type RoLookupEvent = QEvent::Type(QEvent::User + 0x1085);
inline constexpr QEvent::Type RoSelectAllEvent = QEvent::Type(QEvent::User + 0x1086);
inline constexpr QEvent::Type RoControlButtonEvent = QEvent::Type(QEvent::User + 0x1087);

// Show or remove the control button (RoControlButtonEvent's flags).
class TRoControlButtonEvent : public QEvent
{
public:
    explicit TRoControlButtonEvent(int flags) : QEvent(RoControlButtonEvent), Flags(flags) {}
    const int Flags;
};

// Why an accept runs; it also decides how the popup closes.
enum class TRoAcceptReason : uint8_t {
    arKeyboard = 0, // made precise from the keyboard
    arValidate = 1, // a value assigned by program is checked
    arReset = 2,    // the value was reset: no record
    arEnter = 3,
    arTab = 4,
    arShiftTab = 5,
    arClick = 6, // a click on a grid row
    arExit = 7   // the control lost the focus
};

enum class TRoLookupComboBoxState : uint32_t {
    TypingPending = 1u << 0,
    PopupWasOpen = 1u << 1,
    Internal = 1u << 2,
    ValidatingValue = 1u << 3,
    Storing = 1u << 4,
    LookupByText = 1u << 5,
    EnterToGrid = 1u << 6,
    Accepting = 1u << 7,
    ValueFromLoad = 1u << 8,
    TextFromMessage = 1u << 9,
    Cancelling = 1u << 10,
    ClosingUp = 1u << 11,
    LookupRunning = 1u << 12,
    KillingFocus = 1u << 13,
    FocusLeaving = 1u << 14,
    ValidationFailed = 1u << 15,
    Resetting = 1u << 16,
    SettingValue = 1u << 17,
    NoValidate = 1u << 18
};
using TRoLookupComboBoxStates = QFlags<TRoLookupComboBoxState>;

struct TRoLookupResult
{
    Variant Value;
    QString Text;
    bool IsText = false; // the value equals its display text
};

class TRoCustomLookupComboBox;
using TRoBeforeEditValueLookupEvent = std::function<void(
    TRoCustomLookupComboBox* aSender, QString& aEditText, TRoDataTypeHint& aDataTypeHint)>;

// The text a program-assigned value outside the data source is refused with.
QString LookupValueNotInListText();
// A count as "#,##0" in the user's locale.
QString FormatCount(int count);
// The rows a lookup asks for: as many as the grid shows whole, and one more; 25 while the grid
// has no window (or no row height yet).
int LookupRecordLimit(bool gridHasWindow, int gridHeight, int rowHeight);

class TRoCustomLookupComboBox : public TcxPopupEdit,
                                public IRoLookupEditor,
                                public IRoEditLabelOwner,
                                public IcxInplaceEditValue
{
    Q_OBJECT
    // The provider orders a lookup by its search fields in this direction.
    Q_PROPERTY(bool SortDescending READ SortDescending WRITE SetSortDescending)
public:
    // inPlace: the editor of a grid cell.
    explicit TRoCustomLookupComboBox(QWidget* parent = nullptr, bool inPlace = false);
    ~TRoCustomLookupComboBox() override;

    TRoLookupComboBoxProperties& Properties() { return *m_properties; }
    const TRoLookupComboBoxProperties& Properties() const { return *m_properties; }
    TRoLookup& Lookup() { return m_properties->Lookup(); }
    // The grid column this editor edits in place, or nullptr.
    TcxGridColumn* GridColumn() const;
    TRoEditLabel& EditLabel() { return *m_editLabel; }
    QString Caption() const { return m_editLabel->Caption(); }
    void SetCaption(const QString& caption) { m_editLabel->SetCaption(caption); }
    // The caption's label once it was made.
    TLabel* LabelControl() const { return m_label; }

    bool FocusNextOnEnter = false;
    TRoBeforeEditValueLookupEvent OnBeforeEditValueLookup;
    bool SortDescending() const { return m_sortDescending; }
    void SetSortDescending(bool descending) { m_sortDescending = descending; }
    bool ReadOnly() const { return m_properties->ReadOnly(); }
    void SetReadOnly(bool readOnly);
    int LookupButtonWidth() const;
    void SetLookupButtonWidth(int width);

    TRoLookupComboBoxStates State() const { return m_state; }
    // The value changed since the last notification baseline.
    bool ValueChanged() const { return m_valueChanged; }
    void SetValueChanged(bool changed) { m_valueChanged = changed; }
    // The user changed the text since the last accept.
    bool TextModified() const { return m_textModified; }
    // The user typed since the value was last set.
    bool ModifiedAfterEnter() const { return m_modifiedAfterEnter; }
    // The key field values of the last accepted record.
    const std::optional<std::vector<Variant>>& KeyValues() const { return m_keyValues; }

    // The value as the application reads it: under free entry a typed word that cannot be a key
    // reads as null.
    Variant EditValue() const override;
    // Assigns a value as the program does: checked against the data source; a value not there
    // raises EcxEditValidationError and the old value stays. A value a grid loads into its
    // in-place editor (change events locked) is taken as it is.
    void SetEditValue(const Variant& value) override;
    // Sets the value as the program would, without marking a change; validate: checked against
    // the data source; notify: the close-up notification follows. True when the value did not
    // change.
    bool SetValue(const Variant& value, bool notify, bool validate);
    // The text as the window's text message sets it: looked up as a display text.
    void SetTextByMessage(const QString& text);

    // An embedded grid only: runs the lookup for rows; unless keepPending the text is searched.
    void RefreshLookup(bool keepPending, int rows);
    // Shows the lookup grid in panel instead of the popup.
    void AttachGrid(QWidget* panel);
    // Calls the properties' OnCloseUp; an abort it raises puts the accept snapshot back.
    void NotifyCloseUp(bool markChanged);
    // The suite's public reset: while the popup closes, the accept snapshot comes back; else the
    // value's text comes back after an edit.
    void Reset();

    // The shared options menu (made when create is set), or nullptr.
    static TPopupMenu* OptionsMenu(bool create);
    // What the options menu's information box shows.
    QString DataSourceInfoText() const;
    // What the fetch-limit button's message box shows.
    QString FetchLimitText() const;

    // IRoLookupEditor
    void CancelPopup() override;
    TRoPopupEditPopupWindow* PopupWindow() const override;
    QString EditValueText() const override;
    void RefreshDisplayText() override;
    bool IsInplace() const override { return TcxPopupEdit::IsInplace(); }
    QString SearchText() const override { return Text(); }
    TColor TextColor() const override;
    bool HasFocus() const override;
    void SortDirectionChanged(bool descending) override { m_sortDescending = descending; }
    void AcceptRecord(int recNo) override;
    void ButtonsChanged() override;

    // IRoEditLabelOwner
    void UpdateLabel() override;
    TControl& LabelledControl() override { return *this; }

    void Loaded() override;
    void SetParent(QWidget* parent) override;
    void SetBounds(int left, int top, int width, int height) override;

protected:
    virtual void DoLookup(bool showPopup, int rows);
    virtual bool CanLookup() const;
    virtual void GetRecordResult(int recNo, TRoLookupResult& result);
    virtual void AcceptRecord(int recNo, TRoAcceptReason reason, TRoLookupResult& result);
    virtual void AcceptText(TRoAcceptReason reason);
    virtual void AcceptNothing();
    virtual Variant GetStoredValue() const;
    virtual bool StoreValue(const TRoLookupResult& result);
    virtual void BeginAccept(TRoAcceptReason reason);
    virtual void EndAccept(TRoAcceptReason reason);

    // The decision that ends every edit; false when the text is not in the list.
    bool AcceptInput(TRoAcceptReason reason, bool fromPopup);
    // A key changed the text: the lookup runs after the typing pause.
    void StartTyping(bool showPopup);
    void StopTyping();
    // The display text of value (the record's DisplayValue).
    QString DisplayTextOf(const Variant& value);

    // TcxPopupEdit
    QWidget* CreatePopupWindow() override;
    void DropDown() override;
    void InitPopup() override;
    void DoCloseUp(TcxEditCloseUpReason reason) override;
    void PopupClosed(TcxEditCloseUpReason reason) override;
    void PropertiesChanged() override;
    int ButtonCount() const override;
    TcxPopupEditButtonView ButtonView(int index) const override;
    int DropDownButtonIndex() const override;
    void DoButtonClick(int index) override;
    bool KeyDown(QKeyEvent& event) override;
    void KeyPressed(const QKeyEvent& event) override;
    void DoEnter() override;
    void InnerKillFocus() override;
    void DoExit() override;
    bool InnerEditEvent(QEvent& event) override;
    void TextEdited() override;
    void DblClick() override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void customEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TRoStateScope;
    class TRoStateScope;

    bool Has(TRoLookupComboBoxState flag) const { return m_state.testFlag(flag); }
    void Include(TRoLookupComboBoxState flag) { m_state |= flag; }
    void Exclude(TRoLookupComboBoxState flag) { m_state &= ~TRoLookupComboBoxStates(flag); }

    TRoGrid* Grid() const { return m_properties->Lookup().Grid(); }
    // The field of the grid column edited in place, or nullptr.
    TField* BoundField() const;
    // Neither the control nor its bound field is read-only.
    bool Writable() const;
    // In place in a grid whose edited record can take a value.
    bool GridEditing() const;
    bool Embedded() const;
    bool PopupShowing() const;
    bool Focused() const;
    // Sets the edit value and its text as the control does (not as the program assigns).
    void InternalSetEditValue(const Variant& value, const QString& text);
    void InternalSetEditValue(const Variant& value);
    // The text for value without looking it up.
    static QString PlainText(const Variant& value);
    void RestoreSnapshot();
    void SetEditValidated();
    void ValidateValue(TRoLookupResult& result, TRoAcceptReason reason);
    void TypingTimerFired(bool showPopup);
    void RunDropDown();
    // The custom button: the filter dialog over this control's data source.
    void OpenFilterDialog();
    int RecordLimit() const;
    // The accept when the focus goes (needsTextModified: only after the user typed), then the
    // suite's restoring of a text not in the list.
    void AcceptOnFocusLoss(bool needsTextModified);
    // The suite's restoring of the edit value: the value's text again after an edit.
    void RestoreEditValue();
    // The text was deleted: with the popup showing and no text left, no record stays current.
    void ForgetRecordWhenEmpty(bool popup);
    // The settings' read-only state, letter case, maximum length, echo and alignment, on the
    // inner edit.
    void ApplyTextSettings();
    // Navigation keys in the grid; true when the key moved the focused row.
    bool MoveFocusedRow(const QKeyEvent& event);
    // The fetch-limit button for rows shown of total (shown < 1: removed).
    void ShowFetchLimit(int shown, int total);
    void ShowControlButton(int flags);
    void FitEmbeddedGrid();

    // The base's properties, by their class.
    TRoLookupComboBoxProperties* m_properties;
    std::unique_ptr<TRoEditLabel> m_editLabel;
    QPointer<TLabel> m_label;
    QPointer<TRoPopupEditPopupWindow> m_popupWindow;
    TTimer* m_showTimer = nullptr;
    TTimer* m_lookupTimer = nullptr;
    bool m_sortDescending = false;
    TRoLookupComboBoxStates m_state;

    // The edit value (raw: EditValue() reads it under the free-entry rule) and the suite's
    // states around it.
    Variant m_editValue;
    Variant m_previousEditValue; // the suite's value before the last edit, for restoring
    bool m_modifiedAfterEnter = false;
    bool m_editValidated = false;

    bool m_valueChanged = false;
    bool m_textModified = false;
    Variant m_previousValue;
    Variant m_currentValue;
    std::optional<std::vector<Variant>> m_keyValues;
    Variant m_snapshotValue;
    QString m_snapshotText;
    bool m_snapshotRestored = false;
    bool m_holdNotifications = false; // the suite's change notifications are held
    bool m_validating = false;
    bool m_restored = false; // the suite's restoring ran during this key
    QString m_textBeforeKey;
    // A Tab key being handled: its focus loss accepts for Tab or Shift+Tab.
    enum class TabKey : uint8_t { None, Forward, Backward } m_tabKey = TabKey::None;
    QPointer<QWidget> m_gridPanel;

    // The display text of the current value, kept until the value or the data source changes.
    struct DisplayCache
    {
        bool valid = false;
        Variant value;
        TRoDataSourceInfo source;
        QString text;
    } m_displayCache;
};

// The published lookup combo box.
class TRoLookupComboBox : public TRoCustomLookupComboBox
{
    Q_OBJECT
public:
    using TRoCustomLookupComboBox::TRoCustomLookupComboBox;
};

} // namespace kestrin
