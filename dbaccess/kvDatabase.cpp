/*
 * Holds the data layer's process-wide services and the connection component TkvDatabase. Journal
 * handlers, the wait-cursor nesting and the registry of connections, data sources and the default
 * connection live in function-local statics, each guarded by a mutex or a LockedList. A
 * TkvDatabase lists itself in the registry, fills a TMSConnection from its properties on each
 * Connect, reads session facts and then sets up the registered data sources. A failed
 * StartTransaction is reported through a detached anomaly-writer thread, and both the registry and
 * every destroyed connection wait for those threads. CleanNumberText turns typed number text into
 * a plain signed form.
 */
#include "dbaccess/kvDatabase.h"

#include "platform/core/Cursor.h"
#include "platform/core/IniFile.h"
#include "platform/core/LockedList.h"

#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrin {

// ---- Journal entry points

namespace {

struct Journal
{
    std::mutex mutex;
    JournalHandlers handlers;
    std::atomic<bool> traceToJournal = false;
};

Journal& TheJournal()
{
    static Journal journal;
    return journal;
}

// Handlers are copied under the lock and called outside it, so a handler may install new handlers
// without deadlocking on the same non-recursive mutex.
JournalHandlers CurrentJournalHandlers()
{
    std::lock_guard lock(TheJournal().mutex);
    return TheJournal().handlers;
}

} // namespace

void InstallJournalHandlers(JournalHandlers handlers)
{
    std::lock_guard lock(TheJournal().mutex);
    TheJournal().handlers = std::move(handlers);
}

bool TraceToJournal()
{
    return TheJournal().traceToJournal;
}

void SetTraceToJournal(bool on)
{
    TheJournal().traceToJournal = on;
}

void JournalAction(QObject* sender, const QString& operation, const QString& detail)
{
    const JournalHandlers handlers = CurrentJournalHandlers();
    if (handlers.action)
        handlers.action(sender, operation, detail);
}

void JournalException(const std::exception* error, QObject* sender, const QString& operation,
                      const QString& bugReport)
{
    const JournalHandlers handlers = CurrentJournalHandlers();
    if (handlers.exception)
        handlers.exception(error, sender, operation, bugReport);
}

// ---- Busy indicator

namespace {

struct BusyIndicator
{
    int nesting = 0;
    TCursor saved = TCursor::crDefault;
};

BusyIndicator& Busy()
{
    static BusyIndicator busy;
    return busy;
}

} // namespace

void BeginWait()
{
    // Calls from other threads are ignored and do not count toward the nesting.
    if (!IsMainThread())
        return;
    // Only the outermost call saves and switches the cursor: for Begin, Begin, End, End the cursor
    // changes once and is restored once. A cursor that is already the hourglass is left on screen.
    if (Busy().nesting++ == 0) {
        Busy().saved = ScreenCursor();
        if (Busy().saved != TCursor::crHourGlass)
            SetScreenCursor(TCursor::crSQLWait);
    }
}

void EndWait()
{
    if (!IsMainThread() || Busy().nesting == 0)
        return;
    // An EndWait at nesting zero is ignored. The cursor is set back only when the saved one was
    // the default; otherwise the screen cursor is left as it is.
    if (--Busy().nesting == 0 && Busy().saved == TCursor::crDefault)
        SetScreenCursor(TCursor::crDefault);
}

// ---- Registries and the default connection

namespace {

// The threads of the anomaly writer, counted so that teardown can wait for them.
struct RunningThreads
{
    std::mutex mutex;
    std::condition_variable finished;
    int count = 0;
};

// Set only on anomaly-writer threads, so WaitForAll can tell when it is called from inside one.
thread_local bool t_onAnomalyThread = false;

struct Registry
{
    // First member, last destroyed: the destructor below waits on it.
    RunningThreads running;
    std::mutex defaultMutex;
    TkvDatabase* defaultDatabase = nullptr;
    bool ownsDefault = false;
    LockedList<TkvDatabase*> databases;
    LockedList<IkvDataSource*> dataSources;

