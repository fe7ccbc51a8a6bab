#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QThread>

namespace kestrin::sandbox {

// Listens on 127.0.0.1 and gives every connection a session on a thread of its own.
class Server : public QTcpServer
{
public:
    explicit Server(const QString& dataFolder);
    ~Server() override;

    // Stops listening and ends every session; their open transactions roll back.
    void Shutdown();

protected:
    void incomingConnection(qintptr socket) override;

private:
    QString m_folder;
    QList<QPointer<QThread>> m_sessions;
    int m_nextSpid = 51;
};

} // namespace kestrin::sandbox
