/*
 * Test wrappers over ODBC. OdbcConnection allocates an environment and a connection handle,
 * connects through the FreeTDS driver, and frees both when destroyed. OdbcStatement allocates its
 * handle from a live connection's handle, runs or prepares UTF-16 text, binds parameters from
 * copies it keeps and reads results back as strings. Diagnostics of either handle come back as
 * state, native code and message records, which Describe turns into text for failure messages. The
 * wide calls pass QString's UTF-16 units straight through as SQLWCHAR.
 */
#include "tests/sandbox/OdbcClient.h"

namespace kestrin::test {

namespace {

// Records are numbered from 1, and the loop stops at the first record that cannot be read, which
// marks the end of the list. The state buffer holds the five SQLSTATE characters and a terminator.
std::vector<Diagnostic> Collect(SQLSMALLINT type, SQLHANDLE handle)
{
    std::vector<Diagnostic> result;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        result.push_back({QString::fromUtf16(reinterpret_cast<const char16_t*>(state), 5), native,
                          QString::fromUtf16(reinterpret_cast<const char16_t*>(message), length)});
    }
    return result;
}

std::u16string Wide(const QString& text)
{
    return text.toStdU16String();
}

} // namespace

// One line per record as "STATE (native) message"; an empty list gives an empty string.
QString Describe(const std::vector<Diagnostic>& diagnostics)
{
    QStringList lines;
    for (const Diagnostic& d : diagnostics) {
        lines << QStringLiteral("%1 (%2) %3").arg(d.state).arg(d.native).arg(d.message);
    }
    return lines.join(QLatin1Char('\n'));
}

// ODBC 3 requires the version attribute on the environment before a connection handle is allocated
// from it.
OdbcConnection::OdbcConnection()
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
    SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
}

// Frees child first: disconnect, then the connection handle, then the environment.
OdbcConnection::~OdbcConnection()
{
    Disconnect();
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

// The password goes in braces so a semicolon in it does not end the attribute. The user is always
// sa.
QString OdbcConnection::ConnectionString(int port, const QString& password, const QString& charset)
{
    return QStringLiteral("DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=sa;PWD={%2};"
                          "TDS_Version=7.4;ClientCharset=%3")
        .arg(port)
        .arg(password, charset);
}

// m_connected records success, so Disconnect only acts on a live link. For a non-ASCII name the
// returned code is that of setting the catalog, so a failed switch reports as a failed connect.
// For example, ERP_One is set narrow before connecting, while a name containing Č is set after.
SQLRETURN OdbcConnection::Connect(const QString& connectionString, const QString& database)
{
    // FreeTDS 1.3.17 under unixODBC 2.3.11 garbles a catalog set through the wide API before
    // connecting (its UTF-16 bytes reach the login as 8-bit text), and reads a narrow one as
    // Latin-1. So an ASCII name goes in narrow before the connect, any other after it, where
    // the driver sends it as a USE batch in Unicode.
    bool ascii = true;
    for (const QChar c : database) {
        ascii = ascii && c.unicode() < 0x80;
    }
    if (!database.isEmpty() && ascii) {
        QByteArray name = database.toLatin1();
        SQLSetConnectAttr(m_dbc, SQL_ATTR_CURRENT_CATALOG, name.data(), SQL_NTS);
    }
    const std::u16string text = Wide(connectionString);
    SQLRETURN rc = SQLDriverConnectW(
        m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
        SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    m_connected = SQL_SUCCEEDED(rc);
    if (m_connected && !database.isEmpty() && !ascii) {
        const std::u16string name = Wide(database);
        // The length is in bytes, two per UTF-16 unit.
        rc =
            SQLSetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char16_t*>(name.c_str()),
                               SQLINTEGER(name.size() * sizeof(SQLWCHAR)));
    }
    return rc;
}

// As with other integer attributes, the value travels in the pointer argument.
SQLRETURN OdbcConnection::SetAutocommit(bool on)
{
    return SQLSetConnectAttrW(
        m_dbc, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
}

SQLRETURN OdbcConnection::EndTransaction(bool commit)
{
    return SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
}

// Does nothing when not connected, so the destructor can call it after an explicit Disconnect.
void OdbcConnection::Disconnect()
{
    if (m_connected) {
        SQLDisconnect(m_dbc);
        m_connected = false;
    }
}

std::vector<Diagnostic> OdbcConnection::Diagnostics() const
{
    return Collect(SQL_HANDLE_DBC, m_dbc);
}

OdbcStatement::OdbcStatement(OdbcConnection& connection)
{
    SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &m_stmt);
}

OdbcStatement::~OdbcStatement()
{
    SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

// The length counts UTF-16 units, which is what the wide call expects, so no terminator is needed.
SQLRETURN OdbcStatement::Execute(const QString& sql)
{
    const std::u16string text = Wide(sql);
    return SQLExecDirectW(m_stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                          SQLINTEGER(text.size()));
}

SQLRETURN OdbcStatement::Prepare(const QString& sql)
{
    const std::u16string text = Wide(sql);
    return SQLPrepareW(m_stmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.c_str())),
                       SQLINTEGER(text.size()));
}

