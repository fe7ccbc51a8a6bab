// kestrin-cli: the maintenance session behind a terminal front end.
#include "app/EncryptionOptions.h"
#include "app/MaintenanceSession.h"
#include "app/cli/TerminalView.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kestrin;

namespace {

const char* const kHelp = R"(Usage:
  kestrin-cli --server SERVER --user LOGIN [--password-env VAR] [--timeout SECONDS]
              [--login-timeout SECONDS] [--query-timeout SECONDS] [--format plain|json]
              COMMAND

Commands:
  list
      Sign on and print the server's user databases, one per line. A name holding a
      backslash or a control character is printed with C escapes (\\, \n, \r, \t,
      \xHH); the other commands take a name as printed or as it is.
  change [--olap-server TEXT] [--olap-database TEXT] [--host-user TEXT]
         [--host-password-env VAR] [--hash] [--olap-like-db] [SELECTION]
      Write the analytics server, the OLAP database, the hosting user and the hosting
      password into tZE_AnlyParameters of each selected database.
      --hash stores the hosting password scrambled; --olap-like-db writes each
      database's own name as its OLAP database.
  hash  [SELECTION]
      Scramble the stored hosting password in place (hashing twice restores it).
  reset [SELECTION]
      Clear the stored hosting password.

SELECTION is [--yes] [--dry-run] (--all | DB... | --include REGEX) [--include REGEX]...
[--exclude REGEX]...: the named databases, or all of them with --all (or with
--include alone); of those, the ones whose name an --include matches (when one is
given) and no --exclude matches. Both options may be repeated; REGEX is a Perl-style
regular expression found anywhere in the name (anchor it with ^ and $; (?i) ignores
case). --dry-run signs on and prints the databases the operation would touch, one per
line, and changes nothing.

SERVER is written as SQL Server writes it: host, host,port or host\instance.
The password is read from the environment variable named by --password-env
(default KESTRIN_PASSWORD) or, on a terminal, asked for without echo; never from
the command line. The host password likewise comes from --host-password-env VAR
(without it the field is empty). The ODBC driver is KESTRIN_ODBC_DRIVER (default
FreeTDS).

--encrypt optional|mandatory|strict, --trust-server-certificate and --ca-file FILE
say how connections are encrypted; without them KESTRIN_ENCRYPT,
KESTRIN_TRUST_SERVER_CERTIFICATE (yes or no) and KESTRIN_CA_FILE do, as for the
window (default: optional). optional encrypts when the server offers it (the login
at least), mandatory refuses a server without encryption, strict is TDS 8.0
(Microsoft's driver only). With FreeTDS the server's certificate is verified only
against a CA file, and must then be issued for the server's name.

Time-outs, in seconds (0: without limit): --login-timeout is how long each sign-on
may take (default 15), --query-timeout how long any statement may wait for the
server (default 30); --timeout sets both, and the other two win over it. A server
that goes silent then gives an error line for its database, and the operation goes
on with the next one.

Ctrl-C during an operation lets the database under way finish, reports the ticked
databases that were not touched, and exits with 130; a second Ctrl-C ends the
program at once. Before the operation starts, Ctrl-C ends the program and nothing
has changed.

The report lines are printed to stdout as they are written, the per-database error
lines (CONNECTION ERROR, CHANGING DATA ERROR) among them. With --format json each
report line is a JSON object {"database", "step", "text", "error"}: database is the
database the line is about (null after the walk), step one of connect, change, hash,
reset, separator, stopped, finished, text the line as plain output prints it, and
error the failure's message on an error line, else null; list and --dry-run print
{"database": NAME} objects. After the operation one summary line goes to stderr:
"N databases: K done, F failed: NAME, ..." (with "; stopped, S not touched: NAME, ..."
after a Ctrl-C). Warnings, usage and sign-on errors, and a database list that could
not be read go to stderr. Confirmations are asked on the terminal (y/N); --yes
answers Yes, and without a terminal and without --yes the answer is No.

Exit status: 0 the operation ran and no database reported an error; 1 some
database reported CONNECTION ERROR or CHANGING DATA ERROR; 2 usage error, missing
sign-on data, failed sign-on, a database list that could not be read, a warning that
stopped the operation (no database selected among them), or a confirmation answered
No; 130 Ctrl-C stopped the operation.

Examples:
  KESTRIN_PASSWORD=... kestrin-cli --server 127.0.0.1,14333 --user sa change --olap-server olap1 --all --yes
  kestrin-cli --server db1 --user sa --timeout 10 reset --include '^erp_' --exclude '_test$' --dry-run
)";

// Parse fills one of these per run. The encryption default is read from KESTRIN_ENCRYPT and its
// siblings when the struct is built, so a bad value there throws std::invalid_argument from inside
// Parse; main catches that and exits 2 like a usage error.
struct CliArguments
{
    QString command;
    QStringList databases;
    QList<QRegularExpression> includes;
    QList<QRegularExpression> excludes;
    QString passwordEnv = QStringLiteral("KESTRIN_PASSWORD");
    TTimeouts timeouts;
    // Empty means no --host-password-env was given, and the host password stays empty; once set,
    // the named variable must exist.
    std::optional<QString> hostPasswordEnv;
    TerminalFields fields;
    TerminalFormat format = TerminalFormat::Plain;
    EncryptionSettings encryption = EncryptionFromEnvironment();
    bool all = false;
    bool yes = false;
    bool dryRun = false;
    bool help = false;
};

// Thrown by Parse and the password readers. main turns it into "error: MESSAGE" plus a hint on
// stderr and exit status 2.
struct UsageError
{
    QString message;
};

// ParseSeconds decides what counts as a number; any value it rejects, such as "abc", ends the run
// before anything connects.
int Seconds(const QString& option, const QString& value)
{
    const std::optional<int> seconds = ParseSeconds(value);
    if (!seconds)
        throw UsageError{option + QStringLiteral(" needs a number of seconds")};
    return *seconds;
}

// Each pattern is compiled once, at parse time, so a malformed --include stops the run before
// sign-on instead of failing while databases are being ticked.
QRegularExpression Pattern(const QString& option, const QString& value)
{
    QRegularExpression pattern(value);
    if (!pattern.isValid())
        throw UsageError{
            QStringLiteral("%1: not a regular expression: %2").arg(option, pattern.errorString())};
    return pattern;
}

// One pass over the arguments, with options allowed before or after the command. The first bare
// word is the command and every later bare word is a database name. Options that belong only to
// change or only to an operation are collected while scanning and checked against the command
// after the loop, so their position does not matter.
CliArguments Parse(const QStringList& args)
{
    CliArguments parsed;
    QStringList changeOnly;
    QStringList operationOnly;
    // --timeout sets both; the one-sided options win over it wherever they stand.
    std::optional<int> timeout, loginTimeout, queryTimeout;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        std::optional<QString> inlineValue;
        // Only "--name=value" is split, and at its first '=': "--include=a=b" gives the pattern
        // "a=b". A database name containing '=' is left whole.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            inlineValue = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
        }
        // Without an inline value this consumes the next argument by advancing i, whatever it
        // looks like. "--server --user sa" therefore sets the server to "--user" and makes "sa"
        // the command.
        const auto value = [&]() -> QString {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                throw UsageError{arg + QStringLiteral(" needs a value")};
            return args[++i];
        };
        // Rejects "--yes=1" and the like; a flag given as a separate word never takes the
        // following argument.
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
            timeout = Seconds(arg, value());
        } else if (arg == QLatin1String("--login-timeout")) {
            loginTimeout = Seconds(arg, value());
        } else if (arg == QLatin1String("--query-timeout")) {
            queryTimeout = Seconds(arg, value());
        } else if (arg == QLatin1String("--format")) {
            const QString format = value();
            if (format == QLatin1String("json"))
                parsed.format = TerminalFormat::Json;
            else if (format == QLatin1String("plain"))
                parsed.format = TerminalFormat::Plain;
            else
                throw UsageError{QStringLiteral("--format is plain or json")};
        } else if (arg == QLatin1String("--password")) {
            // Refused even as "--password=x", since the '=' split happens before this comparison.
            throw UsageError{QStringLiteral(
                "passwords are never taken from the command line: use --password-env VAR")};
        } else if (arg == QLatin1String("--olap-server")) {
            parsed.fields.olapServer = value();
            // Recorded so that "--olap-server x list" fails after the loop with "--olap-server
            // goes only with change".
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
            operationOnly << arg;
        } else if (arg == QLatin1String("--all")) {
            flag();
            parsed.all = true;
            operationOnly << arg;
        } else if (arg == QLatin1String("--include")) {
            parsed.includes << Pattern(arg, value());
            operationOnly << arg;
        } else if (arg == QLatin1String("--exclude")) {
            parsed.excludes << Pattern(arg, value());
            operationOnly << arg;
        } else if (arg == QLatin1String("--dry-run")) {
            flag();
            parsed.dryRun = true;
            operationOnly << arg;
        } else if (TakeEncryptionOption(arg, value, flag, parsed.encryption)) {
        } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            // A lone "-" is not treated as an option (size 1), so it becomes the command or a
            // database name.
            throw UsageError{QStringLiteral("unknown option ") + arg};
        } else if (parsed.command.isEmpty()) {
            parsed.command = arg;
        } else {
            parsed.databases << arg;
        }
    }
    // --help skips the defaults and every command check, so "kestrin-cli --help" with no command
    // still prints the help. An unknown option or a bad value anywhere in the arguments has
    // already thrown inside the loop.
    if (parsed.help)
        return parsed;
    // Example: "--timeout 10 --query-timeout 60" gives login 10 and query 60 in either order; with
    // none of the three, both take the TTimeouts defaults.
    parsed.timeouts.login = loginTimeout.value_or(timeout.value_or(TTimeouts::DefaultLogin));
    parsed.timeouts.query = queryTimeout.value_or(timeout.value_or(TTimeouts::DefaultQuery));

    const QStringList commands{"list", "change", "hash", "reset"};
    if (parsed.command.isEmpty())
        throw UsageError{QStringLiteral("no command given")};
    if (!commands.contains(parsed.command))
        throw UsageError{QStringLiteral("unknown command ") + parsed.command};
    // Reports the first change-only option seen, e.g. "--hash goes only with change" for a hash or
    // reset command.
    if (!changeOnly.isEmpty() && parsed.command != QLatin1String("change"))
        throw UsageError{changeOnly.first() + QStringLiteral(" goes only with change")};
    // list only prints, so every selection option and any database name is an error here.
    if (parsed.command == QLatin1String("list")) {
        if (!operationOnly.isEmpty() || !parsed.databases.isEmpty())
            throw UsageError{QStringLiteral("list takes no databases, --all, --include, "
                                            "--exclude, --dry-run or --yes")};
    } else if (parsed.all && !parsed.databases.isEmpty()) {
        // --include and --exclude are allowed next to names; they then filter the named set.
        throw UsageError{parsed.command + QStringLiteral(" takes either --all or database names")};
    } else if (!parsed.all && parsed.databases.isEmpty() && parsed.includes.isEmpty()) {
        // --include with no names and no --all is enough, because TickDatabases then starts from
        // the whole list.
        throw UsageError{parsed.command +
                         QStringLiteral(" needs --all, --include or database names")};
    }
    return parsed;
}

