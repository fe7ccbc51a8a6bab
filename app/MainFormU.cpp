/*
 * Builds the tool's main window in code and serves as the view of the maintenance session. Actions
 * and the popup menu are created before the named controls, because buttons and the database list
 * bind to them. RunOperation runs each session operation with the actions disabled and an
 * application-wide event filter that drops input to this window. Only Stop-button clicks and
 * Escape get through, and only during a walk. While an operation runs, InfoAdd and StopRequested
 * pump events so the info pane repaints and stop requests arrive, and a close asked for meanwhile
 * is deferred until the operation ends.
 */
#include "app/MainFormU.h"

#include "controls/kvcxButton.h"
#include "controls/kvcxCheckBox.h"
#include "controls/kvcxCheckListBox.h"
#include "controls/kvcxGroupBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxMemo.h"
#include "controls/kvcxPanel.h"
#include "controls/kvcxPc.h"
#include "platform/core/Cursor.h"
#include "platform/widgets/Actions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/Menus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace kestrin {

namespace {

constexpr TColor kLampOn = clGreen;
constexpr TColor kLampStart = 0xE5E0D8;

// A control as a stored form makes it: named, and loading until the form is complete.
template <class T, class Parent> T* Component(Parent* parent, const char* name)
{
    auto* control = new T(parent);
    control->BeginLoading();
    control->SetName(QString::fromLatin1(name));
    return control;
}

// Drags the height of the top-aligned control just above it; what is below takes the rest.
class TopSplitter : public TControl
{
public:
    explicit TopSplitter(QWidget* parent) : TControl(parent) { setCursor(Qt::SplitVCursor); }

protected:
    // Only a left press starts a drag, and only when a top-aligned sibling ends exactly at this
    // splitter's top. The starting pointer Y and target height are kept so each move is measured
    // from the press.
    void mousePressEvent(QMouseEvent* event) override
    {
        TControl::mousePressEvent(event);
        m_target = event->button() == Qt::LeftButton ? ControlAbove() : nullptr;
        if (!m_target)
            return;
        m_startY = int(event->globalPosition().y());
        m_startHeight = m_target->Height();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_target)
            return;
        // Both sides keep some room, as a splitter's minimum size does.
        constexpr int minimum = 30;
        // With parent height 600 and the splitter at top 409, height 3: below is 188, and a
        // 409-high target gets most = 409 + 188 − 30 = 567. A 200 px drag wants 609 and is clamped
        // to 567.
        const int below = Parent()->height() - (Top() + Height());
        const int most = m_target->Height() + below - minimum;
        const int wanted = m_startHeight + int(event->globalPosition().y()) - m_startY;
        m_target->SetHeight(std::max(minimum, std::min(wanted, most)));
    }

    // Any release ends the drag, whichever button it is.
    void mouseReleaseEvent(QMouseEvent*) override { m_target = nullptr; }

private:
    // The first child found that matches is used. If none matches, the press does nothing.
    TControl* ControlAbove() const
    {
        for (QObject* child : Parent()->children()) {
            auto* control = qobject_cast<TControl*>(child);
            if (control && control != this && control->Align() == TAlign::alTop &&
                control->Top() + control->Height() == Top())
                return control;
        }
        return nullptr;
    }

    // A QPointer, so a target deleted mid-drag reads as null and further moves are ignored.
    QPointer<TControl> m_target;
    int m_startY = 0;
    int m_startHeight = 0;
};

