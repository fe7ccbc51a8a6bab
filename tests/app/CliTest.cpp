// kestrin-cli as a process: exit codes, the stdout/stderr split, and no password in any output.
#include "tests/app/StoredParameters.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SandboxServer.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using kestrin::test::SandboxServer;
using kestrin::test::StoredParameterRows;

namespace {

// The line of 54 dashes the report prints between two databases.
const QString kSeparator(54, QLatin1Char('-'));

struct CliResult
{
    // -1 when the process did not end normally, such as after a crash or a signal.
    int exitCode = -1;
    QString out;
    QString err;
};

void StartCli(QProcess& process, const QStringList& arguments,
              const QMap<QString, QString>& environment)
{
    // The test run's own KESTRIN_PASSWORD is removed, so that only the password a test passes
    // reaches the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KESTRIN_PASSWORD"));
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRIN_CLI_PROGRAM), arguments);
    // Closing stdin leaves the program without a terminal and with nothing to read, so a prompt
    // gets end of input.
    process.closeWriteChannel();
}

CliResult Finish(QProcess& process)
{
    // Both channels are read only after the exit, so they hold all the output of the run.
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

CliResult RunCli(const QStringList& arguments, const QMap<QString, QString>& environment = {})
{
    QProcess process;
    StartCli(process, arguments, environment);
    return Finish(process);
}

TEST(CliUsageTest, HelpDescribesTheCommandsWithAnExample)
{
    const CliResult r = RunCli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(
        "Usage:\n  kestrin-cli --server SERVER --user LOGIN [--password-env VAR] [--timeout "
        "SECONDS]\n"))
        << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains("KESTRIN_PASSWORD=... kestrin-cli --server 127.0.0.1,14333 --user sa "
                       "change --olap-server olap1 --all --yes"));
    // The manual page is made from this text: every option is in it.
    for (const char* option :
         {"--login-timeout SECONDS", "--query-timeout SECONDS", "--format plain|json",
          "--include REGEX", "--exclude REGEX", "--dry-run", "130"})
        EXPECT_TRUE(r.out.contains(QLatin1String(option))) << option;
    // Where the report goes, errors of a database included, is what the program does.
    EXPECT_TRUE(r.out.contains("The report lines are printed to stdout as they are written, the "
                               "per-database error\nlines (CONNECTION ERROR, CHANGING DATA ERROR) "
                               "among them."))
        << r.out.toStdString();
}

// Ctrl-C at the password prompt ends the program with the terminal's echo back on.
TEST(CliUsageTest, AnInterruptAtThePasswordPromptRestoresTheEcho)
{
    // forkpty gives the child a pseudo-terminal as its controlling terminal, so the program
    // prompts for the password there instead of stopping for want of one.
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsetenv("KESTRIN_PASSWORD");
        execl(KESTRIN_CLI_PROGRAM, "kestrin-cli", "--server", "127.0.0.1,1", "--user", "sa", "list",
              static_cast<char*>(nullptr));
        // Runs only if execl fails, so the child never goes on into the test's code.
        _exit(127);
    }
    QByteArray prompt;
    char buffer[256];
    while (!prompt.contains("Password for sa: ")) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        // A read of zero or less means the terminal closed before the prompt came.
        ASSERT_GT(n, 0) << prompt.toStdString();
        prompt.append(buffer, n);
    }
    termios settings{};
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u); // the password is not shown
    // Writing Ctrl-C to the master side makes the terminal send SIGINT to the program.
    ASSERT_EQ(write(terminal, "\x03", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The program must end by SIGINT itself, not with an exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(tcgetattr(terminal, &settings), 0);
    // The settings read through the master are those of the child's terminal, so echo must be on
    // again.
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    close(terminal);
}

struct UsageCase
{
    QStringList arguments;
    // What stderr must start with after "error: "; "list takes no " covers more than one wording.
    const char* message;
};

class CliUsageErrorTest : public testing::TestWithParam<UsageCase>
{
};

TEST_P(CliUsageErrorTest, ExitsWithTwoAndSaysWhy)
{
    // A password is given, so every failure comes from the arguments and not from a missing
    // password.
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
                  "hash needs --all, --include or database names"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--exclude", "x"},
                  "hash needs --all, --include or database names"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--all", "db"},
                  "hash takes either --all or database names"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--include", "erp("},
                  "--include: not a regular expression: "},
        UsageCase{{"--server", "h", "--user", "sa", "list", "--dry-run"}, "list takes no "},
        UsageCase{{"--server", "h", "--user", "sa", "list", "--include", "x"}, "list takes no "},
        UsageCase{{"--server", "h", "--user", "sa", "--format", "xml", "list"},
                  "--format is plain or json"},
        UsageCase{{"--server", "h", "--user", "sa", "--login-timeout", "-1", "list"},
                  "--login-timeout needs a number of seconds"},
        UsageCase{{"--server", "h", "--user", "sa", "--query-timeout=1.5", "list"},
                  "--query-timeout needs a number of seconds"},
        UsageCase{{"--server", "h", "--user", "sa", "hash", "--hash", "--all"},
                  "--hash goes only with change"},
        UsageCase{{"--server", "h", "--user", "sa", "list", "--yes"}, "list takes no databases"},
        UsageCase{{"--server", "h", "--user", "sa", "--password", "x", "list"},
                  "passwords are never taken from the command line"},
        UsageCase{{"--server", "h", "--user", "sa", "--bogus", "list"}, "unknown option --bogus"},
        UsageCase{{"--server"}, "--server needs a value"},
        UsageCase{{"--server", "h", "--user", "sa", "--encrypt", "sometimes", "list"},
                  "--encrypt must be optional, mandatory or strict, not 'sometimes'"},
        UsageCase{{"--server", "h", "--user", "sa", "--trust-server-certificate=yes", "list"},
                  "--trust-server-certificate takes no value"}));

