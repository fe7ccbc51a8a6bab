/*
 * Serves one TDS client connection on a blocking socket: Run first calls Login, which answers an
 * optional PRELOGIN, may run a TLS handshake carried in PRELOGIN packets, and checks the LOGIN7
 * against the catalogue, then dispatches each assembled message to the batch, RPC or transaction
 * handler. Incoming bytes go through Received into m_assembler, and replies are built by m_tokens
 * into m_reply's buffer, whose packets reach the socket through SendPackets. The Executor reports
 * results through the ResultSink overrides at the end; each of them first writes the held-back
 * DONE (m_pending) with MORE set, so a DONE's final status is fixed only once the next token is
 * known. A client's attention sets m_attention, and Reply turns the resulting Cancelled into a
 * DONE(ATTN) acknowledgement. Fault settings from the catalogue add delays, stalls and dropped
 * connections.
 */
#include "sandbox/Session.h"

#include "sandbox/Log.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlFunctions.h"
#include "sandbox/tsql/SqlParser.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>
#include <QtEndian>

namespace kestrin::sandbox {

namespace {

// The assembler's limit after a successful login, 64 MiB; before it the smaller login limit below
// applies.
constexpr qsizetype kMaxMessageSize = 64 * 1024 * 1024;
// Before the login only prelogin and login messages come, which are small: a stranger cannot
// make the server hold much.
constexpr qsizetype kMaxLoginMessageSize = 128 * 1024;
// Upper bound on any single socket wait, so stop requests, deadlines and cancels are rechecked at
// least this often.
constexpr int kPollMs = 200;
// Bound on bytes queued in the socket but not yet sent, 1 MiB, before SendPackets blocks.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// Server name put on every error and info message this file sends.
const QString kServerName = QStringLiteral("KESTRIN-SANDBOX");

// The session ends without a reply: a fault asked for it, or the client is gone.
struct ConnectionLost
{
};

// The client cancelled the request.
struct Cancelled
{
};

// Eight little-endian bytes of value, the form the transaction ENVCHANGE tokens carry; for example
// 1 becomes 01 followed by seven zero bytes.
QByteArray Descriptor(uint64_t value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// True once QThread::requestInterruption was called on the thread running this session; every wait
// loop here checks it.
bool Stopping()
{
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

// The assembler starts at the login-size limit and is raised only after the login succeeds; the
// reply stream starts at the default packet size and hands finished packets to SendPackets.
Session::Session(qintptr socket, const QString& dataFolder, int spid, int loginTimeoutMs,
                 ServerEncryption encryption)
    : m_folder(dataFolder), m_assembler(kMaxLoginMessageSize),
      m_reply(tds::kDefaultPacketSize, uint16_t(spid),
              [this](const QByteArray& packets, bool endOfMessage) {
                  // Every packet the reply stream completes passes through here, so encryption and
                  // the unsent-bytes bound apply to all replies.
                  SendPackets(packets, endOfMessage);
              }),
      m_tokens(m_reply.Buffer()), m_loginTimeoutMs(loginTimeoutMs),
      m_encryption(std::move(encryption))
{
    // Unbuffered: a reply is written to the socket at once instead of on the next wait.
    m_socket.setSocketDescriptor(socket, QAbstractSocket::ConnectedState,
                                 QIODevice::ReadWrite | QIODevice::Unbuffered);
    // A reply's last partial packet leaves at once instead of waiting for the client's ACK.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The spid appears in every log line and, through m_reply, in every outgoing packet header.
    m_state.spid = spid;
    m_peer =
        QStringLiteral("%1:%2").arg(m_socket.peerAddress().toString()).arg(m_socket.peerPort());
}

Session::~Session() = default;

// Returns true when bytes were read, false on a timeout with the socket still connected; a closed
// socket throws ConnectionLost instead of returning.
bool Session::ReadMore(int timeoutMs)
{
    // Bytes already buffered are read without waiting; only an empty socket waits up to timeoutMs.
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs)) {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            // A wait that failed because the peer left cannot be told apart from a quiet client
            // except by the socket state.
            throw ConnectionLost{};
        }
        return false;
    }
    // Everything available is taken at once; the assembler splits it into messages, possibly
    // leaving a partial one for later.
    Received(m_socket.readAll());
    return true;
}

void Session::Received(const QByteArray& bytes)
{
    // Before the handshake ends, and after a login-only encryption, bytes go to the assembler as
    // they arrived.
    if (!m_tlsCarriesStream) {
        m_assembler.Append(bytes);
        return;
    }
    // Plaintext is appended first, so data decrypted in the same read as the peer's close is not
    // lost from the assembler, though the session ends.
    m_assembler.Append(m_tls->Decrypt(bytes));
    if (m_tls->ClosedByPeer()) {
        throw ConnectionLost{};
    }
}

// Loops until the assembler yields a whole message, reading more when it cannot.
std::optional<ClientMessage> Session::NextMessage(QDeadlineTimer deadline)
{
    for (;;) {
        // Messages already assembled are returned before the stop and deadline checks, so buffered
        // requests are still served.
        if (std::optional<ClientMessage> message = m_assembler.Next()) {
            return message;
        }
        if (Stopping()) {
            return std::nullopt;
        }
        // Only the login passes a finite deadline, which is why the log line speaks of a missing
        // login.
        if (deadline.hasExpired()) {
            LogLine(QStringLiteral("spid %1: closing the connection from %2: no login within %3 s")
                        .arg(m_state.spid)
                        .arg(m_peer)
                        .arg(m_loginTimeoutMs / 1000.0));
            return std::nullopt;
        }
        // With a finite deadline the wait is the smaller of the remaining time and kPollMs; 5000
        // ms left gives 200 ms, 50 ms left gives 50 ms.
        ReadMore(int(std::min<qint64>(deadline.remainingTime(), kPollMs)));
    }
}

void Session::SendPackets(const QByteArray& packets, bool endOfMessage)
{
    // Once TLS carries the stream every outgoing packet is encrypted; before that, and during the
    // handshake, packets go in clear.
    const QByteArray wire = m_tlsCarriesStream ? m_tls->Encrypt(packets) : packets;
    // The socket is unbuffered, so a short write means the kernel refused the data; it is treated
    // as a lost connection.
    if (m_socket.write(wire) != wire.size()) {
        throw ConnectionLost{};
    }
    // Keep the unsent data bounded: a client that reads slowly slows this session down only.
    while (m_socket.bytesToWrite() > kMaxUnsentBytes) {
        // A timed-out wait with the socket still connected just loops; a disconnected socket ends
        // the session.
        if (!m_socket.waitForBytesWritten(kPollMs) &&
            m_socket.state() != QAbstractSocket::ConnectedState) {
            throw ConnectionLost{};
        }
        // A stop request ends a session stuck writing to a client that does not read.
        if (Stopping()) {
            throw ConnectionLost{};
        }
    }
    // A cancel matters while the reply goes on; after its end it is read as the next message.
    if (!endOfMessage) {
        // Checking only mid-message lets a cancel interrupt a long result while it is still
        // streaming.
        PollAttention();
    }
}

// Blocks until every queued byte has left, so a reply is complete on the wire before the next read
// or a disconnect.
void Session::Flush()
{
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(kPollMs) &&
            m_socket.state() != QAbstractSocket::ConnectedState) {
            throw ConnectionLost{};
        }
        if (Stopping()) {
            throw ConnectionLost{};
        }
    }
}

