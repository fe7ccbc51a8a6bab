#pragma once

#include "app/MaintenanceSession.h"
#include "app/MaintenanceView.h"
#include "platform/widgets/Form.h"

#include <QMessageBox>

#include <functional>
#include <vector>

namespace kestrin {

class TAction;
class TActionList;
class TLabel;
class TPopupMenu;
class TkvcxButton;
class TkvcxCheckBox;
class TkvcxCheckListBox;
class TkvcxGroupBox;
class TkvcxLabeledTextEdit;
class TkvcxMemo;
class TkvcxPageControl;
class TkvcxPanel;
class TkvcxTabSheet;

// The tool's only window: the sign-on fields and lamp, the analytics fields, the database list
// with its popup menu and the info pane, bound to the maintenance session as its view. All
// logic is the session's; the form only binds controls and keeps an operation from re-entering.
class TMainForm : public TForm, public IMaintenanceView
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
    // The session behind the window, for the settings that come from outside it.
    TMaintenanceSession& Session() { return m_session; }

    // The form's components, named as the form names them; all owned by the form.
    TkvcxPageControl* pcMain = nullptr;
    TkvcxTabSheet* tsPassword = nullptr;
    TkvcxPanel* pnlLeft = nullptr;
    TkvcxGroupBox* gbConnectData = nullptr;
    TkvcxLabeledTextEdit* edtServer = nullptr;
    TkvcxLabeledTextEdit* edtUser = nullptr;
    TkvcxLabeledTextEdit* edtPassword = nullptr;
    TkvcxButton* btnConnect = nullptr;
    TLabel* lblColor = nullptr;
    TkvcxGroupBox* gbOlapData = nullptr;
    TkvcxLabeledTextEdit* edtOlapServer = nullptr;
    TkvcxLabeledTextEdit* edtOlapDatabase = nullptr;
    TkvcxLabeledTextEdit* edtHostUser = nullptr;
    TkvcxLabeledTextEdit* edtHostPassword = nullptr;
    TkvcxCheckBox* cbHashPass = nullptr;
    TkvcxButton* btnChange = nullptr;
    TkvcxCheckBox* cbOlapLikeDB = nullptr;
    TkvcxGroupBox* gbHash = nullptr;
    TkvcxButton* kvcxButton1 = nullptr;
    TkvcxButton* kvcxButton2 = nullptr;
    // Shown only while a walk runs: stops it after the database under way, as Escape does.
    TkvcxButton* btnStop = nullptr;
    TkvcxPanel* pnlRight = nullptr;
    TkvcxCheckListBox* cbxDatabases = nullptr;
    TControl* Splitter1 = nullptr;
    TkvcxMemo* memoInfo = nullptr;

    TActionList* ActionList1 = nullptr;
    TAction* aConnect = nullptr;
    TAction* aChange = nullptr;
    TAction* aSelectAll = nullptr;
    TAction* aDeselectAll = nullptr;
    TAction* aStartHash = nullptr;
    TAction* aResetPass = nullptr;
    TPopupMenu* pmDatabases = nullptr;

    // Handlers.
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void aConnectExecute();
    void aChangeExecute();
    void aSelectAllExecute();
    void aDeselectAllExecute();
    void aStartHashExecute();
    void aResetPassExecute();
    void cbOlapLikeDBClick();

    // Whether an operation is running (its actions are disabled meanwhile).
    bool Running() const { return m_running; }

    // The view operations.
    QString ServerNameText() const override;
    QString UserNameText() const override;
    QString PasswordText() const override;
    QString OlapServerText() const override;
    QString OlapDatabaseText() const override;
    QString HostUserText() const override;
    QString HostPasswordText() const override;
    bool HashPasswordChecked() const override;
    bool OlapLikeDbChecked() const override;
    void SetOlapDatabaseEnabled(bool enabled) override;
    void ShowWarning(const QString& text) override;
    void ShowError(const QString& text) override;
    bool Confirm(const QString& text) override;
    void SetLamp(bool connected) override;
    void SetBusyCursor(bool on) override;
    void ListBeginUpdate() override;
    void ListEndUpdate() override;
    void ListClear() override;
    void ListAdd(const QString& text) override;
    int ListCount() const override;
    QString ListText(int index) const override;
    bool ListIsTicked(int index) const override;
    void ListSetTicked(int index, bool ticked) override;
    void InfoClear() override;
    void InfoAdd(const QString& line) override;
    int InfoCount() const override;
    void InfoRepaint() override;
    void SetWalkRunning(bool running) override;
    bool StopRequested() override;

protected:
    // Shows the prepared box modally and returns the button pressed. The one place a box waits
    // for the operator, so that tests and scripted runs can answer it instead.
    virtual QMessageBox::StandardButton AskMessageBox(QMessageBox& box);

    void Resized() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateActions();
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons);
    // Runs one operation of the session with the actions disabled and the operator's input to
    // the window held off, so that the info pane can repaint per line without re-entry.
    void RunOperation(const std::function<void()>& operation);
    // Whether the operator's input may reach the window while an operation runs: the Stop
    // button's clicks and Escape during a walk.
    bool LetThrough(QObject* watched, QEvent* event);
    void RequestStop();

    TMaintenanceSession m_session{*this};
    std::vector<TAction*> m_actions;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_walkRunning = false;
    bool m_stopRequested = false;
};

} // namespace kestrin
