// The main window end to end: typed keys and clicks on the real form, the session behind it,
// the ODBC driver and a sandbox server. Message boxes are answered by the test.
#include "app/MainFormU.h"
#include "controls/kvcxButton.h"
#include "controls/kvcxCheckBox.h"
#include "controls/kvcxCheckListBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxMemo.h"
#include "controls/kvcxPanel.h"
#include "platform/widgets/Actions.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Label.h"
#include "platform/widgets/Menus.h"
#include "tests/app/StoredParameters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace kestrin;
using kestrin::test::SandboxServer;

namespace {

// The 54-dash line the memo shows between two databases of a walk.
const QString kSeparator(54, QLatin1Char('-'));
// Lamp colour after a successful sign-on; kStartColour is the lamp before any sign-on.
constexpr TColor kGreen = 0x008000;
constexpr TColor kStartColour = 0xE5E0D8;

// One message box as the form asked it, kept so that tests can check its icon, title, text and
// buttons after the call has returned.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// The real window, with its message boxes answered from a queue instead of waiting for a
// person; a box nobody expected fails the test and is answered as Escape would.
class TestForm : public TMainForm
{
public:
    // Every box asked, in order, including those shown for real.
    std::vector<Box> boxes;
    // Answers for the coming boxes, taken from the front one per box; TearDown expects it empty.
    std::deque<QMessageBox::StandardButton> answers;
    // When true, boxes are still recorded but shown by the base class, so the test must answer
    // them on screen.
    bool realBoxes = false;
    // Called after each memo line is added, letting a test act in the middle of a walk.
    std::function<void(const QString&)> onInfoLine;
    // Whether the hourglass showed while each database was listed.
    std::vector<bool> busyWhileListing;

    void ListAdd(const QString& text) override
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        // No override cursor counts as not busy.
        busyWhileListing.push_back(cursor && cursor->shape() == Qt::WaitCursor);
        TMainForm::ListAdd(text);
    }