    // Anomaly threads read the default connection, so they are waited for before an owned default
    // is deleted.
    ~Registry()
    {
        TSaveTransLogThread::WaitForAll();
        if (ownsDefault)
            delete defaultDatabase;
    }
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

TkvDatabase* DefaultDatabase()
{
    std::lock_guard lock(TheRegistry().defaultMutex);
    return TheRegistry().defaultDatabase;
}

// The old default is deleted only when the registry owned it and a different connection replaces
// it; passing the owned default itself keeps it but drops ownership. The delete runs after the
// lock is released because ~TkvDatabase takes the same mutex.
void SetDefaultDatabase(TkvDatabase* database)
{
    TkvDatabase* owned = nullptr;
    {
        std::lock_guard lock(TheRegistry().defaultMutex);
        if (TheRegistry().ownsDefault && TheRegistry().defaultDatabase != database)
            owned = TheRegistry().defaultDatabase;
        TheRegistry().defaultDatabase = database;
        TheRegistry().ownsDefault = false;
    }
    delete owned;
}

QList<TkvDatabase*> DatabaseList()
{
    return TheRegistry().databases.Items();
}

QList<IkvDataSource*> DataSourceList()
{
    return TheRegistry().dataSources.Items();
}

void RegisterDataSource(IkvDataSource* dataSource)
{
    TheRegistry().dataSources.Append(dataSource);
}

void UnregisterDataSource(IkvDataSource* dataSource)
{
    TheRegistry().dataSources.Remove(dataSource);
}

QString DefaultDatabaseFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrin/defdatabase.ini");
}

void LoadDefaultDatabase()
{
    // Does nothing when a default is already set or the settings file is absent. The new
    // connection is owned by the registry, so it is deleted at teardown or when SetDefaultDatabase
    // replaces it.
    if (DefaultDatabase() || !QFileInfo::exists(DefaultDatabaseFileName()))
        return;
    auto* database = new TkvDatabase(nullptr);
    database->LoadFromIniFile(DefaultDatabaseFileName(), QStringLiteral("DATABASE"));
    std::lock_guard lock(TheRegistry().defaultMutex);
    TheRegistry().defaultDatabase = database;
    TheRegistry().ownsDefault = true;
}

bool IsOracleConnection(TkvDatabase*)
{
    return false;
}

void OpenOrRefresh(TDataSet* dataSet)
{
    if (!dataSet)
        return;
    if (dataSet->Active())
        dataSet->Refresh();
    else
        dataSet->Open();
}

// ---- Transaction anomaly writer

void SaveTransToLog(const QString& text)
{
    // Text that is empty or only whitespace starts no thread.
    if (!text.trimmed().isEmpty())
        TSaveTransLogThread::Start(text);
}

void TSaveTransLogThread::Start(const QString& text)
{
    auto* thread = new TSaveTransLogThread(text);
    RunningThreads& running = TheRegistry().running;
    {
        std::lock_guard lock(running.mutex);
        // The thread is counted before it starts, so a WaitForAll that follows cannot miss it.
        // Each thread deletes its own object after Execute.
        ++running.count;
    }
    std::thread([thread, &running] {
        t_onAnomalyThread = true;
        thread->Execute();
        delete thread;
        std::lock_guard lock(running.mutex);
        --running.count;
        running.finished.notify_all();
    }).detach();
}

void TSaveTransLogThread::WaitForAll()
{
    // An anomaly thread stays counted until its handler returns. Waiting from inside one, for
    // example when its handler destroys a connection, would therefore never end.
    if (t_onAnomalyThread)
        return;
    RunningThreads& running = TheRegistry().running;
    std::unique_lock lock(running.mutex);
    running.finished.wait(lock, [&running] { return running.count == 0; });
}

void TSaveTransLogThread::Execute()
{
    // Uses whichever connection is the default when the thread runs, not necessarily the one that
    // reported. With no default or no handler, the text is dropped.
    TkvDatabase* database = DefaultDatabase();
    if (!database || !database->OnSaveTransToLog)
        return;
    try {
        database->OnSaveTransToLog(database, m_text);
    } catch (const std::exception& error) {
        // A handler's exception goes to the journal, with the anomaly text as the bug report,
        // instead of escaping the thread.
        JournalException(&error, nullptr, QStringLiteral("SaveTransLogError"), m_text);
    }
}

// ---- Number clean-up

QString CleanNumberText(const QString& text, bool integerKind, QChar decimalSeparator,
                        QChar thousandSeparator)
{
    // With decimal ',' and thousand '.', the text "1.234,56" has both separators, so the rightmost
    // ',' stays the decimal point and the '.' is removed, giving "1234,56". With only one kind
    // present, the rightmost separator is kept if it is the decimal one and removed if it is the
    // thousand one, so "12.500" gives "12500".
    QString s = text.trimmed();
    const bool bothGiven = s.contains(decimalSeparator) && s.contains(thousandSeparator);
    bool settled = false;
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s[i];
        if (c != decimalSeparator && c != thousandSeparator)
            continue;
        // Integer kinds drop every separator. Once the rightmost separator is settled, each one
        // further left is dropped.
        if (integerKind || settled) {
            s.remove(i, 1);
            continue;
        }
        // The rightmost separator decides where the decimals start.
        settled = true;
        if (bothGiven)
            s[i] = decimalSeparator;
        else if (c == thousandSeparator)
            s.remove(i, 1);
    }
    if (s.isEmpty())
        return s;
    auto strip = [&](QString& value) {
        auto allowed = [&](QChar c) {
            return QStringView(u"()+-0123456789E").contains(c) || c == decimalSeparator ||
                   c == thousandSeparator;
        };
        // Peels non-number characters off both ends while more than one character is left: "12 kg"
        // becomes "12".
        while (value.size() > 1 && !allowed(value.front()))
            value.remove(0, 1);
        while (value.size() > 1 && !allowed(value.back()))
            value.chop(1);
    };
    strip(s);
    // A trailing sign moves to the front: "1250-" becomes "-1250", and a trailing '+' is dropped.
    if (s.endsWith(QLatin1Char('+'))) {
        s.chop(1);
    } else if (s.endsWith(QLatin1Char('-'))) {
        s.chop(1);
        s.prepend(QLatin1Char('-'));
    }
    // After a leading minus the rest is stripped again, so "- 5" gives "-5". Parentheses mean
    // negative: "(12)" gives "-12".
    if (s.startsWith(QLatin1Char('-'))) {
        QString rest = s.mid(1);
        strip(rest);
        s = QLatin1Char('-') + rest;
    } else if (s.size() >= 2 && s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')'))) {
        s = QLatin1Char('-') + s.mid(1, s.size() - 2);
    }
    return s;
}

