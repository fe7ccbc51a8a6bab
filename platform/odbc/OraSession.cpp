#include "platform/odbc/OraSession.h"

#include "platform/odbc/OdbcApi.h"

#include <QRegularExpression>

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
             ConnectionValue(kind, ServerDescriptor(), "server name"),
             ConnectionValue(kind, Username, "login name"),
             ConnectionValue(kind, Password, "password"));
}

QString TOraSession::ServerDescriptor() const
{
    // A direct server is written "host:port:sid". The driver always goes through the Oracle
    // client, which takes that address as a connect descriptor instead of a service name.
    const QStringList parts = Server.split(QLatin1Char(':'));
    if (!Options.Direct || parts.size() != 3)
        return Server;
    return QStringLiteral("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=%1)(PORT=%2))"
                          "(CONNECT_DATA=(SID=%3)))")
        .arg(parts[0], parts[1], parts[2]);
}

TextCodec TOraSession::ChooseCodec() const
{
    // The driver takes its client character set from the environment (NLS_LANG), not from the
    // connection: Charset says which one that is. A Unicode session's client set is UTF-8.
    if (Options.UseUnicode || Options.Charset.isEmpty())
        return TextCodec::Utf8();
    // Oracle names the Windows code pages "<language>MSWIN<page>" (EE8MSWIN1250).
    const QRegularExpression windowsPage(QStringLiteral("^[A-Z0-9]+MSWIN(\\d+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch page = windowsPage.match(Options.Charset.trimmed());
    if (page.hasMatch())
        return TextCodec::ForName(QStringLiteral("CP") + page.captured(1));
    const QString name = Options.Charset.trimmed().toUpper();
    if (name == QLatin1String("AL32UTF8"))
        return TextCodec::Utf8();
    return TextCodec::ForName(name);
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
        // Oracle has read committed and serializable; a stricter level takes serializable, and
        // it never reads uncommitted rows.
        const bool serializable = isolationLevel == TIsolationLevel::ilRepeatableRead ||
                                  isolationLevel == TIsolationLevel::ilIsolated ||
                                  isolationLevel == TIsolationLevel::ilSnapshot;
        const SQLULEN isolation = serializable ? SQL_TXN_SERIALIZABLE : SQL_TXN_READ_COMMITTED;
        odbc::Check(SQLSetConnectAttr(NativeHandle(), SQL_ATTR_TXN_ISOLATION,
                                      reinterpret_cast<SQLPOINTER>(isolation), SQL_IS_UINTEGER),
                    SQL_HANDLE_DBC, NativeHandle());
    });
    StartTransaction();
}

} // namespace kestrin