// Non-blocking check for an attention message that arrived while the reply was being sent.
void Session::PollAttention()
{
    // Once an attention is known, nothing more is read until Reply consumes it.
    if (m_attention) {
        return;
    }
    // The socket is unbuffered, so this asks the kernel what has arrived, without the event
    // machinery a wait would set up.
    if (m_socket.bytesAvailable() > 0) {
        Received(m_socket.readAll());
    }
    // Other bytes read here stay in the assembler as later messages; only a pending attention sets
    // the flag.
    m_attention = m_assembler.AttentionPending();
}

// Every exception type ends the connection with abort, which drops queued bytes; only the
// failed-login path flushes and closes gracefully.
void Session::Run()
{
    try {
        // A failed login may have queued an error reply, which Flush delivers before the
        // disconnect; a timed-out login has none.
        if (!Login()) {
            Flush();
            m_socket.disconnectFromHost();
            return;
        }
        // The loop ends when NextMessage returns nullopt, which after the login happens only on a
        // stop request.
        while (std::optional<ClientMessage> message = NextMessage()) {
            // A message the client withdrew gets only a final DONE, not an attention
            // acknowledgement.
            if (message->ignore) {
                // Withdrawn by the client: answered, never run.
                m_tokens.Done(tds::Token::Done, tds::done::kFinal, 0, 0);
                m_reply.End();
                Flush();
                continue;
            }
            // The reset runs before the request, so its ENVCHANGE leads that request's reply.
            if (message->reset != ClientMessage::Reset::None) {
                ResetSession(message->reset == ClientMessage::Reset::SessionKeepingTransaction);
            }
            // Faults are read again for the current database before each request, so catalogue
            // changes apply from the next request on.
            m_faults = m_executor->Catalogue().Faults(m_executor->Current().Name());
            switch (message->type) {
            case tds::PacketType::SqlBatch:
                HandleBatch(*message);
                break;
            case tds::PacketType::Rpc:
                HandleRpc(*message);
                break;
            case tds::PacketType::TransactionManager:
                HandleTransaction(*message);
                break;
            case tds::PacketType::Attention:
                // Answered even when idle: the client waits for it.
                m_attention = false;
                // An attention arriving while no reply was running is still acknowledged with
                // DONE(ATTN) in a message of its own.
                m_tokens.Done(tds::Token::Done, tds::done::kAttention, 0, 0);
                m_reply.End();
                break;
            default:
                // PRELOGIN and LOGIN7 are only valid before the login, so they end the connection
                // here.
                throw ProtocolError("login messages after the login");
            }
            Flush();
        }
    } catch (const ProtocolError& error) {
        // Protocol errors are logged with the peer, since the client sent something this server
        // cannot parse or serve.
        LogLine(QStringLiteral("spid %1: closing the connection from %2: %3")
                    .arg(m_state.spid)
                    .arg(m_peer, QString::fromUtf8(error.what())));
        // abort drops any queued reply; the client sees the connection reset.
        m_socket.abort();
    } catch (const ConnectionLost&) {
        m_socket.abort();
    } catch (const SqlError& error) {
        LogLine(QStringLiteral("spid %1: error %2: %3")
                    .arg(m_state.spid)
                    .arg(error.Number())
                    .arg(error.Message()));
        m_socket.abort();
    } catch (const std::exception& error) {
        LogLine(
            QStringLiteral("spid %1: closing the connection from %2 after an internal error: %3")
                .arg(m_state.spid)
                .arg(m_peer, QString::fromUtf8(error.what())));
        m_socket.abort();
    }
}