// ---- TkvDatabase

int ServerMajorVersionOf(const QString& versionText, int current)
{
    bool ok = false;
    // Takes the text before the first dot: "15.0.2000" gives 15, and text that does not parse
    // keeps the current value.
    const int major = versionText.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? major : current;
}

namespace {

// The user's locale as a Windows locale id, for the few locales the ERP is used in.
int UserLocaleId()
{
    const QLocale locale = QLocale::system();
    struct Entry
    {
        QLocale::Language language;
        int lcid;
    };
    static const Entry entries[] = {
        {QLocale::Slovenian, 0x0424}, {QLocale::Croatian, 0x041A}, {QLocale::Serbian, 0x081A},
        {QLocale::German, 0x0407},    {QLocale::Italian, 0x0410},  {QLocale::Hungarian, 0x040E},
        {QLocale::Czech, 0x0405},     {QLocale::Slovak, 0x041B},   {QLocale::Polish, 0x0415},
        {QLocale::English, 0x0409},
    };
    // Matches by language only, so every country of a listed language gets the same id, and
    // unlisted languages get 0x0400.
    for (const Entry& e : entries) {
        if (e.language == locale.language())
            return e.lcid;
    }
    return 0x0400; // the user's default locale, unnamed
}

} // namespace

TkvDatabase::TkvDatabase(QObject* owner) : TComponent(owner), m_lcid(UserLocaleId())
{
    TheRegistry().databases.Append(this);
    SpecificOptions.OnChange = [this] { ReadSpecificOptions(); };
    // The guard makes ReadSpecificOptions skip the change events of these defaults, so the fields
    // are not read back from them.
    m_writingOptions = true;
    SpecificOptions.Assign({QStringLiteral("AutoCommit=TRUE"), QStringLiteral("UseUnicode=FALSE"),
                            QStringLiteral("Direct=TRUE")});
    m_writingOptions = false;
}

