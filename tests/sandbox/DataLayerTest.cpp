// The product's own data access layer against the sandbox: decimals come back as written.
#include "dbaccess/kvDatabase.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

TEST(SandboxDataLayer, ReadsDecimalsAsWritten)
{
    const auto server = SandboxServer::Start(false);
    if (!server) {
        GTEST_SKIP() << "kestrin-sandbox is not built";
    }
    // decimal(18,4) is the widest the layer keeps as a scaled integer.
    const char* values[] = {"-99999999999999.9999", "-0.0001", "0", "1.005", "12345678901234.5678"};
    server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Amounts"));
    QString insert = QStringLiteral("CREATE TABLE tAmount (anId int, anValue decimal(18,4)); "
                                    "INSERT INTO tAmount VALUES ");
    for (int i = 0; i < int(std::size(values)); ++i) {
        insert += QStringLiteral("%1(%2, %3)")
                      .arg(i == 0 ? QString() : QStringLiteral(", "))
                      .arg(i)
                      .arg(QLatin1String(values[i]));
    }
    server->Execute(QStringLiteral("Amounts"), insert);

    TkvDatabase db;
    db.Server = server->Server();
    db.Username = SandboxServer::Login();
    db.Password = SandboxServer::Password();
    db.DatabaseName = QStringLiteral("Amounts");
    db.Connect();
    TkvDataset dataset;
    dataset.SetDatabase(&db);
    dataset.SQL.SetText(QStringLiteral("SELECT anValue FROM tAmount ORDER BY anId"));
    dataset.Open();
    ASSERT_TRUE(dataset.Active());
    QStringList read;
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        read << dataset.Fields(0)->AsString();
    }
    EXPECT_EQ(read, (QStringList{QStringLiteral("-99999999999999.9999"), QStringLiteral("-0.0001"),
                                 QStringLiteral("0"), QStringLiteral("1.005"),
                                 QStringLiteral("12345678901234.5678")}));
}

} // namespace
} // namespace kestrin::test