// Sends the fixed PRELOGIN reply with the negotiated ENCRYPTION value patched in and returns that
// value, which decides whether Login runs a handshake.
uint8_t Session::ReplyPrelogin(const PreloginRequest& request)
{
    // VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, then the data.
    char reply[] = {0x00, 0x00, 0x1A,       0x00, 0x06, 0x01, 0x00, 0x20,       0x00,
                    0x01, 0x02, 0x00,       0x21, 0x00, 0x01, 0x03, 0x00,       0x22,
                    0x00, 0x00, 0x04,       0x00, 0x22, 0x00, 0x01, char(0xFF), 0x0F,
                    0x00, 0x07, char(0xD0), 0x00, 0x00, 0x02, 0x00, 0x00};
    // Position within reply that holds the ENCRYPTION value; the negotiated answer overwrites it.
    constexpr int kEncryptionByte = 0x20;
    const uint8_t answer = NegotiateEncryption(request.encryption, m_encryption);
    reply[kEncryptionByte] = char(answer);
    // Only logged, not refused: the reply still goes out, and the client decides to drop the
    // connection.
    if (answer == tds::encryption::kNotSupported &&
        (request.encryption == tds::encryption::kOn ||
         request.encryption == tds::encryption::kRequired)) {
        LogLine(QStringLiteral("spid %1: %2 requires encryption, which this server does not "
                               "offer; the client will refuse the connection")
                    .arg(m_state.spid)
                    .arg(m_peer));
    }
    // The prelogin reply is written raw into the buffer, not through the token writer, and ends as
    // a message of its own.
    m_reply.Buffer().append(reply, sizeof(reply));
    m_reply.End();
    return answer;
}

// Returns false when the deadline passes or a stop is requested mid-handshake; a non-PRELOGIN
// message during it is a protocol error.
bool Session::Handshake(QDeadlineTimer deadline)
{
    // A fresh channel from the server's shared TLS context, so each session has its own TLS state.
    m_tls = std::make_unique<TlsChannel>(*m_encryption.context);
    while (!m_tls->Established()) {
        const std::optional<ClientMessage> message = NextMessage(deadline);
        if (!message) {
            return false;
        }
        if (message->type != tds::PacketType::Prelogin) {
            throw ProtocolError("expected the TLS handshake, which the encryption agreed on");
        }
        // Each PRELOGIN payload is a chunk of TLS handshake data; the channel's answer, when it
        // has one, goes back wrapped in PRELOGIN packets.
        const QByteArray answer = m_tls->Handshake(message->payload);
        if (!answer.isEmpty()) {
            m_reply.Buffer().append(answer.constData(), size_t(answer.size()));
            m_reply.End(tds::PacketType::Prelogin);
        }
    }
    // From here Received decrypts and SendPackets encrypts; the LOGIN7 is the first message read
    // this way.
    m_tlsCarriesStream = true;
    return true;
}

// Writes the error reply of a failed login and logs it; Run then flushes it and closes the
// connection.
void Session::FailLogin(const SqlError& error, const QString& user)
{
    m_tokens.Message(tds::Token::Error, error.Number(), error.State(), error.Severity(),
                     error.Message(), kServerName);
    // When the error's number differs from 18456, the error from SqlError::LoginFailed follows it;
    // an error numbered 18456 is sent alone.
    if (error.Number() != 18456) {
        const SqlError failed = SqlError::LoginFailed(user);
        m_tokens.Message(tds::Token::Error, failed.Number(), failed.State(), failed.Severity(),
                         failed.Message(), kServerName);
    }
    // A DONE with the error bit ends the login reply.
    m_tokens.Done(tds::Token::Done, tds::done::kError, 0, 0);
    m_reply.End();
    LogLine(QStringLiteral("spid %1: login of '%2' from %3 failed: %4")
                .arg(m_state.spid)
                .arg(user, m_peer, error.Message()));
}

