/*
 * Runs server-side TLS over memory buffers. TlsContext loads a certificate and its key into an
 * SSL_CTX limited to TLS 1.2, with session resumption off. Each TlsChannel attaches an SSL in
 * accept state to a pair of memory BIOs. The caller feeds client bytes to Handshake until
 * Established, then uses Encrypt and Decrypt, and each of these returns whatever OpenSSL has
 * queued to send. NegotiateEncryption picks the PRELOGIN encryption answer, and
 * CreateSelfSignedCertificate writes a fresh key and certificate. OpenSSL's queued error reasons
 * are folded into the exception messages.
 */
#include "sandbox/tds/Tls.h"

#include "sandbox/tds/PayloadReader.h"
#include "sandbox/tds/TdsProtocol.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace kestrin::sandbox {

namespace {

// The reasons OpenSSL queued, oldest first; the queue is left empty.
std::string OpenSslErrors()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text.empty() ? std::string("no reason given") : text;
}

// Throws with the context text followed by every reason OpenSSL queued, which also empties the
// queue.
[[noreturn]] void Fail(const QString& what)
{
    throw std::runtime_error(what.toStdString() + ": " + OpenSslErrors());
}

// Lets std::unique_ptr release OpenSSL objects through their own free functions.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Copies the memory BIO's contents. The BIO keeps its own buffer, which is released with the BIO.
QByteArray Contents(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

void Save(const QString& file, const QByteArray& contents, QFileDevice::Permissions permissions)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failure at
    // any step throws with the file's name and leaves any earlier file untouched.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(permissions) ||
        out.write(contents) != contents.size() || !out.commit()) {
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(file).toStdString());
    }
}

} // namespace

TlsContext::TlsContext(const QString& certificateFile, const QString& keyFile)
    : m_context(SSL_CTX_new(TLS_server_method()))
{
    if (!m_context) {
        Fail(QStringLiteral("cannot set up TLS"));
    }
    // FreeTDS with GnuTLS stalls after its TLS 1.3 Finished, which stays in its TDS buffer.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
    // A resumed handshake ends with the client's flight, which could then share a read with the
    // first TLS record; a full handshake always ends with the server's.
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(m_context, SSL_OP_NO_TICKET);
    const QByteArray certificate = QFile::encodeName(certificateFile);
    const QByteArray key = QFile::encodeName(keyFile);
    // A constructor that throws gets no destructor call, so the context is freed here before each
    // Fail.
    if (SSL_CTX_use_certificate_chain_file(m_context, certificate.constData()) != 1) {
        SSL_CTX_free(m_context);
        Fail(QStringLiteral("cannot read the certificate %1").arg(certificateFile));
    }
    // check_private_key rejects a key that does not belong to the loaded certificate.
    if (SSL_CTX_use_PrivateKey_file(m_context, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_context) != 1) {
        SSL_CTX_free(m_context);
        Fail(QStringLiteral("cannot use the key %1 with the certificate").arg(keyFile));
    }
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_context);
}

TlsChannel::TlsChannel(const TlsContext& context)
    : m_ssl(SSL_new(context.Handle())), m_in(BIO_new(BIO_s_mem())), m_out(BIO_new(BIO_s_mem()))
{
    // Before SSL_set_bio the BIOs are not owned by the SSL, so each one created is freed
    // separately.
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        SSL_free(m_ssl);
        throw std::runtime_error("out of memory for TLS");
    }
    // An empty buffer means "more to come", not the end of the stream.
    BIO_set_mem_eof_return(m_in, -1);
    // From here the SSL owns both BIOs, and the destructor's SSL_free releases all three.
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TlsChannel::~TlsChannel()
{
    SSL_free(m_ssl);
}

// Drains everything pending in the output BIO with a single read.
QByteArray TlsChannel::TakeOutput()
{
    QByteArray bytes(qsizetype(BIO_ctrl_pending(m_out)), Qt::Uninitialized);
    if (!bytes.isEmpty()) {
        BIO_read(m_out, bytes.data(), int(bytes.size()));
    }
    return bytes;
}

QByteArray TlsChannel::Handshake(QByteArrayView fromClient)
{
    // Clearing the queue first means that any error text comes from this call only.
    ERR_clear_error();
    BIO_write(m_in, fromClient.data(), int(fromClient.size()));
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_established = true;
    } else if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ) {
        throw ProtocolError("TLS handshake failed: " + OpenSslErrors());
    }
    return TakeOutput();
}