SQLRETURN OdbcStatement::ExecutePrepared()
{
    return SQLExecute(m_stmt);
}

// The driver reads bound values when the statement executes, so the bytes and their length
// indicator are copied into the statement's members instead of pointing at the caller's array. The
// column size is at least the byte count.
void OdbcStatement::BindBytes(int index, const QByteArray& bytes, SQLSMALLINT sqlType, SQLULEN size)
{
    m_buffers.push_back(bytes);
    m_lengths.push_back(SQLLEN(bytes.size()));
    SQLBindParameter(m_stmt, SQLUSMALLINT(index), SQL_PARAM_INPUT, SQL_C_CHAR, sqlType,
                     std::max<SQLULEN>(size, SQLULEN(bytes.size())), 0, m_buffers.back().data(),
                     SQLLEN(bytes.size()), &m_lengths.back());
}

// Binds the raw UTF-16 units of text. For "abc", the buffer and length are 6 bytes and the column
// size is 3 characters. The size is at least 1, so an empty string still declares a column.
void OdbcStatement::BindText(int index, const QString& text)
{
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    m_buffers.push_back(utf16);
    m_lengths.push_back(SQLLEN(utf16.size()));
    SQLBindParameter(m_stmt, SQLUSMALLINT(index), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                     std::max<SQLULEN>(1, SQLULEN(text.size())), 0, m_buffers.back().data(),
                     SQLLEN(utf16.size()), &m_lengths.back());
}

// An empty optional binds SQL NULL through the SQL_NULL_DATA indicator; the stored 0 is only a
// placeholder.
void OdbcStatement::BindInt(int index, std::optional<int> value)
{
    m_ints.push_back(value.value_or(0));
    m_lengths.push_back(value ? 0 : SQL_NULL_DATA);
    SQLBindParameter(m_stmt, SQLUSMALLINT(index), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                     &m_ints.back(), 0, &m_lengths.back());
}

// No data buffer is needed because the indicator marks the value NULL; the type and the size 10
// are only declared.
void OdbcStatement::BindNull(int index, SQLSMALLINT sqlType)
{
    m_lengths.push_back(SQL_NULL_DATA);
    SQLBindParameter(m_stmt, SQLUSMALLINT(index), SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 10, 0,
                     nullptr, 0, &m_lengths.back());
}

// Reads every column of each row of the current result as UTF-16 text into a 4096-unit buffer. The
// returned length is in bytes and is halved, and NULL becomes the text <null>. The cursor is
// closed at the end so the statement can run again.
std::vector<QStringList> OdbcStatement::Rows()
{
    std::vector<QStringList> rows;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(m_stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(m_stmt))) {
        QStringList row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            SQLWCHAR buffer[4096] = {};
            SQLLEN length = 0;
            SQLGetData(m_stmt, SQLUSMALLINT(c), SQL_C_WCHAR, buffer, sizeof(buffer), &length);
            row << (length == SQL_NULL_DATA
                        ? QStringLiteral("<null>")
                        : QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer),
                                             qsizetype(length / 2)));
        }
        rows.push_back(row);
    }
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    return rows;
}

// Reads only the first column of each row, as narrow bytes into an 8192-byte buffer; NULL gives a
// default QByteArray.
std::vector<QByteArray> OdbcStatement::ByteColumn()
{
    std::vector<QByteArray> values;
    while (SQL_SUCCEEDED(SQLFetch(m_stmt))) {
        char buffer[8192] = {};
        SQLLEN length = 0;
        SQLGetData(m_stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &length);
        values.push_back(length == SQL_NULL_DATA ? QByteArray() : QByteArray(buffer, int(length)));
    }
    SQLFreeStmt(m_stmt, SQL_CLOSE);
    return values;
}

// Returns the first column of the first row, or nothing when there is no row. Rows reads and
// discards the rest of the result.
std::optional<QString> OdbcStatement::Scalar()
{
    const std::vector<QStringList> rows = Rows();
    if (rows.empty() || rows.front().isEmpty()) {
        return std::nullopt;
    }
    return rows.front().front();
}

SQLLEN OdbcStatement::RowCount()
{
    // -2 stays when the call fails, since the driver itself reports -1 for an unknown count.
    SQLLEN count = -2;
    SQLRowCount(m_stmt, &count);
    return count;
}

SQLRETURN OdbcStatement::MoreResults()
{
    return SQLMoreResults(m_stmt);
}

std::vector<Diagnostic> OdbcStatement::Diagnostics() const
{
    return Collect(SQL_HANDLE_STMT, m_stmt);
}

// Closes the cursor and discards pending results, keeping the handle for another statement.
void OdbcStatement::Close()
{
    SQLFreeStmt(m_stmt, SQL_CLOSE);
}

} // namespace kestrin::test
