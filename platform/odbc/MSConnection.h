#pragma once

#include "platform/odbc/DAConnection.h"

namespace kestrin {

enum class TMSAuthentication { auWindows, auServer };

struct TMSConnectionOptions
{
    bool MultipleActiveResultSets = false;
    bool AutoTranslate = true;
    // True asks for mandatory encryption when Encryption says optional.
    bool Encrypt = false;
    EncryptionSettings Encryption;
    // The code page of the server's 8-bit text columns; FreeTDS then copies their bytes as they
    // are, and this side converts them.
    QString ClientCharset = QStringLiteral("CP1250");
};

// A SQL Server connection. The database becomes the connection's current catalog before the
// login; it never goes into the connection string.
class TMSConnection : public TCustomDAConnection
{
    Q_OBJECT
public:
    explicit TMSConnection(QObject* owner = nullptr);

    QString Database;
    TIsolationLevel IsolationLevel = TIsolationLevel::ilReadCommitted;
    TMSAuthentication Authentication = TMSAuthentication::auServer;
    TMSConnectionOptions Options;
    // A driver name or path; empty takes KESTRIN_ODBC_DRIVER, else "FreeTDS".
    QString Driver;

protected:
    QString DriverName() const override;
    QString ConnectionString() const override;
    TextCodec ChooseCodec() const override;
    SqlDialect ChooseDialect() const override;
    bool ChooseWideSqlText() const override;
    void AfterLogin() override;
    void SetConnectAttributes(void* dbc) const override;
    // IsolationLevel changed since the connect takes effect with the next transaction.
    void BeforeStartTransaction() override;
    QString ExplainConnectFailure(const EOdbcError& error) const override;

private:
    // Whether the database can be named in the login itself.
    bool CatalogBeforeLogin() const;
    EncryptionSettings EffectiveEncryption() const;

    mutable TIsolationLevel m_appliedIsolation = TIsolationLevel::ilReadCommitted;
};

} // namespace kestrin