// Returns false after a timeout, a stop or a rejected login; malformed or out-of-order messages
// throw ProtocolError instead.
bool Session::Login()
{
    // One deadline covers the whole login: prelogin, handshake and LOGIN7 together must arrive
    // within loginTimeoutMs.
    const QDeadlineTimer deadline(m_loginTimeoutMs);
    std::optional<ClientMessage> message = NextMessage(deadline);
    if (!message) {
        return false;
    }
    // Without a PRELOGIN no encryption was negotiated, so the login is read in clear.
    uint8_t encryption = tds::encryption::kNotSupported;
    if (message->type == tds::PacketType::Prelogin) {
        encryption = ReplyPrelogin(ParsePrelogin(message->payload));
        // The handshake runs only when the negotiated answer is anything other than kNotSupported.
        if (encryption != tds::encryption::kNotSupported && !Handshake(deadline)) {
            return false;
        }
        message = NextMessage(deadline);
        if (!message) {
            return false;
        }
    }
    if (message->type != tds::PacketType::Login7) {
        throw ProtocolError("expected a login");
    }
    // Rejects a clear login on a server that requires encryption, even when the client skipped the
    // PRELOGIN.
    if (m_encryption.required && !m_tlsCarriesStream) {
        throw ProtocolError("a login in clear, though this server requires encryption");
    }
    // The client asked for the login's encryption only: the rest goes in clear both ways.
    if (encryption == tds::encryption::kOff) {
        // The LOGIN7 was already decrypted, so dropping TLS here makes the login reply and
        // everything after go in clear.
        m_tlsCarriesStream = false;
        m_tls.reset();
    }
    const LoginRequest login = ParseLogin(message->payload);
    // Accepted when either end byte of the version is at least 0x72, covering both byte orders;
    // for example 0x74000004 passes on its top byte, 0x00000071 fails.
    if ((login.tdsVersion & 0xFF) < 0x72 && (login.tdsVersion >> 24) < 0x72) {
        throw ProtocolError("TDS versions before 7.2 are not served");
    }
    m_state.login = login.userName;
    m_state.hostName = login.hostName;
    m_state.appName = login.appName;
    try {
        // An Executor that cannot be built for this session fails the login with its SQL error
        // instead of ending the connection.
        m_executor = std::make_unique<Executor>(m_folder, m_state);
    } catch (const SqlError& error) {
        FailLogin(error, login.userName);
        return false;
    }
    if (!m_executor->Catalogue().CheckLogin(login.userName, login.password)) {
        FailLogin(SqlError::LoginFailed(login.userName), login.userName);
        return false;
    }
    // A login naming no database opens master.
    const QString database = login.database.isEmpty() ? QStringLiteral("master") : login.database;
    const std::optional<DatabaseEntry> entry = m_executor->Catalogue().FindDatabase(database);
    // A database with the refuseLogins fault is reported as one that cannot be opened.
    if (!entry || m_executor->Catalogue().Faults(entry->name).refuseLogins) {
        FailLogin(SqlError::CannotOpenDatabase(database), login.userName);
        return false;
    }
    m_executor->Use(entry->name, nullptr);
    m_loginDatabase = entry->name;
    // Zero asks for the default size; any other request is clamped into the supported range, so a
    // tiny or huge request gets the nearest limit.
    const int packetSize =
        login.packetSize == 0
            ? tds::kDefaultPacketSize
            : std::clamp(int(login.packetSize), tds::kMinPacketSize, tds::kMaxPacketSize);
    // The ENVCHANGE gives master as the old database whatever the client had before.
    m_tokens.EnvChange(tds::EnvChange::Database, entry->name, QStringLiteral("master"));
    m_tokens.Message(tds::Token::Info, 5701, 2, 0,
                     QStringLiteral("Changed database context to '%1'.").arg(entry->name),
                     kServerName);
    m_tokens.EnvChangeBytes(tds::EnvChange::Collation, entry->collation->WireBytes(), {});
    m_tokens.EnvChange(tds::EnvChange::Language, QStringLiteral("us_english"), QString());
    m_tokens.Message(tds::Token::Info, 5703, 1, 0,
                     QStringLiteral("Changed language setting to us_english."), kServerName);
    // Major, minor and build numbers for the LOGINACK come from the dotted product version string.
    const QStringList version = QString::fromLatin1(kProductVersion).split(QLatin1Char('.'));
    m_tokens.LoginAck(QStringLiteral("Microsoft SQL Server"), uint8_t(version[0].toInt()),
                      uint8_t(version[1].toInt()), uint16_t(version[2].toInt()));
    m_tokens.EnvChange(tds::EnvChange::PacketSize, QString::number(packetSize),
                       QString::number(tds::kDefaultPacketSize));
    m_tokens.Done(tds::Token::Done, tds::done::kFinal, 0, 0);
    m_reply.End();
    // Set after the reply is sent, so the login reply itself uses the default size and the new
    // size applies from the next reply on.
    m_reply.SetPacketSize(packetSize);
    // Only a logged-in client may send messages up to the large limit.
    m_assembler.SetMaxMessageSize(kMaxMessageSize);
    LogLine(QStringLiteral("spid %1: login of '%2' from %3 to database '%4' (%5)")
                .arg(m_state.spid)
                .arg(login.userName, m_peer, entry->name,
                     m_tls                                 ? QStringLiteral("encrypted")
                     : encryption == tds::encryption::kOff ? QStringLiteral("login encrypted")
                                                           : QStringLiteral("not encrypted")));
    return true;
}

