// The kestrin program as a person starts it: --demo on a sandbox of its own, the scripted
// screenshot run, and the sandbox gone once the window has closed.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Upper bound in milliseconds for every wait on the program: finishing, reading its output, and
// the log poll in the silent-server test. A run that outlasts it fails the ASSERT around that
// wait.
constexpr int kRunTimeoutMs = 120000;

QString Program()
{
    // KESTRIN_PROGRAM is read as UTF-8 bytes and becomes the path that each test starts with
    // QProcess.
    return QString::fromUtf8(KESTRIN_PROGRAM);
}

// The port the demo server listened on, as the program reported it.
int DemoPort(const QString& errorOutput)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("demo server on 127\\.0\\.0\\.1,(\\d+)"))
            .match(errorOutput);
    // Zero means the port has not been reported yet. The read loops keep reading while it is zero,
    // and the tests ASSERT that it is nonzero.
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool Listening(int port)
{
    // A fresh connection on each call, closed when the socket leaves scope. It waits up to two
    // seconds, and false is taken as proof that nothing listens on the port any more.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}

TEST(DemoProgram, ScreenshotRunHashesTheSampleDatabasesAndStopsItsServer)
{
    // Holds the screenshot and is removed with its contents when the test ends.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("hash.png"));
    QProcess kestrin;
    // --after hash makes the program run the hash step and then exit by itself, so the test only
    // waits for it to finish and sends no signal.
    kestrin.start(Program(), {QStringLiteral("--demo"), QStringLiteral("--screenshot"), picture,
                              QStringLiteral("--after"), QStringLiteral("hash")});
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    // Both channels are read only after exit; QProcess has buffered everything the program wrote.
    const QString out = QString::fromUtf8(kestrin.readAllStandardOutput());
    const QString err = QString::fromUtf8(kestrin.readAllStandardError());
    // On failure the error output is printed, so the reason for a nonzero code shows in the test
    // log.
    ASSERT_EQ(kestrin.exitCode(), 0) << err.toStdString();

    // A null image means the file was not written or cannot be decoded.
    EXPECT_FALSE(QImage(picture).isNull());
    EXPECT_TRUE(err.contains(QStringLiteral("This option will hash written host password for all "
                                            "selected database(s). Proceed with operation?")))
        << err.toStdString();
    // Empty pieces are dropped so that a trailing newline does not leave an empty last() entry.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("Hashing password in: ERP_One")))
        << out.toStdString();
    // The five leading spaces belong to the expected text; the per-database notes are indented
    // that way.
    EXPECT_TRUE(lines.contains(QStringLiteral("     There is no password for: ERP_Empty")));
    // Guards the last() call below, which must not run on an empty list.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Hashing password has finished."));
    // The made-up sa password is typed into the window, never printed.
    EXPECT_FALSE((out + err).contains(QStringLiteral("Demo#")));

    const int port = DemoPort(err);
    ASSERT_NE(port, 0) << err.toStdString();
    // Even after a clean exit, the port the program reported must refuse connections.
    EXPECT_FALSE(Listening(port));
}

TEST(DemoProgram, ClosingTheWindowStopsTheDemoServer)
{
    QProcess kestrin;
    // Merged channels let readAll() see the error output, where the port line is written.
    kestrin.setProcessChannelMode(QProcess::MergedChannels);
    kestrin.start(Program(), {QStringLiteral("--demo")});
    ASSERT_TRUE(kestrin.waitForStarted());
    QString err;
    int port = 0;
    // Chunks are appended until the whole port line has arrived; a partial line gives 0 and the
    // loop reads more. The loop also ends when no data comes within the time-out, which the ASSERT
    // below then catches.
    while (port == 0 && kestrin.waitForReadyRead(kRunTimeoutMs)) {
        err += QString::fromUtf8(kestrin.readAll());
        port = DemoPort(err);
    }
    ASSERT_NE(port, 0) << err.toStdString();
    // While the window is open, the reported port accepts connections.
    EXPECT_TRUE(Listening(port));

    // A terminate closes the window as its close button does.
    ::kill(pid_t(kestrin.processId()), SIGTERM);
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    // NormalExit with code 0 shows that the program handled SIGTERM and closed itself; a process
    // killed by the signal would be reported as CrashExit.
    EXPECT_EQ(kestrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrin.exitCode(), 0);
    EXPECT_FALSE(Listening(port));
}

// The demo folders in a temporary folder (Qt keeps a runtime folder of its own there too).
QStringList DemoFolders(const QString& temporary)
{
    // Only directories whose name starts with "kestrin-" are counted, so Qt's own runtime folder
    // in the same place does not match.
    return QDir(temporary).entryList({QStringLiteral("kestrin-*")},
                                     QDir::Dirs | QDir::NoDotAndDotDot);
}

// Reads what the program writes to its error output until the demo server's port shows.
int WaitForDemoPort(QProcess& kestrin, QString& err)
{
    // With the channels kept separate, waitForReadyRead must watch the error channel, or the port
    // line would never wake it.
    kestrin.setReadChannel(QProcess::StandardError);
    int port = 0;
    while (port == 0 && kestrin.waitForReadyRead(kRunTimeoutMs)) {
        // Each chunk is decoded as it arrives and appended, because the port line can be split
        // across reads.
        err += QString::fromUtf8(kestrin.readAllStandardError());
        port = DemoPort(err);
    }
    return port;
}

// Whatever stops the window stops the demo server and leaves no folder behind.
TEST(DemoProgram, AHangUpClosesTheWindowAndRemovesTheDemoFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcess kestrin;
    // The copy of the system environment redirects TMPDIR, so the demo folder is created inside
    // this test's own folder, where it can be counted.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    kestrin.setProcessEnvironment(environment);
    kestrin.start(Program(), {QStringLiteral("--demo")});
    QString err;
    const int port = WaitForDemoPort(kestrin, err);
    ASSERT_NE(port, 0) << err.toStdString();
    // Exactly one demo folder exists while the program runs.
    EXPECT_EQ(DemoFolders(temp.path()).size(), 1);

    ::kill(pid_t(kestrin.processId()), SIGHUP);
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    // After SIGHUP the program exits normally with code 0, as it does for a closed window, and its
    // port and folder are both gone.
    EXPECT_EQ(kestrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrin.exitCode(), 0);
    EXPECT_FALSE(Listening(port));
    EXPECT_TRUE(DemoFolders(temp.path()).isEmpty());
}

// A walk waits on a server that has gone silent: a terminate still ends the program in a few
// seconds, with the demo server stopped and its folder removed.
TEST(DemoProgram, ATerminateDuringAWalkOnASilentServerEndsTheProgram)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The program beside a stand-in kestrin-sandbox that makes the sample databases silent.
    const QString bin = temp.filePath(QStringLiteral("bin"));
    // The program copy and the script sit together in bin, apart from the tmp folder used as
    // TMPDIR.
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/kestrin");
    ASSERT_TRUE(QFile::copy(Program(), program));
    QFile wrapper(bin + QStringLiteral("/kestrin-sandbox"));
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    // For --init, the script runs the real sandbox with the same arguments and then, for each of
    // the eight sample databases, runs sandbox_fault_delay 600000 against the data folder given as
    // $2. The name with a space is quoted. Any failing call exits with that call's code. Every
    // other invocation is replaced by the real program with its arguments unchanged.
    wrapper.write("#!/bin/sh\nreal='" + QByteArray(KESTRIN_SANDBOX_PROGRAM) +
                  "'\n"
                  "if [ \"$1\" = --init ]; then\n"
                  "  \"$real\" \"$@\" || exit $?\n"
                  "  for db in ERP_One ERP_NoKey ERP_Empty ERP_Three ERP_NoTable ERP_User7 "
                  "'ERP Blank' ERP_Lookup; do\n"
                  "    \"$real\" --data \"$2\" --exec \"$db\" 'exec sandbox_fault_delay 600000' "
                  ">/dev/null || exit $?\n"
                  "  done\n"
                  "  exit 0\n"
                  "fi\n"
                  "exec \"$real\" \"$@\"\n");
    wrapper.close();
    // Adds the owner's execute bit, without which the script cannot be started.
    wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner);
    const QString demoFolders = temp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(demoFolders));

    QProcess kestrin;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), demoFolders);
    kestrin.setProcessEnvironment(environment);
    // --after change starts the change walk over the sample databases once the window is up.
    kestrin.start(program, {QStringLiteral("--demo"), QStringLiteral("--screenshot"),
                            temp.filePath(QStringLiteral("change.png")), QStringLiteral("--after"),
                            QStringLiteral("change")});
    QString err;
    const int port = WaitForDemoPort(kestrin, err);
    ASSERT_NE(port, 0) << err.toStdString();
    // The walk has begun once a sample database has a session.
    const QStringList folders = DemoFolders(demoFolders);
    ASSERT_EQ(folders.size(), 1);
    // The sandbox log lives in the single demo folder found above.
    QFile log(QDir(demoFolders).filePath(folders[0] + QStringLiteral("/sandbox.log")));
    QElapsedTimer waited;
    waited.start();
    // Reopens the log every 100 ms, because the file may not exist yet. It stops once a line
    // containing "to database 'ERP" appears, or when the time-out has passed.
    while (!(log.open(QIODevice::ReadOnly) && log.readAll().contains("to database 'ERP")) &&
           waited.elapsed() < kRunTimeoutMs) {
        // Closed so that the next open reads the file again from its start.
        log.close();
        QThread::msleep(100);
    }
    QThread::msleep(500);

    QElapsedTimer stopping;
    // Timed from just before the signal, so the measure covers only the shutdown.
    stopping.start();
    ::kill(pid_t(kestrin.processId()), SIGTERM);
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    // The program must end within 20 seconds even though the database it waits on stays silent.
    EXPECT_LT(stopping.elapsed(), 20000);
    EXPECT_EQ(kestrin.exitStatus(), QProcess::NormalExit);
    // With NormalExit, a code of 128 + SIGTERM (143 where SIGTERM is 15) means the program
    // returned that code itself. Stopped while idle, it returns 0 instead.
    EXPECT_EQ(kestrin.exitCode(), 128 + SIGTERM);
    EXPECT_FALSE(Listening(port));
    EXPECT_TRUE(DemoFolders(demoFolders).isEmpty());
}

