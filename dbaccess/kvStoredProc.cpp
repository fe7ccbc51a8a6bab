/*
 * Keeps a process-wide list of live stored procedures. Each holds a runner that fetches all rows
 * by default and trims varchar and fixed char values. The constructor remembers the default
 * database but leaves the runner unbound. The first non-empty name set while the runner has no
 * connection connects the database if needed and binds it. SetParams copies parameters into the
 * runner, ParamsText renders them, and ExecProc runs the procedure between journal and trace
 * entries.
 */
#include "dbaccess/kvDatabase.h"

#include "platform/core/LockedList.h"

namespace kestrin {

namespace {

LockedList<TkvStoredProc*>& StoredProcs()
{
    // A function-local static shared by every stored procedure, created on first use.
    static LockedList<TkvStoredProc*> list;
    return list;
}

} // namespace

QList<TkvStoredProc*> StoredProcList()
{
    return StoredProcs().Items();
}

TkvStoredProc::TkvStoredProc(QObject* owner) : TComponent(owner)
{
    TkvDatabase* database = DefaultDatabase();
    if (database)
        database->PrepareConnection();
    m_runner = new TMSStoredProc(this);
    m_runner->SetFetchAll(true);
    StoredProcs().Append(this);
    SetTrimVarChar(true);
    SetTrimFixedChar(true);
    // The runner is bound when the procedure's name is set.
    m_database = database;
}

TkvStoredProc::~TkvStoredProc()
{
    NotifyDestroying();
    StoredProcs().Remove(this);
}

void TkvStoredProc::SetDatabase(TkvDatabase* database)
{
    m_database = database;
    // A null database is stored but leaves the runner's current connection in place.
    if (!database)
        return;
    database->PrepareConnection();
    m_runner->SetConnection(database->Connection());
}

void TkvStoredProc::SetStoredProcName(const QString& name)
{
    // Once the runner has a connection, later names skip this block.
    if (!m_runner->Connection() && !name.isEmpty() && m_database) {
        TkvDatabase* database = m_database;
        // A failing connect raises before anything changes.
        if (!database->Connected())
            database->Connect();
        // Cleared so that if Connect returns without connecting, no database is kept; SetDatabase
        // stores it again only when connected.
        m_database = nullptr;
        if (database->Connected())
            SetDatabase(database);
    }
    // The name is set even when no binding happened.
    m_runner->SetStoredProcName(name);
}

void TkvStoredProc::SetFetchAll(bool value)
{
    // On-demand fetching is honoured only when the database allows multiple active result sets.
    // For example, SetFetchAll(false) without them still sets fetch-all to true.
    const bool onDemand = m_database && m_database->MultipleActiveResultSets();
    m_runner->SetFetchAll(onDemand ? value : true);
}

void TkvStoredProc::SetParams(const TParams& params)
{
    // Existing parameters are dropped first, so the runner holds exactly the given list.
    m_runner->Params.Clear();
    for (int i = 0; i < params.Count(); ++i) {
        TParam& copy = m_runner->Params.CreateParam(params[i].Name());
        copy.DataType = params[i].DataType;
        copy.ParamType = params[i].ParamType;
        copy.SetValue(params[i].Value());
    }
}

QString TkvStoredProc::ParamsText() const
{
    QStringList lines;
    for (int i = 0; i < m_runner->Params.Count(); ++i) {
        const TParam& param = m_runner->Params[i];
        // A parameter Id with value 5 gives "@Id := 5"; lines are joined with CRLF.
        lines.append(QLatin1Char('@') + param.Name() + QStringLiteral(" := ") + param.AsString());
    }
    return lines.join(QLatin1String("\r\n"));
}

void TkvStoredProc::ExecProc()
{
    WaitCursor wait;
    const QString name = StoredProcName();
    if (TraceToJournal())
        JournalAction(this, QStringLiteral("BeforeExecProc"),
                      QStringLiteral("Sp. name --> ") + name +
                          QStringLiteral("\r\nParameters -->") + ParamsText());
    const TkvTraceEvent trace = m_database ? m_database->OnTrace : TkvTraceEvent();
    const TraceClock clock;
    if (trace)
        trace(this, QStringLiteral("Before ExecProc ") + name,
              name + QLatin1Char('(') + ParamsText() + QLatin1Char(')'), 0, clock.StartTick());
    // If this raises, neither After entry is written.
    m_runner->ExecProc();
    const int records = m_runner->RecordCount();
    if (TraceToJournal())
        JournalAction(this, QStringLiteral("AfterExecProc"),
                      QStringLiteral("Sp. name --> ") + name);
    if (trace)
        trace(this, QStringLiteral("After ExecProc ") + name,
              QStringLiteral("records: %1").arg(records), clock.ElapsedMs(), clock.StartTick());
}

} // namespace kestrin