// Restores the session to its login database, keeping the open transaction when asked.
void Session::ResetSession(bool keepTransaction)
{
    m_executor->Reset(m_loginDatabase, keepTransaction);
    // The transaction descriptor is cleared only when no transaction survived the reset.
    if (m_executor->TransactionCount() == 0) {
        m_transaction = 0;
    }
    // Leads the reply of the request that asked for the reset.
    m_tokens.EnvChangeBytes(tds::EnvChange::ResetConnection, {}, {});
}

// Holds the request back for the fault's delay; a cancel during it marks the request as cancelled,
// which Reply acts on before running any work.
void Session::ApplyDelay()
{
    if (m_faults.delayMs > 0 && !WaitUnlessCancelled(m_faults.delayMs)) {
        m_attention = true;
    }
}

// Used by the executor and the row stall: a cancel ends the wait by unwinding the request through
// Cancelled.
void Session::Wait(int milliseconds)
{
    if (!WaitUnlessCancelled(milliseconds)) {
        m_attention = true;
        throw Cancelled{};
    }
}

// Zero milliseconds returns true at once without reading; otherwise the socket is read in slices
// of at most kPollMs until the time is up.
bool Session::WaitUnlessCancelled(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        ReadMore(int(std::min<qint64>(deadline.remainingTime(), kPollMs)));
        // Other messages read during the wait stay queued in the assembler; only an attention cuts
        // the wait short.
        if (m_assembler.AttentionPending()) {
            return false;
        }
        if (Stopping()) {
            throw ConnectionLost{};
        }
    }
    return true;
}

// Writes the held-back DONE, adding MORE when more tokens follow in the same reply, and clears it;
// with nothing held it does nothing.
void Session::WritePendingDone(bool more)
{
    if (!m_pending) {
        return;
    }
    m_tokens.Done(m_pending->token, uint16_t(m_pending->status | (more ? tds::done::kMore : 0)),
                  0xC1, m_pending->rows);
    m_pending.reset();
}

// Writes an error token and holds an error DONE after it; the previous DONE goes out first with
// MORE.
void Session::SendError(const SqlError& error)
{
    // Thrown before m_errorSent is set, so a cancelled statement leaves no error behind in the
    // reply.
    if (m_attention) {
        // The client cancelled, and the statement failed for it (a lock wait it ended): the
        // reply ends as cancelled, without the error.
        throw Cancelled{};
    }
    // Tells RunCall to give the call's DONEPROC the error status.
    m_errorSent = true;
    WritePendingDone(true);
    m_tokens.Message(tds::Token::Error, error.Number(), error.State(), error.Severity(),
                     error.Message(), kServerName, error.Procedure(), std::max(error.Line(), 1));
    // Inside an RPC call the statement's DONE is a DONEINPROC; a batch or transaction request uses
    // a plain DONE.
    m_pending = PendingDone{m_inProcedure ? tds::Token::DoneInProc : tds::Token::Done,
                            tds::done::kError, 0};
    LogLine(QStringLiteral("spid %1: error %2: %3")
                .arg(m_state.spid)
                .arg(error.Number())
                .arg(error.Message()));
}

// Runs one request and ends its reply: with its last DONE, or with DONE(ATTN) when the client
// cancelled it.
void Session::Reply(const std::function<void()>& work)
{
    // Clears state left by the previous request so its DONE and row count cannot leak into this
    // one.
    m_pending.reset();
    m_rowsInResult = 0;
    ApplyDelay();
    try {
        if (m_attention) {
            throw Cancelled{};
        }
        try {
            // Cancelled and ConnectionLost do not derive from std::exception in this file, so they
            // pass this handler; Cancelled reaches the outer catch and ConnectionLost ends the
            // session in Run.
            work();
        } catch (const std::exception& error) {
            // Never a crash: an unexpected failure is the request's error, not the server's end.
            SendError(SqlError(50000, 16,
                               QStringLiteral("Internal error in the sandbox: %1")
                                   .arg(QString::fromUtf8(error.what()))));
        }
    } catch (const Cancelled&) {
        // The interrupted reply ends with the whole tokens written so far; the acknowledgement
        // is a message of its own, which the client waits for.
        WritePendingDone(false);
        // Ends the partial reply only when something was written, so a request cancelled before
        // any output sends only the acknowledgement.
        if (m_reply.Started()) {
            m_reply.End();
        }
        // Drops the queued attention message so the main loop does not serve it as a new request.
        m_assembler.Next(); // the attention itself
        m_attention = false;
        m_tokens.Done(tds::Token::Done, tds::done::kAttention, 0, 0);
        m_reply.End();
        return;
    }
    // Work that wrote no DONE of its own still ends with a final DONE carrying no count.
    if (!m_pending) {
        m_pending = PendingDone{tds::Token::Done, tds::done::kFinal, 0};
    }
    // The last DONE goes without MORE, which ends the reply for the client.
    WritePendingDone(false);
    m_reply.End();
}

