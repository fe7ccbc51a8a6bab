// kestrin-cli: the maintenance session behind a terminal front end.
#include "app/MaintenanceSession.h"
#include "app/cli/TerminalView.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace kestrin;

namespace {

const char* const kHelp = R"(Usage:
  kestrin-cli --server SERVER --user LOGIN [--password-env VAR] [--timeout SECONDS] COMMAND

Commands:
  list
      Sign on and print the server's user databases, one per line. A name holding a
      backslash or a control character is printed with C escapes (\\, \n, \r, \t,
      \xHH); the other commands take a name as printed or as it is.
  change [--olap-server TEXT] [--olap-database TEXT] [--host-user TEXT]
         [--host-password-env VAR] [--hash] [--olap-like-db] [--yes] (--all | DB...)
      Write the analytics server, the OLAP database, the hosting user and the hosting
      password into tZE_AnlyParameters of each named database (or of all of them).
      --hash stores the hosting password scrambled; --olap-like-db writes each
      database's own name as its OLAP database.
  hash  [--yes] (--all | DB...)
      Scramble the stored hosting password in place (hashing twice restores it).
  reset [--yes] (--all | DB...)
      Clear the stored hosting password.

SERVER is written as SQL Server writes it: host, host,port or host\instance.
The password is read from the environment variable named by --password-env
(default KESTRIN_PASSWORD) or, on a terminal, asked for without echo; never from
the command line. The host password likewise comes from --host-password-env VAR
(without it the field is empty). The ODBC driver is KESTRIN_ODBC_DRIVER (default
FreeTDS).

--timeout is how long any statement may wait for the server (default 30 seconds,
0: without limit); a server that goes silent then gives an error line for its
database, and the operation goes on with the next one.

The report lines are printed to stdout as they are written, the per-database error
lines (CONNECTION ERROR, CHANGING DATA ERROR) among them. Warnings, usage and sign-on
errors, and a database list that could not be read go to stderr. Confirmations are
asked on the terminal (y/N); --yes answers Yes, and without a terminal and without
--yes the answer is No.

Exit status: 0 the operation ran and no database reported an error; 1 some
database reported CONNECTION ERROR or CHANGING DATA ERROR; 2 usage error, missing
sign-on data, failed sign-on, a database list that could not be read, a warning that
stopped the operation, or a confirmation answered No.

Example:
  KESTRIN_PASSWORD=... kestrin-cli --server 127.0.0.1,14333 --user sa change --olap-server olap1 --all --yes
)";

struct CliArguments
{
    QString command;
    QStringList databases;
    QString passwordEnv = QStringLiteral("KESTRIN_PASSWORD");
    int timeoutSeconds = TMaintenanceSession::DefaultCommandTimeout;
    std::optional<QString> hostPasswordEnv;
    TerminalFields fields;
    bool all = false;
    bool yes = false;
    bool help = false;
};

struct UsageError
{
    QString message;
};

CliArguments Parse(const QStringList& args)
{
    CliArguments parsed;
    QStringList changeOnly;
    bool operationOnly = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        std::optional<QString> inlineValue;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            inlineValue = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
        }
        const auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{arg + QStringLiteral(" needs a value")};
            return args[++i];
        };
        const auto flag = [&]() {
            if (inlineValue)
                throw UsageError{arg + QStringLiteral(" takes no value")};
        };
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--server")) {
            parsed.fields.server = value();
        } else if (arg == QLatin1String("--user")) {
            parsed.fields.user = value();
        } else if (arg == QLatin1String("--password-env")) {
            parsed.passwordEnv = value();
        } else if (arg == QLatin1String("--timeout")) {
            bool ok = false;
            parsed.timeoutSeconds = value().toInt(&ok);
            if (!ok || parsed.timeoutSeconds < 0)
                throw UsageError{QStringLiteral("--timeout needs a number of seconds")};
        } else if (arg == QLatin1String("--password")) {
            throw UsageError{QStringLiteral(
                "passwords are never taken from the command line: use --password-env VAR")};
        } else if (arg == QLatin1String("--olap-server")) {
            parsed.fields.olapServer = value();
            changeOnly << arg;
        } else if (arg == QLatin1String("--olap-database")) {
            parsed.fields.olapDatabase = value();
            changeOnly << arg;
        } else if (arg == QLatin1String("--host-user")) {
            parsed.fields.hostUser = value();
            changeOnly << arg;
        } else if (arg == QLatin1String("--host-password-env")) {
            parsed.hostPasswordEnv = value();
            changeOnly << arg;
        } else if (arg == QLatin1String("--hash")) {
            flag();
            parsed.fields.hashPassword = true;
            changeOnly << arg;
        } else if (arg == QLatin1String("--olap-like-db")) {
            flag();
            parsed.fields.olapLikeDb = true;
            changeOnly << arg;
        } else if (arg == QLatin1String("--yes")) {
            flag();
            parsed.yes = true;
            operationOnly = true;
        } else if (arg == QLatin1String("--all")) {
            flag();
            parsed.all = true;
            operationOnly = true;
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            throw UsageError{QStringLiteral("unknown option ") + arg};
        } else if (parsed.command.isEmpty()) {
            parsed.command = arg;
        } else {
            parsed.databases << arg;
        }
    }
    if (parsed.help)
        return parsed;

    const QStringList commands{"list", "change", "hash", "reset"};
    if (parsed.command.isEmpty())
        throw UsageError{QStringLiteral("no command given")};
    if (!commands.contains(parsed.command))
        throw UsageError{QStringLiteral("unknown command ") + parsed.command};
    if (!changeOnly.isEmpty() && parsed.command != QLatin1String("change"))
        throw UsageError{changeOnly.first() + QStringLiteral(" goes only with change")};
    if (parsed.command == QLatin1String("list")) {
        if (operationOnly || !parsed.databases.isEmpty())
            throw UsageError{QStringLiteral("list takes no databases, --all or --yes")};
    } else if (parsed.all == !parsed.databases.isEmpty()) {
        throw UsageError{parsed.command + QStringLiteral(" needs either --all or database names")};
    }
    return parsed;
}

