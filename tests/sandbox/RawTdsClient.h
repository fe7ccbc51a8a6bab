#pragma once

// A bare TDS client over a socket: for what a real driver never sends (broken packets) and for
// measuring the server without a driver in the way.

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

#include <vector>

namespace kestrin::test {

// One token of a reply: its type and what follows the type (and the length, when it has one).
struct ReplyToken
{
    uint8_t type = 0;
    QByteArray data;

    uint16_t DoneStatus() const;   // DONE, DONEPROC, DONEINPROC
    int MessageNumber() const;     // ERROR, INFO
    QString MessageText() const;   // ERROR, INFO
    QString ProcedureName() const; // ERROR, INFO
    int MessageLine() const;       // ERROR, INFO
};

class RawTdsClient
{
public:
    bool Connect(int port);
    // Sends bytes as they are.
    void SendRaw(const QByteArray& bytes);
    // Sends a message of one type, cut into packets of at most packetSize bytes; status bits
    // (ignore, reset) go on every packet beside the end-of-message bit of the last.
    void SendMessage(uint8_t type, const QByteArray& payload, int packetSize = 4096,
                     uint8_t status = 0);
    void SendAttention();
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
    // A transaction manager request: empty ALL_HEADERS, the request type, its fields.
    static QByteArray TransactionPayload(uint16_t request, const QByteArray& fields);
    // The tokens of a reply without result sets; stops at a token it does not know.
    static std::vector<ReplyToken> Tokens(const QByteArray& reply);

private:
    QTcpSocket m_socket;
    QByteArray m_input; // received bytes beyond the reply last read
};

} // namespace kestrin::test