// A variable that is set counts even when it is empty, so an empty password is sent instead of
// prompting. Only an unset variable leads to the hidden prompt, and only when stdin is a terminal.
QString ReadPassword(const CliArguments& args)
{
    if (qEnvironmentVariableIsSet(args.passwordEnv.toLocal8Bit().constData()))
        return qEnvironmentVariable(args.passwordEnv.toLocal8Bit().constData());
    if (StdinIsTerminal())
        return PromptHidden(QStringLiteral("Password for %1: ").arg(args.fields.user));
    throw UsageError{
        QStringLiteral("no password: set %1 or run on a terminal").arg(args.passwordEnv)};
}

// Never prompts: without --host-password-env the field is empty, and naming an unset variable is a
// usage error.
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

// Everything printed here goes to stderr, keeping stdout for report lines and database names that
// may be piped.
void Report(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

void Fail(const QString& message)
{
    Report(QStringLiteral("error: ") + message);
}

// False for an empty list, which is why no --exclude excludes nothing.
bool MatchesAny(const QList<QRegularExpression>& patterns, const QString& name)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&name](const QRegularExpression& p) { return p.match(name).hasMatch(); });
}

// Ticks the databases the arguments select: the named ones, or all of them with --all or with
// --include alone; of those, the ones an --include matches (when one is given) and no --exclude
// matches. False (and a message) when the list does not hold a named database.
bool TickDatabases(TerminalView& view, const CliArguments& args)
{
    // With no names given every row starts as a candidate (the --all or --include-alone case);
    // with names, none does until matched below.
    std::vector<bool> candidate(size_t(view.ListCount()), args.databases.isEmpty());
    for (const QString& name : args.databases) {
        // The name as it is first, then as list printed it.
        int index = -1;
        // The whole list is searched for the raw name before any escaped form is tried, so a raw
        // match always wins over a row whose escaped form happens to equal the same text.
        for (int i = 0; i < view.ListCount() && index < 0; ++i) {
            if (view.ListText(i) == name)
                index = i;
        }
        for (int i = 0; i < view.ListCount() && index < 0; ++i) {
            if (EscapedName(view.ListText(i)) == name)
                index = i;
        }
        // The first unknown name stops everything. Ticking happens only in the later loop, so
        // nothing has been ticked yet.
        if (index < 0) {
            Fail(QStringLiteral("the server has no user database named '%1'").arg(name));
            return false;
        }
        // Naming the same database twice just sets the same flag again.
        candidate[size_t(index)] = true;
    }
    for (int i = 0; i < view.ListCount(); ++i) {
        const QString name = view.ListText(i);
        // Example: list erp_a, erp_test, crm with "--all --include ^erp_ --exclude _test$" ticks
        // only erp_a. This loop only sets ticks and never clears them; rows come from ListAdd
        // unticked.
        if (candidate[size_t(i)] && (args.includes.isEmpty() || MatchesAny(args.includes, name)) &&
            !MatchesAny(args.excludes, name))
            view.ListSetTicked(i, true);
    }
    return true;
}

