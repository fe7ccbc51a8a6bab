// kestrin-sandbox: a local SQL Server stand-in over TDS, backed by SQLite files.
#include "sandbox/Executor.h"
#include "sandbox/Log.h"
#include "sandbox/SampleData.h"
#include "sandbox/Server.h"
#include "sandbox/storage/Catalog.h"
#include "sandbox/tds/Tls.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

using namespace kestrin::sandbox;

// Init reads the sa password from this environment variable unless --sa-password-env names another
// one; kDefaultPassword applies when the variable is unset or empty.
constexpr const char* kDefaultPasswordVariable = "KESTRIN_SANDBOX_PASSWORD";
constexpr const char* kDefaultPassword = "Kestrin#Sandbox1";

// The server's TLS certificate and key in the data folder.
constexpr const char* kCertificateFile = "tls-certificate.pem";
constexpr const char* kKeyFile = "tls-key.pem";

// Set by the signal handler and polled by the timer in Serve. The handler does nothing else, so
// all shutdown work runs on the Qt event loop.
std::atomic<bool> g_stop{false};

extern "C" void RequestStop(int)
{
    g_stop = true;
}

// Formats an error in the Msg/Level/State style used on stderr and in exit messages.
QString ErrorLine(const SqlError& error)
{
    return QStringLiteral("Msg %1, Level %2, State %3: %4")
        .arg(error.Number())
        .arg(error.Severity())
        .arg(error.State())
        .arg(error.Message());
}

// Always returns 1, so callers can write return Fail(...) as the process exit code.
int Fail(const QString& message)
{
    std::fprintf(stderr, "kestrin-sandbox: %s\n", qPrintable(message));
    return 1;
}

// Results of --exec as tab-separated lines on stdout.
class PrintingSink : public ResultSink
{
public:
    // The header line lists the column names, tab-separated, before any Row.
    void Columns(const std::vector<ResultColumn>& columns) override
    {
        QStringList names;
        for (const ResultColumn& column : columns) {
            names << column.name;
        }
        Print(names.join(QLatin1Char('\t')));
    }
    void Row(const std::vector<ResultColumn>& columns, const Cell* cells) override
    {
        QStringList values;
        for (size_t i = 0; i < columns.size(); ++i) {
            const Cell& cell = cells[i];
            switch (cell.kind) {
            case Cell::Kind::Null:
                values << QStringLiteral("NULL");
                break;
            case Cell::Kind::Integer:
                values << QString::number(cell.integer);
                break;
            case Cell::Kind::Real:
                // Reals print with up to 15 significant digits, and text cells are read as UTF-8.
                values << QString::number(cell.real, 'g', 15);
                break;
            case Cell::Kind::Text:
                values << QString::fromUtf8(cell.bytes);
                break;
            case Cell::Kind::Blob:
                // Decimal and uniqueidentifier values stored as blobs are rendered as their SQL
                // text through AsText; other blobs print as 0x followed by lowercase hex.
                values << (columns[i].type.kind == TypeKind::Decimal ||
                                   columns[i].type.IsUniqueIdentifier()
                               ? AsText(cell.Value(), columns[i].type)
                               : QStringLiteral("0x") +
                                     QString::fromLatin1(cell.bytes.toByteArray().toHex()));
                break;
            }
        }
        Print(values.join(QLatin1Char('\t')));
    }
    // A row count is printed only when the statement reports one.
    void Done(std::optional<uint64_t> count) override
    {
        if (count) {
            Print(QStringLiteral("(%1 rows affected)").arg(*count));
        }
    }
    void Info(int, const QString& text) override { Print(text); }
    // Errors go to stderr and mark the sink as failed, so Exec exits with 1 even when the batch
    // carried on.
    void Error(const SqlError& error) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(ErrorLine(error)));
        failed = true;
    }
    bool failed = false;
    void DatabaseChanged(const QString&, const Database&) override {}
    void TransactionChanged(Transaction) override {}
    void ReturnStatus(int) override {}

private:
    static void Print(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }
};

