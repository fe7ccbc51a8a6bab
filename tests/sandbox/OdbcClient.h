#pragma once

// A small raw-ODBC client for the sandbox tests: FreeTDS through unixODBC, no project code.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

#include <deque>
#include <optional>
#include <vector>

namespace kestrin::test {

struct Diagnostic
{
    QString state;
    int native = 0;
    QString message;
};

class OdbcStatement;

class OdbcConnection
{
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // FreeTDS connection string for the sandbox on port; the database goes in as the current
    // catalog, so that any name works.
    static QString ConnectionString(int port, const QString& password,
                                    const QString& charset = QStringLiteral("CP1250"));
    SQLRETURN Connect(const QString& connectionString, const QString& database = QString());
    SQLRETURN SetAutocommit(bool on);
    SQLRETURN EndTransaction(bool commit);
    void Disconnect();
    std::vector<Diagnostic> Diagnostics() const;
    SQLHDBC Handle() const { return m_dbc; }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
};

class OdbcStatement
{
public:
    explicit OdbcStatement(OdbcConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    SQLHSTMT Handle() const { return m_stmt; }
    SQLRETURN Execute(const QString& sql);
    SQLRETURN Prepare(const QString& sql);
    SQLRETURN ExecutePrepared();
    // Binds an 8-bit text parameter as SQL_C_CHAR bytes (the bytes are kept by the statement).
    void BindBytes(int index, const QByteArray& bytes, SQLSMALLINT sqlType = SQL_VARCHAR,
                   SQLULEN size = 100);
    void BindText(int index, const QString& text); // SQL_C_WCHAR as SQL_WVARCHAR
    void BindInt(int index, std::optional<int> value);
    void BindNull(int index, SQLSMALLINT sqlType);
    // All rows of the current result as text (SQL_C_CHAR bytes decoded as Latin-1 for byte
    // checks, or NULL as "<null>"); then moves to no result.
    std::vector<QStringList> Rows();
    std::vector<QByteArray> ByteColumn(); // first column of every row as raw SQL_C_CHAR bytes
    std::optional<QString> Scalar();      // first column of the first row (as wide text)
    SQLLEN RowCount();
    SQLRETURN MoreResults();
    std::vector<Diagnostic> Diagnostics() const;
    void Close();

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    // Bound parameters must stay where they are until the statement runs.
    std::deque<QByteArray> m_buffers;
    std::deque<SQLLEN> m_lengths;
    std::deque<int> m_ints;
};

QString Describe(const std::vector<Diagnostic>& diagnostics);

} // namespace kestrin::test
