#pragma once

// The filter dialog of a lookup combo box: the combo's data source searched in a larger window
// through an embedded lookup combo box and grid, narrowed by criteria dragged from the grid, with
// an optional fixed WHERE segment. It remembers its criteria, search field and grid layout per
// control through the application's hooks.

#include "lookup/RoFilterCriteria.h"
#include "platform/widgets/Form.h"
#include "provider/RoFilter.h"
#include "provider/RoParams.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLabel;

namespace kestrin {

class IRoRecord;
class TButton;
class TcxCheckBox;
class TcxComboBox;
class TcxDateEdit;
class TcxEditStyleController;
class TRoGrid;
class TRoLookupComboBox;

// Told of the grid's focused row once the row stays focused for the combo's typing timeout.
using TRoFocusedRecordEvent = std::function<void(const IRoRecord* record)>;

// Optional hooks of the module: the class of the OK and Cancel buttons (the platform's push
// button without it) and a look at the editors' style controller after creation.
extern std::function<TButton*(QWidget* parent)> RoFilterDialogButtonClass;
extern std::function<void(TcxEditStyleController* controller)> RoFilterDialogStyleHook;

// The drop-down button of the search combo while the search field is a date.
inline constexpr int RoDatePatternButtonTag = 377123;

class TRoFilterDialogForm : public TForm, public IRoGridDropSink
{
    Q_OBJECT
public:
    // Raises ERoDataSourceError for a data source that is not an SQL one.
    TRoFilterDialogForm(QWidget* owner, QObject* control, TRoFocusedRecordEvent onFocusedRecord,
                        bool multiColumnSort, const QFont& font, TRoFilter& filter);
    ~TRoFilterDialogForm() override;

    // The dialog's own filter (the caller's receives it on confirming).
    TRoFilter& Filter() { return *m_filter; }
    // Gives the lookup combo box control the picked value and puts its provider on the picked
    // row; false when that row was not found there (or on any error).
    bool PositionControl(TRoLookupComboBox& control);
    // OK, Enter in the search combo, a double click on a row.
    void Confirm();
    // The parameter values of the embedded lookup.
    void ParamValueRequired(const QString& name, Variant& value);

    // IRoGridDropSink: a cell of the dialog's own grid with a focused cell becomes a criterion.
    void DropFromGrid(TRoGrid* grid) override;

    bool DateHintShown() const;
    QString GridLayoutText() const;
    TRoGrid* Grid() const;
    TRoParams& Params() { return m_params; }

    // The form's parts, by their names in the form.
    TControl* Pan_DialogHeader;
    TControl* Pan_PatternEntry;
    TLabel* Lab_SearchField;
    TcxComboBox* Cb_SearchFields;
    TRoLookupComboBox* Lcb_SearchPattern;
    TcxDateEdit* Dat_SearchPattern;
    TControl* Panel2;
    TRoGroupBox* Pan_FixedWhereSegment;
    TcxCheckBox* Chk_FixedWhereSegment;
    TControl* Panel1;
    TRoGroupBox* Pan_FilterContainer;
    TControl* Panel3;
    TControl* Pan_DialogButtons;
    TcxCheckBox* Chk_FilterActive;
    TControl* Pan_Grid;
    TRoGroupBox* Pan_GridContainer;
    TcxEditStyleController* EditStyleController;
    TButton* btnOK;
    TButton* btnCancel;

protected:
    // The search combo takes the focus, its caret at the end when the filter asks for it.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm(const QFont& font);
    void BuildButtons(int fontSize);
    void ChooseFirstSearchField();
    void LoadSettings();
    void AddLoadedCriterion(const QString& fieldName, const QString& caption,
                            const QList<Variant>& values, TRoGenericDataType type,
                            TRoFilterOperator op);
    void SearchFieldChanged();
    // The criteria or the check boxes changed: the filter is built, saved and applied again.
    void Rebuild();
    // Builds the filter from the panels into target; with save the settings go to the hook.
    void SaveFilter(TRoFilter& target, bool save);
    void SaveSettings();
    void ApplyFilter(bool inactive);
    void ApplyGridLayout(const QString& layout);
    void RunLookup(bool searchText);
    void FitHeaderHeight();
    bool FixedSegmentActive() const;
    // The date button and, after a change of the search field, the date hint follow the type
    // of the search field.
    void UpdateDateSearch();
    void ShowDateHint();
    void HideDateHint();
    void OpenDatePattern();
    void DatePatternPicked();
    void DatePatternClosed();
    void FocusedRowChanged();
    void FocusedRowTimeout();
    void RowCountChanged();
    void SortChanged();
    QString ChosenSearchField() const;

    std::unique_ptr<TRoFilter> m_filter;
    TRoFilter& m_callerFilter;
    TRoFocusedRecordEvent m_onFocusedRecord;
    TRoParams m_params;
    QLabel* m_dateHint = nullptr;
    bool m_destroying = false;
    QPointer<QObject> m_control;
    QString m_gridLayout;
    bool m_creating = false;
    bool m_loading = false;
    bool m_rebuilding = false;
    bool m_storedFieldsAdded = false;
    bool m_dateSearchField = false;
    bool m_dateHintPending = false;
    TTimer* m_focusedRowTimer = nullptr;
};

// Shows the dialog modally over parentForm. True when the user confirmed; for a lookup combo box
// control the caller's filter takes the dialog's and the result is true when the control could
// not be put on the picked row.
bool ShowFilterDialog(QWidget* parentForm, TRoFilter& filter, QObject* control,
                      const TRoFocusedRecordEvent& onFocusedRecord, bool multiColumnSort,
                      const QFont& font);

} // namespace kestrin
