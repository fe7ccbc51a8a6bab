#pragma once

// The settings of a lookup combo box: which data source it looks up, its own definitions, the
// popup's settings and edit buttons, and the two working objects every lookup owns, its grid and
// its data provider.

#include "lookup/RoGrid.h"
#include "lookup/RoPopupSizing.h"
#include "lookup/RoPopupStatus.h"
#include "platform/core/Component.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/TextEdit.h"
#include "provider/RoDataProvider.h"
#include "provider/RoDataSource.h"

#include <QKeySequence>
#include <QPixmap>
#include <QPointer>

#include <functional>

namespace kestrin {

class TcxGridColumn;
class TRoGrid;
class TRoLookupComboBoxProperties;
class TRoPopupEditPopupWindow;

// Tags of a lookup combo box's buttons.
inline constexpr int RoControlButtonTag = 42;
inline constexpr int RoDropDownButtonTag = 43;
inline constexpr int RoCustomButtonTag = 44;
inline constexpr int RoFetchLimitButtonTag = 45;

enum class TRoEditButtonKind : uint8_t { bkDown, bkGlyph };

struct TRoEditButton
{
    TRoEditButtonKind Kind = TRoEditButtonKind::bkDown;
    int Tag = 0;
    QPixmap Glyph;
    int Width = 0; // 0: the suite's width
    bool LeftAligned = false;
};

enum class TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };

// The suite's settings of the combo box's text and popup that the properties publish, with their
// defaults; an assignment copies them.
struct TRoTextEditSettings
{
    TAlignment Alignment = TAlignment::taLeftJustify;
    bool AutoSelect = true;
    TEditCharCase CharCase = TEditCharCase::ecNormal;
    QKeySequence ClearKey; // none
    TcxEditEchoMode EchoMode = TcxEditEchoMode::eemNormal;
    bool HideSelection = true;
    int MaxLength = 0; // no limit
    TAlignment PopupAlignment = TAlignment::taLeftJustify;
    bool PopupClientEdge = false;

    bool operator==(const TRoTextEditSettings&) const = default;
};

// What the settings need of the editor that shows them.
class IRoLookupEditor
{
public:
    // The open popup closes as cancelled.
    virtual void CancelPopup() = 0;
    // The popup window, or nullptr before the first drop-down.
    virtual TRoPopupEditPopupWindow* PopupWindow() const = 0;
    // The editor's value as text.
    virtual QString EditValueText() const = 0;
    // Recomputes the displayed text from the value.
    virtual void RefreshDisplayText() = 0;
    // An editor made inside a grid cell.
    virtual bool IsInplace() const = 0;
    // What the grid asks of the combo box: its text, its text colour and focus; a header click's
    // direction; a record picked with the mouse.
    virtual QString SearchText() const = 0;
    virtual TColor TextColor() const = 0;
    virtual bool HasFocus() const = 0;
    virtual void SortDirectionChanged(bool descending) = 0;
    virtual void AcceptRecord(int recNo) = 0;
    // The edit buttons were built again.
    virtual void ButtonsChanged() {}

protected:
    ~IRoLookupEditor() = default;
};

using TRoButtonClickEvent = std::function<void(QObject* aSender, int aButtonIndex)>;
using TRoLookupEditEvent = std::function<void(QObject* aSender, TRoDataSourceInfo* aDataSource)>;
// The suite's validation of a value: the handler may change it, or report an error with a text
// (an empty text: the editor's own); raising EAbort refuses it silently.
using TRoValidateEvent =
    std::function<void(QObject* aSender, Variant& aValue, QString& aErrorText, bool& aError)>;

using TRoErrorEvent = std::function<void(TRoConnection* aConnection, quint64 aFetchId,
                                         ERoDataProviderError& aError, bool& aContinue)>;

