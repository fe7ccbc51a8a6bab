/*
 * Manages one ODBC connection handle through connect, transactions and disconnect, asking subclass
 * hooks for the connection string, codec, dialect and login statements. Work that may fail runs
 * inside Guarded, so each EDatabaseError passes through ReportError. ReportError marks the link
 * lost on SQLSTATE class 08 and can turn the error into EAbort. Bound datasets are listed so that
 * a disconnect closes them and destruction detaches them.
 */
#include "platform/odbc/DAConnection.h"

#include "platform/odbc/DADataSet.h"
#include "platform/odbc/OdbcApi.h"
#include "platform/odbc/OdbcStatement.h"

namespace kestrin {

using namespace odbc;

QString OdbcDriverFromEnvironment(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    // A blank variable counts as unset.
    return value.isEmpty() ? fallback : value;
}

TCustomDAConnection::TCustomDAConnection(QObject* owner) : TComponent(owner) {}

TCustomDAConnection::~TCustomDAConnection()
{
    NotifyDestroying();
    // A copy is walked because SetConnection(nullptr) unregisters the dataset, erasing it from
    // m_dataSets.
    for (TCustomDADataSet* dataSet : std::vector(m_dataSets))
        dataSet->SetConnection(nullptr);
    if (m_dbc) {
        if (m_inTransaction)
            SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
}

void TCustomDAConnection::SetConnected(bool value)
{
    if (value)
        Connect();
    else
        Disconnect();
}

// m_linkLost only ever turns on here and Disconnect clears it; until then Connected() is false
// while the handle stays.
void TCustomDAConnection::ReportError(EDatabaseError& error)
{
    // SQLSTATE class 08: the connection itself failed (the server closed it, the network went).
    if (const auto* odbcError = dynamic_cast<const EOdbcError*>(&error))
        m_linkLost = m_linkLost || odbcError->SqlState().startsWith(QLatin1String("08"));
    // With no handler, or one that leaves fail set, Guarded rethrows the original error.
    bool fail = true;
    if (OnError)
        OnError(this, error, fail);
    if (!fail)
        throw EAbort(error.Message());
}

void TCustomDAConnection::SetConnectAttributes(void*) const {}

void TCustomDAConnection::Connect()
{
    if (Connected())
        return;
    // Frees the handle of a lost link so that a new one can be made; without a handle it does
    // nothing.
    Disconnect(); // a lost link still holds its handle
    if (BeforeConnect)
        BeforeConnect(this);
    Guarded([this] {
        const QString connectionString = ConnectionString();
        Handle dbc(SQL_HANDLE_DBC, Environment());
        // Login time-out and subclass attributes go on the handle before SQLDriverConnectW, which
        // uses them while connecting.
        SQLSetConnectAttr(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(ConnectionTimeout)), 0);
        SetConnectAttributes(dbc.Get());
        const SQLRETURN rc = SQLDriverConnectW(dbc.Get(), nullptr, Wide(connectionString), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!Succeeded(rc)) {
            // Passwords shorter than three characters are not masked.
            EOdbcError error = DiagnosticError(SQL_HANDLE_DBC, dbc.Get());
            // Drivers do not repeat the password, but a message must never carry it.
            if (Password.size() >= 3 && error.Message().contains(Password))
                error.SetMessage(QString(error.Message()).replace(Password, QLatin1String("***")));
            if (const QString why = ExplainConnectFailure(error); !why.isEmpty())
                error.SetMessage(why + QLatin1Char('\n') + error.Message());
            throw error;
        }
        SQLWCHAR text[256];
        SQLSMALLINT length = 0;
        SQLGetInfoW(dbc.Get(), SQL_DBMS_NAME, text, sizeof text, &length);
        // length is in bytes, so halving it gives the count of two-byte units.
        m_dbmsName = FromWide(text, length / 2);
        length = 0;
        SQLGetInfoW(dbc.Get(), SQL_DBMS_VER, text, sizeof text, &length);
        m_serverVersion = FromWide(text, length / 2);
        // The handle moves into m_dbc only once the connect and the info queries are done; the
        // Choose hooks that follow can therefore use NativeHandle.
        m_dbc = dbc.Release();
        m_inTransaction = false;
        m_dialect = ChooseDialect();
        m_codec = ChooseCodec();
        m_wideSqlText = ChooseWideSqlText();
    });
    try {
        AfterLogin();
    } catch (...) {
        // A failed login statement leaves the connection closed, and AfterConnect is not fired.
        Disconnect();
        throw;
    }
    if (AfterConnect)
        AfterConnect(this);
}

void TCustomDAConnection::Disconnect()
{
    if (!m_dbc)
        return;
    if (BeforeDisconnect)
        BeforeDisconnect(this);
    // The datasets close before the rollback and SQLDisconnect, while the handle is still valid.
    for (TCustomDADataSet* dataSet : std::vector(m_dataSets))
        dataSet->Close();
    // A transaction still open is rolled back, as the server does when the session ends.
    if (m_inTransaction)
        SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    m_inTransaction = false;
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    m_dbc = nullptr;
    // Cleared together with the handle, so the next Connect starts afresh.
    m_linkLost = false;
    m_serverVersion.clear();
    m_dbmsName.clear();
    if (AfterDisconnect)
        AfterDisconnect(this);
}

void TCustomDAConnection::CheckConnected() const
{
    if (!Connected())
        throw EDatabaseError(QStringLiteral("The connection is closed"));
}

void TCustomDAConnection::SetAutoCommit(bool on)
{
    Check(
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF),
                          SQL_IS_UINTEGER),
        SQL_HANDLE_DBC, m_dbc);
}

