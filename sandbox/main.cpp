// kestrin-sandbox: a local SQL Server stand-in over TDS, backed by SQLite files.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "kestrin-sandbox: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("init"), QStringLiteral("Create a data folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("sample"), QStringLiteral("Add the sample databases.")});
    parser.addOption(
        {QStringLiteral("data"), QStringLiteral("Serve this data folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port (0: any free port)."),
                      QStringLiteral("N"), QStringLiteral("1433")});
    parser.addOption({QStringLiteral("port-file"),
                      QStringLiteral("Write the port here once listening."), QStringLiteral("F")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("init"))) {
        const QString dir = parser.value(QStringLiteral("init"));
        if (!QDir().mkpath(dir)) {
            return Fail(QStringLiteral("cannot create %1").arg(dir));
        }
        sqlite3* db = nullptr;
        sqlite3_open(qPrintable(QDir(dir).filePath(QStringLiteral("catalog.sqlite"))), &db);
        sqlite3_close(db);
        return 0;
    }
    if (!parser.isSet(QStringLiteral("data"))) {
        return Fail(QStringLiteral("give --init DIR or --data DIR"));
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, parser.value(QStringLiteral("port")).toUShort())) {
        return Fail(server.errorString());
    }
    QObject::connect(&server, &QTcpServer::newConnection,
                     [&server] { delete server.nextPendingConnection(); });
    if (parser.isSet(QStringLiteral("port-file"))) {
        QSaveFile file(parser.value(QStringLiteral("port-file")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(server.serverPort()));
        file.commit();
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