// The lookup part of the settings (published as Lookup). It serves its grid with the definition
// and match options, and passes on to the editor what concerns the combo box.
class TRoLookup : public IRoCustomDataSourceOwner, public IRoGridHost
{
public:
    explicit TRoLookup(TRoLookupComboBoxProperties& properties);
    ~TRoLookup() override;
    TRoLookup(const TRoLookup&) = delete;
    TRoLookup& operator=(const TRoLookup&) = delete;

    TRoLookupComboBoxProperties& Properties() const { return m_properties; }

    // A registered name, "Custom" or "Unassigned" (which an empty name stands for).
    TRoDataSourceName DataSource() const { return m_dataSource; }
    void SetDataSource(const TRoDataSourceName& name);
    // A name of CustomDataSourceDefs, or empty. Raises ERoError for a name not there.
    QString CustomDataSource() const override { return m_customDataSource; }
    void SetCustomDataSource(const TRoDataSourceName& name);
    void StoreCustomDataSource(const QString& name) override { m_customDataSource = name; }
    TRoCustomDataSourceDefs& CustomDataSourceDefs() { return m_customDataSourceDefs; }
    // Uses a definition of its own ("Custom" without a name).
    void UseDefinition(const TRoDataSourceInfo& info);

    // The definition in force, or nullptr (an unregistered name).
    const TRoDataSourceInfo* CurrentDefinition() const override;
    bool CopyCurrentDefinition(TRoDataSourceInfo& info) const;
    bool HasDisplayValue() const;
    // Builds the grid's columns and the buttons for the definition in force; false without one.
    bool EnsureBuilt();
    bool Built() const { return m_built; }
    // Builds the grid's columns and the buttons again (the grid was embedded or given back).
    bool Rebuild();
    void SetOwnSearchFields(const QString& text);

    TRoDataProvider& DataProvider() const { return *m_provider; }
    IRoDataProvider& Provider() const { return *m_provider; }
    // nullptr once the grid was destroyed by another owner.
    TRoGrid* Grid() const { return m_grid; }

    // The grid column whose properties these are, or the column whose in-place editor they
    // serve (Assign); nullptr for a stand-alone combo box.
    TcxGridColumn* GridColumn() const;
    void SetGridColumn(TcxGridColumn* column);

    bool FreeEntryAllowed() const { return m_freeEntryAllowed; }
    bool MatchHighlight() const override { return m_matchHighlight; }
    void SetMatchHighlight(bool highlight) { m_matchHighlight = highlight; }
    TRoMatchMode MatchMode() const override { return m_matchMode; }
    void SetMatchMode(TRoMatchMode mode) { m_matchMode = mode; }
    uint16_t TypingTimeout() const { return m_typingTimeout; }
    void SetTypingTimeout(uint16_t milliseconds) { m_typingTimeout = milliseconds; }

    // IRoGridHost
    QString SearchText() const override;
    TColor TextColor() const override;
    bool HasFocus() const override;
    void SortDirectionChanged(bool descending) override;
    void Resorted() override;
    void AcceptRecord(int recNo) override;

    // Takes source's settings: match options, definitions and the data source in use, and the
    // grid column of source's properties. Between editors of one grid column's definition the
    // columns keep the order and widths this lookup's grid had.
    void Assign(const TRoLookup& source);

    // The provider's progress, shown in the popup's status line.
    void Progress(int count, int total, bool totalKnown);

private:
    void ResetProvider(const QString& name);
    void BuildColumns(const TRoDataSourceInfo& info);
    void RefreshEditor();
    void GridDestroyed();

    TRoLookupComboBoxProperties& m_properties;
    TRoDataSourceName m_dataSource;
    TRoCustomDataSourceDefs m_customDataSourceDefs;
    TRoDataProvider* m_provider = nullptr;
    QPointer<TRoGrid> m_grid;
    QPointer<TcxGridColumn> m_gridColumn;
    bool m_freeEntryAllowed = false;
    bool m_matchHighlight = false;
    TRoMatchMode m_matchMode = TRoMatchMode::mmBeginning;
    uint16_t m_typingTimeout = 250;
    TRoStatusThrottle m_statusThrottle;
    double m_fetchStart = 0;
    TRoDataSourceName m_customDataSource;
    TRoDataSourceInfo m_ownDefinition;
    bool m_built = false;
};