// "N databases: K done, F failed: a, b", and with a stop "; stopped, S not touched: c, d".
QString SummaryLine(const TWalkResult& walk)
{
    // Names are escaped so a database name with a line break cannot split the one-line summary.
    const auto names = [](const QStringList& databases) {
        QStringList escaped;
        for (const QString& name : databases)
            escaped << EscapedName(name);
        return escaped.join(QStringLiteral(", "));
    };
    // The total counts only what the walk sorted into its three lists. Example: 3 done, 1 failed,
    // 2 not touched prints "6 databases: 3 done, 1 failed: x; stopped, 2 not touched: y, z".
    const qsizetype total = walk.done.size() + walk.failed.size() + walk.notTouched.size();
    QString line = QStringLiteral("%1 databases: %2 done, %3 failed")
                       .arg(total)
                       .arg(walk.done.size())
                       .arg(walk.failed.size());
    if (!walk.failed.isEmpty())
        line += QStringLiteral(": ") + names(walk.failed);
    if (walk.stopped) {
        line += QStringLiteral("; stopped, %1 not touched").arg(walk.notTouched.size());
        if (!walk.notTouched.isEmpty())
            line += QStringLiteral(": ") + names(walk.notTouched);
    }
    return line;
}

// Both passwords are read before the view and session exist, so a missing password is a usage
// error and nothing is started or connected.
int Run(const CliArguments& args)
{
    TerminalFields fields = args.fields;
    fields.password = ReadPassword(args);
    fields.hostPassword = ReadHostPassword(args);
    TerminalView view(fields, args.yes, args.format);
    TMaintenanceSession session(view);
    session.SetTimeouts(args.timeouts);
    session.SetEncryption(args.encryption);
    session.Start();
    // The destructor calls Shutdown on every return below, and on an exception after Start, so no
    // return path can skip it.
    struct Shutdown
    {
        TMaintenanceSession& session;
        ~Shutdown() { session.Shutdown(); }
    } shutdown{session};

    session.SignOn();
    // A failed sign-on or a refused warning has already been reported through the view, so only
    // the status is returned here.
    if (!view.Connected() || view.Refused())
        return 2;
    // The window shows such a list empty; here it would read as a server without databases.
    if (!session.ListError().isEmpty()) {
        Fail(QStringLiteral("cannot read the database list: ") + session.ListError());
        return 2;
    }
    // Printed through the view so the plain or JSON format and name escaping apply.
    if (args.command == QLatin1String("list")) {
        for (int i = 0; i < view.ListCount(); ++i)
            view.PrintDatabase(view.ListText(i));
        return 0;
    }
    if (!TickDatabases(view, args))
        return 2;
    // The dry run goes through sign-on, the list and the ticking exactly like a real run, then
    // prints the ticked rows instead of walking them.
    if (args.dryRun) {
        if (!session.CheckSomeTicked())
            return 2;
        for (int i = 0; i < view.ListCount(); ++i) {
            if (view.ListIsTicked(i))
                view.PrintDatabase(view.ListText(i));
        }
        return 0;
    }
    // Installed only now, so a Ctrl-C before this point ends the program while nothing has been
    // changed yet.
    StopOnInterrupt();
    if (args.command == QLatin1String("change"))
        session.ChangeAnalyticsParameters();
    else
        session.HashPassword(args.command == QLatin1String("hash") ? TMaintenanceSession::hmHash
                                                                   : TMaintenanceSession::hmReset);
    // No result means the session stopped before walking, for example on a No at the confirmation,
    // and the status is 2.
    const std::optional<TWalkResult>& walk = session.LastWalk();
    if (!walk)
        return 2; // refused before the walk
    Report(SummaryLine(*walk));
    // A stop wins over failures: a walk that was interrupted returns 130 even when some databases
    // failed before the Ctrl-C.
    if (walk->stopped)
        return 130;
    return walk->failed.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Needed for app.arguments(); mid(1) drops the program name before parsing.
    QCoreApplication app(argc, argv);
    try {
        const CliArguments args = Parse(app.arguments().mid(1));
        if (args.help) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        return Run(args);
    } catch (const std::invalid_argument& error) {
        Fail(QString::fromUtf8(error.what()));
        std::fprintf(stderr, "Try 'kestrin-cli --help'.\n");
        return 2;
    } catch (const UsageError& error) {
        Fail(error.message);
        std::fprintf(stderr, "Try 'kestrin-cli --help'.\n");
        return 2;
    }
}
