// Encrypted sign-on through this access layer and FreeTDS against the sandbox: the settings
// reach the driver, the login crosses the loopback encrypted (seen through a relay), and a
// refusal says why.
#include "platform/core/Exceptions.h"
#include "platform/odbc/MSConnection.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kestrin {
namespace {

using test::SandboxEncryption;
using test::SandboxServer;

// Which CA file the client gets: None sets none, Own the sandbox server's own certificate, and
// Foreign a newly made certificate in a separate temporary folder, which must fail to verify the
// server.
enum class Ca { None, Own, Foreign };

// One table row: the server's encryption setting, the client's settings, and the two outcomes the
// test checks.
struct SignOnCase
{
    const char* name;
    SandboxEncryption server;
    EncryptMode mode;
    Ca ca;
    bool trustServerCertificate;
    const char* refusal; // the start of the error, nullptr when the connection is made
    // Compared with what the relay saw: the password must appear in the client's bytes exactly
    // when this is false, which in the table happens only when an unencrypting server meets
    // optional encryption.
    bool loginHidden;
};

constexpr SignOnCase kSignOnCases[] = {
    {"MandatoryAgainstOffered", SandboxEncryption::Offered, EncryptMode::Mandatory, Ca::None, false,
     nullptr, true},
    // SQL Server's way with a client that allows encryption: the login goes encrypted.
    {"OptionalAgainstOffered", SandboxEncryption::Offered, EncryptMode::Optional, Ca::None, false,
     nullptr, true},
    {"OptionalAgainstForced", SandboxEncryption::Forced, EncryptMode::Optional, Ca::None, false,
     nullptr, true},
    {"OptionalAgainstNone", SandboxEncryption::None, EncryptMode::Optional, Ca::None, false,
     nullptr, false},
    {"MandatoryAgainstNone", SandboxEncryption::None, EncryptMode::Mandatory, Ca::None, false,
     "The server does not offer encryption, which this connection requires.\n", true},
    {"MandatoryVerifiedByItsCa", SandboxEncryption::Offered, EncryptMode::Mandatory, Ca::Own, false,
     nullptr, true},
    {"OptionalVerifiedByItsCa", SandboxEncryption::Offered, EncryptMode::Optional, Ca::Own, false,
     nullptr, true},
    {"CertificateOfAnotherAuthority", SandboxEncryption::Offered, EncryptMode::Mandatory,
     Ca::Foreign, false,
     "The server's certificate was refused: it is not signed by an authority in the CA file ",
     true},
    {"CaFileAgainstNone", SandboxEncryption::None, EncryptMode::Optional, Ca::Own, false, nullptr,
     false},
    {"StrictWithFreeTds", SandboxEncryption::Offered, EncryptMode::Strict, Ca::None, false,
     "The FreeTDS ODBC driver cannot encrypt strictly (TDS 8.0): use mandatory", true},
    {"CaFileAndTrust", SandboxEncryption::Offered, EncryptMode::Mandatory, Ca::Own, true,
     "A CA file and trusting the server's certificate exclude each other", true},
};

class EncryptedSignOn : public ::testing::TestWithParam<SignOnCase>
{
};

TEST_P(EncryptedSignOn, ConnectsAsTheSettingsSayOrSaysWhyNot)
{
    const SignOnCase& c = GetParam();
    const std::unique_ptr<SandboxServer> server = SandboxServer::Start(false, c.server);
    if (!server)
        GTEST_SKIP() << "kestrin-sandbox is not built";
    // Holds the Foreign certificate, so it is declared before the connection and lives until
    // Connect has read the CA file.
    QTemporaryDir other;
    // The client connects to the relay, not to the server, so the relay can record every byte the
    // client sends.
    test::LoopbackRelay relay(server->Port());
    TMSConnection connection;
    connection.Server = QStringLiteral("127.0.0.1,%1").arg(relay.Port());
    connection.Username = SandboxServer::Login();
    connection.Password = SandboxServer::Password();
    connection.Options.Encryption.mode = c.mode;
    connection.Options.Encryption.trustServerCertificate = c.trustServerCertificate;
    if (c.ca == Ca::Own)
        connection.Options.Encryption.caFile = server->CertificateFile();
    else if (c.ca == Ca::Foreign)
        connection.Options.Encryption.caFile = SandboxServer::NewCertificate(other.path());
    QString error;
    // A refusal arrives as EDatabaseError; its message is kept so that a row expected to succeed
    // also shows why it failed.
    try {
        connection.Connect();
    } catch (const EDatabaseError& e) {
        error = e.Message();
    }
    // Only the start of the message is compared, so any text after the fixed part does not matter.
    if (c.refusal) {
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.refusal))) << error.toStdString();
        EXPECT_FALSE(connection.Connected());
    } else {
        EXPECT_TRUE(connection.Connected()) << error.toStdString();
        // A non-empty server version shows that the sign-on completed and the connection read the
        // version.
        EXPECT_FALSE(connection.ServerVersion().isEmpty());
    }
    // In every case the connection is closed before the relay's record is read.
    connection.Disconnect();
    EXPECT_EQ(test::CarriesPassword(relay.FromClients(), SandboxServer::Password()),
              !c.loginHidden);
}

// Each instance is named after its row, so a failure names its case.
INSTANTIATE_TEST_SUITE_P(Table, EncryptedSignOn, ::testing::ValuesIn(kSignOnCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace kestrin