QByteArray TlsChannel::Encrypt(QByteArrayView plain)
{
    ERR_clear_error();
    // Empty input writes nothing but still returns any pending output.
    if (!plain.isEmpty() && SSL_write(m_ssl, plain.data(), int(plain.size())) <= 0) {
        throw ProtocolError("TLS write failed: " + OpenSslErrors());
    }
    return TakeOutput();
}

QByteArray TlsChannel::Decrypt(QByteArrayView records)
{
    ERR_clear_error();
    BIO_write(m_in, records.data(), int(records.size()));
    QByteArray plain;
    char buffer[16384];
    // Reads until OpenSSL wants more input. A partial record stays in m_in and is completed by the
    // bytes of a later call. 16384 bytes is the largest plaintext that one TLS record carries.
    for (;;) {
        const int read = SSL_read(m_ssl, buffer, int(sizeof buffer));
        if (read > 0) {
            plain.append(buffer, read);
            continue;
        }
        switch (SSL_get_error(m_ssl, read)) {
        case SSL_ERROR_WANT_READ:
            return plain;
        case SSL_ERROR_ZERO_RETURN:
            // close_notify still returns what was decrypted before it.
            m_closed = true;
            return plain;
        default:
            throw ProtocolError("TLS record rejected: " + OpenSslErrors());
        }
    }
}

uint8_t NegotiateEncryption(uint8_t client, const ServerEncryption& server)
{
    namespace e = tds::encryption;
    // The answers, in order: no context gives not-supported whatever the client says. Off gives
    // required or off. Not-supported gives required or not-supported. Any other client value gives
    // on.
    if (!server.context) {
        return e::kNotSupported;
    }
    if (client == e::kOff) {
        return server.required ? e::kRequired : e::kOff;
    }
    if (client == e::kNotSupported) {
        // The client then gives up, or (FreeTDS) encrypts after all.
        return server.required ? e::kRequired : e::kNotSupported;
    }
    return e::kOn;
}

void CreateSelfSignedCertificate(const QString& certificateFile, const QString& keyFile)
{
    // The serial is 127 random bits, so it is always positive. The start time is an hour back, so
    // a client whose clock is slightly behind still accepts it. Ten years is counted with 366-day
    // years, which is 316,224,000 seconds.
    const Key key(EVP_RSA_gen(2048));
    const Certificate certificate(X509_new());
    if (!key || !certificate) {
        Fail(QStringLiteral("cannot create a key"));
    }
    X509* x509 = certificate.get();
    // X509 versions count from zero, so 2 marks an X.509 v3 certificate, which can carry the
    // extensions below.
    X509_set_version(x509, 2);
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serial(BN_new());
    if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x509))) {
        Fail(QStringLiteral("cannot create a certificate serial number"));
    }
    constexpr long kTenYears = 10L * 366 * 24 * 3600;
    X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x509), kTenYears);
    X509_set_pubkey(x509, key.get());
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("kestrin-sandbox"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The subject doubles as the issuer, and the extension context names this certificate as both.
    // This makes it self-signed and lets "hash" derive the subject key identifier from its own
    // key.
    X509_set_issuer_name(x509, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509, x509, nullptr, nullptr, 0);
    // Its own authority, so that a client can be given this very file to verify the server.
    const std::pair<int, const char*> extensions[] = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign"},
        {NID_ext_key_usage, "serverAuth"},
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        {NID_subject_key_identifier, "hash"},
    };
    for (const auto& [nid, value] : extensions) {
        const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        if (!extension || !X509_add_ext(x509, extension.get(), -1)) {
            Fail(QStringLiteral("cannot add a certificate extension"));
        }
    }
    // The certificate is signed with SHA-256 using its own key.
    if (X509_sign(x509, key.get(), EVP_sha256()) == 0) {
        Fail(QStringLiteral("cannot sign the certificate"));
    }
    const Bio keyPem(BIO_new(BIO_s_mem()));
    const Bio certificatePem(BIO_new(BIO_s_mem()));
    if (!keyPem || !certificatePem ||
        !PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certificatePem.get(), x509)) {
        Fail(QStringLiteral("cannot write the certificate"));
    }
    // The key is written before the certificate. Only its owner can read the key, while anyone can
    // read the certificate.
    Save(keyFile, Contents(keyPem.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Save(certificateFile, Contents(certificatePem.get()),
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
             QFileDevice::ReadOther);
}

} // namespace kestrin::sandbox