void Session::HandleBatch(const ClientMessage& message)
{
    const BatchRequest batch = ParseBatch(message.payload);
    // The lambda captures the parsed batch by reference; Reply runs it before returning, so the
    // reference stays valid.
    Reply([&] {
        m_inProcedure = false;
        try {
            // The session itself is the result sink, so the executor's output arrives through the
            // overrides below during this call.
            m_executor->ExecuteBatch(batch.text, *this);
        } catch (const SqlError& error) {
            SendError(error);
        }
    });
}

void Session::HandleTransaction(const ClientMessage& message)
{
    const TransactionRequest request = ParseTransaction(message.payload);
    Reply([&] {
        m_inProcedure = false;
        try {
            switch (request.type) {
            case tds::TmRequest::Begin:
                m_executor->BeginTransaction(this, request.name);
                break;
            case tds::TmRequest::Commit:
            case tds::TmRequest::Rollback:
                // The driver ends transactions it may not have begun (autocommit back on).
                if (m_executor->TransactionCount() > 0) {
                    if (request.type == tds::TmRequest::Commit) {
                        m_executor->CommitTransaction(this);
                    } else {
                        m_executor->RollbackTransaction(this, request.name);
                    }
                }
                // A driver's request to begin a new transaction right after the end is honoured
                // even when nothing was open.
                if (request.beginAfter) {
                    m_executor->BeginTransaction(this);
                }
                break;
            case tds::TmRequest::Save:
                m_executor->SaveTransaction(request.name);
                break;
            }
        } catch (const SqlError& error) {
            SendError(error);
        }
    });
}

void Session::HandleRpc(const ClientMessage& message)
{
    const RpcRequest request = ParseRpc(message.payload);
    Reply([&] {
        for (size_t i = 0; i < request.calls.size(); ++i) {
            // Only the last call leaves its DONEPROC for Reply to end without MORE.
            RunCall(request.calls[i], i + 1 == request.calls.size());
        }
    });
}

