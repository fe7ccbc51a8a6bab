#include "platform/odbc/OraSession.h"

#include "platform/odbc/OdbcApi.h"

namespace kestrin {

TOraSession::TOraSession(QObject* owner) : TCustomDAConnection(owner) {}

QString TOraSession::DriverName() const
{
    return Driver.isEmpty()
               ? OdbcDriverFromEnvironment("KESTRIN_ORACLE_ODBC_DRIVER", QStringLiteral("Oracle"))
               : Driver;
}

QString TOraSession::ConnectionString() const
{
    const DriverKind kind = DriverKindOf(DriverName());
    return QStringLiteral("DRIVER=%1;DBQ=%2;UID=%3;PWD=%4;")
        .arg(ConnectionValue(kind, DriverName(), "ODBC driver name"),
             ConnectionValue(kind, Server, "server name"),
             ConnectionValue(kind, Username, "login name"),
             ConnectionValue(kind, Password, "password"));
}

TextCodec TOraSession::ChooseCodec() const
{
    return Options.Charset.isEmpty() ? TextCodec::Utf8() : TextCodec::ForName(Options.Charset);
}

void TOraSession::AfterLogin()
{
    if (!Schema.isEmpty()) {
        for (QChar c : Schema) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('$') &&
                c != QLatin1Char('#'))
                throw EDatabaseError(QStringLiteral("The schema name is not a plain identifier"));
        }
        ExecSQL(QStringLiteral("ALTER SESSION SET CURRENT_SCHEMA = ") + Schema, {});
    }
    if (!Options.DateFormat.isEmpty())
        ExecSQL(
            QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = '%1'")
                .arg(QString(Options.DateFormat).replace(QLatin1String("'"), QLatin1String("''"))),
            {});
    if (!AutoCommit)
        SetAutoCommit(false);
}

void TOraSession::StartTransaction(TIsolationLevel isolationLevel)
{
    Guarded([this, isolationLevel] {
        CheckConnected();
        const SQLULEN isolation = isolationLevel == TIsolationLevel::ilIsolated
                                      ? SQL_TXN_SERIALIZABLE
                                      : SQL_TXN_READ_COMMITTED;
        odbc::Check(SQLSetConnectAttr(NativeHandle(), SQL_ATTR_TXN_ISOLATION,
                                      reinterpret_cast<SQLPOINTER>(isolation), SQL_IS_UINTEGER),
                    SQL_HANDLE_DBC, NativeHandle());
    });
    StartTransaction();
}

} // namespace kestrin