TkvDatabase::~TkvDatabase()
{
    NotifyDestroying();
    {
        // The default slot is cleared first, so DefaultDatabase stops handing out this connection
        // before the wait that follows.
        std::lock_guard lock(TheRegistry().defaultMutex);
        if (TheRegistry().defaultDatabase == this) {
            TheRegistry().defaultDatabase = nullptr;
            TheRegistry().ownsDefault = false;
        }
    }
    // An anomaly writer may still be running this connection's handler: it must see the
    // connection whole.
    TSaveTransLogThread::WaitForAll();
    // An open transaction is committed, not rolled back, and any error from that is swallowed so
    // destruction still reaches Disconnect.
    try {
        if (InTransaction())
            Commit();
    } catch (const std::exception&) {
    }
    Disconnect();
    TheRegistry().databases.Remove(this);
    SpecificOptions.OnChange = nullptr;
}

void TkvDatabase::SetOption(const QString& name, const QString& value)
{
    // The setters already hold the new value in their field, and the guard keeps the resulting
    // change event from parsing it again.
    m_writingOptions = true;
    SpecificOptions.SetValue(name, value);
    m_writingOptions = false;
}

void TkvDatabase::ReadSpecificOptions()
{
    // Parses only changes made from outside, such as assigning the whole list. Names compare
    // without regard to case, unknown names are ignored and a later duplicate wins.
    if (m_writingOptions)
        return;
    for (int i = 0; i < SpecificOptions.Count(); ++i) {
        const QString name = SpecificOptions.Names(i);
        const QString value = SpecificOptions.ValueFromIndex(i);
        if (name.compare(QLatin1String("AutoCommit"), Qt::CaseInsensitive) == 0)
            m_autoCommit = OptionTextIsTrue(value);
        else if (name.compare(QLatin1String("Charset"), Qt::CaseInsensitive) == 0)
            m_charSet = value;
        else if (name.compare(QLatin1String("Schema"), Qt::CaseInsensitive) == 0)
            Schema = value;
        else if (name.compare(QLatin1String("UseUnicode"), Qt::CaseInsensitive) == 0)
            m_useUnicode = OptionTextIsTrue(value);
    }
}

void TkvDatabase::SetAutoCommit(bool value)
{
    m_autoCommit = value;
    SetOption(QStringLiteral("AutoCommit"), BoolOptionText(value));
}

void TkvDatabase::SetCharSet(const QString& value)
{
    m_charSet = value;
    SetOption(QStringLiteral("Charset"), value);
}

void TkvDatabase::SetUseUnicode(bool value)
{
    m_useUnicode = value;
    SetOption(QStringLiteral("UseUnicode"), BoolOptionText(value));
}

bool TkvDatabase::MultipleActiveResultSets() const
{
    // Reads from the client once it exists; otherwise it returns the stored value that
    // PrepareConnection copies into the client.
    return m_client ? m_client->Options.MultipleActiveResultSets : m_multipleActiveResultSets;
}

void TkvDatabase::SetMultipleActiveResultSets(bool value)
{
    m_multipleActiveResultSets = value;
    if (m_client)
        m_client->Options.MultipleActiveResultSets = value;
}

void TkvDatabase::SetConnectionType(TkvconnType value)
{
    if (Connected())
        Disconnect();
    m_connectionType = value;
    // ctSDAC implies SQL Server; every other connection type implies Oracle.
    m_databaseType = value == TkvconnType::ctSDAC ? TkvdbType::kvdbtMSSQL : TkvdbType::kvdbtOracle;
}