QString ReadPassword(const CliArguments& args)
{
    if (qEnvironmentVariableIsSet(args.passwordEnv.toLocal8Bit().constData()))
        return qEnvironmentVariable(args.passwordEnv.toLocal8Bit().constData());
    if (StdinIsTerminal())
        return PromptHidden(QStringLiteral("Password for %1: ").arg(args.fields.user));
    throw UsageError{
        QStringLiteral("no password: set %1 or run on a terminal").arg(args.passwordEnv)};
}

QString ReadHostPassword(const CliArguments& args)
{
    if (!args.hostPasswordEnv)
        return QString();
    const QByteArray name = args.hostPasswordEnv->toLocal8Bit();
    if (!qEnvironmentVariableIsSet(name.constData()))
        throw UsageError{QStringLiteral("the variable %1 named by --host-password-env is not set")
                             .arg(*args.hostPasswordEnv)};
    return qEnvironmentVariable(name.constData());
}

void Fail(const QString& message)
{
    std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
}

// Ticks the named databases; false (and a message) when the list does not hold one of them.
bool TickDatabases(TMaintenanceSession& session, TerminalView& view, const CliArguments& args)
{
    if (args.all) {
        session.SetAllTicked(true);
        return true;
    }
    for (const QString& name : args.databases) {
        // The name as it is first, then as list printed it.
        int index = -1;
        for (int i = 0; i < view.ListCount() && index < 0; ++i) {
            if (view.ListText(i) == name)
                index = i;
        }
        for (int i = 0; i < view.ListCount() && index < 0; ++i) {
            if (EscapedName(view.ListText(i)) == name)
                index = i;
        }
        if (index < 0) {
            Fail(QStringLiteral("the server has no user database named '%1'").arg(name));
            return false;
        }
        view.ListSetTicked(index, true);
    }
    return true;
}

int Run(const CliArguments& args)
{
    TerminalFields fields = args.fields;
    fields.password = ReadPassword(args);
    fields.hostPassword = ReadHostPassword(args);
    TerminalView view(fields, args.yes);
    TMaintenanceSession session(view);
    session.SetCommandTimeout(args.timeoutSeconds);
    session.Start();
    struct Shutdown
    {
        TMaintenanceSession& session;
        ~Shutdown() { session.Shutdown(); }
    } shutdown{session};

    session.SignOn();
    if (!view.Connected() || view.Refused())
        return 2;
    // The window shows such a list empty; here it would read as a server without databases.
    if (!session.ListError().isEmpty()) {
        Fail(QStringLiteral("cannot read the database list: ") + session.ListError());
        return 2;
    }
    if (args.command == QLatin1String("list")) {
        for (int i = 0; i < view.ListCount(); ++i)
            std::printf("%s\n", EscapedName(view.ListText(i)).toUtf8().constData());
        return 0;
    }
    if (!TickDatabases(session, view, args))
        return 2;
    if (args.command == QLatin1String("change"))
        session.ChangeAnalyticsParameters();
    else
        session.HashPassword(args.command == QLatin1String("hash") ? TMaintenanceSession::hmHash
                                                                   : TMaintenanceSession::hmReset);
    if (view.Refused())
        return 2;
    return view.DatabaseFailed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const CliArguments args = Parse(app.arguments().mid(1));
        if (args.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        return Run(args);
    } catch (const UsageError& error) {
        Fail(error.message);
        std::fprintf(stderr, "Try 'kestrin-cli --help'.\n");
        return 2;
    }
}