TEST(DemoProgram, AfterGoesOnlyWithDemoAndScreenshotAndKnownSteps)
{
    // Three misuses: --after without --demo or --screenshot, --after without --demo, and an
    // unknown step name. Each must exit with code 2 and name --after in its error output.
    const QStringList usages[] = {
        {"--after", "hash"},
        {"--screenshot", "x.png", "--after", "hash"},
        {"--demo", "--screenshot", "x.png", "--after", "drop"},
    };
    for (const QStringList& arguments : usages) {
        // Labels any failure in this iteration with the argument line that caused it.
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess kestrin;
        kestrin.start(Program(), arguments);
        ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
        EXPECT_EQ(kestrin.exitCode(), 2);
        EXPECT_TRUE(kestrin.readAllStandardError().contains("--after"));
    }
}

} // namespace

// The window takes its encryption from the environment, the same settings as kestrin-cli's.
TEST(DemoProgram, TheWindowSignsOnWithTheEncryptionOfTheEnvironment)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Runs the connect step with one extra environment variable and returns the exit code and the
    // error output. It uses EXPECT, not ASSERT, because gtest's ASSERT cannot return from a lambda
    // that yields a value.
    const auto run = [&](const QString& variable, const QString& value) {
        QProcess kestrin;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        kestrin.setProcessEnvironment(environment);
        kestrin.start(Program(), {QStringLiteral("--demo"), QStringLiteral("--screenshot"),
                                  folder.filePath(QStringLiteral("connect.png")),
                                  QStringLiteral("--after"), QStringLiteral("connect")});
        EXPECT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
        return std::pair(kestrin.exitCode(), QString::fromUtf8(kestrin.readAllStandardError()));
    };
    const QString missing = folder.filePath(QStringLiteral("no-such-ca.pem"));
    // A CA file that does not exist does not stop the program: it exits 0, and the failure appears
    // as the text of an answered message box, with two spaces after the colon.
    const auto [caExit, caErr] = run(QStringLiteral("KESTRIN_CA_FILE"), missing);
    EXPECT_EQ(caExit, 0);
    EXPECT_TRUE(caErr.contains(QStringLiteral("answered a message box: Connection error:  ") +
                               QStringLiteral("The CA file %1 cannot be read").arg(missing)))
        << caErr.toStdString();
    // An unknown KESTRIN_ENCRYPT value makes the program exit with code 2 and a message listing
    // the three accepted modes.
    const auto [modeExit, modeErr] = run(QStringLiteral("KESTRIN_ENCRYPT"), QStringLiteral("on"));
    EXPECT_EQ(modeExit, 2);
    EXPECT_TRUE(modeErr.contains(
        QStringLiteral("kestrin: KESTRIN_ENCRYPT must be optional, mandatory or strict, not 'on'")))
        << modeErr.toStdString();
}
