#pragma once

// A bare TDS client over a socket: for what a real driver never sends (broken packets) and for
// measuring the server without a driver in the way.

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

namespace kestrin::test {

class RawTdsClient
{
public:
    bool Connect(int port);
    // Sends bytes as they are.
    void SendRaw(const QByteArray& bytes);
    // Sends a message of one type, cut into packets of at most packetSize bytes.
    void SendMessage(uint8_t type, const QByteArray& payload, int packetSize = 4096);
    // Prelogin and login; true when the server acknowledged the login.
    bool Login(const QString& user, const QString& password, const QString& database);
    // A SQL batch with empty ALL_HEADERS.
    void SendBatch(const QString& sql);
    // Reads one whole reply; returns its token bytes (empty when the connection ended).
    QByteArray ReadReply(int timeoutMs = 10000);
    // Reads and drops one reply, counting its bytes; -1 when the connection ended first.
    qint64 DrainReply(int timeoutMs = 60000);
    // Whether the server closed the connection within the time.
    bool ClosedWithin(int timeoutMs);

    static QByteArray LoginPayload(const QString& user, const QString& password,
                                   const QString& database);
    static QByteArray BatchPayload(const QString& sql);

private:
    QTcpSocket m_socket;
};

} // namespace kestrin::test
