/*
 * Keeps a process-wide list of live scripts. Each script holds a query runner only when it is
 * created for the ctSDAC connection type; without one, SetDebug, SetSQL and the run itself do
 * nothing. A script binds to the default database when it is built and removes itself from the
 * list on destruction. Execute writes journal and trace entries around the run and reports the
 * runner's record count.
 */
#include "dbaccess/kvDatabase.h"

#include "platform/core/LockedList.h"

namespace kestrin {

namespace {

// A function-local static, so the list exists on first use and is shared by every script.
LockedList<TkvScript*>& Scripts()
{
    static LockedList<TkvScript*> list;
    return list;
}

} // namespace

QList<TkvScript*> ScriptList()
{
    return Scripts().Items();
}

TkvScript::TkvScript(QObject* owner, TkvconnType connectionType) : TComponent(owner)
{
    // For any other type m_runner stays null, and every later runner call is skipped.
    if (connectionType == TkvconnType::ctSDAC)
        m_runner = new TMSQuery(this);
    if (TkvDatabase* database = DefaultDatabase())
        SetDatabase(database);
    Scripts().Append(this);
}

TkvScript::~TkvScript()
{
    NotifyDestroying();
    Scripts().Remove(this);
}

void TkvScript::SetDatabase(TkvDatabase* database)
{
    m_database = database;
    // Without a runner only the database pointer is kept.
    if (!m_runner)
        return;
    // The client connection is made lazily: binding makes sure it exists.
    if (database)
        database->PrepareConnection();
    // A null database unbinds the runner.
    m_runner->SetConnection(database ? database->Connection() : nullptr);
}

void TkvScript::SetDebug(bool value)
{
    if (m_runner)
        m_runner->Debug = value;
}

void TkvScript::SetSQL(const StringList& sql)
{
    if (m_runner)
        m_runner->SQL.Assign(sql.Lines());
}

void TkvScript::Execute()
{
    const QString sql = SQLText();
    if (TraceToJournal())
        JournalAction(this, QStringLiteral("BeforeExecute"), QStringLiteral("SQL --> ") + sql);
    const TkvTraceEvent trace = m_database ? m_database->OnTrace : TkvTraceEvent();
    const TraceClock clock;
    if (trace)
        trace(this, QStringLiteral("Before Execute"), sql, 0, clock.StartTick());
    // Stays 0 without a runner, so the After trace then reports "Records: 0".
    int records = 0;
    {
        // The wait cursor's scope ends before the After journal and trace entries.
        WaitCursor wait;
        if (m_runner) {
            m_runner->Execute();
            records = m_runner->RecordCount();
        }
    }
    if (TraceToJournal())
        JournalAction(this, QStringLiteral("AfterExecute"), QStringLiteral("SQL --> ") + sql);
    if (trace)
        trace(this, QStringLiteral("After Execute"), QStringLiteral("Records: %1").arg(records),
              clock.ElapsedMs(), clock.StartTick());
}

// ---- The connection's script operations

TkvScript* TkvDatabase::CreateScript(QObject* owner)
{
    // Without an owner the database owns the script.
    auto* script = new TkvScript(owner ? owner : this, ConnectionType());
    // Rebinds because the constructor bound DefaultDatabase, which may be another database.
    script->SetDatabase(this);
    return script;
}

void TkvDatabase::ExecSQL(const QString& sql)
{
    // Blank text or a disconnected database returns silently, raising nothing.
    if (sql.trimmed().isEmpty() || !Connected())
        return;
    // The script is deleted when ExecSQL leaves, also when Execute raises.
    const std::unique_ptr<TkvScript> script(CreateScript());
    StringList lines;
    lines.SetText(sql);
    script->SetSQL(lines);
    WaitCursor wait;
    script->Execute();
}

} // namespace kestrin
