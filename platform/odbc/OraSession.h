#pragma once

#include "platform/odbc/DADataSet.h"

namespace kestrin {

struct TOraSessionOptions
{
    QString Charset;         // the client character set of 8-bit text (the driver's NLS_LANG)
    QString DateFormat;      // the session's NLS_DATE_FORMAT
    bool Direct = false;     // Server is written "host:port:sid"
    bool UseUnicode = false; // 8-bit text is UTF-8 whatever Charset says
};

// An Oracle session over ODBC: sign-on, schema, date format, auto-commit, transactions and
// statements with values.
class TOraSession : public TCustomDAConnection
{
    Q_OBJECT
public:
    explicit TOraSession(QObject* owner = nullptr);

    QString Schema;
    bool AutoCommit = true;
    TOraSessionOptions Options;
    // A driver name or path; empty takes KESTRIN_ORACLE_ODBC_DRIVER, else "Oracle".
    QString Driver;

    using TCustomDAConnection::StartTransaction;
    void StartTransaction(TIsolationLevel isolationLevel);

protected:
    QString DriverName() const override;
    QString ConnectionString() const override;
    TextCodec ChooseCodec() const override;
    SqlDialect ChooseDialect() const override { return SqlDialect::Oracle; }
    void AfterLogin() override;
    bool AutoCommitsOutsideTransactions() const override { return AutoCommit; }

private:
    // What the driver takes for Server: the server itself, or a direct one as a descriptor.
    QString ServerDescriptor() const;
};

class TOraQuery : public TCustomDADataSet
{
    Q_OBJECT
public:
    explicit TOraQuery(QObject* owner = nullptr) : TCustomDADataSet(owner) {}
};

} // namespace kestrin