void TkvDatabase::SetDatabaseType(TkvdbType value)
{
    if (Connected())
        Disconnect();
    m_databaseType = value;
    if (value == TkvdbType::kvdbtOracle) {
        // Oracle keeps ODAC or ODACNET and otherwise switches to ODACNET. kvdbtSQL leaves the
        // connection type untouched.
        if (m_connectionType != TkvconnType::ctODAC && m_connectionType != TkvconnType::ctODACNET)
            m_connectionType = TkvconnType::ctODACNET;
    } else if (value == TkvdbType::kvdbtMSSQL) {
        m_connectionType = TkvconnType::ctSDAC;
    }
}

bool TkvDatabase::Connected() const
{
    // Only SDAC connections get a client, so any other type always reports not connected.
    return IsSDAC() && m_client && m_client->Connected();
}

void TkvDatabase::SetConnected(bool value)
{
    if (IsLoading())
        return;
    if (value && !Connected())
        Connect();
    else if (!value && Connected())
        Disconnect();
}

TMSConnection* TkvDatabase::Connection() const
{
    return IsSDAC() ? m_client : nullptr;
}

void TkvDatabase::PrepareConnection()
{
    if (Connected() || !IsSDAC())
        return;
    // The client is created once and refilled from the properties on every connect. Event handlers
    // are copied only when set, so a handler already on the client stays when the property is
    // empty.
    if (!m_client)
        m_client = new TMSConnection(this);
    m_client->Username = Username;
    m_client->Password = Password;
    m_client->Server = Server;
    m_client->Database = DatabaseName;
    m_client->LoginPrompt = ConnectionPrompt;
    m_client->CommandTimeout = CommandTimeout;
    m_client->ConnectionTimeout = ConnectionTimeout;
    m_client->Options.Encryption = Encryption;
    m_client->IsolationLevel = TIsolationLevel::ilReadUnCommitted;
    m_client->Options.MultipleActiveResultSets = m_multipleActiveResultSets;
    m_client->Options.AutoTranslate = false;
    // The code page of the ERP's 8-bit text, unless the connection names another.
    if (!m_charSet.isEmpty())
        m_client->Options.ClientCharset = m_charSet;
    if (AfterConnect)
        m_client->AfterConnect = AfterConnect;
    if (BeforeConnect)
        m_client->BeforeConnect = BeforeConnect;
    if (AfterDisconnect)
        m_client->AfterDisconnect = AfterDisconnect;
    if (BeforeDisconnect)
        m_client->BeforeDisconnect = BeforeDisconnect;
    if (OnError)
        m_client->OnError = OnError;
    m_client->Authentication =
        UseWindowsAuthentication ? TMSAuthentication::auWindows : TMSAuthentication::auServer;
}

void TkvDatabase::Connect()
{
    // Non-SDAC types get no client, yet they still clear the password and set up data sources
    // below.
    PrepareConnection();
    WaitCursor wait;
    if (IsSDAC()) {
        m_databaseType = TkvdbType::kvdbtMSSQL;
        m_client->Connect();
        // A connect that fails reading the session facts leaves the connection closed, as a
        // failed login does.
        try {
            ReadSessionFacts();
        } catch (...) {
            m_client->Disconnect();
            throw;
        }
    }
    // Reached only when connecting did not throw, so a failed login keeps the password.
    if (ClearPasswordOnConnect)
        Password.clear();
    if (AutoSetupDataSources) {
        for (IkvDataSource* source : DataSourceList()) {
            // Sources bound to no connection or to this one are set up; sources of other
            // connections are left alone.
            if (!source->Database() || source->Database() == this)
                source->SetUp(this);
        }
    }
}

void TkvDatabase::ReadSessionFacts()
{
    m_serverMajorVersion = ServerMajorVersionOf(ServerVersion(), m_serverMajorVersion);
    // The session facts are T-SQL; a generic ODBC source (tests) has none to give.
    const bool sqlServer = m_client->Dialect() == SqlDialect::SqlServer;
    // The session id is 0 when the query returns no row.
    m_spid = sqlServer ? SelectInt(QStringLiteral("select @@SPID"), 0) : 0;
    if (DatabaseName.toLower() == QLatin1String("master") || !sqlServer) {
        m_userId = 0;
        return;
    }
    try {
        // The default of -1 comes back only when the query yields no row.
        m_userId =
            SelectInt(QStringLiteral("if object_id('dbo.fQX_UserGetCurrentUserID') is not null   "
                                     "SELECT dbo.fQX_UserGetCurrentUserID() else   SELECT 0"),
                      -1);
    } catch (const std::exception&) {
        // A missing or failing function is no reason to refuse the connection; a lost one is.
        if (!m_client->Connected())
            throw;
        m_userId = 0;
    }
}

