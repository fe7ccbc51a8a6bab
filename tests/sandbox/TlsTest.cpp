// Encrypted sign-on through FreeTDS (its ODBC driver and tsql) against the sandbox's TLS, with
// the loopback traffic captured by a relay between the two: what an eavesdropper would see.
#include "OdbcClient.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kestrin::test {
namespace {

// Looked for in the captured traffic as UTF-16, in the query going out and in the result coming
// back.
const QString kMarker = QStringLiteral("Result-Marker-7Q");

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

bool PasswordOnTheWire(const QByteArray& traffic)
{
    return CarriesPassword(traffic, SandboxServer::Password());
}

// Throws rather than skipping, so gtest reports a missing sandbox as a failure.
std::unique_ptr<SandboxServer> StartServer(SandboxEncryption encryption)
{
    std::unique_ptr<SandboxServer> server = SandboxServer::Start(false, encryption);
    if (!server) {
        throw std::runtime_error("kestrin-sandbox is not built");
    }
    return server;
}

struct WireCase
{
    const char* name;
    SandboxEncryption server;
    const char* clientEncryption; // FreeTDS's Encryption keyword
    bool connects;
    // The password must be absent from what the client sent.
    bool loginHidden;
    // The marker must be absent from both directions.
    bool sessionHidden;
};

// RequireAgainstNone expects no connection, and also no password in clear before the refusal.
constexpr WireCase kWireCases[] = {
    {"RequireAgainstOffered", SandboxEncryption::Offered, "require", true, true, true},
    // ENCRYPT_OFF: the login alone travels in TLS, the rest in clear.
    {"RequestAgainstOffered", SandboxEncryption::Offered, "request", true, true, false},
    {"OffAgainstOffered", SandboxEncryption::Offered, "off", true, false, false},
    {"RequestAgainstForced", SandboxEncryption::Forced, "request", true, true, true},
    {"RequireAgainstNone", SandboxEncryption::None, "require", false, true, true},
    {"RequestAgainstNone", SandboxEncryption::None, "request", true, false, false},
};

class SandboxTlsWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(SandboxTlsWire, EncryptsWhatTheClientAndServerAgreeOn)
{
    const WireCase& c = GetParam();
    const std::unique_ptr<SandboxServer> server = StartServer(c.server);
    LoopbackRelay relay(server->Port());
    {
        OdbcConnection connection;
        const SQLRETURN rc = connection.Connect(
            OdbcConnection::ConnectionString(relay.Port(), SandboxServer::Password()) +
            QStringLiteral(";Encryption=") + QString::fromLatin1(c.clientEncryption));
        // ASSERT, so an unexpected connect result stops the test before the traffic checks.
        ASSERT_EQ(SQL_SUCCEEDED(rc), c.connects)
            << Describe(connection.Diagnostics()).toStdString();
        if (c.connects) {
            OdbcStatement statement(connection);
            ASSERT_EQ(statement.Execute(QStringLiteral("select N'%1'").arg(kMarker)), SQL_SUCCESS);
            EXPECT_EQ(statement.Scalar(), kMarker);
        }
    }
    // Checked whether or not the connect succeeded.
    EXPECT_EQ(PasswordOnTheWire(relay.FromClients()), !c.loginHidden);
    if (c.connects) {
        // Outgoing carries the query and incoming carries the result, so both must agree with
        // sessionHidden.
        EXPECT_EQ(relay.FromClients().contains(Utf16(kMarker)), !c.sessionHidden);
        EXPECT_EQ(relay.FromServer().contains(Utf16(kMarker)), !c.sessionHidden);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxTlsWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& row) { return std::string(row.param.name); });

// FreeTDS 1.3 reads a CA file from freetds.conf only: the connection names a section.
class FreeTdsConfig
{
public:
    explicit FreeTdsConfig(const QString& text) : m_file(m_folder.filePath("freetds.conf"))
    {
        QFile file(m_file);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
            throw std::runtime_error("cannot write freetds.conf");
        }
        // Process-wide, so two of these cannot be live at once; the destructor unsets the variable
        // rather than restoring an earlier value.
        qputenv("FREETDSCONF", QFile::encodeName(m_file));
    }
    ~FreeTdsConfig() { qunsetenv("FREETDSCONF"); }
    const QString& File() const { return m_file; }

private:
    // Declared before m_file, so the folder exists when the constructor's initializer asks it for
    // a path.
    QTemporaryDir m_folder;
    QString m_file;
};

struct CaCase
{
    const char* name;
    const char* host;
    bool foreignCa;
    bool connects;
};

