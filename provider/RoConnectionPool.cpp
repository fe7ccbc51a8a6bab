/*
 * Puts an Oracle or SQL Server client connection behind TRoNativeConnection, gives each
 * TRoConnection one such connection, and lets TRoConnectionPool hand them out. GetConnection takes
 * an idle connection, or creates, configures and opens a new one, and in both cases starts the
 * pool's read-committed transaction on the taking thread. ReleaseConnection commits that
 * transaction, then either returns the connection to the list or closes and frees it. The list and
 * its mutex are shared with every connection, so a release after the pool has been destroyed still
 * finds the lock and frees the connection. Slow server work such as starting transactions,
 * committing and closing runs outside the lock.
 */
#include "provider/RoConnectionPool.h"

#include "platform/odbc/DADataSet.h"
#include "platform/odbc/MSConnection.h"
#include "platform/odbc/OraSession.h"
#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"

#include <algorithm>

namespace kestrin {

namespace {

// The isolation level of every transaction the pool itself starts at hand-out.
constexpr TIsolationLevel kPoolIsolation = TIsolationLevel::ilReadCommitted;

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

TMSAuthentication AuthenticationNamed(const QString& name)
{
    if (SameName(name, QStringLiteral("auWindows")))
        return TMSAuthentication::auWindows;
    if (SameName(name, QStringLiteral("auServer")))
        return TMSAuthentication::auServer;
    // Only these two names are accepted, in any letter case; any other name raises an error that
    // quotes it.
    throw Exception(RoStrConst::SInvalidAuthentication.toString().arg(name));
}

} // namespace

// --- TRoNativeConnection ---

TRoNativeConnection::TRoNativeConnection()
{
    // Every change to Params applies all the options again, so the order in which they are
    // assigned does not matter.
    Params.OnChange = [this] { ApplyParams(); };
}

TRoNativeConnection::~TRoNativeConnection() = default;

void TRoNativeConnection::SetProviderName(const QString& name)
{
    // The name is kept even when it is rejected, so the error from Client() can quote it.
    m_providerName = name;
    // The old client is dropped first, so a rejected name leaves no connection behind.
    m_connection.reset();
    if (SameName(name, TOracleUniProvider::GetProviderName()))
        m_connection = std::make_unique<TOraSession>();
    else if (SameName(name, TSQLServerUniProvider::GetProviderName()))
        m_connection = std::make_unique<TMSConnection>();
    else
        throw Exception(RoStrConst::SInvalidProviderName.toString().arg(
            name, TSQLServerUniProvider::GetProviderName(), TOracleUniProvider::GetProviderName()));
    // Whichever thread holds it uses it, and it may outlive the thread that made it: it belongs
    // to no thread, so that no thread's end reaches it.
    m_connection->moveToThread(nullptr);
    // Options set before the provider was chosen hold for its connection too.
    ApplyParams();
}

void TRoNativeConnection::ApplyParams()
{
    // At most one of the two casts succeeds; without a client neither does, and no option is
    // applied.
    auto* oracle = qobject_cast<TOraSession*>(m_connection.get());
    auto* sqlServer = qobject_cast<TMSConnection*>(m_connection.get());
    for (int i = 0; i < Params.Count(); ++i) {
        const QString name = Params.Names(i);
        const QString value = Params.ValueFromIndex(i);
        const bool on = OptionTextIsTrue(value);
        if (oracle) {
            // Names are matched without regard to case; names that the current provider does not
            // know are ignored.
            if (SameName(name, QStringLiteral("AutoCommit")))
                oracle->AutoCommit = on;
            else if (SameName(name, QStringLiteral("Charset")))
                oracle->Options.Charset = value;
            else if (SameName(name, QStringLiteral("Schema")))
                oracle->Schema = value;
            else if (SameName(name, QStringLiteral("DateFormat")))
                oracle->Options.DateFormat = value;
            else if (SameName(name, QStringLiteral("Direct")))
                oracle->Options.Direct = on;
            else if (SameName(name, QStringLiteral("UseUnicode")))
                oracle->Options.UseUnicode = on;
        } else if (sqlServer) {
            if (SameName(name, QStringLiteral("Authentication")))
                sqlServer->Authentication = AuthenticationNamed(value);
            else if (SameName(name, QStringLiteral("Encrypt")))
                sqlServer->Options.Encrypt = on;
        }
    }
}

TCustomDAConnection& TRoNativeConnection::Client() const
{
    // Every operation below goes through this method, so each of them raises the invalid-provider
    // error while no provider is set.
    if (!m_connection)
        throw Exception(RoStrConst::SInvalidProviderName.toString().arg(
            m_providerName, TSQLServerUniProvider::GetProviderName(),
            TOracleUniProvider::GetProviderName()));
    return *m_connection;
}

void TRoNativeConnection::ExecSQL(const QString& sql, const QList<Variant>& values)
{
    Client().ExecSQL(sql, values);
}

bool TRoNativeConnection::Connected() const
{
    return Client().Connected();
}

void TRoNativeConnection::Connect()
{
    Client().Connect();
}

bool TRoNativeConnection::InTransaction() const
{
    return Client().InTransaction();
}

void TRoNativeConnection::StartTransaction(TIsolationLevel isolationLevel)
{
    // Oracle takes the isolation level as an argument; SQL Server takes it as a property that must
    // be set before the transaction starts.
    if (auto* oracle = qobject_cast<TOraSession*>(&Client())) {
        oracle->StartTransaction(isolationLevel);
        return;
    }
    // The static cast holds because SetProviderName only ever creates a TOraSession or a
    // TMSConnection.
    auto& sqlServer = static_cast<TMSConnection&>(Client());
    sqlServer.IsolationLevel = isolationLevel;
    sqlServer.StartTransaction();
}

void TRoNativeConnection::Commit()
{
    Client().Commit();
}

void TRoNativeConnection::Close()
{
    Client().Close();
}

// --- TRoConnection ---

TRoConnection::TRoConnection(TRoConnectionPool* pool, TRoProviderKind providerKind)
    : m_native(std::make_unique<TRoNativeConnection>()), m_providerKind(providerKind), m_pool(pool)
{
    if (providerKind == TRoProviderKind::pkSQLServer) {
        // Each Params value set here runs ApplyParams on the client that was just created.
        m_native->SetProviderName(TSQLServerUniProvider::GetProviderName());
        if (pool)
            m_native->Params.SetValue(QStringLiteral("ApplicationName"), pool->ApplicationName);
    } else {
        m_native->SetProviderName(TOracleUniProvider::GetProviderName());
        if (pool)
            m_native->Params.SetValue(QStringLiteral("AutoCommit"), QStringLiteral("False"));
    }
}

TRoConnection::~TRoConnection() = default;

void TRoConnection::AssignToDataSet(TCustomDADataSet* dataSet)
{
    dataSet->SetConnection(m_native->Connection());
}

void TRoConnection::SetSessionIdentifier()
{
    // Only Oracle connections that belong to a pool get an identifier; the pool's ApplicationName
    // is bound to :a.
    if (m_providerKind != TRoProviderKind::pkOracle || !m_pool)
        return;
    m_native->ExecSQL(QStringLiteral("BEGIN DBMS_SESSION.SET_IDENTIFIER(:a); END;"),
                      {Variant(m_pool->ApplicationName)});
}

void TRoConnection::BeginHandOut()
{
    // The flags are cleared first, so a hand-out whose StartTransaction fails still reads as
    // having no pool transaction, and the release that follows skips the commit.
    m_comInitialized = false;
    m_allowForeignRelease = false;
    m_threadId = std::this_thread::get_id();
    m_poolTransaction = false;
    // A transaction that is already open, for example one left by OnCreateConnection, stays with
    // whoever opened it: m_poolTransaction stays false and release does not commit it.
    if (!m_native->InTransaction()) {
        m_native->StartTransaction(kPoolIsolation);
        m_poolTransaction = true;
    }
}

// --- TRoConnectionPool ---

TRoConnectionPool::TRoConnectionPool() : m_connections(std::make_shared<TRoConnectionList>()) {}

TRoConnectionPool::~TRoConnectionPool()
{
    std::vector<TRoConnection*> idle;
    {
        const std::lock_guard lock(m_connections->Lock);
        for (TRoConnection* connection : m_connections->Items) {
            // A connection that is handed out only loses its pool pointer. ReleaseConnection then
            // closes and frees it, and the connection keeps the shared list and lock alive.
            if (connection->m_inUse)
                connection->m_pool = nullptr;
            else
                idle.push_back(connection);
        }
        // The list is emptied, so a later release of a connection that was handed out finds
        // nothing to remove.
        m_connections->Items.clear();
    }
    // Idle connections are closed and freed after the lock is released, because closing waits for
    // the server.
    for (TRoConnection* connection : idle) {
        connection->Native().Close();
        delete connection;
    }
}

int TRoConnectionPool::Count() const
{
    const std::lock_guard lock(m_connections->Lock);
    return int(m_connections->Items.size());
}

TRoConnection* TRoConnectionPool::TakeFree()
{
    const std::lock_guard lock(m_connections->Lock);
    for (TRoConnection* connection : m_connections->Items) {
        // The connection is marked in use under the lock, so no other thread can take the same
        // one.
        if (!connection->m_inUse) {
            connection->m_inUse = true;
            // Set here so that a failing hand-out can be released by this thread.
            connection->m_threadId = std::this_thread::get_id();
            return connection;
        }
    }
    return nullptr;
}

TRoConnection* TRoConnectionPool::GetConnection()
{
    if (TRoConnection* connection = TakeFree()) {
        // Outside the lock: starting the transaction waits for the server.
        try {
            connection->BeginHandOut();
        } catch (...) {
            // A forced close removes the failed connection from the pool and frees it. The thread
            // check passes because TakeFree recorded this thread.
            ReleaseConnection(connection, true);
            throw;
        }
        return connection;
    }
    return CreateConnection();
}

TRoConnection* TRoConnectionPool::CreateConnection()
{
    // No connection is created without the configuring event.
    if (!OnCreateConnection)
        throw ERoError(RoStrConst::SNoCreateConnectionEvent.toString());
    // A unique_ptr holds the connection until it is listed, so an exception from the events,
    // Connect or the hand-out frees it.
    auto connection = std::make_unique<TRoConnection>(this, ProviderKind);
    connection->m_comInitialized = false;
    connection->m_allowForeignRelease = false;
    OnCreateConnection(connection.get());
    // A connection that the event already opened is not opened again, and OnConnected is not
    // called for it.
    if (!connection->Native().Connected()) {
        connection->Native().Connect();
        if (OnConnected)
            OnConnected(connection.get());
    }
    connection->BeginHandOut();
    connection->SetSessionIdentifier();

    // The list pointer is set before the connection joins the list, so any later release finds the
    // lock.
    connection->m_list = m_connections;
    const std::lock_guard lock(m_connections->Lock);
    m_connections->Items.push_back(connection.get());
    connection->m_inUse = true;
    return connection.release();
}

void TRoConnectionPool::ReleaseConnection(TRoConnection*& connection, bool forceClose)
{
    // A null pointer, or a connection that is not handed out (for example one already released),
    // is ignored.
    if (!connection || !connection->m_inUse)
        return;
    TRoConnection& released = *connection;
    // Checked before the variable is cleared, so that the holder still has it.
    if (released.m_threadId != std::this_thread::get_id() && !released.m_allowForeignRelease)
        throw ERoDataProviderError(RoStrConst::SConnectionNotOwnedByThread.toString());
    // The variable is cleared only after the thread check, so a refused release leaves the caller
    // still holding the connection.
    connection = nullptr;

    std::exception_ptr commitFailure;
    // Only a transaction that the pool started is committed. A failed commit is kept, forces the
    // connection closed, and is raised at the end.
    if (released.m_poolTransaction && released.Native().InTransaction()) {
        try {
            released.Native().Commit();
        } catch (...) {
            commitFailure = std::current_exception();
            forceClose = true;
        }
    }

    bool pooled = false;
    // Without a shared list, pooled stays false, so the connection is closed and freed.
    if (released.m_list) {
        const std::lock_guard lock(released.m_list->Lock);
        released.m_inUse = false;
        // m_pool is read under the lock because the pool's destructor clears it under the same
        // lock. Example: if the pool was destroyed while the connection was out, pooled is false,
        // the erase finds nothing, and the connection is closed and deleted.
        pooled = released.m_pool != nullptr;
        if (forceClose || !pooled)
            std::erase(released.m_list->Items, &released);
    }
    if (forceClose || !pooled) {
        // Closing and deleting happen outside the lock, since closing waits for the server.
        released.Native().Close();
        delete &released;
    }
    if (commitFailure)
        std::rethrow_exception(commitFailure);
}

void TRoConnectionPool::ReleaseConnection(TRoConnection* const& connection, bool forceClose)
{
    // A copy, so that the caller's variable is not cleared.
    TRoConnection* variable = connection;
    ReleaseConnection(variable, forceClose);
}

} // namespace kestrin
