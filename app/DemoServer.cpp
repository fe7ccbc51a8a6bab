/*
 * Starts a private sandbox database server for trying the tool, and stops it again. The sandbox
 * program is found first, then run once with --init to build the sample data in a new temporary
 * folder, with a freshly made password passed only through its environment. It is then started
 * again on port 0 and this object polls a port file until the sandbox writes the port it chose.
 * The destructor stops the process through QProcess, and the QTemporaryDir member then removes the
 * folder. EmergencyStop does the same from the plain pid and folder path it kept, so it needs
 * neither of those objects.
 */
#include "app/DemoServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kestrin {

namespace {

const QString kProgramName = QStringLiteral("kestrin-sandbox");
const char* const kPasswordVariable = "KESTRIN_SANDBOX_PASSWORD";
// Creating the sample data writes a few hundred thousand rows.
constexpr int kInitTimeoutMs = 180000;
constexpr int kListenTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;

// Gives 21 characters: the fixed five-character prefix plus 16 drawn from the alphabet by the
// system generator, where bounded(n) yields an index in [0, n).
QString MakePassword()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString password = QStringLiteral("Demo#");
    for (int i = 0; i < 16; ++i)
        password += alphabet[QRandomGenerator::system()->bounded(int(alphabet.size()))];
    return password;
}

// Details are trimmed and joined with ": ", and blank details leave the message alone, so ("cannot
// create", "  \n") gives just "cannot create".
std::runtime_error Failure(const QString& what, const QString& details)
{
    const QString text =
        details.trimmed().isEmpty() ? what : what + QStringLiteral(": ") + details.trimmed();
    return std::runtime_error(text.toStdString());
}

// The sandbox ends with this program, even when this program is killed.
void StopWithParent(QProcess& process)
{
#ifdef Q_OS_LINUX
    // The modifier runs in the child between fork and exec, so the kernel sends the sandbox
    // SIGTERM when its parent dies. On other systems nothing is set up.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
    Q_UNUSED(process);
#endif
}

} // namespace

// Tried in this order; the build-tree path comes from a compile-time macro and is skipped when
// that is empty.
QString DemoServer::SandboxProgram()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kProgramName);
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString built = QString::fromUtf8(KESTRIN_SANDBOX_BUILD_PATH);
    if (!built.isEmpty() && QFileInfo(built).isExecutable())
        return built;
    return QStandardPaths::findExecutable(kProgramName);
}

DemoServer::DemoServer() = default;

std::unique_ptr<DemoServer> DemoServer::Start()
{
    const QString program = SandboxProgram();
    if (program.isEmpty())
        throw Failure(QStringLiteral("kestrin-sandbox was found neither beside this program, nor "
                                     "in the build tree, nor on PATH"),
                      QString());

    // Held by a unique_ptr from here on, so any later throw destroys the partial server, which
    // stops any process and removes the folder.
    std::unique_ptr<DemoServer> server(new DemoServer);
    server->m_folder = std::make_unique<QTemporaryDir>();
    if (!server->m_folder->isValid())
        throw Failure(QStringLiteral("cannot create a temporary folder"),
                      server->m_folder->errorString());
    server->m_folderPath = server->m_folder->path();
    server->m_password = MakePassword();
    const QString data = server->m_folder->filePath(QStringLiteral("data"));

    QProcess init;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches the sandbox only through this variable, never through its command line.
    environment.insert(QString::fromLatin1(kPasswordVariable), server->m_password);
    init.setProcessEnvironment(environment);
    init.start(program, {QStringLiteral("--init"), data, QStringLiteral("--sample")});
    // Fails on a time-out, a crash or a non-zero exit. The kill stops a run that is still going
    // after the time-out before the error is raised, and the error text is its stderr followed by
    // QProcess's error string.
    if (!init.waitForFinished(kInitTimeoutMs) || init.exitStatus() != QProcess::NormalExit ||
        init.exitCode() != 0) {
        init.kill();
        throw Failure(QStringLiteral("kestrin-sandbox could not create the sample databases"),
                      QString::fromLocal8Bit(init.readAllStandardError()) + init.errorString());
    }

    // The server's log goes to a file in the folder: read only when it fails to start.
    const QString portFile = server->m_folder->filePath(QStringLiteral("port"));
    const QString logFile = server->m_folder->filePath(QStringLiteral("sandbox.log"));
    server->m_process = std::make_unique<QProcess>();
    QProcess& process = *server->m_process;
    // Standard output starts the log afresh and standard error appends to it, so both streams end
    // up in the one file.
    process.setStandardOutputFile(logFile);
    process.setStandardErrorFile(logFile, QIODevice::Append);
    StopWithParent(process);
    process.start(program, {QStringLiteral("--data"), data, QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--port-file"), portFile});
    const auto log = [&logFile] {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };
    if (!process.waitForStarted(kListenTimeoutMs))
        throw Failure(QStringLiteral("kestrin-sandbox did not start"), process.errorString());
    // Kept apart from the QProcess so that EmergencyStop can signal the process without touching
    // that object.
    server->m_pid = process.processId();
    const QDeadlineTimer deadline(kListenTimeoutMs);
    // An absent, empty or half-written port file reads as 0 through toInt, so the loop goes on.
    // waitForFinished(20) acts as a short pause that ends early when the sandbox exits, and the
    // deadline counts 30 s from here.
    while (server->m_port == 0) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly))
            server->m_port = QString::fromLatin1(file.readAll()).trimmed().toInt();
        if (server->m_port != 0)
            break;
        if (process.state() == QProcess::NotRunning)
            throw Failure(QStringLiteral("kestrin-sandbox stopped before it listened"), log());
        if (deadline.hasExpired())
            throw Failure(QStringLiteral("kestrin-sandbox did not listen in time"), log());
        process.waitForFinished(20);
    }
    return server;
}

DemoServer::~DemoServer()
{
    // SIGTERM first, then a kill if it has not ended within 10 s. The folder goes afterwards, when
    // the QTemporaryDir member is destroyed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
        }
    }
}

void DemoServer::EmergencyStop() const
{
#ifdef Q_OS_LINUX
    // SIGTERM, then waitpid is polled every 50 ms for up to 200 rounds (10 s), and SIGKILL follows
    // in any case. On other systems only the folder is removed.
    if (m_pid > 0) {
        const auto pid = pid_t(m_pid);
        kill(pid, SIGTERM);
        // Until it has ended it may still write into the folder.
        for (int i = 0; i < kStopTimeoutMs / 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            usleep(50000);
        kill(pid, SIGKILL);
    }
#endif
    QDir(m_folderPath).removeRecursively();
}

QString DemoServer::Server() const
{
    return QStringLiteral("127.0.0.1,%1").arg(m_port);
}

QString DemoServer::Login()
{
    return QStringLiteral("sa");
}

} // namespace kestrin