    void InfoAdd(const QString& line) override
    {
        // The base runs first, so the memo already holds the line when the callback sees it.
        TMainForm::InfoAdd(line);
        if (onInfoLine)
            onInfoLine(line);
    }

protected:
    QMessageBox::StandardButton AskMessageBox(QMessageBox& box) override
    {
        boxes.push_back({box.icon(), box.windowTitle(), box.text(), box.standardButtons()});
        if (realBoxes)
            return TMainForm::AskMessageBox(box);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << box.text().toStdString();
            // Without a queued answer, No is picked where the box offers it and Ok otherwise, so
            // an unexpected confirmation is declined.
            return box.standardButtons().testFlag(QMessageBox::No) ? QMessageBox::No
                                                                   : QMessageBox::Ok;
        }
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

QString Bracketed(QString name)
{
    // Quotes a name for T-SQL by doubling each ']': "a]b" becomes "[a]]b]". This lets names with
    // spaces, such as "ERP Blank", be created.
    return QLatin1Char('[') + name.replace(QLatin1String("]"), QLatin1String("]]")) +
           QLatin1Char(']');
}

QStringList MemoLines(const TMainForm& form)
{
    QStringList lines;
    // Only the first InfoCount() lines of the memo are read.
    for (int i = 0; i < form.InfoCount(); ++i)
        lines << form.memoInfo->Lines()[i];
    return lines;
}

QStringList ListItems(const TMainForm& form)
{
    QStringList items;
    for (int i = 0; i < form.ListCount(); ++i)
        items << form.ListText(i);
    return items;
}

class MainFormOnSandbox : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without the sandbox program the whole test is skipped rather than failed.
        server = SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        // The widgets application must exist before any form is created.
        SetUpWidgetsApplication();
        form = std::make_unique<TestForm>();
        form->show();
        // Keys and focus changes reach the form only once its window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        if (form) {
            // A leftover answer means a box the test expected never appeared.
            EXPECT_TRUE(form->answers.empty()) << "answers left: " << form->answers.size();
        }
    }

    // An ERP database whose parameter table holds one row "server|db|user|password", or no
    // table at all when row is empty.
    void CreateErpDatabase(const QString& name, const QString& row = QString())
    {
        // The database is created while connected to master, and it has no parameter table until
        // the lines below add one.
        server->Execute(QStringLiteral("master"),
                        QStringLiteral("CREATE DATABASE ") + Bracketed(name));
        if (row.isEmpty())
            return;
        server->Execute(name, QStringLiteral("CREATE TABLE tZE_AnlyParameters ("
                                             "acOlapServer varchar(50) NULL, "
                                             "acOLAPDatabase varchar(50) NULL, "
                                             "acHostingUser varchar(50) NULL, "
                                             "acHostingPassword varchar(50) NULL)"));
        // The row must split into exactly four parts, or values[3] is out of range. The parts are
        // spliced into the statement text, so none may contain a single quote.
        const QStringList values = row.split(QLatin1Char('|'));
        server->Execute(name, QStringLiteral("INSERT INTO tZE_AnlyParameters VALUES "
                                             "('%1', '%2', '%3', '%4')")
                                  .arg(values[0], values[1], values[2], values[3]));
    }

    QString StoredRow(const QString& database) const
    {
        // The first stored row in the same pipe-joined form, or an empty string when the database
        // has none.
        return test::StoredParameterRows(*server, database).value(0);
    }

    // Clicks into an edit (which takes the focus) and types.
    void TypeInto(TkvcxLabeledTextEdit* edit, const QString& text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        // The ASSERT stops this helper if the click did not focus the edit, so that keys never
        // land in another field.
        ASSERT_TRUE(edit->HasFocusInWindow()) << edit->Name().toStdString();
        // Keys go to the focused inner widget rather than to the composite edit.
        QTest::keyClicks(QApplication::focusWidget(), text);
    }

    // Types the sign-on fields as an operator does: Tab from field to field, Enter to sign on.
    void SignOnByKeyboard(const QString& password)
    {
        // Relies on Tab moving from server to user to password, the order checked in
        // TabWalksTheFieldsInTheFormsOrder.
        QTest::mouseClick(form->edtServer, Qt::LeftButton);
        QTest::keyClicks(QApplication::focusWidget(), server->Server());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), SandboxServer::Login());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), password);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }

    // Right-clicks the database list and picks an item of the menu that pops up; returns the
    // captions the menu showed.
    QStringList PickFromListMenu(const QString& caption)
    {
        // The context-menu event goes to the viewport of the list widget inside the control, at
        // the point (10, 10).
        QWidget* viewport = form->cbxDatabases->findChild<QListWidget*>()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                viewport->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(viewport, &event);
        // The menu opened by the event is found as the application's active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no popup menu on the database list";
            return {};
        }
        QStringList captions;
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            captions << action->text();
            if (action->text() == caption)
                picked = action;
        }
        // The action is clicked at the centre of its geometry. A caption that is not found closes
        // the menu, so it does not stay open for later steps.
        if (picked)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(picked).center());
        else
            menu->close();
        return captions;
    }

    void SignOnAndTickAll()
    {
        // An ASSERT failure here ends only this helper; the calling test goes on.
        SignOnByKeyboard(SandboxServer::Password());
        ASSERT_EQ(form->lblColor->Color(), kGreen);
        PickFromListMenu(QStringLiteral("Select all"));
    }

    std::unique_ptr<SandboxServer> server;
    std::unique_ptr<TestForm> form;
};

