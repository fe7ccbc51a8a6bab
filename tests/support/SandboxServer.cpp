#include "tests/support/SandboxServer.h"

#include "tests/support/ChildProcess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <mutex>
#include <stdexcept>

namespace kestrin::test {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;
// Writing the sample rows takes the better part of a minute under the sanitizers on a loaded
// machine.
constexpr int kTemplateTimeoutMs = 300000;

QString Program()
{
    return QString::fromUtf8(KESTRIN_SANDBOX_PROGRAM);
}

QProcessEnvironment Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIN_SANDBOX_PASSWORD"), SandboxServer::Password());
    return env;
}

// Runs the program to its end; throws with its error output when it fails.
void Run(const QStringList& arguments, int timeoutMs = kStartTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    ChildProcess process(Program(), arguments, Environment(), /*captureErrors=*/true);
    const QString output =
        QString::fromUtf8(process.ReadErrors(int(deadline.remainingTime()))).trimmed();
    if (!process.WaitForFinished(int(deadline.remainingTime())) || !process.Succeeded()) {
        throw std::runtime_error(QStringLiteral("kestrin-sandbox %1 failed: %2")
                                     .arg(arguments.join(QLatin1Char(' ')), output)
                                     .toStdString());
    }
}

void CopyFolder(const QString& from, const QString& to)
{
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name))) {
            throw std::runtime_error("cannot copy the sandbox data folder");
        }
    }
}

// --init --sample writes 200,000 rows, so every test process would wait seconds for it. The result
// is kept once per build of the program in the system's temporary folder, and copied from there.
QString Template(bool sample)
{
    static std::mutex mutex;
    static QString templates[2];
    const std::lock_guard lock(mutex);
    QString& folder = templates[sample ? 1 : 0];
    if (!folder.isEmpty()) {
        return folder;
    }
    const QFileInfo program(Program());
    const QByteArray build =
        QCryptographicHash::hash((program.absoluteFilePath() + QString::number(program.size()) +
                                  QString::number(program.lastModified().toMSecsSinceEpoch()))
                                     .toUtf8(),
                                 QCryptographicHash::Sha1);
    const QString cached =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("kestrin-sandbox-%1-%2")
                          .arg(sample ? QStringLiteral("sample") : QStringLiteral("empty"),
                               QString::fromLatin1(build.toHex().left(16))));
    if (!QFileInfo::exists(cached)) {
        // Built aside and renamed into place, so that concurrent test processes never see half.
        QTemporaryDir building(cached + QStringLiteral("-XXXXXX"));
        if (!building.isValid()) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        const QString data = QDir(building.path()).filePath(QStringLiteral("data"));
        QStringList arguments{QStringLiteral("--init"), data};
        if (sample) {
            arguments << QStringLiteral("--sample");
        }
        Run(arguments, kTemplateTimeoutMs);
        if (QDir().rename(data, cached)) {
            building.remove();
        }
        // Templates of earlier builds go once no test can still be copying them.
        const QDir temp(QDir::tempPath());
        const QStringList earlier = temp.entryList({QStringLiteral("kestrin-sandbox-*")},
                                                   QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : earlier) {
            const QFileInfo info(temp.filePath(name));
            if (info.filePath() != cached &&
                info.lastModified().secsTo(QDateTime::currentDateTime()) > 3600) {
                QDir(info.filePath()).removeRecursively();
            }
        }
    }
    if (!QFileInfo::exists(QDir(cached).filePath(QStringLiteral("catalog.sqlite")))) {
        throw std::runtime_error("the sandbox template folder is incomplete");
    }
    folder = cached;
    return folder;
}

} // namespace

SandboxServer::SandboxServer() = default;

std::unique_ptr<SandboxServer> SandboxServer::Start(bool sample, SandboxEncryption encryption)
{
    if (Program().isEmpty() || !QFileInfo(Program()).isExecutable()) {
        return nullptr;
    }
    std::unique_ptr<SandboxServer> server(new SandboxServer);
    server->m_folder = std::make_unique<QTemporaryDir>();
    if (!server->m_folder->isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    const QString data = server->m_folder->filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    CopyFolder(Template(sample), data);

    const QString portFile = server->m_folder->filePath(QStringLiteral("port"));
    // The server's log goes to the test's own error output; a test that dies (a crash, a
    // sanitizer's report) takes its server with it: a server left behind would hold the test's
    // output open and the test runner would wait for it.
    QStringList arguments{QStringLiteral("--data"),      data,
                          QStringLiteral("--port"),      QStringLiteral("0"),
                          QStringLiteral("--port-file"), portFile};
    if (encryption == SandboxEncryption::Forced) {
        arguments << QStringLiteral("--force-encryption");
    } else if (encryption == SandboxEncryption::None) {
        arguments << QStringLiteral("--no-encryption");
    }
    server->m_process = std::make_unique<ChildProcess>(Program(), arguments, Environment());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (server->m_port == 0) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            server->m_port = QString::fromLatin1(file.readAll()).trimmed().toInt();
        }
        if (server->m_port != 0) {
            break;
        }
        if (!server->m_process->Running()) {
            throw std::runtime_error("kestrin-sandbox stopped before it listened");
        }
        if (deadline.hasExpired()) {
            throw std::runtime_error("kestrin-sandbox did not listen in time");
        }
        server->m_process->WaitForFinished(20);
    }
    return server;
}

SandboxServer::~SandboxServer()
{
    if (m_process && m_process->Running()) {
        m_process->Terminate();
        if (!m_process->WaitForFinished(kStopTimeoutMs)) {
            m_process->Kill();
            m_process->WaitForFinished(kStopTimeoutMs);
        }
    }
}

QString SandboxServer::Server() const
{
    return QStringLiteral("127.0.0.1,%1").arg(m_port);
}

QString SandboxServer::DataDir() const
{
    return m_folder->filePath(QStringLiteral("data"));
}

QString SandboxServer::CertificateFile() const
{
    return QDir(DataDir()).filePath(QStringLiteral("tls-certificate.pem"));
}

QString SandboxServer::NewCertificate(const QString& folder)
{
    const QString data = QDir(folder).filePath(QStringLiteral("data"));
    Run({QStringLiteral("--init"), data});
    return QDir(data).filePath(QStringLiteral("tls-certificate.pem"));
}

QString SandboxServer::Login()
{
    return QStringLiteral("sa");
}

QString SandboxServer::Password()
{
    return QStringLiteral("Fixture#Secret7");
}

int SandboxServer::OpenSessions() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read /proc/net/tcp");
    }
    // Lines: "sl local_address rem_address st ..." with addresses as hex "IP:PORT".
    const QString ownEnd = QStringLiteral(":%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper();
    int sessions = 0;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields =
            QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // 01 ESTABLISHED; 08 CLOSE_WAIT: the client has gone, the session not yet.
        if (fields.size() > 3 && fields[1].endsWith(ownEnd) &&
            (fields[3] == QLatin1String("01") || fields[3] == QLatin1String("08"))) {
            ++sessions;
        }
    }
    return sessions;
}

void SandboxServer::Execute(const QString& database, const QString& sql) const
{
    Run({QStringLiteral("--data"), DataDir(), QStringLiteral("--exec"), database, sql});
}

} // namespace kestrin::test
