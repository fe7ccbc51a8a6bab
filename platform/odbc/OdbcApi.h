#pragma once

#include "platform/core/Exceptions.h"

#include <QString>

#include <sql.h>
#include <sqlext.h>

namespace kestrin {

// A failure reported by the ODBC driver: the server's own message when the server sent one,
// else the driver's, without the bracketed prefixes the driver manager and drivers add.
class EOdbcError : public EDatabaseError
{
public:
    EOdbcError(const QString& message, const QString& sqlState, int nativeError)
        : EDatabaseError(message), m_sqlState(sqlState), m_nativeError(nativeError)
    {}
    QString ClassName() const override { return QStringLiteral("EOdbcError"); }
    const QString& SqlState() const { return m_sqlState; }
    int NativeError() const { return m_nativeError; }

private:
    QString m_sqlState;
    int m_nativeError;
};

namespace odbc {

// The process's ODBC environment (ODBC 3 behaviour), created on first use.
SQLHENV Environment();

// Owns one ODBC handle and frees it.
class Handle
{
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE parent);
    ~Handle() { Free(); }
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE Get() const { return m_handle; }
    SQLSMALLINT Type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    void Free();
    // Gives up ownership.
    SQLHANDLE Release()
    {
        SQLHANDLE h = m_handle;
        m_handle = SQL_NULL_HANDLE;
        return h;
    }

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

bool Succeeded(SQLRETURN rc);
// Raises EOdbcError from the handle's diagnostics unless rc reports success.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
inline void Check(SQLRETURN rc, const Handle& handle)
{
    Check(rc, handle.Type(), handle.Get());
}
// The exception the handle's diagnostics describe.
EOdbcError DiagnosticError(SQLSMALLINT handleType, SQLHANDLE handle);
// "[unixODBC][FreeTDS][SQL Server]text" -> "text".
QString StripPrefixes(const QString& text);

inline SQLWCHAR* Wide(const QString& text)
{
    return reinterpret_cast<SQLWCHAR*>(
        const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())));
}
inline QString FromWide(const SQLWCHAR* text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

} // namespace odbc
} // namespace kestrin