TEST(CliUsageTest, WithoutPasswordVariableOrTerminalItStops)
{
    // With no password variable and stdin closed, there is no way to ask for a password.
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
        // Each test gets a fresh sandbox server; without the sandbox binary the test is skipped,
        // not failed.
        server = SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        // erp1 and erp2 get one parameter row, 's', 'd', 'u', 'p'; noparams has no such table, so
        // any operation on it fails.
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
        // Every run on the sandbox checks that neither output holds the sign-on password.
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
    // Only the user databases are listed, one per line, in name order.
    EXPECT_EQ(r.out, "erp1\nerp2\nnoparams\n");
}

TEST_F(CliOnSandbox, ChangePrintsTheReportAndSucceeds)
{
    const CliResult r = Run({"change", "--olap-server", "olap1", "--host-password-env", "HOSTPW",
                             "--hash", "--yes", "erp1", "erp2"},
                            SandboxServer::Password(), {{"HOSTPW", "Secr3t-host"}});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The separator goes between databases and not before the first; the report is on stdout and
    // the count on stderr.
    EXPECT_EQ(r.out, "Connecting to: erp1\nChanging data in : erp1\n" + kSeparator +
                         "\nConnecting to: erp2\nChanging data in : erp2\n"
                         "Changing OLAP data has finished.\n");
    EXPECT_EQ(r.err, "2 databases: 2 done, 0 failed\n");
    // The host password, read from HOSTPW, never appears in the report.
    EXPECT_FALSE(r.out.contains("Secr3t-host"));
}