constexpr CaCase kCaCases[] = {
    {"OwnCertificateByAddress", "127.0.0.1", false, true},
    {"OwnCertificateByName", "localhost", false, true},
    {"CertificateOfAnotherAuthority", "127.0.0.1", true, false},
};

class SandboxTlsCertificate : public ::testing::TestWithParam<CaCase>
{
};

TEST_P(SandboxTlsCertificate, FreeTdsChecksTheServerAgainstTheCaFile)
{
    const CaCase& c = GetParam();
    const std::unique_ptr<SandboxServer> server = StartServer(SandboxEncryption::Offered);
    QTemporaryDir other;
    // A CA file from NewCertificate in another folder, not tied to this server.
    const QString ca =
        c.foreignCa ? SandboxServer::NewCertificate(other.path()) : server->CertificateFile();
    // Hostname checking is on, so the host is checked against the certificate both by address and
    // by name.
    const FreeTdsConfig config(
        QStringLiteral("[checked]\n\thost = %1\n\tport = %2\n\tca file = %3\n"
                       "\tcheck certificate hostname = yes\n")
            .arg(QLatin1String(c.host))
            .arg(server->Port())
            .arg(ca));
    OdbcConnection connection;
    // SERVERNAME picks the section written above, which is how the CA file reaches the driver.
    const SQLRETURN rc = connection.Connect(
        QStringLiteral("DRIVER=FreeTDS;SERVERNAME=checked;UID=sa;PWD={%1};TDS_Version=7.4;"
                       "Encryption=require")
            .arg(SandboxServer::Password()));
    EXPECT_EQ(SQL_SUCCEEDED(rc), c.connects) << Describe(connection.Diagnostics()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxTlsCertificate, ::testing::ValuesIn(kCaCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct TsqlRun
{
    int exitCode;
    QString output;
};

TsqlRun RunTsql(int port, const QString& freetdsConf)
{
    QProcess tsql;
    // Sets FREETDSCONF for the child process only, unlike FreeTdsConfig's own setting.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FREETDSCONF"), freetdsConf);
    tsql.setProcessEnvironment(environment);
    // Merged channels, so driver errors show up in the output attached to failures.
    tsql.setProcessChannelMode(QProcess::MergedChannels);
    tsql.start(QStringLiteral("tsql"),
               {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(port), QStringLiteral("-U"), SandboxServer::Login(),
                QStringLiteral("-P"), SandboxServer::Password()});
    if (!tsql.waitForStarted(10000)) {
        throw std::runtime_error("tsql did not start (Debian package freetds-bin)");
    }
    // The query, "go" to run it and "quit"; closing stdin afterwards signals the end of input.
    tsql.write(QStringLiteral("select N'%1'\ngo\nquit\n").arg(kMarker).toUtf8());
    tsql.closeWriteChannel();
    if (!tsql.waitForFinished(30000)) {
        // Killed after 30 s, then waited on with QProcess's default limit.
        tsql.kill();
        tsql.waitForFinished();
    }
    return {tsql.exitCode(), QString::fromUtf8(tsql.readAll())};
}

TEST(SandboxTlsTsql, RequiredEncryptionSignsOnWithoutThePasswordOnTheWire)
{
    const std::unique_ptr<SandboxServer> server = StartServer(SandboxEncryption::Offered);
    LoopbackRelay relay(server->Port());
    const FreeTdsConfig config(QStringLiteral("[global]\n\tencryption = require\n"));
    // Through the relay, so both directions of the sign-on are captured.
    const TsqlRun run = RunTsql(relay.Port(), config.File());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(kMarker)) << run.output.toStdString();
    EXPECT_FALSE(PasswordOnTheWire(relay.FromClients()));
    // The result must not appear in clear from the server, even though tsql's own output shows it.
    EXPECT_FALSE(relay.FromServer().contains(Utf16(kMarker)));
}

TEST(SandboxTlsTsql, RequiredEncryptionRefusesAServerWithoutTls)
{
    const std::unique_ptr<SandboxServer> server = StartServer(SandboxEncryption::None);
    LoopbackRelay relay(server->Port());
    const FreeTdsConfig config(QStringLiteral("[global]\n\tencryption = require\n"));
    const TsqlRun run = RunTsql(relay.Port(), config.File());
    // tsql must fail rather than fall back to clear text, and no password may leave in clear.
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(kMarker));
    EXPECT_FALSE(PasswordOnTheWire(relay.FromClients()));
}

} // namespace
} // namespace kestrin::test
