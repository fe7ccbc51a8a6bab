#pragma once

#include "platform/core/Clock.h"
#include "platform/core/StringList.h"
#include "platform/data/ReportDataSet.h"
#include "platform/odbc/MSConnection.h"
#include "platform/odbc/MSDataSet.h"

#include <QPointer>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>

namespace kestrin {

class TkvDatabase;
class TkvDataset;
class TkvScript;

enum class TkvdbType { kvdbtOracle, kvdbtMSSQL, kvdbtSQL };
enum class TkvconnType { ctSDAC, ctODAC, ctODACNET };
enum class TkvCompressionAlgorithm { caZLIB, caBZIP, caPPM, caLZMA };
enum class TkvCompressionLevel { clNone, clFastest, clNormal, clMax };

using TSaveTransToLogEvent = std::function<void(TkvDatabase* sender, const QString& text)>;
// ElapsedMs counts milliseconds modulo 65536 (0 before the work); StartTick is the tick count
// taken before the work.
using TkvTraceEvent =
    std::function<void(QObject* sender, const QString& caption, const QString& text,
                       uint16_t elapsedMs, uint32_t startTick)>;
using TkvTraceErrorEvent =
    std::function<void(const std::exception& error, QObject* sender, const QString& text, int, int,
                       const QString& caption)>;
using TAfterPostExEvent = std::function<void(TDataSet* dataSet, bool fromError)>;
using TGetCompressionOptionsEvent =
    std::function<void(TField* field, bool& compressBlobs, TkvCompressionAlgorithm& algorithm,
                       TkvCompressionLevel& level)>;

// ---- Journal entry points. They do nothing until the journal installs its handlers.

struct JournalHandlers
{
    std::function<void(QObject* sender, const QString& operation, const QString& detail)> action;
    std::function<void(const std::exception* error, QObject* sender, const QString& operation,
                       const QString& bugReport)>
        exception;
};
void InstallJournalHandlers(JournalHandlers handlers);
bool TraceToJournal();
void SetTraceToJournal(bool on);
void JournalAction(QObject* sender, const QString& operation, const QString& detail);
void JournalException(const std::exception* error, QObject* sender, const QString& operation,
                      const QString& bugReport);

// ---- Busy indicator: the SQL-wait cursor while the server works (main thread only, nested).

void BeginWait();
void EndWait();
class WaitCursor
{
public:
    WaitCursor() { BeginWait(); }
    ~WaitCursor() { EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// ---- Process-wide registries.

// A data source that binds to connections as they connect.
class IkvDataSource
{
public:
    virtual ~IkvDataSource() = default;
    virtual TkvDatabase* Database() const = 0;
    virtual void SetUp(TkvDatabase* database) = 0;
};

// The registries are shared with the anomaly handler's thread: the lists are copies taken
// under their lock.
TkvDatabase* DefaultDatabase();
// The host's default connection (it keeps ownership); nullptr clears it.
void SetDefaultDatabase(TkvDatabase* database);
QList<TkvDatabase*> DatabaseList();
QList<IkvDataSource*> DataSourceList();
void RegisterDataSource(IkvDataSource* dataSource);
void UnregisterDataSource(IkvDataSource* dataSource);

// The defaults file: $XDG_CONFIG_HOME/kestrin/defdatabase.ini (~/.config/kestrin/defdatabase.ini
// when the variable is unset), section "DATABASE".
QString DefaultDatabaseFileName();
// Creates DefaultDatabase from the defaults file when there is none and the file exists; the
// module owns it and frees it at exit.
void LoadDefaultDatabase();

bool IsOracleConnection(TkvDatabase* database = nullptr);
// Nothing does nothing; an open dataset is refreshed, a closed one opened.
void OpenOrRefresh(TDataSet* dataSet);

// Hands a transaction anomaly text to DefaultDatabase's OnSaveTransToLog on a thread of its own.
void SaveTransToLog(const QString& text);

// The thread that delivers one anomaly text; it frees itself when done.
class TSaveTransLogThread
{
public:
    static void Start(const QString& text);
    // Blocks until every started thread has finished (teardown and tests). On such a thread
    // itself it returns at once: a handler that frees a connection must not wait for itself.
    static void WaitForAll();

private:
    explicit TSaveTransLogThread(QString text) : m_text(std::move(text)) {}
    void Execute();

    QString m_text;
};

// The text clean-up of numbers typed into numeric fields: separators sorted out, stray characters
// and signs normalised, so that "1.234,56", "(12,5)" and "12-" read as numbers.
QString CleanNumberText(const QString& text, bool integerKind, QChar decimalSeparator,
                        QChar thousandSeparator);

// The number before the first "." of a dotted version text, or current when it is not a number.
int ServerMajorVersionOf(const QString& versionText, int current);

struct TkvDatabaseTemplate
{
    bool FetchAll = false;
    int FetchCount = 50;
    bool QueryRecordCount = true;
};

// The connection component: settings, the client connection made from them, session facts read
// at connect, transactions and small statement helpers.
class TkvDatabase : public TComponent
{
    Q_OBJECT
public:
    explicit TkvDatabase(QObject* owner = nullptr);
    ~TkvDatabase() override;

    bool AutoSetupDataSources = true;
    TkvdbType DatabaseType() const { return m_databaseType; }
    void SetDatabaseType(TkvdbType value);
    TkvconnType ConnectionType() const { return m_connectionType; }
    void SetConnectionType(TkvconnType value);
    bool Connected() const;
    void SetConnected(bool value);
    QString Username;
    QString Password;
    QString Server;
    bool Debug = false;
    QString DatabaseName;
    TkvDatabaseTemplate DatasetSettings;
    bool AutoCommit() const { return m_autoCommit; }
    void SetAutoCommit(bool value);
    int Port = 0;
    QString Schema;
    TMSConnection* IntConnectionMS() const { return m_client; }
    bool ConnectionPrompt = false;
    bool UseWindowsAuthentication = false;
    const QString& CharSet() const { return m_charSet; }
    void SetCharSet(const QString& value);
    bool UseUnicode() const { return m_useUnicode; }
    void SetUseUnicode(bool value);
    int anUserID() const { return m_userId; }
    int LCID() const { return m_lcid; }
    bool MultipleActiveResultSets() const;
    void SetMultipleActiveResultSets(bool value);
    QString ProviderName;
    StringList SpecificOptions;
    TNotifyEvent AfterConnect, AfterDisconnect, BeforeConnect, BeforeDisconnect;
    TDAConnectionErrorEvent OnError;
    TSaveTransToLogEvent OnSaveTransToLog;

    int ServerMajorVersion() const { return m_serverMajorVersion; }
    int SPID() const { return m_spid; }
    bool TransactionStarted() const { return m_transactionStarted; }
    bool ClearPasswordOnConnect = false;
    // Seconds a statement on this connection may wait for the server unless its dataset sets a
    // time-out of its own; 0 waits without limit. Taken when the client connection is prepared.
    int CommandTimeout = 0;
    // Seconds the login may take before the connect fails; 0 waits without limit. Taken when
    // the client connection is prepared.
    int ConnectionTimeout = 15;
    // How the client connection is encrypted and the server verified.
    EncryptionSettings Encryption;
    TkvTraceEvent OnTrace;
    TkvTraceErrorEvent OnTraceError;

    void PrepareConnection();
    void Connect();
    void Disconnect();
    bool InTransaction() const;
    int TransactionCount();
    void StartTransaction();
    void Commit();
    void Rollback();
    // The first field of the first row of the query as an integer, or def without rows.
    int SelectInt(const QString& sql, int def);
    QString ServerVersion() const;
    // A script bound to this connection, owned by owner (by the connection when none is given).
    TkvScript* CreateScript(QObject* owner = nullptr);
    // Runs the statements through a script while connected; blank text does nothing.
    void ExecSQL(const QString& sql);
    // The client connection datasets bind to; nullptr for the Oracle client kinds.
    TMSConnection* Connection() const;
    void LoadFromIniFile(const QString& fileName, const QString& section);

private:
    // Server version, session id and the ERP user id, read right after the login.
    void ReadSessionFacts();
    void ReadSpecificOptions();
    void SetOption(const QString& name, const QString& value);
    bool IsSDAC() const { return m_connectionType == TkvconnType::ctSDAC; }

    TkvdbType m_databaseType = TkvdbType::kvdbtMSSQL;
    TkvconnType m_connectionType = TkvconnType::ctSDAC;
    bool m_autoCommit = true;
    QString m_charSet;
    bool m_useUnicode = false;
    bool m_multipleActiveResultSets = false;
    int m_userId = 0;
    int m_lcid = 0;
    int m_serverMajorVersion = 0;
    int m_spid = 0;
    bool m_transactionStarted = false;
    bool m_writingOptions = false;
    TMSConnection* m_client = nullptr;
};

// Remembers a numeric field's own set-text handler while the number clean-up stands in front.
struct TSetTextHelper
{
    TFieldSetTextEvent previous;
    TField* field;
};

// The SQL dataset bound to a TkvDatabase: traces its opens, reports open failures instead of
// raising them, cleans up numbers typed as text, can rebuild its fields before each open and can
// wrap each post in its own transaction.
class TkvDataset : public TCustomMSDataSet
{
    Q_OBJECT
public:
    explicit TkvDataset(QObject* owner = nullptr);
    ~TkvDataset() override;

    TkvDatabase* Database() const { return m_database; }
    void SetDatabase(TkvDatabase* database);
    bool RebuildFieldsBeforeOpen = false;
    bool FieldNamesToUpperCase = false;
    TAfterPostExEvent AfterPostEx;
    bool AutoTransactOnPost = false;
    bool CompressBlobs = false;
    TkvCompressionAlgorithm CompressionAlg = TkvCompressionAlgorithm::caZLIB;
    TkvCompressionLevel CompressionLevel = TkvCompressionLevel::clNormal;
    TGetCompressionOptionsEvent OnGetCompressionOptions;
    bool Editable() const { return !ReadOnly; }
    void SetEditable(bool value) { ReadOnly = !value; }
    bool QueryRecCount() const { return Options.QueryRecCount; }
    void SetQueryRecCount(bool) { Options.QueryRecCount = false; }
    bool Cached = false;
    bool RequestLive = false;
    bool LocateInsert = false;
    bool AddRowidToSQL = false;
    bool ORACompatibility = true;
    QString KeyFields;
    StringList slTag;

    // The dataset always fetches every row: false is ignored.
    void SetFetchAll(bool value) override;
    void SetActive(bool value) override;
    void Post() override;
    void SetName(const QString& name) override;

    TfrxDBDataset* ReportWrapper() const { return m_reportWrapper; }
    // The failure the last open reported to the hooks instead of raising; empty when it opened.
    std::exception_ptr OpenError() const { return m_openError; }

protected:
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoBeforeClose() override;
    void CreateFields() override;
    void ApplyRecord(bool inserting) override;
    void RunServerWork(const std::function<void()>& work) override;
    // The client's stream, wrapped by the compressed blob module when it is linked in.
    std::unique_ptr<QIODevice> InternalCreateBlobStream(TField* field,
                                                        TBlobStreamMode mode) override;

private:
    friend class TkvDatabase;
    struct NumberCleanup;

    void RebuildFields();
    void InstallNumberCleanup();
    void RemoveNumberCleanup();

    QPointer<TkvDatabase> m_database;
    std::vector<TSetTextHelper> m_setTextHelpers;
    TfrxDBDataset* m_reportWrapper = nullptr;
    bool m_raiseOpenErrors = false; // SelectInt wants the failure itself
    std::exception_ptr m_openError;
};

// ---- Blob streams of datasets: the compressed blob module installs its wrapper here.

using TkvBlobStreamWrapper = std::function<std::unique_ptr<QIODevice>(
    TkvDataset& dataSet, TField* field, TBlobStreamMode mode, std::unique_ptr<QIODevice> stream)>;
void InstallBlobStreamWrapper(TkvBlobStreamWrapper wrapper);

// ---- Script and stored procedure

// The clock of a traced call: the tick count it started at, and the milliseconds since then
// modulo 65536.
class TraceClock
{
public:
    TraceClock() : m_startTick(GetTickCount()), m_startMs(MillisecondClock()) {}
    uint32_t StartTick() const { return m_startTick; }
    uint16_t ElapsedMs() const
    {
        return uint16_t(int64_t(std::floor(MillisecondClock() - m_startMs)) & 0xFFFF);
    }

private:
    uint32_t m_startTick;
    double m_startMs;
};

// The client kind of scripts that are not made by a connection's CreateScript.
constexpr TkvconnType DefaultConnectionType = TkvconnType::ctSDAC;

// Runs a SQL text on a TkvDatabase without keeping a result; traced through the journal and the
// connection's OnTrace, with the busy indicator while the server works. Only the SQL Server client
// kind has a statement runner: without one the script executes nothing.
class TkvScript : public TComponent
{
    Q_OBJECT
public:
    explicit TkvScript(QObject* owner = nullptr,
                       TkvconnType connectionType = DefaultConnectionType);
    ~TkvScript() override;

    TkvDatabase* Database() const { return m_database; }
    void SetDatabase(TkvDatabase* database);
    // The runner's settings: false and nothing without a runner.
    bool Debug() const { return m_runner && m_runner->Debug; }
    void SetDebug(bool value);
    const StringList* Macros() const { return m_runner ? &m_runner->Macros : nullptr; }
    const StringList* SQL() const { return m_runner ? &m_runner->SQL : nullptr; }
    void SetSQL(const StringList& sql);
    bool ORACompatibility = false;

    TMSQuery* Runner() const { return m_runner; }
    // Raises what the client raises, after the busy indicator has ended.
    void Execute();

private:
    QString SQLText() const { return m_runner ? m_runner->SQL.Text() : QString(); }

    QPointer<TkvDatabase> m_database;
    TMSQuery* m_runner = nullptr;
};

QList<TkvScript*> ScriptList();

// Calls a stored procedure whose parameters the server describes; traced like a script. Settings
// are the client stored procedure's.
class TkvStoredProc : public TComponent
{
    Q_OBJECT
public:
    explicit TkvStoredProc(QObject* owner = nullptr);
    ~TkvStoredProc() override;

    TkvDatabase* Database() const { return m_database; }
    void SetDatabase(TkvDatabase* database);
    const QString& StoredProcName() const { return m_runner->StoredProcName(); }
    // Binds to Database first (connecting it) when the runner has no connection yet.
    void SetStoredProcName(const QString& name);
    bool FetchAll() const { return m_runner->FetchAll(); }
    // Only a connection with multiple active result sets lets the procedure fetch on demand.
    void SetFetchAll(bool value);
    const TParams& Params() const { return m_runner->Params; }
    void SetParams(const TParams& params);
    TParam& ParamByName(const QString& name) const { return m_runner->ParamByName(name); }
    // One line "@name := value" per parameter, joined by CR LF.
    QString ParamsText() const;
    // Raises what the client raises, after the busy indicator has ended.
    void ExecProc();

    bool Active() const { return m_runner->Active(); }
    void SetActive(bool value) { m_runner->SetActive(value); }
    bool AutoCalcFields() const { return m_runner->AutoCalcFields; }
    void SetAutoCalcFields(bool value) { m_runner->AutoCalcFields = value; }
    bool CachedUpdates() const { return m_runner->CachedUpdates; }
    void SetCachedUpdates(bool value) { m_runner->CachedUpdates = value; }
    bool Debug() const { return m_runner->Debug; }
    void SetDebug(bool value) { m_runner->Debug = value; }
    int FetchRows() const { return m_runner->FetchRows; }
    void SetFetchRows(int value) { m_runner->FetchRows = value; }
    const QString& Filter() const { return m_runner->Filter; }
    void SetFilter(const QString& value) { m_runner->Filter = value; }
    bool Filtered() const { return m_runner->Filtered; }
    void SetFiltered(bool value) { m_runner->Filtered = value; }
    int FilterOptions() const { return m_runner->FilterOptions; }
    void SetFilterOptions(int value) { m_runner->FilterOptions = value; }
    bool ReadOnly() const { return m_runner->ReadOnly; }
    void SetReadOnly(bool value) { m_runner->ReadOnly = value; }
    int RefreshOptions() const { return m_runner->RefreshOptions; }
    void SetRefreshOptions(int value) { m_runner->RefreshOptions = value; }
    bool UniDirectional() const { return m_runner->UniDirectional; }
    void SetUniDirectional(bool value) { m_runner->UniDirectional = value; }
    QString SQLDelete() const { return m_runner->SQLDelete.Text(); }
    void SetSQLDelete(const QString& text) { m_runner->SQLDelete.SetText(text); }
    QString SQLInsert() const { return m_runner->SQLInsert.Text(); }
    void SetSQLInsert(const QString& text) { m_runner->SQLInsert.SetText(text); }
    QString SQLRefresh() const { return m_runner->SQLRefresh.Text(); }
    void SetSQLRefresh(const QString& text) { m_runner->SQLRefresh.SetText(text); }
    QString SQLUpdate() const { return m_runner->SQLUpdate.Text(); }
    void SetSQLUpdate(const QString& text) { m_runner->SQLUpdate.SetText(text); }
    TMSCursorType MSCursorType() const { return m_runner->CursorType; }
    void SetMSCursorType(TMSCursorType value) { m_runner->CursorType = value; }
    int CommandTimeout() const { return m_runner->CommandTimeout; }
    void SetCommandTimeout(int seconds) { m_runner->CommandTimeout = seconds; }
    int MSCommandTimeout() const { return CommandTimeout(); }
    void SetMSCommandTimeout(int seconds) { SetCommandTimeout(seconds); }
    const QString& MSUpdatingTable() const { return m_runner->UpdatingTable; }
    void SetMSUpdatingTable(const QString& table) { m_runner->UpdatingTable = table; }
    // The Oracle client's switches: the SQL Server runner has none of them.
    bool ORAAutoCommit() const { return false; }
    void SetORAAutoCommit(bool) {}
    bool ORANonBlocking() const { return false; }
    void SetORANonBlocking(bool) {}
    // Kept for the settings that write it: the runner keeps no local updates.
    bool ORALocalUpdate = false;
    bool TrimFixedChar() const { return m_runner->Options.TrimFixedChar; }
    void SetTrimFixedChar(bool value) { m_runner->Options.TrimFixedChar = value; }
    bool TrimVarChar() const { return m_runner->Options.TrimVarChar; }
    void SetTrimVarChar(bool value) { m_runner->Options.TrimVarChar = value; }

    TMSStoredProc* Runner() const { return m_runner; }

private:
    QPointer<TkvDatabase> m_database;
    TMSStoredProc* m_runner;
};

QList<TkvStoredProc*> StoredProcList();

} // namespace kestrin
