#pragma once

#include "platform/odbc/MSConnection.h"
#include "provider/RoConnectionPool.h"
#include "tests/support/SandboxServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrin::test {

// A sandbox with the sample databases: ERP_Lookup holds tLookupDocuments, 200,000 documents
// (anQId 1.., acKey "95-0001" .. "19-8000", acName, adDate).
class LookupSandboxTest : public ::testing::Test
{
protected:
    static constexpr int LookupRows = 200000;

    void SetUp() override
    {
        qunsetenv("KESTRIN_ODBC_DRIVER"); // FreeTDS
        server = SandboxServer::Start(true);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
    }

    std::unique_ptr<TMSConnection> Connect(const QString& database = QStringLiteral("ERP_Lookup"))
    {
        auto connection = std::make_unique<TMSConnection>();
        Configure(*connection, database);
        connection->Connect();
        return connection;
    }

    void Configure(TMSConnection& connection, const QString& database) const
    {
        connection.Server = server->Server();
        connection.Username = SandboxServer::Login();
        connection.Password = SandboxServer::Password();
        connection.Database = database;
    }

    // Every connection the pool makes signs on to ERP_Lookup.
    void ConfigurePool(TRoConnectionPool& pool) const
    {
        pool.ApplicationName = "kestrin tests";
        pool.OnCreateConnection = [this](TRoConnection* connection) {
            Configure(*static_cast<TMSConnection*>(connection->Native().Connection()),
                      QStringLiteral("ERP_Lookup"));
        };
    }

    // Runs the event loop until done() holds; false when it still does not after the time-out.
    static bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    std::unique_ptr<SandboxServer> server;
};

} // namespace kestrin::test
