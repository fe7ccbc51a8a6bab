#include "platform/odbc/MSConnection.h"

#include "platform/odbc/OdbcApi.h"
#include "platform/odbc/PreloginProbe.h"

#include <algorithm>

namespace kestrin {

using namespace odbc;

namespace {

constexpr int kProbeTimeoutSeconds = 5;

void SetIsolation(void* dbc, TIsolationLevel level)
{
    SQLULEN isolation = SQL_TXN_READ_COMMITTED;
    switch (level) {
    case TIsolationLevel::ilReadCommitted:
        isolation = SQL_TXN_READ_COMMITTED;
        break;
    case TIsolationLevel::ilReadUnCommitted:
        isolation = SQL_TXN_READ_UNCOMMITTED;
        break;
    case TIsolationLevel::ilRepeatableRead:
        isolation = SQL_TXN_REPEATABLE_READ;
        break;
    case TIsolationLevel::ilIsolated:
        isolation = SQL_TXN_SERIALIZABLE;
        break;
    case TIsolationLevel::ilSnapshot:
        isolation = 0x20;
        break; // SQL_TXN_SS_SNAPSHOT
    }
    Check(SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(isolation),
                            SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, dbc);
}

} // namespace

TMSConnection::TMSConnection(QObject* owner) : TCustomDAConnection(owner) {}

QString TMSConnection::DriverName() const
{
    return Driver.isEmpty()
               ? OdbcDriverFromEnvironment("KESTRIN_ODBC_DRIVER", QStringLiteral("FreeTDS"))
               : Driver;
}

QString TMSConnection::ConnectionString() const
{
    ConnectionSettings settings;
    settings.driver = DriverName();
    settings.server = Server;
    settings.username = Username;
    settings.password = Password;
    settings.database = Database;
    settings.clientCharset = ChooseCodec().Name();
    settings.windowsAuthentication = Authentication == TMSAuthentication::auWindows;
    settings.encryption = EffectiveEncryption();
    settings.multipleActiveResultSets = Options.MultipleActiveResultSets;
    settings.autoTranslate = Options.AutoTranslate;
    settings.queryTimeout = CommandTimeout;
    return BuildConnectionString(settings);
}

EncryptionSettings TMSConnection::EffectiveEncryption() const
{
    EncryptionSettings encryption = Options.Encryption;
    if (Options.Encrypt && encryption.mode == EncryptMode::Optional)
        encryption.mode = EncryptMode::Mandatory;
    return encryption;
}

QString TMSConnection::ExplainConnectFailure(const EOdbcError& error) const
{
    // FreeTDS reports a refused or failed TLS handshake as a bare "Unable to connect"; the
    // server, asked again, tells which it was. A server's own error has its number.
    const EncryptionSettings encryption = EffectiveEncryption();
    if (error.NativeError() != 0 || DriverKindOf(DriverName()) != DriverKind::FreeTDS ||
        (encryption.mode == EncryptMode::Optional && encryption.caFile.isEmpty()))
        return QString();
    const ServerAddress address = ParseServerAddress(Server);
    if (!address.instance.isEmpty() && address.port.isEmpty())
        return QString();
    const int port = address.port.isEmpty() ? 1433 : address.port.toInt();
    // Short: a server that did not answer the driver will hardly answer now.
    const std::optional<ServerEncryptionOffer> offer = ProbeServerEncryption(
        address.host, port, std::clamp(ConnectionTimeout, 1, kProbeTimeoutSeconds) * 1000);
    if (offer == ServerEncryptionOffer::None && encryption.mode != EncryptMode::Optional)
        return QStringLiteral("The server does not offer encryption, which this connection "
                              "requires.");
    if (offer == ServerEncryptionOffer::Offered && !encryption.caFile.isEmpty())
        return QStringLiteral("The server's certificate was refused: it is not signed by an "
                              "authority in the CA file %1, or not issued for the name %2.")
            .arg(encryption.caFile, address.host);
    return QString();
}

TextCodec TMSConnection::ChooseCodec() const
{
    if (DriverKindOf(DriverName()) == DriverKind::SQLite)
        return TextCodec::Utf8();
    return TextCodec::ForName(Options.ClientCharset);
}

SqlDialect TMSConnection::ChooseDialect() const
{
    return DbmsName().contains(QLatin1String("SQLite"), Qt::CaseInsensitive)
               ? SqlDialect::SQLite
               : SqlDialect::SqlServer;
}

bool TMSConnection::ChooseWideSqlText() const
{
    // The SQLite driver's wide entry points are not reached through the driver manager, which
    // then cuts each character to a byte; its narrow ones take UTF-8.
    return DriverKindOf(DriverName()) != DriverKind::SQLite;
}

void TMSConnection::SetConnectAttributes(void* dbc) const
{
    if (DriverKindOf(DriverName()) == DriverKind::SQLite)
        return;
    if (CatalogBeforeLogin()) {
        // The driver manager hands a catalog set before connecting to the driver's narrow entry
        // point, and FreeTDS reads it as Latin-1 whatever the client charset.
        QByteArray name = Database.toLatin1();
        Check(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name.data(), SQL_NTS),
              SQL_HANDLE_DBC, dbc);
    }
    SetIsolation(dbc, IsolationLevel);
    m_appliedIsolation = IsolationLevel;
}

void TMSConnection::BeforeStartTransaction()
{
    if (IsolationLevel == m_appliedIsolation || DriverKindOf(DriverName()) == DriverKind::SQLite)
        return;
    SetIsolation(NativeHandle(), IsolationLevel);
    m_appliedIsolation = IsolationLevel;
}

bool TMSConnection::CatalogBeforeLogin() const
{
    return !Database.isEmpty() && std::all_of(Database.begin(), Database.end(),
                                              [](QChar c) { return c.unicode() < 0x100; });
}

void TMSConnection::AfterLogin()
{
    // A name beyond Latin-1 is set once connected, when the wide entry point reaches the driver.
    if (Database.isEmpty() || CatalogBeforeLogin() ||
        DriverKindOf(DriverName()) == DriverKind::SQLite)
        return;
    Guarded([this] {
        Check(SQLSetConnectAttrW(NativeHandle(), SQL_ATTR_CURRENT_CATALOG, Wide(Database), SQL_NTS),
              SQL_HANDLE_DBC, NativeHandle());
    });
}

} // namespace kestrin
