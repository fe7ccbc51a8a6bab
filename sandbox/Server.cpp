#include "sandbox/Server.h"

#include "sandbox/Log.h"
#include "sandbox/Session.h"

#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrin::sandbox {

namespace {

constexpr int kStopWaitMs = 5000;
// What one session holds open, as measured: its socket and its thread's wakeup descriptor, the
// catalog with its journal, and four for each database it has open (the file and its journal,
// the catalog it attaches and its journal). A session keeps open the database it is in and those
// its transaction holds: 8 in the common case, 12 for a transaction over two databases.
constexpr int kDescriptorsPerSession = 12;
// For the listening socket, the main thread, the log and the libraries.
constexpr int kDescriptorsReserved = 64;
constexpr int kAcceptPauseMs = 200;

int MaxSessions()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 1000;
    }
    return std::max(1, int((std::min<rlim_t>(limit.rlim_cur, 1 << 20) - kDescriptorsReserved) /
                           kDescriptorsPerSession));
}

class SessionThread : public QThread
{
public:
    SessionThread(qintptr socket, const QString& folder, int spid, int loginTimeoutMs,
                  const ServerEncryption& encryption)
        : m_socket(socket), m_folder(folder), m_spid(spid), m_loginTimeoutMs(loginTimeoutMs),
          m_encryption(encryption)
    {}

protected:
    void run() override
    {
        Session session(m_socket, m_folder, m_spid, m_loginTimeoutMs, m_encryption);
        session.Run();
    }

private:
    qintptr m_socket;
    QString m_folder;
    int m_spid;
    int m_loginTimeoutMs;
    ServerEncryption m_encryption;
};

} // namespace

Server::Server(const QString& dataFolder, int loginTimeoutMs, ServerEncryption encryption)
    : m_folder(dataFolder), m_loginTimeoutMs(loginTimeoutMs), m_encryption(std::move(encryption)),
      m_maxSessions(MaxSessions())
{
    // Out of descriptors, accepting fails until sessions end: wait instead of spinning.
    connect(this, &QTcpServer::acceptError, this, &Server::PauseAfterAcceptError);
}

void Server::PauseAfterAcceptError()
{
    pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, this, [this] { resumeAccepting(); });
}

Server::~Server()
{
    Shutdown();
}

void Server::incomingConnection(qintptr socket)
{
    m_sessions.removeAll(nullptr);
    if (m_sessions.size() >= m_maxSessions) {
        LogLine(QStringLiteral("refusing a connection: %1 sessions are as many as the file "
                               "descriptors allow")
                    .arg(m_sessions.size()));
        ::close(int(socket));
        return;
    }
    // Session ids stay in the range of smallint and never repeat among live sessions.
    const int spid = m_nextSpid;
    m_nextSpid = m_nextSpid >= 32000 ? 51 : m_nextSpid + 1;
    auto* thread = new SessionThread(socket, m_folder, spid, m_loginTimeoutMs, m_encryption);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_sessions.append(thread);
    thread->start();
}

void Server::Shutdown()
{
    close();
    for (const QPointer<QThread>& thread : std::as_const(m_sessions)) {
        if (thread) {
            thread->requestInterruption();
        }
    }
    for (const QPointer<QThread>& thread : std::as_const(m_sessions)) {
        if (thread) {
            thread->wait(kStopWaitMs);
        }
    }
    m_sessions.clear();
}

} // namespace kestrin::sandbox