TEST_F(MainFormOnSandbox, KeyboardSignOnLightsTheLampAndListsTheUserDatabases)
{
    // Plain databases with no parameter table; they are still listed.
    for (const char* name : {"Sales", "Accounting", "Payroll"})
        CreateErpDatabase(QString::fromLatin1(name));
    EXPECT_EQ(form->lblColor->Color(), kStartColour);

    SignOnByKeyboard(SandboxServer::Password());

    EXPECT_TRUE(form->boxes.empty());
    EXPECT_EQ(form->lblColor->Color(), kGreen);
    // Listed alphabetically, not in the order of creation.
    EXPECT_EQ(ListItems(*form), (QStringList{"Accounting", "Payroll", "Sales"}));
    for (int i = 0; i < form->ListCount(); ++i)
        EXPECT_FALSE(form->ListIsTicked(i));
    EXPECT_EQ(form->edtPassword->Text(), SandboxServer::Password());
    // The hourglass was showing for each of the three ListAdd calls.
    EXPECT_EQ(form->busyWhileListing, std::vector<bool>(3, true));
    // Restored once listing is over.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormOnSandbox, FailedSignOnShowsTheErrorAndLeavesTheLampAsItWas)
{
    CreateErpDatabase(QStringLiteral("Sales"));
    // Each attempt in turn: the password typed, whether it is right, and the lamp after it.
    struct Attempt
    {
        QString password;
        TColor lamp;
    };
    const Attempt attempts[] = {
        {QStringLiteral("wrong"), kStartColour},
        {QStringLiteral("wrong again"), kStartColour},
        {SandboxServer::Password(), kGreen},
        {QStringLiteral("wrong"), kGreen},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.password.toStdString());
        // Cleared so that each attempt types into empty fields.
        for (TkvcxLabeledTextEdit* edit : {form->edtServer, form->edtUser, form->edtPassword})
            edit->SetText(QString());
        const bool right = attempt.password == SandboxServer::Password();
        // Only a wrong password queues an Ok; a box on the right one would be unexpected and fail
        // the test.
        if (!right)
            form->answers.push_back(QMessageBox::Ok);
        form->boxes.clear();
        SignOnByKeyboard(attempt.password);

        // The last attempt shows that a failed sign-on after a good one keeps the lamp green.
        EXPECT_EQ(form->lblColor->Color(), attempt.lamp);
        if (right) {
            EXPECT_TRUE(form->boxes.empty());
            continue;
        }
        ASSERT_EQ(form->boxes.size(), 1u);
        const Box& box = form->boxes.front();
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Connection error: \n")))
            << box.text.toStdString();
        // Something from the driver must follow the fixed prefix.
        EXPECT_GT(box.text.size(), QStringLiteral("Connection error: \n").size());
        EXPECT_FALSE(box.text.contains(attempt.password)) << box.text.toStdString();
    }
    // The list filled by the good sign-on stays after the failed one.
    EXPECT_EQ(ListItems(*form), QStringList{"Sales"});
}

