#pragma once

#include "platform/core/Component.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Variant.h"
#include "platform/odbc/CodePage.h"
#include "platform/odbc/ConnectionString.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class EOdbcError;

class TCustomDADataSet;

// Told of every failure of the connection or its datasets; clearing fail turns the exception
// into a silent EAbort.
using TDAConnectionErrorEvent =
    std::function<void(TComponent* sender, EDatabaseError& error, bool& fail)>;

enum class TIsolationLevel {
    ilReadCommitted,
    ilReadUnCommitted,
    ilRepeatableRead,
    ilIsolated,
    ilSnapshot
};

// The SQL the server speaks where generated statements differ.
enum class SqlDialect { SqlServer, SQLite, Oracle };

// One ODBC connection: sign-on data, connect and disconnect with their events, transactions,
// the server's facts, and the text codec of its 8-bit columns. Datasets bound to it are closed
// when it disconnects.
class TCustomDAConnection : public TComponent
{
    Q_OBJECT
public:
    explicit TCustomDAConnection(QObject* owner = nullptr);
    ~TCustomDAConnection() override;

    QString Username;
    QString Password;
    QString Server;
    bool LoginPrompt = false; // no prompt is ever shown; kept for the settings that write it
    int ConnectionTimeout = 15;
    // Seconds a statement may wait for the server when its dataset sets no time-out of its own;
    // 0 waits without limit.
    int CommandTimeout = 0;

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
    TDAConnectionErrorEvent OnError;

    // False also once a failure has said that the link to the server is gone.
    bool Connected() const { return m_dbc != nullptr && !m_linkLost; }
    void SetConnected(bool value);
    void Connect();
    void Disconnect();
    void Close() { Disconnect(); }

    // Whether a transaction started through this connection is open.
    bool InTransaction() const { return m_inTransaction; }
    // Raises when the connection is closed or a transaction is already open.
    void StartTransaction();
    // Without an open transaction these do nothing.
    void Commit();
    void Rollback();
    // Runs a statement whose ":name" parameters take the values in order; raises when their
    // numbers differ.
    void ExecSQL(const QString& sql, const QList<Variant>& values);

    // The server's dotted version text ("15.00.2000"); empty while closed.
    const QString& ServerVersion() const { return m_serverVersion; }
    const QString& DbmsName() const { return m_dbmsName; }
    SqlDialect Dialect() const { return m_dialect; }
    const TextCodec& Codec() const { return m_codec; }
    // Whether SQL text goes through the driver's wide entry points (else as UTF-8 bytes).
    bool WideSqlText() const { return m_wideSqlText; }

    // The ODBC connection handle (SQLHDBC) while connected.
    void* NativeHandle() const { return m_dbc; }
    void RegisterDataSet(TCustomDADataSet* dataSet);
    void UnregisterDataSet(TCustomDADataSet* dataSet);

    // Runs work; a database failure goes through OnError first.
    template <typename Work> auto Guarded(Work&& work) -> decltype(work())
    {
        try {
            return work();
        } catch (EDatabaseError& error) {
            ReportError(error);
            throw;
        }
    }

protected:
    virtual QString DriverName() const = 0;
    virtual QString ConnectionString() const = 0;
    virtual TextCodec ChooseCodec() const = 0;
    virtual SqlDialect ChooseDialect() const = 0;
    virtual bool ChooseWideSqlText() const { return true; }
    // Attributes set on the handle before connecting.
    virtual void SetConnectAttributes(void* dbc) const;
    // Statements run right after connecting.
    virtual void AfterLogin() {}
    // Settings a transaction takes from the connection, applied before it starts.
    virtual void BeforeStartTransaction() {}
    // Why a connect failed, when the driver's error does not say: a sentence put before it.
    virtual QString ExplainConnectFailure(const EOdbcError&) const { return QString(); }
    // Whether statements commit on their own when no transaction is open.
    virtual bool AutoCommitsOutsideTransactions() const { return true; }
    void CheckConnected() const;
    void SetAutoCommit(bool on);

private:
    void ReportError(EDatabaseError& error);
    void EndTransaction(bool commit);

    void* m_dbc = nullptr;
    bool m_linkLost = false;
    bool m_inTransaction = false;
    QString m_serverVersion;
    QString m_dbmsName;
    SqlDialect m_dialect = SqlDialect::SqlServer;
    TextCodec m_codec = TextCodec::Utf8();
    bool m_wideSqlText = true;
    std::vector<TCustomDADataSet*> m_dataSets;
};

// The ODBC driver to use: a driver name from odbcinst.ini or a driver library path, taken from
// the environment variable, or the fallback when it is unset.
QString OdbcDriverFromEnvironment(const char* variable, const QString& fallback);

} // namespace kestrin