// Creates the catalog with the sa password, then the sample databases if asked, then the TLS
// certificate and key. The first SqlError or std::runtime_error stops the rest and gives exit code
// 1.
int Init(const QString& folder, bool sample, const QString& passwordVariable)
{
    const QByteArray password = qgetenv(passwordVariable.toLocal8Bit().constData());
    try {
        Catalog::Create(folder, password.isEmpty() ? QString::fromLatin1(kDefaultPassword)
                                                   : QString::fromUtf8(password));
        if (sample) {
            CreateSampleData(folder);
        }
        CreateSelfSignedCertificate(QDir(folder).filePath(QLatin1String(kCertificateFile)),
                                    QDir(folder).filePath(QLatin1String(kKeyFile)));
    } catch (const SqlError& error) {
        return Fail(error.Message());
    } catch (const std::runtime_error& error) {
        return Fail(QString::fromUtf8(error.what()));
    }
    return 0;
}

// Offered is the default; Required comes from --force-encryption and None from --no-encryption.
enum class Encryption { Offered, Required, None };

// The certificate of the data folder, unless encryption is switched off. A folder made before
// the server knew TLS has none: it is served in clear, as before.
std::optional<ServerEncryption> LoadEncryption(const QString& folder, Encryption encryption)
{
    // With None, or with Offered and no certificate file, the result has no TLS context. Only a
    // failure to load the certificate and key gives nullopt, after Fail has printed why; Required
    // with no certificate file still tries to load it and so fails.
    ServerEncryption server;
    server.required = encryption == Encryption::Required;
    if (encryption == Encryption::None) {
        return server;
    }
    const QString certificate = QDir(folder).filePath(QLatin1String(kCertificateFile));
    const QString key = QDir(folder).filePath(QLatin1String(kKeyFile));
    if (!QFileInfo::exists(certificate) && encryption == Encryption::Offered) {
        LogLine(QStringLiteral("no %1 in the data folder: encryption is not offered")
                    .arg(QLatin1String(kCertificateFile)));
        return server;
    }
    try {
        server.context = std::make_shared<TlsContext>(certificate, key);
    } catch (const std::runtime_error& error) {
        Fail(QString::fromUtf8(error.what()));
        return std::nullopt;
    }
    return server;
}

// Runs one batch directly on the files as sa in the given database. A transaction still open at
// the end is committed, and any error reported to the sink makes the exit code 1.
int Exec(const QString& folder, const QString& database, const QString& sql)
{
    try {
        SessionState state;
        state.login = QStringLiteral("sa");
        Executor executor(folder, state);
        executor.Use(database, nullptr);
        PrintingSink sink;
        executor.ExecuteBatch(sql, sink);
        if (executor.TransactionCount() > 0) {
            executor.CommitTransaction(nullptr);
        }
        if (sink.failed) {
            return 1;
        }
    } catch (const SqlError& error) {
        return Fail(ErrorLine(error));
    }
    return 0;
}

