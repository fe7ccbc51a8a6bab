/*
 * Wraps the ODBC C API with one process-wide environment handle, a move-only Handle that owns an
 * ODBC handle, and error checking that turns a failed call into an EOdbcError. Check lets success,
 * success-with-info and no-data pass. For any other result it asks DiagnosticError, which reads
 * every diagnostic record of the handle and picks the one most useful to show.
 */
#include "platform/odbc/OdbcApi.h"

#include <algorithm>

#include <vector>

namespace kestrin::odbc {

// The wide diagnostic buffers below are read as UTF-16 text; with a 4-byte SQLWCHAR the build
// stops here instead.
static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC API must use UTF-16");

SQLHENV Environment()
{
    // Allocated once under the static initialisation rule and never freed. If the allocation
    // throws, the next call tries again.
    static const SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw EDatabaseError(QStringLiteral("Cannot initialise the ODBC driver manager"));
        // ODBC 3 behaviour has to be requested before any connection handle is made from this
        // environment. The result of this call is not checked.
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
{
    const SQLRETURN rc = SQLAllocHandle(type, parent, &m_handle);
    if (!Succeeded(rc)) {
        m_handle = SQL_NULL_HANDLE;
        // A failed allocation leaves its diagnostics on the parent: a statement's parent is a
        // connection, and anything else is read as the environment. The throw after Check runs
        // only when Check returns, e.g. on SQL_NO_DATA.
        Check(rc, type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, parent);
        throw EDatabaseError(QStringLiteral("Cannot allocate an ODBC handle"));
    }
}

Handle::Handle(Handle&& other) noexcept : m_type(other.m_type), m_handle(other.m_handle)
{
    // The source is nulled so that its Free does nothing.
    other.m_handle = SQL_NULL_HANDLE;
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        // The handle held before is released first. The self-check keeps a self-move from freeing
        // the handle it would keep.
        Free();
        m_type = other.m_type;
        m_handle = other.m_handle;
        other.m_handle = SQL_NULL_HANDLE;
    }
    return *this;
}

void Handle::Free()
{
    if (m_handle != SQL_NULL_HANDLE)
        SQLFreeHandle(m_type, m_handle);
    m_handle = SQL_NULL_HANDLE;
}

bool Succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (Succeeded(rc) || rc == SQL_NO_DATA)
        return;
    if (rc == SQL_INVALID_HANDLE)
        throw EOdbcError(QStringLiteral("Invalid ODBC handle"), QString(), 0);
    throw DiagnosticError(handleType, handle);
}

QString StripPrefixes(const QString& text)
{
    qsizetype start = 0;
    // Drops leading bracketed tags: "[FreeTDS][SQL Server]Login failed" becomes "Login failed". An
    // unclosed '[' stops the stripping there.
    while (start < text.size() && text[start] == QLatin1Char('[')) {
        const qsizetype close = text.indexOf(QLatin1Char(']'), start);
        if (close < 0)
            break;
        start = close + 1;
    }
    return text.mid(start).trimmed();
}

EOdbcError DiagnosticError(SQLSMALLINT handleType, SQLHANDLE handle)
{
    struct Record
    {
        QString state;
        int native;
        QString text;
        bool fromServer;
    };
    std::vector<Record> records;
    // Records are numbered from 1. The loop ends at the first call that fails, which includes
    // SQL_NO_DATA after the last record.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[2048];
        SQLSMALLINT length = 0;
        if (!Succeeded(SQLGetDiagRecW(handleType, handle, i, state, &native, text,
                                      SQLSMALLINT(std::size(text)), &length)))
            break;
        // length is the full message length, which may exceed the buffer, so it is capped at the
        // 2047 characters that fit before the terminator.
        const QString message = FromWide(text, std::min<qsizetype>(length, std::size(text) - 1));
        // fromServer is read before stripping, because the bracketed tag is what marks a server
        // record.
        records.push_back({FromWide(state, 5), int(native), StripPrefixes(message),
                           message.contains(QLatin1String("[SQL Server]"))});
    }
    // The server's error first, then the driver's; warnings (01xxx) only when nothing else.
    // A login the server refuses for a reason (4060: the database cannot be opened) is followed
    // by its generic 18456, which the driver lists first; the reason is what the user needs.
    const auto genericLoginFailure = [&](const Record& r) {
        return r.native == 18456 && records.size() > 1 &&
               std::any_of(records.begin(), records.end(), [](const Record& o) {
                   return o.fromServer && o.native != 0 && o.native != 18456;
               });
    };
    const Record* chosen = nullptr;
    // Each pass is less strict than the one before. With server records [18456, 4060], pass 0
    // skips 18456 and picks 4060.
    for (int pass = 0; pass < 4 && !chosen; ++pass) {
        for (const Record& r : records) {
            const bool warning = r.state.startsWith(QLatin1String("01"));
            const bool wanted = pass == 0   ? r.fromServer && !warning && !genericLoginFailure(r)
                                : pass == 1 ? r.fromServer
                                : pass == 2 ? !warning
                                            : true;
            if (wanted) {
                chosen = &r;
                break;
            }
        }
    }
    // Reached only when the handle had no diagnostic records.
    if (!chosen)
        return EOdbcError(QStringLiteral("Unknown ODBC error"), QString(), 0);
    return EOdbcError(chosen->text, chosen->state, chosen->native);
}

} // namespace kestrin::odbc
