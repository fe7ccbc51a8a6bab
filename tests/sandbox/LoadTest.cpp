// The server under load and bad input: strangers that never log in or send too much before
// they do, more connections than the process has file descriptors for, and log lines that a
// client's text must not forge.
#include "sandbox/Log.h"
#include "tests/sandbox/RawTdsClient.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kestrin::test {
namespace {

// A second server on the folder of a fixture's server, started through the shell so that a
// test can set its limits (ulimit) and options.
class ShellServer
{
public:
    // Starts the program with port 0 and a port file in its own temporary folder, then polls that
    // file every 20 ms for up to 20 seconds. m_port stays 0 when the process exits or no port
    // appears, and tests check for that before use. exec makes the shell replace itself with the
    // server, so terminate reaches the server rather than a shell.
    ShellServer(const QString& dataFolder, const QString& limits, const QStringList& options)
    {
        const QString portFile = m_folder.filePath(QStringLiteral("port"));
        QStringList command{QStringLiteral("exec"),        QStringLiteral(KESTRIN_SANDBOX_PROGRAM),
                            QStringLiteral("--data"),      dataFolder,
                            QStringLiteral("--port"),      QStringLiteral("0"),
                            QStringLiteral("--port-file"), portFile};
        command << options;
        for (QString& part : command) {
            // Each part goes in single quotes, so the shell keeps a path with spaces as one word.
            part = QLatin1Char('\'') + part + QLatin1Char('\'');
        }
        // The server's error output goes straight to the test's own stderr.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), limits + QStringLiteral("; ") + command.join(' ')});
        const QDeadlineTimer deadline(20000);
        while (m_port == 0 && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly)) {
                // A file that is still empty reads as 0, so the loop keeps polling.
                m_port = QString::fromLatin1(file.readAll()).trimmed().toInt();
            }
            // Waiting refreshes the process state that the loop condition reads and also serves as
            // the 20 ms pause.
            m_process.waitForFinished(20);
        }
    }
    ~ShellServer()
    {
        // Terminate first, and kill only when the process has not ended within 10 seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    int Port() const { return m_port; }
    // Whether the process is still there (its state is only updated by waiting).
    bool Running() { return !m_process.waitForFinished(100); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};

class SandboxLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = SandboxServer::Start();
        if (!m_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

    // True only when both the connect and the login succeed.
    static bool LogsIn(int port)
    {
        RawTdsClient client;
        return client.Connect(port) &&
               client.Login(SandboxServer::Login(), SandboxServer::Password(),
                            QStringLiteral("master"));
    }

    std::unique_ptr<SandboxServer> m_server;
};

// With a 0.5 login timeout, both a client that sends nothing and one that stops after a prelogin
// must be closed. A client that logs in promptly must still get in.
TEST_F(SandboxLoad, ClosesAConnectionThatDoesNotLogInInTime)
{
    ShellServer server(m_server->DataDir(), QStringLiteral("true"),
                       {QStringLiteral("--login-timeout"), QStringLiteral("0.5")});
    ASSERT_NE(server.Port(), 0);
    RawTdsClient silent;
    ASSERT_TRUE(silent.Connect(server.Port()));
    RawTdsClient halfway; // a prelogin, then nothing
    ASSERT_TRUE(halfway.Connect(server.Port()));
    halfway.SendMessage(0x12, QByteArray::fromHex("0100060001ff02"));
    EXPECT_TRUE(silent.ClosedWithin(10000));
    EXPECT_TRUE(halfway.ClosedWithin(10000));
    EXPECT_TRUE(LogsIn(server.Port()));
}

// A 1 MiB message before any login must make the server close the connection, while a normal login
// still works.
TEST_F(SandboxLoad, ClosesAConnectionThatSendsMuchBeforeItsLogin)
{
    RawTdsClient greedy;
    ASSERT_TRUE(greedy.Connect(m_server->Port()));
    greedy.SendMessage(0x12, QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(greedy.ClosedWithin(10000));
    EXPECT_TRUE(LogsIn(m_server->Port()));
}

// With 256 file descriptors, 300 connections cannot all get a session: some must be closed by the
// server, some kept, and the server must keep running. After the clients are dropped, logins are
// retried for up to 20 seconds while the descriptors are freed.
TEST_F(SandboxLoad, RefusesConnectionsBeyondItsFileDescriptorsAndStaysUp)
{
    ShellServer server(m_server->DataDir(), QStringLiteral("ulimit -n 256"), {});
    ASSERT_NE(server.Port(), 0);
    std::vector<std::unique_ptr<RawTdsClient>> clients;
    for (int i = 0; i < 300; ++i) {
        auto client = std::make_unique<RawTdsClient>();
        // A connect can fail outright; only accepted connections are counted.
        if (client->Connect(server.Port())) {
            clients.push_back(std::move(client));
        }
    }
    int closed = 0;
    for (const auto& client : clients) {
        // A connection closed within 50 ms counts as refused.
        closed += client->ClosedWithin(50) ? 1 : 0;
    }
    EXPECT_GT(closed, 0) << "every connection got a session";
    EXPECT_LT(closed, int(clients.size())) << "no connection got a session";
    EXPECT_TRUE(server.Running());
    clients.clear();
    const QDeadlineTimer deadline(20000);
    bool loggedIn = false;
    while (!loggedIn && !deadline.hasExpired()) {
        loggedIn = LogsIn(server.Port());
    }
    EXPECT_TRUE(loggedIn);
    EXPECT_TRUE(server.Running());
}

using namespace std::literals;

// The text is a UTF-16 view with an explicit length, so a case can hold an embedded NUL.
struct EscapeCase
{
    const char* name;
    std::u16string_view text;
    const char* logged;
};

// Line breaks, carriage returns, NUL, escape and U+2028 come out as backslash escapes, and a
// backslash is doubled. So client text cannot start a new log line or pass for an escape, while
// letters outside ASCII stay as they are.
constexpr EscapeCase kEscapeCases[] = {
    {"Plain", u"login of 'sa'"sv, "login of 'sa'"},
    {"LineBreak", u"sa\n2026-01-01 spid 1: forged"sv, "sa\\n2026-01-01 spid 1: forged"},
    {"Nul", u"sa\0rest"sv, "sa\\u0000rest"},
    {"Backslash", u"a\\nb"sv, "a\\\\nb"},
    {"CarriageReturnAndEscape", u"a\r\u001b[2Jb"sv, "a\\r\\u001b[2Jb"},
    {"UnicodeLineSeparator", u"a\u2028b"sv, "a\\u2028b"},
    {"Letters", u"Čžš"sv, "Čžš"},
};

class SandboxLogLines : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(SandboxLogLines, CannotBeForgedOrCut)
{
    const std::u16string_view text = GetParam().text;
    // fromUtf16 is given the size, so the text after a NUL is kept.
    EXPECT_EQ(sandbox::LogEscaped(QString::fromUtf16(text.data(), qsizetype(text.size()))),
              QString::fromUtf8(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxLogLines, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace kestrin::test
