#pragma once

#include "sandbox/Executor.h"
#include "sandbox/tds/TdsPackets.h"
#include "sandbox/tds/TdsRequests.h"
#include "sandbox/tds/TdsTokens.h"
#include "sandbox/tds/Tls.h"
#include "sandbox/tsql/SqlError.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QTcpSocket>

#include <atomic>
#include <memory>

namespace kestrin::sandbox {

// One client connection: prelogin, login, then requests until the client leaves. Runs on its
// own thread with a blocking socket; a slow request of one session never holds up another.
class Session : private ResultSink
{
public:
    // A client that has not logged in after loginTimeoutMs is disconnected.
    Session(qintptr socket, const QString& dataFolder, int spid, int loginTimeoutMs,
            ServerEncryption encryption);
    ~Session() override;

    // Serves the connection to its end (or until the thread is asked to stop).
    void Run();

private:
    struct Prepared
    {
        QString definitions;
        QString statement;
    };

    // The next message; nullopt when the server stops or the deadline passes.
    std::optional<ClientMessage> NextMessage(QDeadlineTimer deadline = QDeadlineTimer::Forever);
    bool ReadMore(int timeoutMs);
    // Bytes from the socket, decrypted while TLS carries the stream, to the assembler.
    void Received(const QByteArray& bytes);
    void SendPackets(const QByteArray& packets, bool endOfMessage);
    void Flush();
    bool Login();
    // The server's ENCRYPTION answer.
    uint8_t ReplyPrelogin(const PreloginRequest& request);
    // The TLS handshake in PRELOGIN packets; afterwards TLS carries the stream.
    bool Handshake(QDeadlineTimer deadline);
    void FailLogin(const SqlError& error, const QString& user);
    void HandleBatch(const ClientMessage& message);
    void HandleRpc(const ClientMessage& message);
    void HandleTransaction(const ClientMessage& message);
    void RunCall(const RpcCall& call, bool last);
    void ResetSession(bool keepTransaction);
    void ApplyDelay();
    // False when the client cancelled before the time was up.
    bool WaitUnlessCancelled(int milliseconds);
    void Reply(const std::function<void()>& work);
    void SendError(const SqlError& error);
    void WritePendingDone(bool more);
    void PollAttention();

    void StatementStarting() override;
    void Columns(const std::vector<ResultColumn>& columns) override;
    void Row(const std::vector<ResultColumn>& columns, const Cell* cells) override;
    void Done(std::optional<uint64_t> count) override;
    void Info(int number, const QString& text) override;
    void Error(const SqlError& error) override;
    void DatabaseChanged(const QString& oldName, const Database& database) override;
    void TransactionChanged(Transaction change) override;
    void ReturnStatus(int status) override;
    void Wait(int milliseconds) override;
    bool CancelRequested() override;

    QTcpSocket m_socket;
    QString m_folder;
    SessionState m_state;
    std::unique_ptr<Executor> m_executor;
    MessageAssembler m_assembler;
    ReplyStream m_reply;
    TokenWriter m_tokens;
    QString m_peer;
    QString m_loginDatabase;
    int m_loginTimeoutMs;
    ServerEncryption m_encryption;
    std::unique_ptr<TlsChannel> m_tls;
    bool m_tlsCarriesStream = false; // the handshake is over: every byte is a TLS record

    struct PendingDone
    {
        tds::Token token;
        uint16_t status;
        uint64_t rows;
    };
    std::optional<PendingDone> m_pending;
    bool m_inProcedure = false;
    bool m_errorSent = false; // in the current call, for its DONEPROC
    bool m_attention = false;
    uint64_t m_transaction = 0;
    uint64_t m_transactionCounter = 0;
    int m_statements = 0;
    int m_rowsInResult = 0;
    FaultSettings m_faults;
    QHash<int, Prepared> m_prepared;
    int m_nextHandle = 1;
};

} // namespace kestrin::sandbox