// Runs one call of an RPC request: sp_executesql, the prepare family, unprepare or a named
// procedure, then writes its RETURNSTATUS, output RETURNVALUEs and DONEPROC.
void Session::RunCall(const RpcCall& call, bool last)
{
    m_inProcedure = true;
    const std::vector<RpcParameter>& parameters = call.parameters;
    // Turns parameters from index first on into executor arguments, keeping each one's name, typed
    // value and output flag.
    const auto argumentsFrom = [&](size_t first) {
        std::vector<Argument> arguments;
        for (size_t i = first; i < parameters.size(); ++i) {
            arguments.push_back({parameters[i].name,
                                 {parameters[i].value, parameters[i].type},
                                 parameters[i].output});
        }
        return arguments;
    };
    // The string value of a parameter, or an empty string when the index is past the end or the
    // value is not text.
    const auto text = [&](size_t index) {
        if (index >= parameters.size() ||
            !std::holds_alternative<QString>(parameters[index].value)) {
            return QString();
        }
        return std::get<QString>(parameters[index].value);
    };
    QString name = call.procName;
    if (!name.isEmpty()) {
        // "[db]..sp_columns" and the like: the last part names the procedure.
        const std::vector<SqlToken> tokens = Tokenize(name);
        for (const SqlToken& token : tokens) {
            if (token.type == SqlToken::Type::Word || token.type == SqlToken::Type::Quoted) {
                name = token.text;
            }
        }
    }
    const QString lower = name.toLower();
    const auto procId = tds::ProcId(call.procId);
    int returnStatus = 0;
    std::vector<std::tuple<int, QString, TypedValue>> outputs;
    // Output values go back in the type the client declared for them.
    const auto returnOutputs = [&](const ProcedureOutcome& outcome, size_t first) {
        for (const ProcedureOutcome::Output& output : outcome.outputs) {
            const RpcParameter& parameter = parameters[first + size_t(output.ordinal)];
            outputs.emplace_back(
                int(first) + output.ordinal, parameter.name,
                TypedValue{Convert(output.value.value, output.value.type, parameter.type),
                           parameter.type});
        }
    };
    m_errorSent = false;
    try {
        // Every parameter is checked before anything runs, so one bad value stops the whole call;
        // the message numbers parameters from 1.
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (!parameters[i].invalidType.isEmpty()) {
                throw SqlError(
                    8023, 16,
                    QStringLiteral("The incoming tabular data stream (TDS) remote procedure call "
                                   "(RPC) protocol stream is incorrect. Parameter %1 (\"%2\"): "
                                   "The supplied value is not a valid instance of data type %3. "
                                   "Check the source data for invalid values. An example of an "
                                   "invalid value is data of numeric type with scale greater "
                                   "than precision.")
                        .arg(i + 1)
                        .arg(parameters[i].name, parameters[i].invalidType));
            }
        }
        // A call is recognised by its well-known procedure id or by name, whichever the client
        // used.
        if (procId == tds::ProcId::ExecuteSql || lower == QLatin1String("sp_executesql")) {
            returnOutputs(m_executor->ExecuteSql(text(0), text(1), argumentsFrom(2), *this), 2);
        } else if (procId == tds::ProcId::PrepExec || lower == QLatin1String("sp_prepexec") ||
                   procId == tds::ProcId::Prepare || lower == QLatin1String("sp_prepare")) {
            const bool execute =
                procId == tds::ProcId::PrepExec || lower == QLatin1String("sp_prepexec");
            // Parameter 1 supplies the definitions and parameter 2 the statement; parameter 0
            // receives the new handle.
            const Prepared prepared{text(1), text(2)};
            // Handles count up from 1 per session and are never reused, even after an unprepare.
            const int handle = m_nextHandle++;
            m_prepared.insert(handle, prepared);
            // The handle goes back as output ordinal 0, named after the client's first parameter
            // or @handle when there is none.
            outputs.emplace_back(
                0, parameters.empty() ? QStringLiteral("@handle") : parameters[0].name,
                TypedValue{int64_t(handle), SqlType::Of(TypeKind::Int)});
            if (execute) {
                returnOutputs(m_executor->ExecuteSql(prepared.statement, prepared.definitions,
                                                     argumentsFrom(3), *this),
                              3);
            } else {
                const std::vector<ResultColumn> columns =
                    m_executor->Describe(prepared.statement, prepared.definitions);
                // A prepare without execution describes the result only when the statement has
                // one, as metadata followed by a countless DONE.
                if (!columns.empty()) {
                    Columns(columns);
                    Done(std::nullopt);
                }
            }
        } else if (procId == tds::ProcId::Execute || lower == QLatin1String("sp_execute")) {
            // A missing or non-integer handle becomes 0, which no prepare hands out since counting
            // starts at 1, so the lookup fails with error 8179.
            const int handle =
                parameters.empty() || !std::holds_alternative<int64_t>(parameters[0].value)
                    ? 0
                    : int(std::get<int64_t>(parameters[0].value));
            const auto found = m_prepared.constFind(handle);
            if (found == m_prepared.constEnd()) {
                throw SqlError(8179, 16,
                               QStringLiteral("Could not find prepared statement with handle %1.")
                                   .arg(handle));
            }
            returnOutputs(m_executor->ExecuteSql(found->statement, found->definitions,
                                                 argumentsFrom(1), *this),
                          1);
        } else if (procId == tds::ProcId::Unprepare || lower == QLatin1String("sp_unprepare")) {
            if (!parameters.empty() && std::holds_alternative<int64_t>(parameters[0].value)) {
                // Removing an unknown handle does nothing and raises no error.
                m_prepared.remove(int(std::get<int64_t>(parameters[0].value)));
            }
        } else if (call.procId != 0) {
            // Any other numbered system procedure is reported as unsupported.
            throw SqlError::Unsupported(
                QString::number(call.procId),
                QStringLiteral("system procedure number %1 (server cursors)").arg(call.procId));
        } else {
            const ProcedureOutcome outcome =
                m_executor->ExecuteProcedure(name, argumentsFrom(0), *this);
            returnStatus = outcome.returnStatus;
            returnOutputs(outcome, 0);
        }
    } catch (const SqlError& error) {
        // The error is reported and the call still ends normally below, with status 0 unless the
        // procedure had returned one.
        SendError(error);
    }
    // Every DONEINPROC carries MORE: the reply goes on with the procedure's own tokens.
    WritePendingDone(true);
    // Written for every call, including the prepare family and failed calls.
    m_tokens.ReturnStatus(returnStatus);
    for (const auto& [ordinal, outputName, value] : outputs) {
        m_tokens.ReturnValue(uint16_t(ordinal), outputName, value.type, value.value);
    }
    // The call's DONEPROC is held so that Reply or the next call decides whether MORE is set.
    m_pending = PendingDone{tds::Token::DoneProc,
                            uint16_t(m_errorSent ? tds::done::kError : tds::done::kFinal), 0};
    if (!last) {
        WritePendingDone(true);
    }
    // Completed packets leave now, so a long RPC request streams call by call.
    m_reply.SendFullPackets();
}

// With dropAfterStatements 3, three statements run and the fourth ends the connection before
// starting.
void Session::StatementStarting()
{
    if (m_faults.dropAfterStatements > 0 && m_statements >= m_faults.dropAfterStatements) {
        LogLine(QStringLiteral("spid %1: dropping the connection after %2 statements (fault)")
                    .arg(m_state.spid)
                    .arg(m_statements));
        throw ConnectionLost{};
    }
    ++m_statements;
}

