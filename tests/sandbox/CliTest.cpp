// Clients written by nobody here: FreeTDS's tsql and unixODBC's isql against the sandbox.
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

namespace kestrin::test {
namespace {

// Each test gets a server that SetUp starts for it alone. A null result from Start skips the test,
// so the test bodies use m_server without checking it.
class SandboxCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = SandboxServer::Start();
        if (!m_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

    // Runs a program with a script on its standard input; its whole output.
    QString RunProgram(const QString& name, const QStringList& arguments, const QString& script)
    {
        // Returns an empty string when the program is not on the PATH. Both tests check for the
        // program themselves first and skip, so they never read that empty output as a result.
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) {
            return QString();
        }
        QProcess process;
        // Stderr is merged into stdout so that error text printed by the clients, such as the Msg
        // 208 line, lands in the one string the tests search.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.write(script.toUtf8());
        // Closing stdin gives the client end of input after its last command. Without this, an
        // interactive client would wait for more input until the 30-second timeout below.
        process.closeWriteChannel();
        // The result of the wait is ignored. Whatever the client printed before exiting, or before
        // 30000 ms passed, is returned.
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAll());
    }

    std::unique_ptr<SandboxServer> m_server;
};

TEST_F(SandboxCli, TsqlListsReadsUpdatesAndShowsErrors)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tsql")).isEmpty()) {
        GTEST_SKIP() << "tsql (freetds-bin) is not installed";
    }
    // tsql runs each batch at a "go" line and leaves at "quit". The script lists databases,
    // updates and reads a table in ERP_NoKey, then queries a missing table.
    const QString output = RunProgram(
        QStringLiteral("tsql"),
        {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(m_server->Port()), QStringLiteral("-U"), SandboxServer::Login(),
         QStringLiteral("-P"), SandboxServer::Password()},
        QStringLiteral("SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1\ngo\n"
                       "use ERP_NoKey\ngo\n"
                       "update tZE_AnlyParameters set acHostingUser = 'tsql_user'\ngo\n"
                       "select acHostingUser, acOLAPDatabase from tZE_AnlyParameters\ngo\n"
                       "select * from tMissing\ngo\nquit\n"));
    EXPECT_TRUE(output.contains(QStringLiteral("ERP_Three"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("tempdb"))) << output.toStdString();
    // In tsql's output the columns of a row are separated by a tab, so this matches the whole row
    // read back after the update.
    EXPECT_TRUE(output.contains(QStringLiteral("tsql_user\tERP_NoKey_OLAP")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Msg 208 (severity 16, state 1)")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Invalid object name 'tMissing'.")))
        << output.toStdString();
}

TEST_F(SandboxCli, IsqlListsReadsUpdatesAndShowsErrors)
{
    if (QStandardPaths::findExecutable(QStringLiteral("isql")).isEmpty()) {
        GTEST_SKIP() << "isql (unixodbc) is not installed";
    }
    // The first arg fills %1 with the port. The two-argument arg then fills %2 and %3 in a single
    // pass, so a % inside the login is not substituted again.
    const QString connection =
        QStringLiteral("DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=%2;PWD=%3;TDS_Version=7.4;"
                       "DATABASE=ERP_One")
            .arg(m_server->Port())
            .arg(SandboxServer::Login(), SandboxServer::Password());
    // -k hands the whole connection string to the driver, and -b runs in batch mode. Here each
    // line is one statement, with no "go" separators.
    const QString output = RunProgram(
        QStringLiteral("isql"),
        {QStringLiteral("-v"), QStringLiteral("-b"), QStringLiteral("-k"), connection},
        QStringLiteral("SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1\n"
                       "update tZE_AnlyParameters set acHostingUser = 'isql_user'\n"
                       "select acHostingUser from tZE_AnlyParameters\n"
                       "select * from tMissing\n"));
    EXPECT_TRUE(output.contains(QStringLiteral("ERP_Lookup"))) << output.toStdString();
    // isql draws result cells between "|" borders, so the padded cell text identifies the updated
    // value.
    EXPECT_TRUE(output.contains(QStringLiteral("| isql_user "))) << output.toStdString();
    // The SQLSTATE S0002 and driver prefixes appear because the client runs with -v.
    EXPECT_TRUE(output.contains(
        QStringLiteral("[S0002][FreeTDS][SQL Server]Invalid object name 'tMissing'.")))
        << output.toStdString();
}

} // namespace
} // namespace kestrin::test
