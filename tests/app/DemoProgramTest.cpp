// The kestrin program as a person starts it: --demo on a sandbox of its own, the scripted
// screenshot run, and the sandbox gone once the window has closed.
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kRunTimeoutMs = 120000;

QString Program()
{
    return QString::fromUtf8(KESTRIN_PROGRAM);
}

// The port the demo server listened on, as the program reported it.
int DemoPort(const QString& errorOutput)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("demo server on 127\\.0\\.0\\.1,(\\d+)"))
            .match(errorOutput);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool Listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}

TEST(DemoProgram, ScreenshotRunHashesTheSampleDatabasesAndStopsItsServer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("hash.png"));
    QProcess kestrin;
    kestrin.start(Program(), {QStringLiteral("--demo"), QStringLiteral("--screenshot"), picture,
                              QStringLiteral("--after"), QStringLiteral("hash")});
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    const QString out = QString::fromUtf8(kestrin.readAllStandardOutput());
    const QString err = QString::fromUtf8(kestrin.readAllStandardError());
    ASSERT_EQ(kestrin.exitCode(), 0) << err.toStdString();

    EXPECT_FALSE(QImage(picture).isNull());
    EXPECT_TRUE(err.contains(QStringLiteral("This option will hash written host password for all "
                                            "selected database(s). Proceed with operation?")))
        << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("Hashing password in: ERP_One")))
        << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("     There is no password for: ERP_Empty")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Hashing password has finished."));
    // The made-up sa password is typed into the window, never printed.
    EXPECT_FALSE((out + err).contains(QStringLiteral("Demo#")));

    const int port = DemoPort(err);
    ASSERT_NE(port, 0) << err.toStdString();
    EXPECT_FALSE(Listening(port));
}

TEST(DemoProgram, ClosingTheWindowStopsTheDemoServer)
{
    QProcess kestrin;
    kestrin.setProcessChannelMode(QProcess::MergedChannels);
    kestrin.start(Program(), {QStringLiteral("--demo")});
    ASSERT_TRUE(kestrin.waitForStarted());
    QString err;
    int port = 0;
    while (port == 0 && kestrin.waitForReadyRead(kRunTimeoutMs)) {
        err += QString::fromUtf8(kestrin.readAll());
        port = DemoPort(err);
    }
    ASSERT_NE(port, 0) << err.toStdString();
    EXPECT_TRUE(Listening(port));

    // A terminate closes the window as its close button does.
    ::kill(pid_t(kestrin.processId()), SIGTERM);
    ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
    EXPECT_EQ(kestrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kestrin.exitCode(), 0);
    EXPECT_FALSE(Listening(port));
}

TEST(DemoProgram, AfterGoesOnlyWithDemoAndScreenshotAndKnownSteps)
{
    const QStringList usages[] = {
        {"--after", "hash"},
        {"--screenshot", "x.png", "--after", "hash"},
        {"--demo", "--screenshot", "x.png", "--after", "drop"},
    };
    for (const QStringList& arguments : usages) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess kestrin;
        kestrin.start(Program(), arguments);
        ASSERT_TRUE(kestrin.waitForFinished(kRunTimeoutMs));
        EXPECT_EQ(kestrin.exitCode(), 2);
        EXPECT_TRUE(kestrin.readAllStandardError().contains("--after"));
    }
}

} // namespace