// The suite registers it as the editor properties of the lookup combo box: a grid column holding
// them makes combo boxes in its cells, each taking a copy.
class TRoLookupComboBoxProperties : public TcxCustomEditProperties
{
public:
    // owner: the editor's component (it owns the provider), or nullptr until SetOwner;
    // designing: it is being designed.
    explicit TRoLookupComboBoxProperties(QObject* owner = nullptr, bool designing = false);
    ~TRoLookupComboBoxProperties() override;
    TRoLookupComboBoxProperties(const TRoLookupComboBoxProperties&) = delete;
    TRoLookupComboBoxProperties& operator=(const TRoLookupComboBoxProperties&) = delete;

    // The class under which the module registers these properties.
    static const QString& ClassName();
    // The suite's class queries: the editor and its popup window.
    static const QMetaObject& GetContainerClass();
    static const QMetaObject& GetPopupWindowClass();
    // A combo box in these settings' image (inPlace: inside a grid cell).
    TcxCustomEdit* CreateEditor(QWidget* parent, bool inPlace) const override;

    QObject* Owner() const { return m_owner; }
    // An editor made before its settings takes them over: it owns their provider from now on.
    void SetOwner(QObject* owner, bool designing);
    bool Designing() const { return m_designing; }
    TRoLookup& Lookup() { return *m_lookup; }
    const TRoLookup& Lookup() const { return *m_lookup; }

    // The editor showing these settings, or nullptr.
    IRoLookupEditor* Editor() const { return m_editor; }
    void SetEditor(IRoLookupEditor* editor) { m_editor = editor; }

    int DropDownRows() const { return Popup.DropDownRows; }
    void SetDropDownRows(int rows) { Popup.DropDownRows = std::max(rows, 0); }
    TRoPopupSettings Popup;
    bool UnderscoreIsWildcard = false;
    bool UseLeftAlignmentOnEditing = true;
    // The text settings the combo box applies to its edit.
    const TRoTextEditSettings& TextSettings() const { return m_text; }
    void SetTextSettings(const TRoTextEditSettings& settings);
    QList<TRoEditButton>& Buttons() { return m_buttons; }
    const QList<TRoEditButton>& Buttons() const { return m_buttons; }
    // The button that opens the popup: the first tagged as drop-down, -1 when there is none or
    // the grid is embedded.
    int DropDownButtonIndex() const;

    // Takes another editor's settings, and a lookup's own settings when source is one; the popup's
    // size stays with an in-place editor.
    void Assign(const TcxCustomEditProperties& source) override;

    // What the combo box's accept and validation read.
    bool BeepOnError = true;
    bool SelectAllOnMouseActivate = true;
    bool ValidateOnEnter = true;
    // The accept reason while an accept runs (the combo box's), else 0.
    uint8_t AcceptReason = 0;
    // The fetch-limit button's counts: rows shown (-1 without the button) and rows in total.
    int FetchLimitShown = -1;
    int FetchLimitTotal = 0;

    std::function<void(QObject* aSender, int aButtonIndex, bool& aAllowDefault)>
        OnBeforeButtonClick;
    TRoButtonClickEvent OnButtonClick;
    TNotifyEvent OnCloseUp;
    TNotifyEvent OnEditValueChanged;
    TRoErrorEvent OnError;
    TNotifyEvent OnInitPopup;
    TRoLookupEditEvent OnLookupEdit;
    TRoParamValueRequiredEvent OnParamValueRequired;
    TNotifyEvent OnPopup;
    TRoValidateEvent OnValidate;

private:
    QPointer<QObject> m_owner;
    bool m_designing;
    IRoLookupEditor* m_editor = nullptr;
    TRoTextEditSettings m_text;
    QList<TRoEditButton> m_buttons;
    std::unique_ptr<TRoLookup> m_lookup;
};

} // namespace kestrin