TEST_F(MainFormOnSandbox, ActionsAskedForBeforeTheirTimeWarn)
{
    // Each is asked for by its button's accelerator, or by a click where it has none.
    struct Case
    {
        const char* what;
        bool signedOn;
        Qt::Key accelerator;
        // Pointer to the form's button, clicked only when the case has no accelerator.
        TkvcxButton* TMainForm::*button;
        QString warning;
    };
    const Case cases[] = {
        {"connect without a server", false, Qt::Key_C, &TMainForm::btnConnect,
         QStringLiteral("Missing required data for connection (server or user name).")},
        {"change before signing on", false, Qt::Key_G, &TMainForm::btnChange,
         QStringLiteral("Not connected")},
        {"hash before signing on", false, Qt::Key_S, &TMainForm::kvcxButton1,
         QStringLiteral("Not connected!")},
        {"reset with nothing ticked", true, Qt::Key_unknown, &TMainForm::kvcxButton2,
         QStringLiteral("Please, select at least one database!")},
    };
    CreateErpDatabase(QStringLiteral("Sales"), QStringLiteral("s|d|u|p"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the last case signs on, and it stays signed on for nothing after it.
        if (c.signedOn)
            SignOnByKeyboard(SandboxServer::Password());
        form->boxes.clear();
        form->answers.push_back(QMessageBox::Ok);
        // Alt plus the letter reaches the button through its accelerator.
        if (c.accelerator != Qt::Key_unknown)
            QTest::keyClick(form.get(), c.accelerator, Qt::AltModifier);
        else
            QTest::mouseClick(form.get()->*c.button, Qt::LeftButton);
        ASSERT_EQ(form->boxes.size(), 1u);
        EXPECT_EQ(form->boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(form->boxes[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(form->boxes[0].text, c.warning);
        // The warning alone is shown; no walk starts and the memo stays empty.
        EXPECT_EQ(form->InfoCount(), 0);
    }
}

TEST_F(MainFormOnSandbox, PopupMenuIsTheOnlyWayToTickAllAndUntickAll)
{
    for (const char* name : {"A", "B", "C"})
        CreateErpDatabase(QString::fromLatin1(name));
    SignOnByKeyboard(SandboxServer::Password());
    // One box ticked first, so that Select all works from a mixed state.
    form->ListSetTicked(1, true);

    // The menu offers exactly these two captions, in this order.
    EXPECT_EQ(PickFromListMenu(QStringLiteral("Select all")),
              (QStringList{"Select all", "Deselect all"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(form->ListIsTicked(i)) << i;
    PickFromListMenu(QStringLiteral("Deselect all"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(form->ListIsTicked(i)) << i;

    // No button and no key reaches them: their only client is the menu.
    for (TkvcxButton* button : form->findChildren<TkvcxButton*>()) {
        EXPECT_NE(button->Action(), form->aSelectAll) << button->Name().toStdString();
        EXPECT_NE(button->Action(), form->aDeselectAll) << button->Name().toStdString();
    }
    // No menu item carries a shortcut key.
    for (TMenuItem* item : form->pmDatabases->Items())
        EXPECT_TRUE(item->ShortCut().isEmpty());
}

TEST_F(MainFormOnSandbox, ChangeWritesTheTypedFieldsAndReportsEachDatabase)
{
    CreateErpDatabase(QStringLiteral("Alpha"), QStringLiteral("old|olddb|olduser|oldpass"));
    // Beta has no parameter table, so its change fails with an error line, yet the walk goes on to
    // Gamma.
    CreateErpDatabase(QStringLiteral("Beta"));
    CreateErpDatabase(QStringLiteral("Gamma"), QStringLiteral("old|olddb|olduser|oldpass"));
    SignOnAndTickAll();
    TypeInto(form->edtOlapServer, QStringLiteral("olap1"));
    TypeInto(form->edtOlapDatabase, QStringLiteral("Cube"));
    TypeInto(form->edtHostUser, QStringLiteral("host"));
    TypeInto(form->edtHostPassword, QStringLiteral("Secret9"));

    QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier); // "Chan&ge"

    EXPECT_TRUE(form->boxes.empty());
    const QStringList lines = MemoLines(*form);
    // Ten lines: three for Alpha (connecting, changing, separator), four for Beta (with the error
    // line), and three for Gamma, whose separator is replaced by the final line.
    ASSERT_EQ(lines.size(), 10) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Connecting to: Alpha"));
    EXPECT_EQ(lines[1], QStringLiteral("Changing data in : Alpha"));
    EXPECT_EQ(lines[2], kSeparator);
    EXPECT_EQ(lines[3], QStringLiteral("Connecting to: Beta"));
    EXPECT_EQ(lines[4], QStringLiteral("Changing data in : Beta"));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("     CHANGING DATA ERROR: ")))
        << lines[5].toStdString();
    EXPECT_EQ(lines[6], kSeparator);
    EXPECT_EQ(lines[7], QStringLiteral("Connecting to: Gamma"));
    EXPECT_EQ(lines[8], QStringLiteral("Changing data in : Gamma"));
    EXPECT_EQ(lines[9], QStringLiteral("Changing OLAP data has finished."));
    for (const char* name : {"Alpha", "Gamma"})
        EXPECT_EQ(StoredRow(QString::fromLatin1(name)), QStringLiteral("olap1|Cube|host|Secret9"));
}

TEST_F(MainFormOnSandbox, TakingTheOlapNameFromTheDatabaseDisablesItsFieldAndWritesEachName)
{
    CreateErpDatabase(QStringLiteral("Alpha"), QStringLiteral("s|d|u|p"));
    CreateErpDatabase(QStringLiteral("Beta"), QStringLiteral("s|d|u|p"));
    SignOnAndTickAll();
    // The typed name is ignored once the box is ticked.
    TypeInto(form->edtOlapDatabase, QStringLiteral("Ignored"));

    QTest::mouseClick(form->cbOlapLikeDB, Qt::LeftButton);
    EXPECT_TRUE(form->cbOlapLikeDB->Checked());
    EXPECT_FALSE(form->edtOlapDatabase->isEnabled());
    QTest::mouseClick(form->btnChange, Qt::LeftButton);
    // Each database gets its own name as OLAP database, while the other columns keep their stored
    // values.
    EXPECT_EQ(StoredRow(QStringLiteral("Alpha")), QStringLiteral("s|Alpha|u|p"));
    EXPECT_EQ(StoredRow(QStringLiteral("Beta")), QStringLiteral("s|Beta|u|p"));

    // Unticking enables the field again.
    QTest::mouseClick(form->cbOlapLikeDB, Qt::LeftButton);
    EXPECT_FALSE(form->cbOlapLikeDB->Checked());
    EXPECT_TRUE(form->edtOlapDatabase->isEnabled());
}

TEST_F(MainFormOnSandbox, HashAndResetAskFirstAndDoNothingOnNo)
{
    CreateErpDatabase(QStringLiteral("Alpha"), QStringLiteral("s|d|u|Geslo1"));
    // Beta's stored password is a single space, which the hash step reports as no password.
    CreateErpDatabase(QStringLiteral("Beta"), QStringLiteral("s|d|u| "));
    SignOnAndTickAll();
    const QString alphaBefore = StoredRow(QStringLiteral("Alpha"));

    struct Step
    {
        const char* what;
        TkvcxButton* TMainForm::*button;
        QMessageBox::StandardButton answer;
        QString notice;
        QStringList lines;
    };
    // A declined hash writes no memo line. A declined reset leaves the hash run's lines in place.
    // A reset that runs replaces them, so the memo is cleared only when a walk starts.
    const Step steps[] = {
        {"hash, answered No",
         &TMainForm::kvcxButton1,
         QMessageBox::No,
         QStringLiteral("This option will hash written host password for all selected "
                        "database(s)."),
         {}},
        {"hash",
         &TMainForm::kvcxButton1,
         QMessageBox::Yes,
         QStringLiteral("This option will hash written host password for all selected "
                        "database(s)."),
         {"Connecting to: Alpha", "Hashing password in: Alpha", kSeparator, "Connecting to: Beta",
          "     There is no password for: Beta", "Hashing password has finished."}},
        {"reset, answered No",
         &TMainForm::kvcxButton2,
         QMessageBox::No,
         QStringLiteral("This option will delete host password for all selected database(s)."),
         {"Connecting to: Alpha", "Hashing password in: Alpha", kSeparator, "Connecting to: Beta",
          "     There is no password for: Beta", "Hashing password has finished."}},
        {"reset",
         &TMainForm::kvcxButton2,
         QMessageBox::Yes,
         QStringLiteral("This option will delete host password for all selected database(s)."),
         {"Connecting to: Alpha", "Reseting password in: Alpha", kSeparator, "Connecting to: Beta",
          "Reseting password in: Beta", "Reseting password has finished."}},
    };
    QStringList alphaAfter;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        form->boxes.clear();
        form->answers.push_back(step.answer);
        QTest::mouseClick(form.get()->*step.button, Qt::LeftButton);
        ASSERT_EQ(form->boxes.size(), 1u);
        EXPECT_EQ(form->boxes[0].icon, QMessageBox::Question);
        EXPECT_EQ(form->boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(form->boxes[0].text, step.notice + QStringLiteral("\nProceed with operation?"));
        EXPECT_EQ(MemoLines(*form), step.lines);
        alphaAfter << StoredRow(QStringLiteral("Alpha"));
    }
    // One row per step: the declined hash leaves Alpha as it was; the hash changes only the
    // password; the declined reset changes nothing; the reset empties the password.
    ASSERT_EQ(alphaAfter.size(), 4);
    EXPECT_EQ(alphaAfter[0], alphaBefore);
    EXPECT_NE(alphaAfter[1], alphaBefore);
    EXPECT_TRUE(alphaAfter[1].startsWith(QStringLiteral("s|d|u|"))) << alphaAfter[1].toStdString();
    EXPECT_EQ(alphaAfter[2], alphaAfter[1]);
    EXPECT_EQ(alphaAfter[3], QStringLiteral("s|d|u|"));
    EXPECT_EQ(StoredRow(QStringLiteral("Beta")), QStringLiteral("s|d|u|"));
}

TEST_F(MainFormOnSandbox, EscapeOnTheRealConfirmationAnswersNo)
{
    CreateErpDatabase(QStringLiteral("Alpha"), QStringLiteral("s|d|u|Geslo1"));
    SignOnAndTickAll();
    // Real boxes let the Escape key below go to an actual QMessageBox.
    form->realBoxes = true;
    bool escaped = false;
    QTimer poll;
    // Every 20 ms, while the click is held inside the box's modal loop, the timer looks for an
    // active message box and presses Escape on it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QTest::keyClick(box, Qt::Key_Escape);
            escaped = true;
        }
    });
    poll.start(20);

    QTest::mouseClick(form->kvcxButton2, Qt::LeftButton); // Reset password

    EXPECT_TRUE(escaped);
    ASSERT_EQ(form->boxes.size(), 1u);
    EXPECT_EQ(form->InfoCount(), 0);
    // Escape counted as No: the memo stays empty and the stored password is unchanged.
    EXPECT_EQ(StoredRow(QStringLiteral("Alpha")), QStringLiteral("s|d|u|Geslo1"));
}

TEST_F(MainFormOnSandbox, AnOperationRepaintsPerLineAndNothingReentersIt)
{
    const int databases = 4;
    for (int i = 0; i < databases; ++i)
        CreateErpDatabase(QStringLiteral("Db%1").arg(i), QStringLiteral("s|d|u|p"));
    SignOnAndTickAll();
    TypeInto(form->edtOlapServer, QStringLiteral("olap"));

    // Counts the info pane's paints while the walk runs.
    struct PaintCounter : QObject
    {
        int paints = 0;
        // Counts Paint events on the memo's viewport and passes each one on unfiltered.
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    form->memoInfo->findChild<QPlainTextEdit*>()->viewport()->installEventFilter(&counter);

    int lines = 0;
    bool actionsStayedOff = true;
    bool menuPoppedUp = false;
    form->onInfoLine = [&](const QString&) {
        ++lines;
        // At each memo line, all six actions and the Change button must be disabled.
        for (TAction* action : {form->aConnect, form->aChange, form->aSelectAll, form->aDeselectAll,
                                form->aStartHash, form->aResetPass})
            actionsStayedOff = actionsStayedOff && !action->Enabled();
        actionsStayedOff = actionsStayedOff && !form->btnChange->isEnabled();
        // The interruptions are tried once, on the first line only.
        if (lines == 1) {
            // What an impatient operator does while the walk runs: click Change again, press
            // its accelerator, ask for the list's menu to untick everything, close the window.
            QTest::mouseClick(form->btnChange, Qt::LeftButton);
            QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
            QWidget* viewport = form->cbxDatabases->findChild<QListWidget*>()->viewport();
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(10, 10),
                                      viewport->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(viewport, &menuKey);
            // A popup opened during the walk would show as the active popup widget.
            menuPoppedUp = QApplication::activePopupWidget() != nullptr;
            form->close();
        }
    };
    QTest::mouseClick(form->btnChange, Qt::LeftButton);

    EXPECT_TRUE(actionsStayedOff);
    EXPECT_FALSE(menuPoppedUp);
    for (int i = 0; i < databases; ++i)
        EXPECT_TRUE(form->ListIsTicked(i)) << i;
    // At least one paint per database shows that the memo repaints while the walk runs.
    EXPECT_GE(counter.paints, databases);
    // Every line added went through the callback.
    EXPECT_EQ(form->InfoCount(), lines);
    // One walk over every database, whatever was clicked meanwhile.
    EXPECT_EQ(MemoLines(*form).filter(QStringLiteral("Connecting to: ")).size(), databases);
    EXPECT_EQ(MemoLines(*form).last(), QStringLiteral("Changing OLAP data has finished."));
    EXPECT_TRUE(form->aChange->Enabled());
    EXPECT_TRUE(form->btnChange->isEnabled());
    // The close asked for during the walk happens once it is over.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
}

// How the operator stops a walk: the Stop button, or Escape anywhere in the window.
struct StopCase
{
    const char* name;
    std::function<void(TMainForm&)> stop;
};

class MainFormStopTest : public MainFormOnSandbox, public testing::WithParamInterface<StopCase>
{
};

TEST_P(MainFormStopTest, StopsAfterTheDatabaseUnderWayAndNamesTheOthers)
{
    for (const char* name : {"Db0", "Db1", "Db2"})
        CreateErpDatabase(QString::fromLatin1(name), QStringLiteral("s|d|u|p"));
    SignOnAndTickAll();
    TypeInto(form->edtOlapServer, QStringLiteral("olap"));
    EXPECT_FALSE(form->btnStop->isVisible());

    bool stopShownAtFirstLine = false;
    // Acts only at Db0's first line, so Db0 is finished while Db1 and Db2 are named as untouched.
    form->onInfoLine = [&](const QString& line) {
        if (line != QLatin1String("Connecting to: Db0"))
            return;
        stopShownAtFirstLine = form->btnStop->isVisible() && form->btnStop->isEnabled();
        GetParam().stop(*form);
    };
    QTest::mouseClick(form->btnChange, Qt::LeftButton);

    EXPECT_TRUE(stopShownAtFirstLine);
    EXPECT_EQ(MemoLines(*form), (QStringList{"Connecting to: Db0", "Changing data in : Db0",
                                             "Stopped by the operator; not touched: Db1, Db2",
                                             "Changing OLAP data has finished."}));
    // Db0 got the typed OLAP server; Db1 was not written.
    EXPECT_EQ(StoredRow(QStringLiteral("Db0")), QStringLiteral("olap|d|u|p"));
    EXPECT_EQ(StoredRow(QStringLiteral("Db1")), QStringLiteral("s|d|u|p"));
    EXPECT_FALSE(form->btnStop->isVisible());

    // The next walk starts afresh and runs to its end.
    form->onInfoLine = nullptr;
    form->answers.push_back(QMessageBox::Yes);
    QTest::mouseClick(form->kvcxButton2, Qt::LeftButton); // Reset password
    // Three reset lines show that the walk covered every database.
    EXPECT_EQ(MemoLines(*form).filter(QStringLiteral("Reseting password in: ")).size(), 3);
    EXPECT_EQ(StoredRow(QStringLiteral("Db2")), QStringLiteral("s|d|u|"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainFormStopTest,
    testing::Values(StopCase{"stopButton",
                             [](TMainForm& f) { QTest::mouseClick(f.btnStop, Qt::LeftButton); }},
                    StopCase{"escape",
                             [](TMainForm& f) {
                                 QWidget* focus = QApplication::focusWidget();
                                 // Escape goes to the focused widget, or to the form when nothing
                                 // has focus.
                                 QTest::keyClick(focus ? focus : &f, Qt::Key_Escape);
                             }}),
    [](const auto& i) { return std::string(i.param.name); });

// The window's time-outs come from the environment: a silent database costs one second.
TEST_F(MainFormOnSandbox, TimeoutsFromTheEnvironmentEndASilentDatabase)
{
    for (const char* name : {"Db0", "Db1"})
        CreateErpDatabase(QString::fromLatin1(name), QStringLiteral("s|d|u|p"));
    // Db0 stops answering, while Db1 stays normal.
    server->Execute(QStringLiteral("Db0"), QStringLiteral("exec sandbox_fault_delay 600000"));
    // The variable is set only around building the form, which replaces the fixture's form. It is
    // removed right away, so later forms use the default.
    qputenv("KESTRIN_QUERY_TIMEOUT", "1");
    form = std::make_unique<TestForm>();
    qunsetenv("KESTRIN_QUERY_TIMEOUT");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    SignOnAndTickAll();
    TypeInto(form->edtOlapServer, QStringLiteral("olap"));

    QTest::mouseClick(form->btnChange, Qt::LeftButton);

    const QStringList lines = MemoLines(*form);
    // Six lines: connecting, connection error and separator for Db0, then connecting, changing and
    // the final line for Db1.
    ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("     CONNECTION ERROR: ")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("Changing data in : Db1"));
    EXPECT_EQ(StoredRow(QStringLiteral("Db1")), QStringLiteral("olap|d|u|p"));
    // Clears the fault so that the database does not stay silent.
    server->Execute(QStringLiteral("Db0"), QStringLiteral("exec sandbox_fault_clear"));
}

// A server that takes the connection and never answers fails the sign-on after the login
// time-out the environment gives, not after the default.
TEST_F(MainFormOnSandbox, LoginTimeoutFromTheEnvironmentEndsASilentSignOn)
{
    QTcpServer silent; // the kernel accepts its connections; nobody answers them
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    qputenv("KESTRIN_LOGIN_TIMEOUT", "1");
    form = std::make_unique<TestForm>();
    qunsetenv("KESTRIN_LOGIN_TIMEOUT");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->edtServer->SetText(QStringLiteral("127.0.0.1,%1").arg(silent.serverPort()));
    // A user name is given so the click gets past the missing-data warning and really connects.
    form->edtUser->SetText(QStringLiteral("sa"));
    // One Ok for the connection error box.
    form->answers.push_back(QMessageBox::Ok);
    QElapsedTimer timer;
    timer.start();

    QTest::mouseClick(form->btnConnect, Qt::LeftButton);

    // The default would be 15 seconds; the load on the machine never makes 1 second take 10.
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(form->boxes.size(), 1u);
    EXPECT_TRUE(form->boxes[0].text.startsWith(QStringLiteral("Connection error: \n")))
        << form->boxes[0].text.toStdString();
}

// The sign-on password is masked; the host password shows in clear, so that the operator sees
// what goes into every database.
TEST_F(MainFormOnSandbox, SignOnPasswordIsMaskedAndHostPasswordShowsInClear)
{
    const struct
    {
        TkvcxLabeledTextEdit* edit;
        bool masked;
    } fields[] = {{form->edtPassword, true}, {form->edtHostPassword, false}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.edit->Name().toStdString());
        TypeInto(field.edit, QStringLiteral("Visible1"));
        auto* inner = field.edit->findChild<QLineEdit*>();
        ASSERT_NE(inner, nullptr);
        // The inner line edit and the control's own echo property must agree on masking.
        EXPECT_EQ(inner->echoMode(), field.masked ? QLineEdit::Password : QLineEdit::Normal);
        // The typed text shows on screen only in the unmasked field.
        EXPECT_EQ(inner->displayText().contains(QStringLiteral("Visible1")), !field.masked);
        EXPECT_EQ(field.edit->Properties().EchoMode(),
                  field.masked ? TcxEditEchoMode::eemPassword : TcxEditEchoMode::eemNormal);
        // Masking changes only the display; Text() returns what was typed.
        EXPECT_EQ(field.edit->Text(), QStringLiteral("Visible1"));
    }
}

TEST_F(MainFormOnSandbox, TabWalksTheFieldsInTheFormsOrder)
{
    QTest::mouseClick(form->edtServer, Qt::LeftButton);
    // Eleven Tab stops from the server field, ending back at it.
    const QList<QWidget*> expected = {
        form->edtUser,      form->edtPassword,     form->edtOlapServer, form->edtOlapDatabase,
        form->edtHostUser,  form->edtHostPassword, form->cbHashPass,    form->cbOlapLikeDB,
        form->cbxDatabases, form->memoInfo,        form->edtServer};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Focus may land on a child of a composite control, which counts as that control.
        EXPECT_TRUE(focus == next || next->isAncestorOf(focus))
            << "expected " << next->objectName().toStdString() << ", focus on "
            << (focus ? focus->objectName().toStdString() : "nothing");
    }
}

TEST_F(MainFormOnSandbox, ResizeGivesTheListThreeQuartersOfTheWindowHeight)
{
    // A normal window state lets resize() take effect.
    form->setWindowState(Qt::WindowNoState);
    // Height of the window frame, subtracted so that the outer height reaches each target.
    const int frame = form->frameGeometry().height() - form->height();
    // Outer heights with the list height each must give.
    for (const auto& [outer, listHeight] : {std::pair{600, 450}, {601, 450}, {499, 372}}) {
        SCOPED_TRACE(outer);
        form->resize(894, outer - frame);
        // Resizing is asynchronous, so the test waits until the frame reaches the target.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().height() == outer; }));
        EXPECT_EQ(form->cbxDatabases->Height(), listHeight);
        // The splitter follows the list and the memo takes the rest of the panel.
        EXPECT_EQ(form->Splitter1->Top(), listHeight);
        // The splitter is 3 pixels tall, between the list and the memo.
        EXPECT_EQ(form->memoInfo->Top(), listHeight + 3);
        // QRect::bottom() is inclusive, so + 1 gives the panel's first row below the client area.
        EXPECT_EQ(form->memoInfo->Top() + form->memoInfo->Height(),
                  form->pnlRight->ClientRect().bottom() + 1);
    }
}

} // namespace

namespace {

void SendMouse(QWidget* widget, QEvent::Type type, int y)
{
    // Position x = 5 and the given y, in the widget's coordinates.
    const QPointF local(5, y);
    // The held-buttons state is empty on release and the left button otherwise.
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    // Delivered synchronously, so the splitter has handled the event when this returns.
    QApplication::sendEvent(widget, &event);
}

TEST_F(MainFormOnSandbox, DraggingTheSplitterSharesThePanelBetweenListAndInfoPane)
{
    const int listBefore = form->cbxDatabases->Height();
    // First row below the panel's client area, where the memo must end.
    const int panelBottom = form->pnlRight->ClientRect().bottom() + 1;
    // Each drag from the splitter's grip, and the list height it leaves; both sides keep 30.
    const struct
    {
        int dy;
        int list;
    } drags[] = {
        {-40, listBefore - 40}, {25, listBefore - 15}, {-5000, 30}, {5000, panelBottom - 3 - 30}};
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.dy);
        // Pressed at y = 1, on the splitter's grip.
        SendMouse(form->Splitter1, QEvent::MouseButtonPress, 1);
        SendMouse(form->Splitter1, QEvent::MouseMove, 1 + drag.dy);
        SendMouse(form->Splitter1, QEvent::MouseButtonRelease, 1 + drag.dy);
        EXPECT_EQ(form->cbxDatabases->Height(), drag.list);
        EXPECT_EQ(form->Splitter1->Top(), drag.list);
        EXPECT_EQ(form->memoInfo->Top() + form->memoInfo->Height(), panelBottom);
    }
}

} // namespace