int Serve(QCoreApplication& app, const QString& folder, quint16 port, const QString& portFile,
          int loginTimeoutMs, Encryption encryption)
{
    // Opening the catalog once checks the folder before listening, so a bad folder fails at start
    // rather than at the first login.
    try {
        Catalog check(folder);
    } catch (const SqlError& error) {
        return Fail(error.Message());
    }
    std::optional<ServerEncryption> tls = LoadEncryption(folder, encryption);
    if (!tls) {
        return 1;
    }
    Server server(folder, loginTimeoutMs, std::move(*tls));
    // Listens on the loopback address only. With port 0 the system picks the port, which is why
    // the port is read back from serverPort.
    if (!server.listen(QHostAddress::LocalHost, port)) {
        return Fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                        .arg(port)
                        .arg(server.errorString()));
    }
    if (!portFile.isEmpty()) {
        // QSaveFile writes to a temporary file and renames it on commit, so anyone watching the
        // port file never sees a partial number.
        QSaveFile file(portFile);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(server.serverPort()) + '\n') < 0 || !file.commit()) {
            return Fail(QStringLiteral("cannot write %1").arg(portFile));
        }
    }
    LogLine(QStringLiteral("listening on 127.0.0.1:%1, data folder %2")
                .arg(server.serverPort())
                .arg(folder));
    // Both signals only set g_stop. The 100 ms timer notices it, shuts the server down and leaves
    // the event loop, so stopping can take up to one tick.
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (g_stop) {
            poll.stop();
            server.Shutdown();
            LogLine(QStringLiteral("stopped"));
            app.quit();
        }
    });
    poll.start(100);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrin-sandbox"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local SQL Server stand-in over TDS, backed by SQLite files."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("init"), QStringLiteral("Create a data folder."), QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("sample"), QStringLiteral("With --init: add the sample databases.")});
    parser.addOption(
        {QStringLiteral("sa-password-env"),
         QStringLiteral("With --init: the environment variable holding the sa "
                        "password (default %1; unset: \"%2\").")
             .arg(QLatin1String(kDefaultPasswordVariable), QLatin1String(kDefaultPassword)),
         QStringLiteral("VAR"), QLatin1String(kDefaultPasswordVariable)});
    parser.addOption({QStringLiteral("data"), QStringLiteral("The data folder to serve or change."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("TCP port on 127.0.0.1 (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("1433")});
    parser.addOption({QStringLiteral("port-file"),
                      QStringLiteral("Write the port here once listening."), QStringLiteral("F")});
    parser.addOption({QStringLiteral("login-timeout"),
                      QStringLiteral("Close a connection that has not logged in after this many "
                                     "seconds."),
                      QStringLiteral("S"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("force-encryption"),
                      QStringLiteral("Encrypt every connection as a whole; a client that will not "
                                     "is refused.")});
    parser.addOption({QStringLiteral("no-encryption"),
                      QStringLiteral("Offer no encryption, as a server without a certificate.")});
    parser.addOption({QStringLiteral("exec"),
                      QStringLiteral("With --data: run the T-SQL batch given after the database "
                                     "directly on the files, not over TDS."),
                      QStringLiteral("DATABASE")});
    parser.addPositionalArgument(QStringLiteral("sql"), QStringLiteral("The batch for --exec."));
    parser.process(app);

    // --init takes precedence over every other option, and --data is needed both for --exec and
    // for serving.
    if (parser.isSet(QStringLiteral("init"))) {
        return Init(parser.value(QStringLiteral("init")), parser.isSet(QStringLiteral("sample")),
                    parser.value(QStringLiteral("sa-password-env")));
    }
    if (!parser.isSet(QStringLiteral("data"))) {
        return Fail(QStringLiteral("give --init DIR or --data DIR (see --help)"));
    }
    const QString folder = parser.value(QStringLiteral("data"));
    if (parser.isSet(QStringLiteral("exec"))) {
        // The batch must be exactly one positional argument, so a batch with spaces has to be
        // quoted.
        if (parser.positionalArguments().size() != 1) {
            return Fail(QStringLiteral("--exec DATABASE takes one T-SQL batch"));
        }
        return Exec(folder, parser.value(QStringLiteral("exec")),
                    parser.positionalArguments().front());
    }
    bool ok = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
    if (!ok || port > 65535) {
        return Fail(QStringLiteral("bad --port"));
    }
    // The timeout is in seconds and may be fractional, up to one day; it is passed on in
    // milliseconds, so 1.5 gives 1500.
    const double loginTimeout = parser.value(QStringLiteral("login-timeout")).toDouble(&ok);
    if (!ok || loginTimeout <= 0 || loginTimeout > 86400) {
        return Fail(QStringLiteral("bad --login-timeout"));
    }
    const bool forced = parser.isSet(QStringLiteral("force-encryption"));
    const bool none = parser.isSet(QStringLiteral("no-encryption"));
    if (forced && none) {
        return Fail(QStringLiteral("--force-encryption and --no-encryption exclude each other"));
    }
    return Serve(app, folder, quint16(port), parser.value(QStringLiteral("port-file")),
                 int(loginTimeout * 1000),
                 forced ? Encryption::Required
                 : none ? Encryption::None
                        : Encryption::Offered);
}
