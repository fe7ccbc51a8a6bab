#pragma once

// TLS as TDS 7.x carries it: the handshake travels inside PRELOGIN packets, so OpenSSL works on
// memory buffers here and the session decides where the bytes go.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace kestrin::sandbox {

// The server's certificate and key, shared by every session.
class TlsContext
{
public:
    // Loads a PEM certificate (chain) and its private key; throws std::runtime_error saying
    // what is wrong with which file.
    TlsContext(const QString& certificateFile, const QString& keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* Handle() const { return m_context; }

private:
    SSL_CTX* m_context = nullptr;
};

// One connection's TLS state. Bytes in and out are the TLS records the socket carries.
class TlsChannel
{
public:
    explicit TlsChannel(const TlsContext& context);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Takes the client's handshake bytes and returns the server's answer (maybe empty while
    // the client's flight is incomplete). Throws ProtocolError when the handshake fails.
    QByteArray Handshake(QByteArrayView fromClient);
    bool Established() const { return m_established; }
    // The records carrying plain.
    QByteArray Encrypt(QByteArrayView plain);
    // The plain bytes of the complete records received so far (records may arrive in pieces).
    // Throws ProtocolError for a record that does not decrypt; ClosedByPeer() tells of a
    // close_notify.
    QByteArray Decrypt(QByteArrayView records);
    bool ClosedByPeer() const { return m_closed; }

private:
    QByteArray TakeOutput();

    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;  // owned by m_ssl
    BIO* m_out = nullptr; // owned by m_ssl
    bool m_established = false;
    bool m_closed = false;
};

// What the server offers: without a context no TLS at all.
struct ServerEncryption
{
    std::shared_ptr<const TlsContext> context;
    bool required = false; // a client that will not encrypt is refused
};

// The server's ENCRYPTION answer to the client's, as SQL Server gives it.
uint8_t NegotiateEncryption(uint8_t client, const ServerEncryption& server);

// Writes a new RSA key and a self-signed certificate for localhost and 127.0.0.1 (valid for ten
// years) to the two files, the key readable by its owner only. Throws std::runtime_error.
void CreateSelfSignedCertificate(const QString& certificateFile, const QString& keyFile);

} // namespace kestrin::sandbox
