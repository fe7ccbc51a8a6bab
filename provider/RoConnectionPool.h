#pragma once

// A pooled connection is handed to one thread at a time, always inside a transaction, and given
// back for reuse or for closing. The pool's list and its lock live apart from the pool, shared
// with the connections, so that a connection still handed out when the pool goes can be
// released later: it then closes and frees itself.

#include "platform/core/StringList.h"
#include "platform/core/Variant.h"
#include "platform/odbc/DAConnection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrin {

class TCustomDADataSet;
class TRoConnection;
class TRoConnectionPool;

class TSQLServerUniProvider
{
public:
    static QString GetProviderName() { return QStringLiteral("SQL Server"); }
};

class TOracleUniProvider
{
public:
    static QString GetProviderName() { return QStringLiteral("Oracle"); }
};

enum class TRoProviderKind : std::uint8_t { pkSQLServer = 0, pkOracle = 1 };

// One client connection of either provider behind one surface, configured by Name=Value options
// that take effect as they are assigned.
class TRoNativeConnection
{
public:
    TRoNativeConnection();
    ~TRoNativeConnection();
    TRoNativeConnection(const TRoNativeConnection&) = delete;
    TRoNativeConnection& operator=(const TRoNativeConnection&) = delete;

    // A TMSConnection or a TOraSession; nullptr until a provider name is set.
    TCustomDAConnection* Connection() const { return m_connection.get(); }
    const QString& ProviderName() const { return m_providerName; }
    // Creates a new client connection for "SQL Server" or "Oracle" (any letter case) and applies
    // Params to it; any other name raises and leaves no connection.
    void SetProviderName(const QString& name);

    // Every change applies the options to the client connection (see ApplyParams).
    StringList Params;

    void ExecSQL(const QString& sql, const QList<Variant>& values);
    bool Connected() const;
    void Connect();
    bool InTransaction() const;
    void StartTransaction(TIsolationLevel isolationLevel);
    void Commit();
    void Close();

private:
    void ApplyParams();
    TCustomDAConnection& Client() const;

    std::unique_ptr<TCustomDAConnection> m_connection;
    QString m_providerName;
};

// The pool's connections and the lock that guards the list and their InUse and Pool.
struct TRoConnectionList
{
    std::mutex Lock;
    std::vector<TRoConnection*> Items;
};

// One pooled connection.
class TRoConnection
{
public:
    // pool may be nullptr: the connection then belongs to no pool and a release frees it.
    TRoConnection(TRoConnectionPool* pool, TRoProviderKind providerKind);
    ~TRoConnection();
    TRoConnection(const TRoConnection&) = delete;
    TRoConnection& operator=(const TRoConnection&) = delete;

    TRoNativeConnection& Native() { return *m_native; }
    TRoProviderKind ProviderKind() const { return m_providerKind; }
    bool InUse() const { return m_inUse; }
    // Another thread than the holder may release it; every hand-out clears it.
    bool AllowForeignRelease() const { return m_allowForeignRelease; }
    void SetAllowForeignRelease(bool value) { m_allowForeignRelease = value; }
    // Whether the pool started the open transaction at hand-out.
    bool PoolTransaction() const { return m_poolTransaction; }
    // COM has no counterpart here: the hand-out clears the flag and nothing sets it.
    bool ComInitialized() const { return m_comInitialized; }
    std::thread::id ThreadId() const { return m_threadId; }

    void AssignToDataSet(TCustomDADataSet* dataSet);
    // Oracle: names the session after the pool's ApplicationName. SQL Server: nothing.
    void SetSessionIdentifier();

private:
    friend class TRoConnectionPool;

    // What every hand-out does on the taking thread: fresh flags and the pool's transaction.
    void BeginHandOut();

    std::unique_ptr<TRoNativeConnection> m_native;
    std::atomic<bool> m_allowForeignRelease{false};
    const TRoProviderKind m_providerKind;
    std::atomic<bool> m_inUse{false};
    TRoConnectionPool* m_pool; // guarded by the list's lock; cleared when the pool goes first
    std::shared_ptr<TRoConnectionList> m_list;
    bool m_poolTransaction = false;
    bool m_comInitialized = false;
    std::thread::id m_threadId;
};

// Hands out open connections of one provider kind; it asks OnCreateConnection to configure each
// new one before it opens it.
class TRoConnectionPool
{
public:
    using TConnectionEvent = std::function<void(TRoConnection* connection)>;

    TRoConnectionPool();
    // Closes and frees the idle connections; those handed out close when they are released.
    ~TRoConnectionPool();
    TRoConnectionPool(const TRoConnectionPool&) = delete;
    TRoConnectionPool& operator=(const TRoConnectionPool&) = delete;

    TRoProviderKind ProviderKind = TRoProviderKind::pkSQLServer;
    // The SQL Server application name and the Oracle client identifier of its connections.
    QString ApplicationName;
    // Required: configures each new connection before the pool opens it.
    TConnectionEvent OnCreateConnection;
    // Optional: told of each connection the pool itself opened.
    TConnectionEvent OnConnected;

    // An open connection bound to the calling thread, inside a transaction. Raises what the
    // client or the events raise; a connection that failed is freed and the pool goes on.
    TRoConnection* GetConnection();

    // Gives the connection back and clears the variable; closes and frees it instead when
    // forceClose is set, it belongs to no pool or its commit fails (that failure is raised
    // afterwards). A connection not handed out is ignored. Raises ERoDataProviderError, leaving
    // everything as it was, when another thread than the holder releases it.
    static void ReleaseConnection(TRoConnection*& connection, bool forceClose = false);
    static void ReleaseConnection(TRoConnection* const& connection, bool forceClose = false);

    // Connections in the pool, handed out or not.
    int Count() const;

private:
    TRoConnection* TakeFree();
    TRoConnection* CreateConnection();

    std::shared_ptr<TRoConnectionList> m_connections;
};

} // namespace kestrin
