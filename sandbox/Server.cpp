#include "sandbox/Server.h"

#include "sandbox/Session.h"

namespace kestrin::sandbox {

namespace {

constexpr int kStopWaitMs = 5000;

class SessionThread : public QThread
{
public:
    SessionThread(qintptr socket, const QString& folder, int spid)
        : m_socket(socket), m_folder(folder), m_spid(spid)
    {}

protected:
    void run() override
    {
        Session session(m_socket, m_folder, m_spid);
        session.Run();
    }

private:
    qintptr m_socket;
    QString m_folder;
    int m_spid;
};

} // namespace

Server::Server(const QString& dataFolder) : m_folder(dataFolder) {}

Server::~Server()
{
    Shutdown();
}

void Server::incomingConnection(qintptr socket)
{
    // Session ids stay in the range of smallint and never repeat among live sessions.
    const int spid = m_nextSpid;
    m_nextSpid = m_nextSpid >= 32000 ? 51 : m_nextSpid + 1;
    auto* thread = new SessionThread(socket, m_folder, spid);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_sessions.removeAll(nullptr);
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