void Session::Columns(const std::vector<ResultColumn>& columns)
{
    // A new result set sends the previous DONE first and restarts the per-result row count used by
    // the row faults.
    WritePendingDone(true);
    m_tokens.ColMetadata(columns);
    m_rowsInResult = 0;
}

void Session::Row(const std::vector<ResultColumn>& columns, const Cell* cells)
{
    // A cancel noticed while sending earlier rows stops the result at the next row.
    if (m_attention) {
        throw Cancelled{};
    }
    // With dropAfterRows 10, rows 1 to 10 reach the client and the connection drops before the
    // eleventh.
    if (m_faults.dropAfterRows > 0 && m_rowsInResult >= m_faults.dropAfterRows) {
        // The rows so far reach the client, then the connection goes.
        m_reply.SendFullPackets(true);
        Flush();
        LogLine(QStringLiteral("spid %1: dropping the connection after %2 rows (fault)")
                    .arg(m_state.spid)
                    .arg(m_rowsInResult));
        throw ConnectionLost{};
    }
    // Equality makes the stall happen once per result set; with stallAfterRows 5 the pause comes
    // before the sixth row.
    if (m_faults.stallAfterRows > 0 && m_rowsInResult == m_faults.stallAfterRows) {
        // The rows so far reach the client, then the server keeps it waiting for the rest.
        m_reply.SendFullPackets(true);
        Flush();
        Wait(m_faults.stallMs);
    }
    m_tokens.Row(columns, cells);
    ++m_rowsInResult;
    // Only whole packets leave here; the final partial one waits for more rows or the reply's end.
    m_reply.SendFullPackets();
}

void Session::Done(std::optional<uint64_t> count)
{
    WritePendingDone(true);
    uint16_t status = tds::done::kFinal;
    // The count flag is set only for statements that have a count while NOCOUNT is off; the row
    // count is stored either way.
    if (count && !m_state.noCount) {
        status |= tds::done::kCount;
    }
    // The in-transaction flag reflects the state after the statement, as the executor reports it.
    if (m_executor->TransactionCount() > 0) {
        status |= tds::done::kInTransaction;
    }
    m_pending = PendingDone{m_inProcedure ? tds::Token::DoneInProc : tds::Token::Done, status,
                            count.value_or(0)};
    m_reply.SendFullPackets();
}

void Session::Info(int number, const QString& text)
{
    WritePendingDone(true);
    // Info messages go out with state 1 and severity 0.
    m_tokens.Message(tds::Token::Info, number, 1, 0, text, kServerName);
}

void Session::Error(const SqlError& error)
{
    SendError(error);
}

bool Session::CancelRequested()
{
    // Asked from inside SQLite's lock wait, which no exception may cross: a client gone or
    // sending garbage ends the wait too, and the session finds out when it reads next.
    try {
        // A zero timeout makes this a quick non-blocking poll; when nothing was read the flag
        // stays as it was.
        if (!m_attention && ReadMore(0)) {
            m_attention = m_assembler.AttentionPending();
        }
        return m_attention;
    } catch (...) {
        // Any failure counts as a cancel; the real cause shows up at the session's next read.
        return true;
    }
}

void Session::DatabaseChanged(const QString& oldName, const Database& database)
{
    WritePendingDone(true);
    // The ENVCHANGE gives the old and new names so the client can track its current database.
    m_tokens.EnvChange(tds::EnvChange::Database, database.Name(), oldName);
    m_tokens.Message(tds::Token::Info, 5701, 1, 0,
                     QStringLiteral("Changed database context to '%1'.").arg(database.Name()),
                     kServerName);
    m_tokens.EnvChangeBytes(tds::EnvChange::Collation, database.DefaultCollation().WireBytes(), {});
    // The new database's faults apply at once, within the same request.
    m_faults = m_executor->Catalogue().Faults(database.Name());
}

void Session::TransactionChanged(Transaction change)
{
    WritePendingDone(true);
    switch (change) {
    case Transaction::Began:
        // Each transaction gets a descriptor from a per-session counter starting at 1, so no two
        // transactions of a session share one.
        m_transaction = ++m_transactionCounter;
        m_tokens.EnvChangeBytes(tds::EnvChange::BeginTransaction, Descriptor(m_transaction), {});
        break;
    case Transaction::Committed:
        // Commit and rollback send the ended descriptor as the old value and clear it.
        m_tokens.EnvChangeBytes(tds::EnvChange::CommitTransaction, {}, Descriptor(m_transaction));
        m_transaction = 0;
        break;
    case Transaction::RolledBack:
        m_tokens.EnvChangeBytes(tds::EnvChange::RollbackTransaction, {}, Descriptor(m_transaction));
        m_transaction = 0;
        break;
    }
}

// A RETURN status from inside a batch or procedure goes after the previous DONE, with MORE set on
// it.
void Session::ReturnStatus(int status)
{
    WritePendingDone(true);
    m_tokens.ReturnStatus(status);
}

} // namespace kestrin::sandbox
