#pragma once

#include <QString>

#include <optional>

namespace kestrin {

// The ODBC drivers whose connection keywords differ.
enum class DriverKind { FreeTDS, MicrosoftSql, SQLite, Other };

// A driver name from odbcinst.ini or a path to the driver library.
DriverKind DriverKindOf(const QString& driver);

// A server written as SQL Server writes it: "host", "host,port" or "host\instance".
struct ServerAddress
{
    QString host;
    QString port;
    QString instance;
};
ServerAddress ParseServerAddress(const QString& server); // raises EDatabaseError for a bad port

// How a connection is encrypted. Optional: when the server offers it (SQL Server then encrypts
// the login at least); Mandatory: always, or no connection; Strict: TDS 8.0, TLS before anything.
enum class EncryptMode { Optional, Mandatory, Strict };
// From the settings' names "optional", "mandatory" and "strict" in any case; nullopt for another.
std::optional<EncryptMode> EncryptModeFromName(const QString& name);

struct EncryptionSettings
{
    EncryptMode mode = EncryptMode::Optional;
    // Encrypt without verifying the server's certificate.
    bool trustServerCertificate = false;
    // PEM certificates of the authorities the server's certificate must be signed by; the name
    // in it must then match the server's. Without one FreeTDS verifies nothing.
    QString caFile;
};

struct ConnectionSettings
{
    QString driver;
    QString server;
    QString username;
    QString password;
    QString database; // only for drivers that take it nowhere else (SQLite's file)
    QString clientCharset;
    bool windowsAuthentication = false;
    EncryptionSettings encryption;
    bool multipleActiveResultSets = false;
    bool autoTranslate = true;
    // Seconds any request may wait for the server, those the driver makes itself right after the
    // login included (FreeTDS); 0 waits without limit.
    int queryTimeout = 0;
};

// One value written for the driver: brace-quoted with '}' doubled, or refused with EDatabaseError
// (naming the setting, never the value) when the driver cannot take it safely.
QString ConnectionValue(DriverKind kind, const QString& value, const char* setting);

// The connection string for the driver. Every value is quoted so that no value can add or change
// another attribute; a value the driver cannot take safely is refused with EDatabaseError (the
// message names the setting, never its value), as is encryption it cannot give. For FreeTDS with a
// CA file it names a section of the process's own freetds.conf (see FreeTdsSection).
QString BuildConnectionString(const ConnectionSettings& settings);

} // namespace kestrin
