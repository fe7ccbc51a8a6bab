/*
 * Turns connection settings into an ODBC connection string, choosing keywords by the driver kind
 * read from the driver's name. Every value passes through ConnectionValue, which quotes it or
 * refuses it for that driver, and Builder appends each one as keyword=value;. SQLite gets only the
 * driver and the database. FreeTDS and the other drivers each get their own server, encryption and
 * time-out keywords, then the MARS and login keywords they share.
 */
#include "platform/odbc/ConnectionString.h"

#include "platform/core/Exceptions.h"
#include "platform/odbc/FreeTdsConfig.h"

#include <QFileInfo>

namespace kestrin {

DriverKind DriverKindOf(const QString& driver)
{
    // Only the file name is tested, lower-cased: "/usr/lib/libtdsodbc.so" and "FreeTDS" both give
    // FreeTDS.
    const QString name = QFileInfo(driver).fileName().toLower();
    if (name.contains(QLatin1String("freetds")) || name.contains(QLatin1String("libtdsodbc")))
        return DriverKind::FreeTDS;
    if (name.contains(QLatin1String("sql server")) || name.contains(QLatin1String("msodbcsql")))
        return DriverKind::MicrosoftSql;
    if (name.contains(QLatin1String("sqlite")))
        return DriverKind::SQLite;
    return DriverKind::Other;
}

std::optional<EncryptMode> EncryptModeFromName(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == QLatin1String("optional"))
        return EncryptMode::Optional;
    if (lower == QLatin1String("mandatory"))
        return EncryptMode::Mandatory;
    if (lower == QLatin1String("strict"))
        return EncryptMode::Strict;
    return std::nullopt;
}

ServerAddress ParseServerAddress(const QString& server)
{
    ServerAddress address;
    QString rest = server.trimmed();
    // The port follows the first comma and the instance follows the first backslash before it:
    // "db1\SQLEXPRESS, 1433" gives host "db1", instance "SQLEXPRESS" and port "1433".
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        address.port = rest.mid(comma + 1).trimmed();
        rest = rest.left(comma).trimmed();
        bool ok = false;
        const int port = address.port.toInt(&ok);
        // An empty port, as in "host,", fails toInt and is refused too.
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
        // For example Add("PWD", "a}b", ...) appends "PWD={a}}b};" for MicrosoftSql.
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

// The CA file as the driver is to open it; refused when it cannot be read, or cannot go together
// with the other settings.
QString CheckedCaFile(const EncryptionSettings& encryption)
{
    if (encryption.caFile.isEmpty())
        return QString();
    // Checked before the FreeTDS and other-driver branches, so a CA file together with certificate
    // trust is refused for every driver but SQLite.
    if (encryption.trustServerCertificate)
        throw EDatabaseError(QStringLiteral(
            "A CA file and trusting the server's certificate exclude each other: the one "
            "verifies the certificate, the other does not"));
    const QFileInfo file(encryption.caFile);
    if (!file.isFile() || !file.isReadable())
        throw EDatabaseError(
            QStringLiteral("The CA file %1 cannot be read").arg(encryption.caFile));
    // An absolute path, so its meaning does not depend on the current directory when the driver
    // later opens it.
    return file.absoluteFilePath();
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
        // Returned unquoted, since the checks above leave nothing that could end or split the
        // value.
        return value;
    case DriverKind::MicrosoftSql:
    case DriverKind::Other:
        break;
    }
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    // For "x}y" this gives "{x}}y}".
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString BuildConnectionString(const ConnectionSettings& settings)
{
    const DriverKind kind = DriverKindOf(settings.driver);
    Builder b(kind);
    b.Add("DRIVER", settings.driver, "ODBC driver name");
    // SQLite needs no server, encryption or login: the string ends after the database.
    if (kind == DriverKind::SQLite) {
        b.Add("Database", settings.database, "database");
        return b.Text();
    }
    const ServerAddress address = ParseServerAddress(settings.server);
    const EncryptionSettings& encryption = settings.encryption;
    // ParseServerAddress runs for every non-SQLite driver, so a bad port is refused even where the
    // address is passed on unparsed.
    const QString caFile = CheckedCaFile(encryption);
    switch (kind) {
    case DriverKind::FreeTDS:
        if (encryption.mode == EncryptMode::Strict)
            throw EDatabaseError(QStringLiteral(
                "The FreeTDS ODBC driver cannot encrypt strictly (TDS 8.0): use mandatory"));
        // With a CA file the server is named through a freetds.conf section made by FreeTdsSection
        // from the whole address, so neither SERVER nor PORT is written.
        if (!caFile.isEmpty()) {
            b.Add("SERVERNAME", FreeTdsSection(address, caFile), "server name");
        } else if (!address.instance.isEmpty()) {
            // With an instance, a port from the address is not passed on.
            b.Add("SERVER", address.host + QLatin1Char('\\') + address.instance, "server name");
        } else {
            b.Add("SERVER", address.host, "server name");
            if (!address.port.isEmpty())
                b.Add("PORT", address.port, "server port");
        }
        b.Add("TDS_Version", QStringLiteral("7.4"), "TDS version");
        if (!settings.clientCharset.isEmpty())
            b.Add("ClientCharset", settings.clientCharset, "character set");
        // Strict was refused above, so only Optional ("request") and Mandatory ("require") reach
        // this.
        b.Add("Encryption",
              encryption.mode == EncryptMode::Mandatory ? QStringLiteral("require")
                                                        : QStringLiteral("request"),
              "encryption");
        if (settings.queryTimeout > 0)
            b.Add("Timeout", QString::number(settings.queryTimeout), "query time-out");
        break;
    default:
        // The server text goes in unparsed, so "host,port" and "host\instance" reach the driver as
        // written.
        b.Add("SERVER", settings.server.trimmed(), "server name");
        if (!caFile.isEmpty())
            throw EDatabaseError(QStringLiteral(
                "This ODBC driver takes no CA file: it verifies the server's certificate against "
                "the system's trusted authorities"));
        // Optional, Mandatory and Strict become "no", "yes" and "strict".
        b.Add("Encrypt",
              encryption.mode == EncryptMode::Optional    ? QStringLiteral("no")
              : encryption.mode == EncryptMode::Mandatory ? QStringLiteral("yes")
                                                          : QStringLiteral("strict"),
              "encryption");
        b.Add("TrustServerCertificate",
              encryption.trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"),
              "certificate trust");
        // AutoTranslate is written only to turn it off.
        if (!settings.autoTranslate)
            b.Add("AutoTranslate", QStringLiteral("no"), "translation");
        break;
    }
    // Written for FreeTDS and the other drivers alike.
    if (settings.multipleActiveResultSets)
        b.Add("MARS_Connection", QStringLiteral("yes"), "MARS setting");
    // Windows authentication leaves the login name and password out of the string.
    if (settings.windowsAuthentication) {
        b.Add("Trusted_Connection", QStringLiteral("yes"), "authentication");
    } else {
        b.Add("UID", settings.username, "login name");
        b.Add("PWD", settings.password, "password");
    }
    return b.Text();
}

} // namespace kestrin
