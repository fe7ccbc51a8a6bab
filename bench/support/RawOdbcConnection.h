/*
 * Wraps one ODBC environment and connection handle pair through FreeTDS to a sandbox database,
 * opened in the constructor and closed in the destructor. Callers check Connected() before using
 * Handle().
 */
#pragma once

#include "platform/odbc/ConnectionString.h"
#include "tests/support/SandboxServer.h"

#include <sql.h>
#include <sqlext.h>

namespace kestrin::bench {

// One raw ODBC connection through FreeTDS to a sandbox database: the baseline the benchmarks
// measure our layers against.
class RawOdbcConnection
{
public:
    // Connects at once, with no error raised; the outcome is only kept in m_connected.
    RawOdbcConnection(const QString& server, const QString& database)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        ConnectionSettings settings;
        settings.driver = QStringLiteral("FreeTDS");
        settings.server = server;
        settings.username = test::SandboxServer::Login();
        settings.password = test::SandboxServer::Password();
        settings.clientCharset = QStringLiteral("CP1250");
        // The DATABASE field is appended after the built settings string, so the one passed here
        // is the database used.
        QByteArray connect =
            (BuildConnectionString(settings) + QStringLiteral("DATABASE=%1;").arg(database))
                .toUtf8();
        m_connected = SQL_SUCCEEDED(
            SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS,
                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    }
    // Disconnects before freeing the connection handle, as ODBC requires, and runs even when the
    // connect failed.
    ~RawOdbcConnection()
    {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    // Copying is deleted, so only one object ever frees these handles.
    RawOdbcConnection(const RawOdbcConnection&) = delete;
    RawOdbcConnection& operator=(const RawOdbcConnection&) = delete;

    bool Connected() const { return m_connected; }
    SQLHDBC Handle() const { return m_dbc; }

private:
    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
    bool m_connected = false;
};

} // namespace kestrin::bench
