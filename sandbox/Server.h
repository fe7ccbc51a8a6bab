#pragma once

#include "sandbox/tds/Tls.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QThread>

namespace kestrin::sandbox {

// Listens on 127.0.0.1 and gives every connection a session on a thread of its own, as many as
// the process's file descriptors allow; a connection beyond that is closed at once.
class Server : public QTcpServer
{
public:
    Server(const QString& dataFolder, int loginTimeoutMs, ServerEncryption encryption);
    ~Server() override;

    // Stops listening and ends every session; their open transactions roll back.
    void Shutdown();

protected:
    void incomingConnection(qintptr socket) override;

private:
    void PauseAfterAcceptError();

    QString m_folder;
    int m_loginTimeoutMs;
    ServerEncryption m_encryption;
    int m_maxSessions;
    QList<QPointer<QThread>> m_sessions;
    int m_nextSpid = 51;
};

} // namespace kestrin::sandbox
