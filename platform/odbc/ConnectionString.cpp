#include "platform/odbc/ConnectionString.h"

#include "platform/core/Exceptions.h"

#include <QFileInfo>

namespace kestrin {

DriverKind DriverKindOf(const QString& driver)
{
    const QString name = QFileInfo(driver).fileName().toLower();
    if (name.contains(QLatin1String("freetds")) || name.contains(QLatin1String("libtdsodbc")))
        return DriverKind::FreeTDS;
    if (name.contains(QLatin1String("sql server")) || name.contains(QLatin1String("msodbcsql")))
        return DriverKind::MicrosoftSql;
    if (name.contains(QLatin1String("sqlite")))
        return DriverKind::SQLite;
    return DriverKind::Other;
}

ServerAddress ParseServerAddress(const QString& server)
{
    ServerAddress address;
    QString rest = server.trimmed();
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        address.port = rest.mid(comma + 1).trimmed();
        rest = rest.left(comma).trimmed();
        bool ok = false;
        const int port = address.port.toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw EDatabaseError(
                QStringLiteral("The server's port is not a number from 1 to 65535"));
    }
    const qsizetype backslash = rest.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        address.instance = rest.mid(backslash + 1);
        rest = rest.left(backslash);
    }
    address.host = rest;
    return address;
}

namespace {

class Builder
{
public:
    explicit Builder(DriverKind kind) : m_kind(kind) {}

    void Add(const char* keyword, const QString& value, const char* setting)
    {
        m_text += QLatin1String(keyword) + QLatin1Char('=') +
                  ConnectionValue(m_kind, value, setting) + QLatin1Char(';');
    }
    const QString& Text() const { return m_text; }

private:
    DriverKind m_kind;
    QString m_text;
};

[[noreturn]] void Refuse(const char* setting, const char* what)
{
    throw EDatabaseError(
        QStringLiteral("The %1 contains %2, which the ODBC driver cannot take safely")
            .arg(QLatin1String(setting), QLatin1String(what)));
}

} // namespace

QString ConnectionValue(DriverKind kind, const QString& value, const char* setting)
{
    switch (kind) {
    case DriverKind::FreeTDS:
        // This driver ends a braced value at the first '}' and does not read "}}" back.
        if (value.contains(QLatin1Char('}')))
            Refuse(setting, "'}'");
        break;
    case DriverKind::SQLite:
        // This driver takes values up to the next ';' and knows no quoting at all.
        if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
            value.contains(QLatin1Char('}')))
            Refuse(setting, "';', '{' or '}'");
        return value;
    case DriverKind::MicrosoftSql:
    case DriverKind::Other:
        break;
    }
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString BuildConnectionString(const ConnectionSettings& settings)
{
    const DriverKind kind = DriverKindOf(settings.driver);
    Builder b(kind);
    b.Add("DRIVER", settings.driver, "ODBC driver name");
    if (kind == DriverKind::SQLite) {
        b.Add("Database", settings.database, "database");
        return b.Text();
    }
    const ServerAddress address = ParseServerAddress(settings.server);
    switch (kind) {
    case DriverKind::FreeTDS:
        if (!address.instance.isEmpty()) {
            b.Add("SERVER", address.host + QLatin1Char('\\') + address.instance, "server name");
        } else {
            b.Add("SERVER", address.host, "server name");
            if (!address.port.isEmpty())
                b.Add("PORT", address.port, "server port");
        }
        b.Add("TDS_Version", QStringLiteral("7.4"), "TDS version");
        if (!settings.clientCharset.isEmpty())
            b.Add("ClientCharset", settings.clientCharset, "character set");
        if (settings.encrypt)
            b.Add("Encryption", QStringLiteral("require"), "encryption");
        if (settings.queryTimeout > 0)
            b.Add("Timeout", QString::number(settings.queryTimeout), "query time-out");
        break;
    default:
        b.Add("SERVER", settings.server.trimmed(), "server name");
        b.Add("Encrypt", settings.encrypt ? QStringLiteral("yes") : QStringLiteral("no"),
              "encryption");
        if (!settings.autoTranslate)
            b.Add("AutoTranslate", QStringLiteral("no"), "translation");
        break;
    }
    if (settings.multipleActiveResultSets)
        b.Add("MARS_Connection", QStringLiteral("yes"), "MARS setting");
    if (settings.windowsAuthentication) {
        b.Add("Trusted_Connection", QStringLiteral("yes"), "authentication");
    } else {
        b.Add("UID", settings.username, "login name");
        b.Add("PWD", settings.password, "password");
    }
    return b.Text();
}

} // namespace kestrin