void TCustomDAConnection::StartTransaction()
{
    Guarded([this] {
        CheckConnected();
        if (m_inTransaction)
            throw EDatabaseError(QStringLiteral("A transaction is already active"));
        // The hook runs while autocommit is still on; a failure there or in SetAutoCommit leaves
        // no transaction marked.
        BeforeStartTransaction();
        SetAutoCommit(false);
        m_inTransaction = true;
    });
}

void TCustomDAConnection::EndTransaction(bool commit)
{
    Guarded([this, commit] {
        CheckConnected();
        if (!m_inTransaction)
            return;
        // m_inTransaction is cleared only after Check returns.
        Check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC,
              m_dbc);
        m_inTransaction = false;
        // Subclasses that answer false keep autocommit off after the transaction ends.
        if (AutoCommitsOutsideTransactions())
            SetAutoCommit(true);
    });
}

void TCustomDAConnection::Commit()
{
    EndTransaction(true);
}

void TCustomDAConnection::Rollback()
{
    EndTransaction(false);
}

void TCustomDAConnection::ExecSQL(const QString& sql, const QList<Variant>& values)
{
    Guarded([&] {
        CheckConnected();
        const ParsedStatement parsed = ParseParameters(sql);
        // Values pair with markers by position: "UPDATE t SET a = :a WHERE id = :id" takes two
        // values, a's first.
        if (parsed.markers.size() != values.size())
            throw EDatabaseError(
                QStringLiteral("The statement has %1 parameters but %2 values were given")
                    .arg(parsed.markers.size())
                    .arg(values.size()));
        std::vector<BoundValue> bound;
        for (qsizetype i = 0; i < values.size(); ++i)
            bound.push_back({parsed.markers[i], TFieldType::ftUnknown, values[i]});
        OdbcStatement statement(NativeHandle(), Codec(), WideSqlText());
        statement.Execute(parsed.text, bound);
    });
}

void TCustomDAConnection::RegisterDataSet(TCustomDADataSet* dataSet)
{
    // Registering twice keeps one entry.
    if (std::find(m_dataSets.begin(), m_dataSets.end(), dataSet) == m_dataSets.end())
        m_dataSets.push_back(dataSet);
}

void TCustomDAConnection::UnregisterDataSet(TCustomDADataSet* dataSet)
{
    std::erase(m_dataSets, dataSet);
}

} // namespace kestrin
