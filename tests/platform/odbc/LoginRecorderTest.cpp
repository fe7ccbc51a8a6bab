// What FreeTDS puts in the login packet, recorded by a listener that refuses every login.
#include "platform/odbc/MSConnection.h"
#include "platform/odbc/OdbcApi.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kestrin {
namespace {

// Sign-on values as read back out of the login message the client sent.
struct Login
{
    QString user, password, server, database;
};

// A one-connection listener on a free loopback port: its thread reads the client's first message,
// answers it with a fixed reply, then reads the login, records its fields and refuses it with an
// error.
class LoginRecorder
{
public:
    LoginRecorder()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is left at zero by the brace initialisation, so the system picks a free one and
        // getsockname reads it back.
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts only after the listener is bound and listening, so a client that uses
        // Server() at once is not turned away.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoginRecorder()
    {
        // Join waits at most until Serve ends: after one connection, or after 10 s with none.
        m_thread.join();
        close(m_listener);
    }

    QString Server() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }
    // Valid once the connection attempt has returned.
    const Login& Recorded() const { return m_login; }
    bool SawConnection() const { return m_sawConnection; }

private:
    // Wraps a payload in one 8-byte header: the length sits big-endian in bytes 2–3 and counts the
    // header, and byte 1 is 0x01, the flag that ReadMessage takes as the last packet. A 96-byte
    // payload gives length 104, written as 0x00 0x68.
    static QByteArray Packet(const QByteArray& payload)
    {
        QByteArray p;
        p.append(char(0x04)).append(char(0x01));
        const int length = int(payload.size()) + 8;
        p.append(char(length >> 8)).append(char(length & 0xff));
        p.append(QByteArray("\x00\x00\x01\x00", 4));
        return p + payload;
    }
    // Appends packets to message until one has bit 0x01 in byte 1. It returns false if the peer
    // closes or sends short data, and MSG_WAITALL makes each recv wait for the whole header or
    // payload.
    static bool ReadMessage(int fd, QByteArray& message)
    {
        for (;;) {
            unsigned char header[8];
            if (recv(fd, header, 8, MSG_WAITALL) != 8)
                return false;
            const int length = (header[2] << 8) | header[3];
            QByteArray payload(length - 8, Qt::Uninitialized);
            if (recv(fd, payload.data(), payload.size(), MSG_WAITALL) != payload.size())
                return false;
            message += payload;
            if (header[1] & 0x01)
                return true;
        }
    }
    // Reads a string whose little-endian offset is at offsetField and whose character count is at
    // offsetField + 2, both relative to the start of the login. Scrambled bytes are XORed with
    // 0xA5 and then have their nibbles swapped: 0xB3 becomes 0x16, then 0x61.
    static QString Ucs2(const QByteArray& login, int offsetField, bool obfuscated = false)
    {
        auto u16 = [&](int at) { return int(uchar(login[at])) | (int(uchar(login[at + 1])) << 8); };
        const int offset = u16(offsetField);
        const int chars = u16(offsetField + 2);
        QByteArray bytes = login.mid(offset, chars * 2);
        if (obfuscated) {
            for (char& b : bytes) {
                const auto x = uchar(uchar(b) ^ 0xA5);
                b = char(uchar((x << 4) | (x >> 4)));
            }
        }
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), chars);
    }

    void Serve()
    {
        pollfd p{m_listener, POLLIN, 0};
        // With no client within 10 s, nothing is recorded and SawConnection stays false.
        if (poll(&p, 1, 10000) <= 0)
            return;
        const int fd = accept(m_listener, nullptr, nullptr);
        m_sawConnection = true;
        QByteArray prelogin;
        // The first message is read whole but never inspected.
        if (ReadMessage(fd, prelogin)) {
            const QByteArray reply =
                Packet(QByteArray::fromHex("00001a000601002000010200210001030022000004002200"
                                           "01ff0f0007d00000020000"));
            send(fd, reply.constData(), reply.size(), 0);
            QByteArray login;
            if (ReadMessage(fd, login)) {
                // The fields for user, password, server and database; only the password is
                // scrambled.
                m_login = {Ucs2(login, 40), Ucs2(login, 44, true), Ucs2(login, 52),
                           Ucs2(login, 68)};
                const QString text = QStringLiteral("Login failed for user 'recorded'.");
                QByteArray error;
                error.append(QByteArray::fromHex("18480000010e"));
                // The text length is in characters, little-endian: the 33 characters give 0x21
                // 0x00, followed by 66 bytes of UTF-16.
                error.append(char(text.size() & 0xff)).append(char(text.size() >> 8));
                error.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
                error.append(char(0)).append(char(0)).append(QByteArray(4, '\0'));
                QByteArray tokens;
                // The error record is prefixed by 0xAA and its own length, 6 + 2 + 66 + 2 + 4 = 80
                // bytes, so 0x50 0x00.
                tokens.append(char(0xAA))
                    .append(char(error.size() & 0xff))
                    .append(char(error.size() >> 8));
                tokens += error;
                tokens += QByteArray::fromHex("fd020000000000000000000000");
                const QByteArray done = Packet(tokens);
                send(fd, done.constData(), done.size(), 0);
            }
        }
        // The connection closes after the refusal, or at once if either message could not be read.
        close(fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    // Written only by Serve; it stays empty when no login arrived.
    Login m_login;
    bool m_sawConnection = false;
};

TEST(LoginRecorderTest, HostileSignOnValuesArriveWholeAndAloneInTheLogin)
{
    struct Case
    {
        const char* user;
        const char* password;
        const char* database;
    };
    // These values carry separators, key names, braces and quotes, and each must reach its own
    // login field unchanged instead of altering other keys.
    const Case cases[] = {
        {"sa", "Secr3t!", "erp"},
        {"a;UID=evil", "p;PWD=x;Database=other", "db;DATABASE=master"},
        {"{x", "q\"u'o=te{", "we{ird';"},
    };
    for (const Case& c : cases) {
        LoginRecorder recorder;
        TMSConnection connection;
        connection.Driver = QStringLiteral("FreeTDS");
        connection.Server = recorder.Server();
        connection.Username = QString::fromUtf8(c.user);
        connection.Password = QString::fromUtf8(c.password);
        connection.Database = QString::fromUtf8(c.database);
        // Bounds the attempt in case the recorder never answers.
        connection.ConnectionTimeout = 5;
        try {
            connection.Connect();
            ADD_FAILURE() << "the recorder refuses every login";
        } catch (const EOdbcError& e) {
            // The server's own text, without the drivers' prefixes, and no password.
            EXPECT_EQ(e.Message(), "Login failed for user 'recorded'.");
            EXPECT_EQ(e.NativeError(), 18456);
        }
        const Login& login = recorder.Recorded();
        EXPECT_EQ(login.user, connection.Username);
        EXPECT_EQ(login.password, connection.Password);
        // The login carries the host alone, without the port that follows the comma.
        EXPECT_EQ(login.server, "127.0.0.1");
        EXPECT_EQ(login.database, connection.Database);
        EXPECT_FALSE(connection.Connected());
    }
}

// No listener is needed, because the refusal is expected from Connect before any connection is
// tried.
TEST(LoginRecorderTest, AValueFreeTdsCannotCarryIsRefusedBeforeConnecting)
{
    TMSConnection connection;
    connection.Driver = QStringLiteral("FreeTDS");
    connection.Server = QStringLiteral("127.0.0.1,1");
    connection.Username = QStringLiteral("sa");
    connection.Password = QStringLiteral("{a}};UID=evil}");
    try {
        connection.Connect();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(),
                  "The password contains '}', which the ODBC driver cannot take safely");
    }
}

} // namespace
} // namespace kestrin