// A carriage return breaks the line in the platform's message box.
QString BoxText(QString text)
{
    // "\r\n" is replaced first so that it becomes one line break, not two: "a\r\nb\rc" gives
    // "a\nb\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// The order matters: loading starts before any component exists, actions come before the controls
// that use them, and NotifyLoaded follows once all are made. The form is centred before it is
// maximised, and FormResize runs last to size the list.
TMainForm::TMainForm(QWidget* parent) : TForm(parent)
{
    BeginLoading();
    SetName(QStringLiteral("MainForm"));
    SetCaption(QStringLiteral("Kestrin tool"));
    setFont(FormFont());
    SetColor(clBtnFace);
    resize(894, 499);
    CreateActions();
    CreateControls();
    NotifyLoaded(this);

    // Centred on the desktop for when the window is restored from its maximised state.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect bounds(QPoint(0, 0), size());
        bounds.moveCenter(screen->virtualGeometry().center());
        move(bounds.topLeft());
    }
    setWindowState(Qt::WindowMaximized);
    FormCreate();
    FormResize();
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::CreateActions()
{
    ActionList1 = new TActionList(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // Each action is also pushed to m_actions in creation order, which is the order RunOperation
    // saves and restores their enabled states in.
    const auto action = [this](const char* name, const char* caption,
                               void (TMainForm::*handler)()) {
        auto* a = new TAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->SetActionList(ActionList1);
        a->SetCaption(QString::fromLatin1(caption));
        a->OnExecute = [this, handler](QObject*) { (this->*handler)(); };
        m_actions.push_back(a);
        return a;
    };
    aConnect = action("aConnect", "&Connect", &TMainForm::aConnectExecute);
    aChange = action("aChange", "Chan&ge", &TMainForm::aChangeExecute);
    aSelectAll = action("aSelectAll", "Select all", &TMainForm::aSelectAllExecute);
    aDeselectAll = action("aDeselectAll", "Deselect all", &TMainForm::aDeselectAllExecute);
    aStartHash = action("aStartHash", "&Start hash", &TMainForm::aStartHashExecute);
    aResetPass = action("aResetPass", "Reset password", &TMainForm::aResetPassExecute);

    // The menu's items follow their actions; the kit's menu items have no action link.
    pmDatabases = new TPopupMenu(this);
    pmDatabases->setObjectName(QStringLiteral("pmDatabases"));
    // Items are added in this order, so OnPopup's items[0] and items[1] are select-all and
    // deselect-all. Because the items do not follow their actions, each click checks Enabled
    // itself.
    for (TAction* a : {aSelectAll, aDeselectAll}) {
        TMenuItem* item = pmDatabases->Add(a->Caption());
        item->OnClick = [a](QObject*) {
            if (a->Enabled())
                a->Execute();
        };
    }
    pmDatabases->OnPopup = [this](QObject*) {
        const QList<TMenuItem*> items = pmDatabases->Items();
        items[0]->SetEnabled(aSelectAll->Enabled());
        items[1]->SetEnabled(aDeselectAll->Enabled());
    };
}

void TMainForm::CreateControls()
{
    // The kit's ComponentSize (csSmall), Templatable (false), group box PanelType (ptNone) and
    // left labels with spacing 3 are the controls' defaults; the form keeps them.
    pcMain = Component<TkvcxPageControl>(this, "pcMain");
    pcMain->SetAlign(TAlign::alClient);
    pcMain->SetStyle(TkvcxPCPainter::StyleID);
    pcMain->SetShowMinimizeButton(false);
    pcMain->SetMinimized(false);

    tsPassword = Component<TkvcxTabSheet>(pcMain, "tsPassword");
    tsPassword->SetCaption(QStringLiteral("Manage olap data"));
    tsPassword->SetColor(kvcxPageColor);
    pcMain->SetActivePage(tsPassword);

    pnlLeft = Component<TkvcxPanel>(tsPassword, "pnlLeft");
    pnlLeft->SetAlign(TAlign::alLeft);
    pnlLeft->SetWidth(279);
    pnlLeft->SetBorders(AllPanelBorders);
    pnlLeft->SetBorderSize(0);

    // Groups are top-aligned with increasing tops, so they stack down the left panel in the order
    // they are made.
    const auto group = [this](const char* name, const char* caption, int top, int height) {
        auto* box = Component<TkvcxGroupBox>(pnlLeft, name);
        box->SetBounds(0, top, pnlLeft->Width(), height);
        box->SetAlign(TAlign::alTop);
        box->SetCaption(QString::fromLatin1(caption));
        return box;
    };
    const auto edit = [](TkvcxGroupBox* box, const char* name, const char* caption, int top) {
        auto* e = Component<TkvcxLabeledTextEdit>(box, name);
        e->SetBounds(76, top, 184, 19);
        e->SetCaption(QString::fromLatin1(caption));
        return e;
    };
    const auto button = [](TkvcxGroupBox* box, const char* name, int left, int top,
                           TAction* action) {
        auto* b = Component<TkvcxButton>(box, name);
        b->SetBounds(left, top, 90, 25);
        b->SetAction(action);
        return b;
    };
    const auto checkBox = [](TkvcxGroupBox* box, const char* name, const char* caption, int top,
                             int width) {
        auto* c = Component<TkvcxCheckBox>(box, name);
        // The check box keeps its own default height; only position and width are set.
        c->SetBounds(72, top, width, c->Height());
        c->SetCaption(QString::fromLatin1(caption));
        c->Properties().SetTransparent(true);
        return c;
    };

    // Children are made in their tab order, which is the order the focus follows.
    gbConnectData =
        group("gbConnectData", "Server connection - requires sdministrator privileges ", 0, 138);
    edtServer = edit(gbConnectData, "edtServer", "Server name", 30);
    edtUser = edit(gbConnectData, "edtUser", "User name", 54);
    edtPassword = edit(gbConnectData, "edtPassword", "Password", 79);
    edtPassword->Properties().SetEchoMode(TcxEditEchoMode::eemPassword);
    btnConnect = button(gbConnectData, "btnConnect", 170, 104, aConnect);
    lblColor = Component<TLabel>(gbConnectData, "lblColor");
    lblColor->SetAutoSize(false);
    lblColor->SetBounds(76, 118, 57, 11);
    lblColor->SetCaption(QStringLiteral("     "));
    lblColor->SetTransparent(false);
    lblColor->SetColor(kLampStart);

    gbOlapData = group("gbOlapData", "Change OLAP user data", 138, 197);
    edtOlapServer = edit(gbOlapData, "edtOlapServer", "Server", 30);
    edtOlapDatabase = edit(gbOlapData, "edtOlapDatabase", "Database", 54);
    edtHostUser = edit(gbOlapData, "edtHostUser", "Host user", 78);
    // Shown in clear: the operator sees what goes into every database.
    edtHostPassword = edit(gbOlapData, "edtHostPassword", "Host password", 103);
    cbHashPass = checkBox(gbOlapData, "cbHashPass", "Hash password", 121, 121);
    btnChange = button(gbOlapData, "btnChange", 170, 166, aChange);
    cbOlapLikeDB = checkBox(gbOlapData, "cbOlapLikeDB", "Take DB data name form OLAP db", 140, 201);
    cbOlapLikeDB->OnClick = [this](QObject*) { cbOlapLikeDBClick(); };

    gbHash = group("gbHash", "Password manipulations", 335, 76);
    kvcxButton1 = button(gbHash, "kvcxButton1", 170, 32, aStartHash);
    kvcxButton2 = button(gbHash, "kvcxButton2", 16, 32, aResetPass);
    // Below the last group, in the buttons' column; hidden, it takes no room from the form.
    btnStop = Component<TkvcxButton>(pnlLeft, "btnStop");
    // Placed 8 px below the hash group: 335 + 76 + 8 = 419.
    btnStop->SetBounds(170, gbHash->Top() + gbHash->Height() + 8, 90, 25);
    btnStop->SetCaption(QStringLiteral("Stop"));
    btnStop->OnClick = [this](QObject*) { RequestStop(); };
    btnStop->SetVisible(false);

    pnlRight = Component<TkvcxPanel>(tsPassword, "pnlRight");
    pnlRight->SetAlign(TAlign::alClient);
    cbxDatabases = Component<TkvcxCheckListBox>(pnlRight, "cbxDatabases");
    // The 409 height only holds until FormResize sets the list to three quarters of the frame
    // height.
    cbxDatabases->SetBounds(0, 0, pnlRight->Width(), 409);
    cbxDatabases->SetAlign(TAlign::alTop);
    cbxDatabases->SetPopupMenu(pmDatabases);
    Splitter1 = Component<TopSplitter>(pnlRight, "Splitter1");
    Splitter1->SetBounds(0, 409, pnlRight->Width(), 3);
    Splitter1->SetAlign(TAlign::alTop);
    memoInfo = Component<TkvcxMemo>(pnlRight, "memoInfo");
    memoInfo->SetAlign(TAlign::alClient);
    // Tab leaves the info pane for the next control, as it leaves the platform's memo; the
    // kit's memo offers no switch for it.
    memoInfo->findChild<QPlainTextEdit*>()->setTabChangesFocus(true);
}

// ---- handlers

void TMainForm::FormCreate()
{
    // The session starts before its time-outs are set. Problems with the environment are only
    // printed to stderr, and the window still opens.
    m_session.Start();
    // The window's time-outs come from the environment, as kestrin-cli's from its options.
    QStringList problems;
    m_session.SetTimeouts(TimeoutsFromEnvironment(problems));
    for (const QString& problem : problems)
        std::fprintf(stderr, "kestrin: %s\n", qPrintable(problem));
}

void TMainForm::FormDestroy()
{
    m_session.Shutdown();
}

void TMainForm::FormResize()
{
    // Resize events can come before the list exists. Integer division runs first, so a 499-high
    // frame gives 499 / 4 = 124, times 3 = 372.
    if (!cbxDatabases)
        return;
    cbxDatabases->SetHeight(frameGeometry().height() / 4 * 3);
}

void TMainForm::aConnectExecute()
{
    RunOperation([this] { m_session.SignOn(); });
}

void TMainForm::aChangeExecute()
{
    RunOperation([this] { m_session.ChangeAnalyticsParameters(); });
}

void TMainForm::aSelectAllExecute()
{
    m_session.SetAllTicked(true);
}

void TMainForm::aDeselectAllExecute()
{
    m_session.SetAllTicked(false);
}

void TMainForm::aStartHashExecute()
{
    RunOperation([this] { m_session.HashPassword(TMaintenanceSession::hmHash); });
}

void TMainForm::aResetPassExecute()
{
    RunOperation([this] { m_session.HashPassword(TMaintenanceSession::hmReset); });
}

void TMainForm::cbOlapLikeDBClick()
{
    m_session.OlapLikeDbChanged();
}

void TMainForm::RunOperation(const std::function<void()>& operation)
{
    // A second operation asked for while one runs is silently dropped.
    if (m_running)
        return;
    struct Guard
    {
        TMainForm& form;
        std::vector<bool> enabled;

        // The guard saves each action's enabled state and disables it. Its destructor undoes
        // everything in reverse, even if the operation throws.
        explicit Guard(TMainForm& f) : form(f)
        {
            form.m_running = true;
            for (TAction* action : form.m_actions) {
                enabled.push_back(action->Enabled());
                action->SetEnabled(false);
            }
            qApp->installEventFilter(&form);
        }
        ~Guard()
        {
            qApp->removeEventFilter(&form);
            for (size_t i = 0; i < enabled.size(); ++i)
                form.m_actions[i]->SetEnabled(enabled[i]);
            form.m_running = false;
        }
    };
    {
        Guard guard(*this);
        operation();
    }
    // A close asked for meanwhile happens now.
    if (m_closeRequested)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::RequestStop()
{
    // Ignored outside a walk. The button is disabled so the request is made only once per walk.
    if (!m_walkRunning)
        return;
    m_stopRequested = true;
    btnStop->setEnabled(false);
}

bool TMainForm::LetThrough(QObject* watched, QEvent* event)
{
    if (!m_walkRunning)
        return false;
    // Escape asks for a stop, but false is returned so the key press itself is still dropped by
    // eventFilter.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        RequestStop();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Presses and releases pass only on the Stop button or a widget inside it.
        return watched == btnStop || btnStop->isAncestorOf(static_cast<QWidget*>(watched));
    default:
        return false;
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only widgets whose window is this form are filtered. A message box shown during an operation
    // is its own window and keeps its input.
    if (!m_running || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return TForm::eventFilter(watched, event);
    if (LetThrough(watched, event))
        return TForm::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
        // Operator input is dropped. Paint, timer and other events go on, so the pane still
        // repaints.
        return true;
    default:
        return TForm::eventFilter(watched, event);
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        // The close is remembered and carried out by RunOperation once the operation ends.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Enter in a sign-on field signs on.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter, with no modifier other than the keypad's, signs on only when aConnect is enabled
    // (never while an operation runs) and focus is in one of the three sign-on fields.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        aConnect->Enabled() &&
        (edtServer->HasFocusInWindow() || edtUser->HasFocusInWindow() ||
         edtPassword->HasFocusInWindow())) {
        event->accept();
        aConnect->Execute();
        return;
    }
    TForm::keyPressEvent(event);
}

void TMainForm::Resized()
{
    TForm::Resized();
    FormResize();
}

// ---- view operations

QString TMainForm::ServerNameText() const
{
    return edtServer->Text();
}

QString TMainForm::UserNameText() const
{
    return edtUser->Text();
}

QString TMainForm::PasswordText() const
{
    return edtPassword->Text();
}

QString TMainForm::OlapServerText() const
{
    return edtOlapServer->Text();
}

QString TMainForm::OlapDatabaseText() const
{
    return edtOlapDatabase->Text();
}

QString TMainForm::HostUserText() const
{
    return edtHostUser->Text();
}

QString TMainForm::HostPasswordText() const
{
    return edtHostPassword->Text();
}

bool TMainForm::HashPasswordChecked() const
{
    return cbHashPass->Checked();
}

bool TMainForm::OlapLikeDbChecked() const
{
    return cbOlapLikeDB->Checked();
}

void TMainForm::SetOlapDatabaseEnabled(bool enabled)
{
    edtOlapDatabase->setEnabled(enabled);
}

QMessageBox::StandardButton TMainForm::AskMessageBox(QMessageBox& box)
{
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton TMainForm::Ask(QMessageBox::Icon icon, const QString& title,
                                           const QString& text,
                                           QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, BoxText(text), buttons, this);
    return AskMessageBox(box);
}

void TMainForm::ShowWarning(const QString& text)
{
    Ask(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok);
}

void TMainForm::ShowError(const QString& text)
{
    Ask(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

bool TMainForm::Confirm(const QString& text)
{
    // Any answer other than No counts as confirmation.
    return Ask(QMessageBox::Question, QStringLiteral("Confirm"), text,
               QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

void TMainForm::SetLamp(bool connected)
{
    // When not connected, the lamp takes the panel's colour instead of its starting colour.
    lblColor->SetColor(connected ? kLampOn : pnlLeft->Color());
}

void TMainForm::SetBusyCursor(bool on)
{
    SetScreenCursor(on ? TCursor::crHourGlass : TCursor::crDefault);
}

void TMainForm::ListBeginUpdate()
{
    cbxDatabases->Items().BeginUpdate();
}

void TMainForm::ListEndUpdate()
{
    cbxDatabases->Items().EndUpdate();
}

void TMainForm::ListClear()
{
    cbxDatabases->Items().Clear();
}

void TMainForm::ListAdd(const QString& text)
{
    cbxDatabases->Items().Add(text);
}

int TMainForm::ListCount() const
{
    return cbxDatabases->Items().Count();
}

QString TMainForm::ListText(int index) const
{
    return cbxDatabases->Items().Text(index);
}

bool TMainForm::ListIsTicked(int index) const
{
    return cbxDatabases->Items().Checked(index);
}

void TMainForm::ListSetTicked(int index, bool ticked)
{
    cbxDatabases->Items().SetChecked(index, ticked);
}

void TMainForm::InfoClear()
{
    memoInfo->Lines().Clear();
}

void TMainForm::InfoAdd(const QString& line)
{
    memoInfo->Lines().Add(line);
    // The operator sees each line as it is written; input to the window is dropped meanwhile
    // (see eventFilter), so nothing re-enters the operation.
    if (m_running)
        QCoreApplication::processEvents();
}

int TMainForm::InfoCount() const
{
    return memoInfo->Lines().Count();
}

void TMainForm::InfoRepaint()
{
    memoInfo->repaint();
}

void TMainForm::SetWalkRunning(bool running)
{
    // Runs at both the start and the end of a walk: it clears any old stop request and re-enables
    // the button that RequestStop disabled.
    m_walkRunning = running;
    m_stopRequested = false;
    btnStop->setEnabled(true);
    btnStop->SetVisible(running);
}

bool TMainForm::StopRequested()
{
    // A click on Stop or an Escape that came since the last line counts now.
    if (m_running)
        QCoreApplication::processEvents();
    return m_stopRequested;
}

} // namespace kestrin
