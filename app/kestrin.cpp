// kestrin: the maintenance tool's window. With --demo it signs on to a kestrin-sandbox of its
// own; with --screenshot it saves the window as a picture and exits.
#include "app/DemoServer.h"
#include "app/EncryptionOptions.h"
#include "app/MainFormU.h"
#include "app/StopSignals.h"
#include "controls/kvcxButton.h"
#include "controls/kvcxCheckBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxMemo.h"
#include "platform/widgets/Actions.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

using namespace kestrin;

namespace {

// The window for a screenshot run: message boxes are answered Yes (or OK) at once, and what they
// said goes to the error output.
class ScriptedMainForm : public TMainForm
{
protected:
    QMessageBox::StandardButton AskMessageBox(QMessageBox& box) override
    {
        std::fprintf(stderr, "kestrin: answered a message box: %s\n",
                     qPrintable(box.text().replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return box.standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes
                                                                : QMessageBox::Ok;
    }
};

void Settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Signs on and, when asked, runs one operation on every sample database, as the operator would.
void RunScript(TMainForm& form, const QString& after)
{
    form.btnConnect->Click();
    Settle();
    if (after == QLatin1String("connect"))
        return;
    form.aSelectAll->Execute();
    if (after == QLatin1String("change")) {
        form.edtOlapServer->SetText(QStringLiteral("olap.demo.local"));
        form.edtOlapDatabase->SetText(QStringLiteral("Analytics"));
        form.edtHostUser->SetText(QStringLiteral("report_host"));
        form.edtHostPassword->SetText(QStringLiteral("Host#Demo1"));
        form.cbHashPass->SetChecked(true);
        form.btnChange->Click();
    } else {
        form.kvcxButton1->Click();
    }
    Settle();
}

// Under a bare X server no window manager maximises the window: it takes the screen itself.
void FillScreen(QWidget& window)
{
    if (const QScreen* screen = window.screen();
        screen && window.geometry() != screen->availableGeometry())
        window.setGeometry(screen->availableGeometry());
    Settle();
}

// Waits, with the event loop running, until the window is active (or a few seconds passed).
void WaitUntilActive(QWidget& window)
{
    window.activateWindow();
    const QDeadlineTimer deadline(5000);
    while (!window.isActiveWindow() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrin"));
    // The application's title; a top-level window is on the task bar by itself.
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrin tool"));
    SetUpWidgetsApplication();
    // Ctrl+C, a terminate or a hang-up close the window as its close button does, so that the
    // demo server is stopped and its folder removed; a signal that comes before the window
    // closes it as soon as it is there.
    QPointer<QWidget> window;
    StopSignals stopSignals([&window] {
        if (window)
            window->close();
    });

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kestrin tool: analytics parameters and hosting passwords of ERP databases.\n\n"
        "Environment: KESTRIN_LOGIN_TIMEOUT and KESTRIN_QUERY_TIMEOUT, in seconds (0: without "
        "limit), are how long each sign-on may take (default 15) and how long any statement "
        "may wait for the server (default 30). KESTRIN_ODBC_DRIVER names the ODBC driver "
        "(default FreeTDS).\n\n"
        "During an operation Escape or the Stop button stops it after the database under way."));
    parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a kestrin-sandbox with sample databases and fill in the sign-on "
                       "fields for it; it stops when the window closes."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window to <file> (PNG) and exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption after(
        QStringLiteral("after"),
        QStringLiteral("With --demo and --screenshot: sign on first (connect), and run the "
                       "change or the hash operation on every database (change, hash)."),
        QStringLiteral("step"));
    parser.addOptions({demo, screenshot, after});
    parser.process(app);

    const QString step = parser.value(after);
    if (parser.isSet(after) && (!parser.isSet(demo) || !parser.isSet(screenshot) ||
                                !QStringList{"connect", "change", "hash"}.contains(step))) {
        std::fprintf(stderr, "kestrin: --after connect|change|hash goes with --demo and "
                             "--screenshot\n");
        return 2;
    }

    EncryptionSettings encryption;
    try {
        encryption = EncryptionFromEnvironment();
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "kestrin: %s\n", error.what());
        return 2;
    }

    // Declared before the window: it stops after the window has signed off.
    std::unique_ptr<DemoServer> demoServer;
    if (parser.isSet(demo)) {
        std::fprintf(stderr, "kestrin: starting the demo server...\n");
        try {
            demoServer = DemoServer::Start();
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "kestrin: %s\n", error.what());
            return 1;
        }
        std::fprintf(stderr, "kestrin: demo server on %s, login %s\n",
                     qPrintable(demoServer->Server()), qPrintable(DemoServer::Login()));
    }

    std::unique_ptr<TMainForm> form = parser.isSet(screenshot)
                                          ? std::make_unique<ScriptedMainForm>()
                                          : std::make_unique<TMainForm>();
    if (demoServer) {
        form->edtServer->SetText(demoServer->Server());
        form->edtUser->SetText(DemoServer::Login());
        form->edtPassword->SetText(demoServer->Password());
    }
    form->Session().SetEncryption(encryption);
    window = form.get();
    form->show();
    stopSignals.Arm([&demoServer] {
        if (demoServer)
            demoServer->EmergencyStop();
    });
    // A signal that came before the window: closed once the event loop runs, so that it ends.
    if (stopSignals.Requested())
        QMetaObject::invokeMethod(form.get(), &QWidget::close, Qt::QueuedConnection);
    if (!parser.isSet(screenshot)) {
        const int code = app.exec();
        stopSignals.ShuttingDown();
        return code;
    }

    WaitUntilActive(*form);
    FillScreen(*form);
    if (parser.isSet(after)) {
        RunScript(*form, step);
        // What the run reported, for the person who asked for the picture.
        for (int i = 0; i < form->InfoCount(); ++i)
            std::printf("%s\n", qPrintable(form->memoInfo->Lines()[i]));
    }
    stopSignals.ShuttingDown();
    if (const int signal = stopSignals.Requested())
        return 128 + signal;
    const QString file = parser.value(screenshot);
    if (!form->grab().save(file, "PNG")) {
        std::fprintf(stderr, "kestrin: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
