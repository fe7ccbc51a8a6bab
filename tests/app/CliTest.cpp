// kestrin-cli as a process: exit codes, the stdout/stderr split, and no password in any output.
#include "tests/support/QtPrinters.h"
#include "tests/support/SandboxServer.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using kestrin::test::SandboxServer;

namespace {

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

CliResult RunCli(const QStringList& arguments, const QMap<QString, QString>& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KESTRIN_PASSWORD"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRIN_CLI_PROGRAM), arguments);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(CliUsageTest, HelpDescribesTheCommandsWithAnExample)
{
    const CliResult r = RunCli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(
        r.out.contains("kestrin-cli --server SERVER --user LOGIN [--password-env VAR] [--timeout "
                       "SECONDS] COMMAND"));
    EXPECT_TRUE(
        r.out.contains("KESTRIN_PASSWORD=... kestrin-cli --server 127.0.0.1,14333 --user sa "
                       "change --olap-server olap1 --all --yes"));
    // Where the report goes, errors of a database included, is what the program does.
    EXPECT_TRUE(r.out.contains("The report lines are printed to stdout as they are written, the "
                               "per-database error\nlines (CONNECTION ERROR, CHANGING DATA ERROR) "
                               "among them."))
        << r.out.toStdString();
}

// Ctrl-C at the password prompt ends the program with the terminal's echo back on.
TEST(CliUsageTest, AnInterruptAtThePasswordPromptRestoresTheEcho)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("KESTRIN_PASSWORD");
        execl(KESTRIN_CLI_PROGRAM, "kestrin-cli", "--server", "127.0.0.1,1", "--user", "sa", "list",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    QByteArray prompt;
    char buffer[256];
    while (!prompt.contains("Password for sa: ")) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << prompt.toStdString();
        prompt.append(buffer, n);
    }
    termios settings{};
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u); // the password is not shown
    ASSERT_EQ(write(terminal, "\x03", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    close(terminal);
}

struct UsageCase
{
    QStringList arguments;
    const char* message;
};

class CliUsageErrorTest : public testing::TestWithParam<UsageCase>
{
};

TEST_P(CliUsageErrorTest, ExitsWithTwoAndSaysWhy)
{
    const CliResult r = RunCli(GetParam().arguments, {{"KESTRIN_PASSWORD", "pw"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("error: ") + GetParam().message))
        << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliUsageErrorTest,
    testing::Values(
        UsageCase{{"--server", "h", "--user", "sa"}, "no command given"},
        UsageCase{{"--server", "h", "--user", "sa", "drop"}, "unknown command drop"},
        UsageCase{{"--server", "h", "--user", "sa", "hash"},
                  "hash needs either --all or database names"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--all", "db"},
                  "hash needs either --all or database names"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--hash", "--all"},
                  "--hash goes only with change"},
        UsageCase{{"--server", "h", "--user", "sa", "list", "--yes"}, "list takes no databases"},
        UsageCase{{"--server", "h", "--user", "sa", "--password", "x", "list"},
                  "passwords are never taken from the command line"},
        UsageCase{{"--server", "h", "--user", "sa", "--bogus", "list"}, "unknown option --bogus"},
        UsageCase{{"--server"}, "--server needs a value"}));

TEST(CliUsageTest, WithoutPasswordVariableOrTerminalItStops)
{
    const CliResult r = RunCli({"--server", "h", "--user", "sa", "list"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("error: no password: set KESTRIN_PASSWORD"))
        << r.err.toStdString();
}

class CliOnSandbox : public testing::Test
{
protected:
    void SetUp() override
    {
        server = SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        for (const char* name : {"erp1", "erp2"}) {
            server->Execute("master", QStringLiteral("CREATE DATABASE %1").arg(name));
            server->Execute(name, "CREATE TABLE tZE_AnlyParameters (acOlapServer varchar(50), "
                                  "acOLAPDatabase varchar(50), acHostingUser varchar(50), "
                                  "acHostingPassword varchar(50))");
            server->Execute(name, "INSERT INTO tZE_AnlyParameters VALUES ('s', 'd', 'u', 'p')");
        }
        server->Execute("master", "CREATE DATABASE noparams");
    }

    CliResult Run(QStringList arguments, const QString& password = SandboxServer::Password(),
                  QMap<QString, QString> environment = {})
    {
        arguments =
            QStringList{"--server", server->Server(), "--user", SandboxServer::Login()} + arguments;
        environment.insert("KESTRIN_PASSWORD", password);
        const CliResult r = RunCli(arguments, environment);
        EXPECT_FALSE(r.out.contains(password)) << "password on stdout";
        EXPECT_FALSE(r.err.contains(password)) << "password on stderr";
        return r;
    }

    std::unique_ptr<SandboxServer> server;
};

TEST_F(CliOnSandbox, ListPrintsTheUserDatabases)
{
    const CliResult r = Run({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "erp1\nerp2\nnoparams\n");
}

TEST_F(CliOnSandbox, ChangePrintsTheReportAndSucceeds)
{
    const CliResult r = Run({"change", "--olap-server", "olap1", "--host-password-env", "HOSTPW",
                             "--hash", "--yes", "erp1", "erp2"},
                            SandboxServer::Password(), {{"HOSTPW", "Secr3t-host"}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Connecting to: erp1\nChanging data in : erp1\n" + QString(54, '-') +
                         "\nConnecting to: erp2\nChanging data in : erp2\n"
                         "Changing OLAP data has finished.\n");
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Secr3t-host"));
}

TEST_F(CliOnSandbox, ADatabaseFailureExitsWithOne)
{
    const CliResult r = Run({"hash", "--all", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Connecting to: noparams\n     CHANGING DATA ERROR: Invalid object "
                               "name 'tZE_AnlyParameters'.\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Hashing password has finished.\n"));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

// A database that goes silent after the login costs one time-out, not the run.
TEST_F(CliOnSandbox, ASilentDatabaseTimesOutAndTheWalkGoesOn)
{
    server->Execute("erp1", "exec sandbox_fault_delay 600000");
    QElapsedTimer timer;
    timer.start();
    const CliResult r =
        Run({"--timeout", "1", "change", "--olap-server", "olap1", "--all", "--yes"});
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Connecting to: erp1\n     CONNECTION ERROR: "))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Changing data in : erp2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Changing OLAP data has finished.\n"));
}

// The connection drops while the list is read: an error, not a server without databases.
TEST_F(CliOnSandbox, AListThatCannotBeReadIsAnError)
{
    // The driver's own statement after the login and the session id go; the list drops.
    server->Execute("master", "exec sandbox_fault_drop_after_statements 2");
    for (const char* command : {"list", "reset"}) {
        SCOPED_TRACE(command);
        QStringList arguments{command};
        if (QLatin1String(command) == QLatin1String("reset"))
            arguments << "--all"
                      << "--yes";
        const CliResult r = Run(arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("error: cannot read the database list: "))
            << r.err.toStdString();
    }
}

// One database per line, whatever its name holds; the name as printed names it again.
TEST_F(CliOnSandbox, NamesWithLineBreaksPrintAsOneLine)
{
    server->Execute("master", "CREATE DATABASE [two\nlines]");
    server->Execute("master", "CREATE DATABASE [back\\slash]");
    const CliResult list = Run({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, "back\\\\slash\nerp1\nerp2\nnoparams\ntwo\\nlines\n");
    const CliResult reset = Run({"reset", "--yes", "two\\nlines", "back\\slash"});
    EXPECT_EQ(reset.exitCode, 1) << reset.err.toStdString(); // neither has the table
    EXPECT_TRUE(reset.out.contains("Reseting password in: two\\nlines\n"))
        << reset.out.toStdString();
    EXPECT_TRUE(reset.out.contains("Reseting password in: back\\slash\n"))
        << reset.out.toStdString();
}

TEST_F(CliOnSandbox, WithoutTerminalOrYesTheConfirmationIsNo)
{
    const CliResult r = Run({"reset", "erp1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(
        r.err.contains("This option will delete host password for all selected database(s).\n"
                       "Proceed with operation?"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("answered No")) << r.err.toStdString();
}

TEST_F(CliOnSandbox, AnUnknownDatabaseStopsBeforeAnythingRuns)
{
    const CliResult r = Run({"reset", "--yes", "erp1", "nosuchdb"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("nosuchdb")) << r.err.toStdString();
}

TEST_F(CliOnSandbox, FailedSignOnIsAnErrorWithoutThePassword)
{
    const CliResult r = Run({"list"}, "wrong-password-123");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "error: Connection error: \nLogin failed for user 'sa'.\n");
}

TEST_F(CliOnSandbox, BlankServerIsMissingSignOnData)
{
    const CliResult r =
        RunCli({"--server", "  ", "--user", "sa", "list"}, {{"KESTRIN_PASSWORD", "x"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "warning: Missing required data for connection (server or user name).\n");
}

} // namespace