TEST_F(CliOnSandbox, ADatabaseFailureExitsWithOne)
{
    const CliResult r = Run({"hash", "--all", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    // One failed database does not stop the walk: the report still reaches its closing line, and
    // the exit code becomes 1.
    EXPECT_TRUE(r.out.contains("Connecting to: noparams\n     CHANGING DATA ERROR: Invalid object "
                               "name 'tZE_AnlyParameters'.\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Hashing password has finished.\n"));
    EXPECT_EQ(r.err, "3 databases: 2 done, 1 failed: noparams\n");
}

// Each report line as a JSON object saying what it is about; the text is the plain line.
TEST_F(CliOnSandbox, JsonFormatPrintsEachReportLineAsAnObject)
{
    const CliResult r = Run({"--format", "json", "hash", "--yes", "erp1", "noparams"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    const QString missing = QStringLiteral("Invalid object name 'tZE_AnlyParameters'.");
    const struct
    {
        QJsonValue database;
        const char* step;
        QString text;
        // A default QJsonValue is JSON null, while value() of an absent key is undefined; together
        // with the size check of 4, each line must carry all four keys, with null where nothing
        // applies.
        QJsonValue error;
    } expected[] = {
        {"erp1", "connect", "Connecting to: erp1", {}},
        {"erp1", "hash", "Hashing password in: erp1", {}},
        {"noparams", "separator", kSeparator, {}},
        {"noparams", "connect", "Connecting to: noparams", {}},
        {"noparams", "hash", "     CHANGING DATA ERROR: " + missing, missing},
        {{}, "finished", "Hashing password has finished.", {}},
    };
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), std::size(expected)) << r.out.toStdString();
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(lines[qsizetype(i)].toStdString());
        QJsonParseError error{};
        const QJsonDocument line = QJsonDocument::fromJson(lines[qsizetype(i)].toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        const QJsonObject object = line.object();
        EXPECT_EQ(object.size(), 4);
        EXPECT_EQ(object.value("database"), expected[i].database);
        EXPECT_EQ(object.value("step"), QJsonValue(expected[i].step));
        EXPECT_EQ(object.value("text"), QJsonValue(expected[i].text));
        EXPECT_EQ(object.value("error"), expected[i].error);
    }
    EXPECT_EQ(r.err, "2 databases: 1 done, 1 failed: noparams\n");

    const CliResult list = Run({"--format", "json", "list"});
    // A list line holds only the database name.
    EXPECT_EQ(list.out,
              "{\"database\":\"erp1\"}\n{\"database\":\"erp2\"}\n{\"database\":\"noparams\"}\n");
}

struct SelectionCase
{
    const char* name;
    QStringList arguments;
    const char* databases;
};

class CliSelectionTest : public CliOnSandbox, public testing::WithParamInterface<SelectionCase>
{
};

// Which databases an operation touches, as --dry-run prints them.
TEST_P(CliSelectionTest, DryRunPrintsTheSelectedDatabases)
{
    const CliResult r = Run(QStringList{"hash", "--dry-run"} + GetParam().arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The names come out in name order, whatever order the arguments give them in.
    EXPECT_EQ(r.out, QString::fromUtf8(GetParam().databases));
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliSelectionTest,
    testing::Values(
        SelectionCase{"all", {"--all"}, "erp1\nerp2\nnoparams\n"},
        SelectionCase{"named", {"noparams", "erp1"}, "erp1\nnoparams\n"},
        SelectionCase{"includeAlone", {"--include", "^erp"}, "erp1\nerp2\n"},
        SelectionCase{"includeIgnoringCase", {"--include", "(?i)^ERP"}, "erp1\nerp2\n"},
        SelectionCase{
            "includesAddUp", {"--include", "1$", "--include", "params"}, "erp1\nnoparams\n"},
        SelectionCase{"allButExcluded", {"--all", "--exclude", "2$"}, "erp1\nnoparams\n"},
        SelectionCase{"allIncludedButExcluded",
                      {"--all", "--include", "p", "--exclude", "^erp2$"},
                      "erp1\nnoparams\n"},
        SelectionCase{"namedThatMatch", {"erp1", "noparams", "--include", "^erp"}, "erp1\n"},
        SelectionCase{"namedButExcluded", {"erp1", "erp2", "--exclude", "1"}, "erp2\n"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(CliOnSandbox, ASelectionOfNoDatabaseWarns)
{
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun);
        QStringList arguments{"reset", "--yes", "--include", "nomatch"};
        if (dryRun)
            arguments << "--dry-run";
        const CliResult r = Run(arguments);
        // An empty selection ends with 2 and a warning on stderr, with or without --dry-run.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(r.err, "warning: Please, select at least one database!\n");
    }
}

// A dry run signs on, asks nothing and writes nothing.
TEST_F(CliOnSandbox, DryRunChangesNothing)
{
    const QStringList before = StoredParameterRows(*server, "erp1");
    for (const QStringList& operation :
         {QStringList{"change", "--olap-server", "olap9", "--host-user", "u9", "--yes"},
          QStringList{"hash"}, QStringList{"reset"}}) {
        SCOPED_TRACE(operation.join(' ').toStdString());
        const CliResult r = Run(operation + QStringList{"--all", "--dry-run"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "erp1\nerp2\nnoparams\n");
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    EXPECT_EQ(before, QStringList{"s|d|u|p"});
    EXPECT_EQ(StoredParameterRows(*server, "erp1"), before);
    EXPECT_EQ(StoredParameterRows(*server, "erp2"), before);

    // The dry run still signs on, so a wrong password fails it.
    const CliResult wrong = Run({"reset", "--all", "--dry-run"}, "wrong-password-123");
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err, "error: Connection error: \nLogin failed for user 'sa'.\n");
}

struct TimeoutCase
{
    const char* name;
    QStringList arguments;
};

class CliTimeoutTest : public CliOnSandbox, public testing::WithParamInterface<TimeoutCase>
{
};

// A database that goes silent after the login costs one time-out, not the run. Without the
// one-second time-out the options give, the silent server would hold the run for ten minutes.
TEST_P(CliTimeoutTest, ASilentDatabaseTimesOutAndTheWalkGoesOn)
{
    // Requests to erp1 then wait 600,000 ms, far past the one-second time-out.
    server->Execute("erp1", "exec sandbox_fault_delay 600000");
    QElapsedTimer timer;
    timer.start();
    const CliResult r = Run(GetParam().arguments +
                            QStringList{"change", "--olap-server", "olap1", "--all", "--yes"});
    // Well under the ten minutes a missing time-out would cost.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Connecting to: erp1\n     CONNECTION ERROR: "))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Changing data in : erp2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Changing OLAP data has finished.\n"));
    // erp1 fails by its time-out and noparams by its missing table; only erp2 is done.
    EXPECT_EQ(r.err, "3 databases: 1 done, 2 failed: erp1, noparams\n");
}

// A server that takes the connection and never answers the login fails the sign-on.
TEST_P(CliTimeoutTest, ASilentLoginTimesOut)
{
    // The kernel accepts connections on a listening socket by itself; nobody answers them.
    QTcpServer silent;
    // Listens on a free local port that the kernel picks.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer timer;
    timer.start();
    const CliResult r =
        RunCli(QStringList{"--server", QStringLiteral("127.0.0.1,%1").arg(silent.serverPort()),
                           "--user", "sa"} +
                   GetParam().arguments + QStringList{"list"},
               {{"KESTRIN_PASSWORD", "pw"}});
    EXPECT_LT(timer.elapsed(), 60000);
    // The sign-on for list fails, which ends the program with 2 rather than 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("error: Connection error: \n")) << r.err.toStdString();
}

// The three rows give one-second login and query time-outs in different ways; the two one-sided
// rows check that each specific option overrides the broad --timeout, whether it comes before or
// after it.
INSTANTIATE_TEST_SUITE_P(Table, CliTimeoutTest,
                         testing::Values(TimeoutCase{"timeoutSetsBoth", {"--timeout", "1"}},
                                         TimeoutCase{"oneSidedAfterTimeout",
                                                     {"--timeout", "600", "--login-timeout", "1",
                                                      "--query-timeout", "1"}},
                                         TimeoutCase{"oneSidedBeforeTimeout",
                                                     {"--login-timeout=1", "--query-timeout=1",
                                                      "--timeout=600"}}),
                         [](const auto& i) { return std::string(i.param.name); });

// Ctrl-C lets the database under way finish, leaves the others alone and says which they are.
TEST_F(CliOnSandbox, AnInterruptFinishesTheDatabaseUnderWayAndExits130)
{
    // Every request to erp1 waits a while: the interrupt comes while erp1 is under way.
    server->Execute("erp1", "exec sandbox_fault_delay 1500");
    QProcess process;
    StartCli(process,
             {"--server", server->Server(), "--user", SandboxServer::Login(), "change",
              "--olap-server", "olap1", "--all", "--yes"},
             {{"KESTRIN_PASSWORD", SandboxServer::Password()}});
    QByteArray out;
    // Waits until the report shows erp1 under way, so the interrupt arrives during its delayed
    // requests.
    while (!out.contains("Connecting to: erp1\n")) {
        ASSERT_TRUE(process.waitForReadyRead(60000)) << out.toStdString();
        out += process.readAllStandardOutput();
    }
    ASSERT_EQ(kill(pid_t(process.processId()), SIGINT), 0);
    const CliResult r = Finish(process);

    EXPECT_EQ(r.exitCode, 130);
    // Finish reads only the output not read yet, so the lines read before the signal are put in
    // front.
    EXPECT_EQ(out + r.out.toUtf8(), "Connecting to: erp1\nChanging data in : erp1\n"
                                    "Stopped by the operator; not touched: erp2, noparams\n"
                                    "Changing OLAP data has finished.\n");
    EXPECT_EQ(r.err, "3 databases: 1 done, 0 failed; stopped, 2 not touched: erp2, noparams\n");
    // erp1 was finished with the new OLAP server, while erp2 kept its row.
    EXPECT_EQ(StoredParameterRows(*server, "erp1"), QStringList{"olap1|d|u|p"});
    EXPECT_EQ(StoredParameterRows(*server, "erp2"), QStringList{"s|d|u|p"});
}

// A second Ctrl-C does not wait for the database under way.
TEST_F(CliOnSandbox, ASecondInterruptEndsTheProgramAtOnce)
{
    server->Execute("erp1", "exec sandbox_fault_delay 600000");
    QProcess process;
    StartCli(process,
             {"--server", server->Server(), "--user", SandboxServer::Login(), "--timeout", "600",
              "reset", "--all", "--yes"},
             {{"KESTRIN_PASSWORD", SandboxServer::Password()}});
    QByteArray out;
    while (!out.contains("Connecting to: erp1\n")) {
        ASSERT_TRUE(process.waitForReadyRead(60000)) << out.toStdString();
        out += process.readAllStandardOutput();
    }
    // Signals sent close together may arrive as one: send until the default ends it.
    for (int i = 0; i < 120 && process.state() != QProcess::NotRunning; ++i) {
        // Up to 120 tries of 500 ms each, about 60 s in all.
        kill(pid_t(process.processId()), SIGINT);
        process.waitForFinished(500);
    }
    ASSERT_EQ(process.state(), QProcess::NotRunning);
    // The program is ended by the signal itself, which QProcess reports as a crash exit.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    // No stop line is printed: the program did not wait for erp1.
    EXPECT_FALSE(process.readAllStandardOutput().contains("Stopped"));
    // Removes the erp1 delay before the fixture's server goes away.
    server->Execute("erp1", "exec sandbox_fault_clear");
}

// The connection drops while the list is read: an error, not a server without databases.
TEST_F(CliOnSandbox, AListThatCannotBeReadIsAnError)
{
    // The driver's own statement after the login and the session id go; the list drops.
    server->Execute("master", "exec sandbox_fault_drop_after_statements 2");
    for (const char* command : {"list", "reset"}) {
        SCOPED_TRACE(command);
        QStringList arguments{command};
        // reset with --all reads the same list, so it must fail the same way before touching any
        // database.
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
    // A line break prints as backslash-n and a backslash doubles, so each name stays on one line
    // and names in the list come out in name order.
    EXPECT_EQ(list.out, "back\\\\slash\nerp1\nerp2\nnoparams\ntwo\\nlines\n");
    // The first argument is the escaped form as list prints it; the second is the name as it is,
    // with a single backslash; both must find their database.
    const CliResult reset = Run({"reset", "--yes", "two\\nlines", "back\\slash"});
    EXPECT_EQ(reset.exitCode, 1) << reset.err.toStdString(); // neither has the table
    EXPECT_TRUE(reset.out.contains("Reseting password in: two\\nlines\n"))
        << reset.out.toStdString();
    EXPECT_TRUE(reset.out.contains("Reseting password in: back\\slash\n"))
        << reset.out.toStdString();
}

TEST_F(CliOnSandbox, WithoutTerminalOrYesTheConfirmationIsNo)
{
    // stdin is closed and --yes is missing, so the question on stderr reads no answer and counts
    // as No.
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
    // An unknown name fails the run with 2 before any report line is printed.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("nosuchdb")) << r.err.toStdString();
}

TEST_F(CliOnSandbox, FailedSignOnIsAnErrorWithoutThePassword)
{
    const CliResult r = Run({"list"}, "wrong-password-123");
    EXPECT_EQ(r.exitCode, 2);
    // The whole of stderr is compared, so the program adds nothing after the server's message.
    EXPECT_EQ(r.err, "error: Connection error: \nLogin failed for user 'sa'.\n");
}

TEST_F(CliOnSandbox, BlankServerIsMissingSignOnData)
{
    // The server is only blanks, so the check for missing sign-on data is made before any
    // connection.
    const CliResult r =
        RunCli({"--server", "  ", "--user", "sa", "list"}, {{"KESTRIN_PASSWORD", "x"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "warning: Missing required data for connection (server or user name).\n");
}

// Encryption from the options and, as the window takes it, from the environment: each
// placeholder CA names the server's own certificate (OWN) or another authority's (OTHER).
struct EncryptionCase
{
    const char* name;
    kestrin::test::SandboxEncryption server;
    QStringList options;
    QMap<QString, QString> environment;
    int exitCode;
    // nullptr when only the exit code is checked.
    const char* error; // part of stderr, when it fails
};

class CliEncryption : public testing::TestWithParam<EncryptionCase>
{
};

TEST_P(CliEncryption, SignsOnAsTheSettingsSayOrSaysWhyNot)
{
    const EncryptionCase& c = GetParam();
    // Each case starts its own server with the encryption that case needs.
    const auto server = SandboxServer::Start(false, c.server);
    if (!server)
        GTEST_SKIP() << "kestrin-sandbox is not built";
    QTemporaryDir other;
    // OTHER becomes a new certificate made in a temporary directory, OWN the server's own
    // certificate file; any other text is passed unchanged.
    const auto placed = [&](QString text) {
        if (text == QLatin1String("OTHER"))
            return SandboxServer::NewCertificate(other.path());
        return text == QLatin1String("OWN") ? server->CertificateFile() : text;
    };
    QStringList arguments{"--server", server->Server(), "--user", SandboxServer::Login()};
    for (const QString& option : c.options)
        arguments << placed(option);
    QMap<QString, QString> environment{{"KESTRIN_PASSWORD", SandboxServer::Password()}};
    // Environment values go through the same placeholder mapping as the options.
    for (auto it = c.environment.begin(); it != c.environment.end(); ++it)
        environment.insert(it.key(), placed(it.value()));
    const CliResult r = RunCli(arguments << "list", environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    if (c.error) {
        EXPECT_TRUE(r.err.contains(QLatin1String(c.error))) << r.err.toStdString();
    }
}

using kestrin::test::SandboxEncryption;
// Among the rows: an option beats the same setting in the environment, a trusted server
// certificate and a CA file cannot be set together, and strict encryption is refused with the
// message the case names.
INSTANTIATE_TEST_SUITE_P(
    Table, CliEncryption,
    testing::Values(
        EncryptionCase{"MandatoryVerifiedByItsCa",
                       SandboxEncryption::Offered,
                       {"--encrypt", "mandatory", "--ca-file", "OWN"},
                       {},
                       0,
                       nullptr},
        EncryptionCase{"CaOfAnotherAuthority",
                       SandboxEncryption::Offered,
                       {"--ca-file", "OTHER"},
                       {},
                       2,
                       "The server's certificate was refused: it is not signed by an authority "
                       "in the CA file"},
        EncryptionCase{"CaFromTheEnvironment",
                       SandboxEncryption::Offered,
                       {},
                       {{"KESTRIN_CA_FILE", "OTHER"}},
                       2,
                       "The server's certificate was refused"},
        EncryptionCase{"MandatoryFromTheEnvironmentAgainstNone",
                       SandboxEncryption::None,
                       {},
                       {{"KESTRIN_ENCRYPT", "mandatory"}},
                       2,
                       "The server does not offer encryption, which this connection requires."},
        EncryptionCase{"OptionOverTheEnvironment",
                       SandboxEncryption::None,
                       {"--encrypt", "optional"},
                       {{"KESTRIN_ENCRYPT", "mandatory"}},
                       0,
                       nullptr},
        EncryptionCase{"TrustAndCaFile",
                       SandboxEncryption::Offered,
                       {"--ca-file", "OWN"},
                       {{"KESTRIN_TRUST_SERVER_CERTIFICATE", "yes"}},
                       2,
                       "exclude each other"},
        EncryptionCase{"StrictWithFreeTds",
                       SandboxEncryption::Offered,
                       {"--encrypt", "strict"},
                       {},
                       2,
                       "cannot encrypt strictly"},
        EncryptionCase{
            "UnknownModeInTheEnvironment",
            SandboxEncryption::Offered,
            {},
            {{"KESTRIN_ENCRYPT", "always"}},
            2,
            "error: KESTRIN_ENCRYPT must be optional, mandatory or strict, not 'always'"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
