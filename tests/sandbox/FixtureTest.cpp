#include "tests/support/SandboxServer.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

TEST(SandboxFixture, StartsListeningOnAFreeLoopbackPort)
{
    const auto server = SandboxServer::Start(false);
    if (!server) {
        GTEST_SKIP() << "kestrin-sandbox is not built";
    }
    EXPECT_GT(server->Port(), 0);
    EXPECT_EQ(server->Server(), QStringLiteral("127.0.0.1,%1").arg(server->Port()));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(server->Port()));
    EXPECT_TRUE(socket.waitForConnected(5000));
}

} // namespace
} // namespace kestrin::test