void TkvDatabase::Disconnect()
{
    if (IsSDAC() && m_client)
        m_client->Disconnect();
}

bool TkvDatabase::InTransaction() const
{
    return Connected() && m_client->InTransaction();
}

int TkvDatabase::TransactionCount()
{
    if (!Connected())
        return -1;
    return SelectInt(QStringLiteral("select @@TRANCOUNT"), 0);
}

void TkvDatabase::StartTransaction()
{
    if (!Connected())
        return;
    // A failed start is not rethrown. It is logged as an anomaly with the current @@TRANCOUNT, or
    // -1 when that cannot be read, and m_transactionStarted keeps its old value.
    try {
        m_client->StartTransaction();
        m_transactionStarted = true;
    } catch (const std::exception&) {
        int count = -1;
        try {
            count = TransactionCount();
        } catch (const std::exception&) {
            // Reporting the anomaly must not fail the caller either.
        }
        SaveTransToLog(
            QStringLiteral("Overlapped StartTransaction, TransactionCount = %1").arg(count));
    }
}

void TkvDatabase::Commit()
{
    if (!Connected())
        return;
    WaitCursor wait;
    // The flag is cleared before committing, so it reads false even when the commit throws;
    // Rollback does the same.
    m_transactionStarted = false;
    m_client->Commit();
}

void TkvDatabase::Rollback()
{
    if (!Connected())
        return;
    m_transactionStarted = false;
    WaitCursor wait;
    m_client->Rollback();
}

int TkvDatabase::SelectInt(const QString& sql, int def)
{
    TkvDataset dataSet(this);
    dataSet.SetDatabase(this);
    dataSet.m_raiseOpenErrors = true;
    dataSet.SQL.SetText(sql);
    dataSet.Open();
    // No row or no column gives def; otherwise the result is the first column of the first row.
    if (dataSet.IsEmpty() || dataSet.FieldCount() == 0)
        return def;
    return dataSet.Fields(0)->AsInteger();
}

QString TkvDatabase::ServerVersion() const
{
    return m_client ? m_client->ServerVersion() : QString();
}

void TkvDatabase::LoadFromIniFile(const QString& fileName, const QString& section)
{
    const IniFile ini(fileName);
    Username = ini.ReadString(section, QStringLiteral("USERNAME"), QString());
    Password = ini.ReadString(section, QStringLiteral("PASSWORD"), QString());
    DatabaseName = ini.ReadString(section, QStringLiteral("DATABASE"), QString());
    Server = ini.ReadString(section, QStringLiteral("SERVER"), QString());
    // The database type is read before the connection type, and SetConnectionType overrides it. So
    // DATABASE_TYPE 0 with the default CONNECTION_TYPE 1 ends as SQL Server. Values outside the
    // listed cases leave the current setting.
    switch (ini.ReadInteger(section, QStringLiteral("DATABASE_TYPE"), 1)) {
    case 0:
        SetDatabaseType(TkvdbType::kvdbtSQL);
        break;
    case 1:
        SetDatabaseType(TkvdbType::kvdbtMSSQL);
        break;
    case 2:
        SetDatabaseType(TkvdbType::kvdbtOracle);
        break;
    default:
        break;
    }
    switch (ini.ReadInteger(section, QStringLiteral("CONNECTION_TYPE"), 1)) {
    case 1:
        SetConnectionType(TkvconnType::ctSDAC);
        break;
    case 2:
        SetConnectionType(TkvconnType::ctODAC);
        break;
    case 3:
        SetConnectionType(TkvconnType::ctODACNET);
        break;
    default:
        break;
    }
    UseWindowsAuthentication = ini.ReadBool(section, QStringLiteral("WINDOWS_AUTH"), false);
}

} // namespace kestrin
