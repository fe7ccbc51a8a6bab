/*
 * Runs parsed T-SQL batches against SQLite databases in the manner of a SQL Server session.
 * ExecuteBatch, ExecuteSql and ExecuteProcedure parse text into statements, push a variable scope
 * on m_scopes and pass each statement to Run. Run dispatches through RunBody and decides whether
 * an SqlError is reported or ends the batch. Statements get their SQLite text from a SqlTranslator
 * built fresh from the session values. Transactions are only counted until Enlist starts a SQLite
 * write transaction at a database's first change, and each change runs inside a StatementScope
 * savepoint. Small RAII helpers keep m_scopes, m_procedures and m_caught balanced on every exit.
 */
#include "sandbox/Executor.h"

#include "sandbox/storage/Sqlite.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlFunctions.h"
#include "sandbox/tsql/SqlParser.h"

#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <sqlite3.h>

namespace kestrin::sandbox {

namespace {

// ExecuteProcedure compares m_procedures' size with this. With 32 procedures already running, the
// next call throws 217 instead of entering.
constexpr int kMaxNesting = 32;
// The last identity value of a batch or procedure, kept among its variables.
const QString kScopeIdentity = QStringLiteral("@@scope_identity");

// Errors after which the server goes on with the next statement of the batch (constraint,
// truncation, arithmetic and object errors, and errors of applications); any other error, like
// a name that does not resolve or a failed conversion, ends the batch.
bool EndsOnlyTheStatement(const SqlError& error)
{
    // Besides these numbers, every number from 50000 up counts. So RAISERROR's 50000 errors end
    // only their statement, while THROW's errors do not, because RunRaise marks them with
    // SetEndsTheBatch, which is checked first.
    static const QSet<int> statementErrors{220,  264,  515,  544,  547,  1801, 1911, 2601, 2627,
                                           2705, 2714, 2744, 2749, 3701, 3702, 3708, 3902, 3903,
                                           628,  6401, 8102, 8110, 8115, 8134, 8152};
    return !error.EndsTheBatch() &&
           (error.Number() >= 50000 || statementErrors.contains(error.Number()));
}

// A statement's changes are all or nothing, inside or outside a transaction.
class StatementScope
{
public:
    // The savepoint opens at construction. If Commit is never reached, for example because an
    // exception leaves the statement, the destructor rolls back to it and releases it. Partial
    // changes are undone, and an enclosing transaction stays open.
    explicit StatementScope(Database& database) : m_database(database)
    {
        ExecSqlite(m_database.Handle(), QStringLiteral("SAVEPOINT ks_statement"));
    }
    ~StatementScope()
    {
        if (!m_done) {
            // A destructor may run while an exception unwinds, so this rollback ignores the result
            // instead of throwing.
            sqlite3_exec(m_database.Handle(), "ROLLBACK TO ks_statement; RELEASE ks_statement",
                         nullptr, nullptr, nullptr);
        }
    }
    void Commit()
    {
        // Every scope uses the same name, so scopes must nest: RELEASE removes the most recent
        // savepoint of that name.
        ExecSqlite(m_database.Handle(), QStringLiteral("RELEASE ks_statement"));
        m_done = true;
    }

private:
    Database& m_database;
    bool m_done = false;
};

// Rebuilds a parameter list as "name type = default OUTPUT" items joined by commas.
// ExecuteProcedure reparses this text with ParseParameterList on each call.
QString ParameterText(const std::vector<ParameterDefinition>& parameters)
{
    QStringList items;
    for (const ParameterDefinition& parameter : parameters) {
        QString item = parameter.name + QLatin1Char(' ') + parameter.type.Name();
        if (!parameter.defaultSql.isEmpty()) {
            item += QStringLiteral(" = ") + parameter.defaultSql;
        }
        if (parameter.output) {
            item += QStringLiteral(" OUTPUT");
        }
        items << item;
    }
    return items.join(QStringLiteral(", "));
}

// Returns the last part of a multi-part name: "db.dbo.t" gives "t". An empty list gives an empty
// string.
QString BaseName(const QStringList& name)
{
    return name.isEmpty() ? QString() : name.last();
}

// Sends precomputed rows to the sink: the columns first, then each row, then Done with the row
// count. Each column has its own scratch buffer, passed to Cell::Of with every value and reused
// for the next row.
void EmitRows(const std::vector<ResultColumn>& columns,
              const std::vector<std::vector<SqlValue>>& rows, ResultSink& sink)
{
    sink.Columns(columns);
    std::vector<QByteArray> scratch(columns.size());
    std::vector<Cell> cells(columns.size());
    for (const std::vector<SqlValue>& row : rows) {
        for (size_t i = 0; i < columns.size(); ++i) {
            cells[i] = Cell::Of(row[i], scratch[i]);
        }
        sink.Row(columns, cells.data());
    }
    sink.Done(rows.size());
}

ResultColumn Column(const char* name, SqlType type, bool nullable = true)
{
    return ResultColumn{QLatin1String(name), type, nullable, false, false};
}

// ODBC's data type code, type name, precision and length of a column, as the catalog procedures
// report them.
struct OdbcType
{
    int dataType;
    QString name;
    int precision;
    int length;
    std::optional<int> scale;
    std::optional<int> radix;
    int sqlDataType;
    std::optional<int> dateTimeSub;
    std::optional<int> octetLength;
    int serverType;
};

// Maps a column type to the values that sp_columns reports. A max-length type reports 2147483647,
// the largest 32-bit int, as its length, and the variable-length kinds report other type codes
// when they are max.
OdbcType OdbcTypeOf(const SqlType& type)
{
    const int textLength = type.IsMax() ? 2147483647 : type.length;
    switch (type.kind) {
    case TypeKind::Bit:
        return {-7, QStringLiteral("bit"), 1, 1, std::nullopt, std::nullopt, -7, {}, {}, 50};
    case TypeKind::TinyInt:
        return {-6, QStringLiteral("tinyint"), 3, 1, 0, 10, -6, {}, {}, 38};
    case TypeKind::SmallInt:
        return {5, QStringLiteral("smallint"), 5, 2, 0, 10, 5, {}, {}, 38};
    case TypeKind::Int:
        return {4, QStringLiteral("int"), 10, 4, 0, 10, 4, {}, {}, 38};
    case TypeKind::BigInt:
        return {-5, QStringLiteral("bigint"), 19, 8, 0, 10, -5, {}, {}, 108};
    case TypeKind::Real:
        return {7, QStringLiteral("real"), 24, 4, std::nullopt, 2, 7, {}, {}, 109};
    case TypeKind::Float:
        return {6, QStringLiteral("float"), 53, 8, std::nullopt, 2, 6, {}, {}, 109};
    case TypeKind::Decimal:
        // The length is the precision plus 2. For example, decimal(10,2) reports precision 10,
        // length 12 and scale 2.
        return {3,
                QStringLiteral("decimal"),
                type.precision,
                type.precision + 2,
                type.scale,
                10,
                3,
                {},
                {},
                106};
    case TypeKind::Money:
        return {3, QStringLiteral("money"), 19, 21, 4, 10, 3, {}, {}, 110};
    case TypeKind::Char:
        return {1, QStringLiteral("char"), textLength, textLength, {}, {}, 1, {}, textLength, 47};
    case TypeKind::VarChar:
        return {type.IsMax() ? -1 : 12,
                QStringLiteral("varchar"),
                textLength,
                textLength,
                {},
                {},
                type.IsMax() ? -1 : 12,
                {},
                textLength,
                39};
    case TypeKind::NChar:
        // Unicode lengths count two bytes per character, so nchar(10) reports a length and octet
        // length of 20.
        return {-8, QStringLiteral("nchar"), textLength, textLength * 2, {}, {}, -8,
                {}, textLength * 2,          47};
    case TypeKind::NVarChar:
        // For nvarchar(max) the length is not doubled, because doubling 2147483647 would overflow
        // int.
        return {type.IsMax() ? -10 : -9,
                QStringLiteral("nvarchar"),
                textLength,
                type.IsMax() ? textLength : textLength * 2,
                {},
                {},
                type.IsMax() ? -10 : -9,
                {},
                type.IsMax() ? textLength : textLength * 2,
                39};
    case TypeKind::Binary:
        return {-2, QStringLiteral("binary"), textLength, textLength, {}, {}, -2, {}, textLength,
                45};
    case TypeKind::VarBinary:
        return {type.IsMax() ? -4 : -3,
                QStringLiteral("varbinary"),
                textLength,
                textLength,
                {},
                {},
                type.IsMax() ? -4 : -3,
                {},
                textLength,
                37};
    case TypeKind::Date:
        return {91, QStringLiteral("date"), 10, 6, {}, {}, 9, 1, {}, 0};
    case TypeKind::Time:
        // Example: time(3) reports a precision of 8 + 3 + 1 = 12, and scale 0 reports 8.
        return {-154,
                QStringLiteral("time"),
                8 + (type.scale ? type.scale + 1 : 0),
                12,
                type.scale,
                {},
                -154,
                0,
                {},
                0};
    case TypeKind::DateTime:
        return {93, QStringLiteral("datetime"), 23, 16, 3, {}, 9, 3, {}, 111};
    case TypeKind::SmallDateTime:
        return {93, QStringLiteral("smalldatetime"), 16, 16, 0, {}, 9, 3, {}, 111};
    case TypeKind::DateTime2:
        // Example: datetime2(7) reports a precision of 19 + 7 + 1 = 27, and scale 0 reports 19.
        return {93,
                QStringLiteral("datetime2"),
                19 + (type.scale ? type.scale + 1 : 0),
                16,
                type.scale,
                {},
                9,
                3,
                {},
                0};
    case TypeKind::UniqueIdentifier:
        return {-11, QStringLiteral("uniqueidentifier"), 36, 16, {}, {}, -11, {}, {}, 36};
    }
    // Reached only for a TypeKind value that the switch does not list. Every field is then
    // value-initialised.
    return {};
}

// nullopt becomes SQL NULL, and any other value becomes a bigint.
SqlValue Optional(const std::optional<int>& value)
{
    return value ? SqlValue(int64_t(*value)) : SqlValue();
}

// RAISERROR's message with its arguments put in: %d, %i, %u, %s, %x, %X, %o with flags, width
// and precision as printf has them (precision cuts text), and %% for a percent sign.
QString FormatMessage(const QString& format, const std::vector<TypedValue>& arguments)
{
    // The groups are 1 flags, 2 width, 3 precision and 4 conversion. The size prefixes h, l and
    // I64 are matched and ignored. A '%' that does not match, such as "%q", is copied as plain
    // text.
    static const QRegularExpression placeholder(
        QStringLiteral("%([-+ 0#]*)(\\d*)(?:\\.(\\d+))?(?:h|l|I64)?([diosuxX%])"));
    QString result;
    // next counts the placeholders that take an argument. It advances even for a missing or NULL
    // argument, so every placeholder keeps its own argument position.
    size_t next = 0;
    qsizetype position = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(format);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The text between placeholders is copied unchanged.
        result += format.mid(position, match.capturedStart() - position);
        position = match.capturedEnd();
        const QChar type = match.captured(4)[0];
        // "%%" writes one percent sign and uses no argument.
        if (type == QLatin1Char('%')) {
            result += QLatin1Char('%');
            continue;
        }
        // A placeholder beyond the given arguments, or one whose argument is NULL, prints (null).
        QString value = QStringLiteral("(null)");
        if (next < arguments.size()) {
            // Text for %s, an integer for the others; other types are no arguments at all.
            const SqlType& given = arguments[next].type;
            // Bit counts as an integer. Any other non-text, non-integer argument throws 2748 with
            // its type name cut at '(', so decimal(10,2) is reported as decimal.
            if (!given.IsText() && !given.IsInteger() && given.kind != TypeKind::Bit) {
                throw SqlError(2748, 16,
                               QStringLiteral("Cannot specify %1 data type (parameter %2) as a "
                                              "substitution parameter.")
                                   .arg(given.Name().section(QLatin1Char('('), 0, 0))
                                   .arg(next + 1));
            }
            // %s needs a text argument and every other conversion a non-text one. For example, the
            // text 'abc' given for %d throws 2786.
            if (given.IsText() != (type == QLatin1Char('s'))) {
                throw SqlError(2786, 16,
                               QStringLiteral("The data type of substitution parameter %1 does "
                                              "not match the expected type of its placeholder.")
                                   .arg(next + 1));
            }
        }
        if (next < arguments.size() && !IsNull(arguments[next].value)) {
            const TypedValue& argument = arguments[next];
            if (type == QLatin1Char('s')) {
                value = AsText(argument.value, argument.type);
                if (!match.captured(3).isEmpty()) {
                    // Precision cuts text: "%.3s" applied to "abcdef" gives "abc".
                    value = value.left(match.captured(3).toInt());
                }
            } else {
                const auto number = std::get<int64_t>(
                    Convert(argument.value, argument.type, SqlType::Of(TypeKind::BigInt)));
                const int base = type == QLatin1Char('x') || type == QLatin1Char('X') ? 16
                                 : type == QLatin1Char('o')                           ? 8
                                                                                      : 10;
                // %u, %x, %X and %o print the low 32 bits as unsigned, so -1 gives 4294967295 for
                // %u and ffffffff for %x. %d and %i print the full signed value.
                value = type == QLatin1Char('u') || base != 10
                            ? QString::number(uint32_t(number), base)
                            : QString::number(number);
                if (type == QLatin1Char('X')) {
                    value = value.toUpper();
                }
            }
        }
        ++next;
        // Only the '-' flag changes the output: it pads on the right. Without it the padding goes
        // on the left, always with blanks. Example: "%5d" of 42 gives "   42", and "%-5d" gives
        // "42   ".
        const int width = match.captured(2).toInt();
        const bool left = match.captured(1).contains(QLatin1Char('-'));
        result += left ? value.leftJustified(width) : value.rightJustified(width);
    }
    // The text after the last placeholder is appended unchanged.
    return result + format.mid(position);
}

} // namespace

// Blocks the calling thread for the whole delay, with no cancellation check during the wait.
void ResultSink::Wait(int milliseconds)
{
    QThread::msleep(ulong(milliseconds));
}

// A base scope is pushed, so m_scopes.back() exists even outside any batch, for Variable and
// Translator.
Executor::Executor(const QString& dataFolder, SessionState& state)
    : m_folder(dataFolder), m_state(state), m_catalog(dataFolder)
{
    m_scopes.emplace_back();
}

Executor::~Executor()
{
    // Closing the connections rolls back what is still open, as a dropped session does.
    m_enlisted.clear();
    // m_enlisted is emptied before the databases are destroyed, so the list never holds pointers
    // to Database objects that are already gone.
    m_databases.clear();
}

Database& Executor::Open(const DatabaseEntry& entry)
{
    // operator[] makes an empty slot for an unseen id, which is then filled. Each database is
    // opened once and reused from then on. WaitForLocks gets &m_lockWait, whose timeout RunSet and
    // Reset change and whose cancel check Run swaps for each statement.
    std::unique_ptr<Database>& database = m_databases[entry.id];
    if (!database) {
        database = std::make_unique<Database>(entry, m_catalog.Path());
        WaitForLocks(database->Handle(), &m_lockWait);
    }
    return *database;
}

void Executor::Use(const QString& name, ResultSink* sink)
{
    const std::optional<DatabaseEntry> entry = m_catalog.FindDatabase(name);
    if (!entry) {
        // An unknown name throws before anything changes, so m_current stays where it was.
        throw SqlError::UnknownDatabase(name);
    }
    // The old name is taken before the switch, for DatabaseChanged. It is empty when no database
    // was in use yet.
    const QString oldName = m_current ? m_current->Name() : QString();
    m_current = &Open(*entry);
    // Only the database the session is in and those its transaction holds stay open: each costs
    // four descriptors (its file and journal, and the catalog it attaches with its journal), and
    // a session that walks every database would otherwise keep them all.
    for (auto it = m_databases.begin(); it != m_databases.end();) {
        const Database* database = it->second.get();
        const bool enlisted =
            std::find(m_enlisted.begin(), m_enlisted.end(), database) != m_enlisted.end();
        // erase returns the next iterator, so no entry is skipped while entries are removed.
        it = database == m_current || enlisted ? std::next(it) : m_databases.erase(it);
    }
    if (sink) {
        // The sink hears of the change only for a USE statement. Reset passes no sink.
        sink->DatabaseChanged(oldName, *m_current);
    }
}

// A transaction takes a database's write lock before its first change there, waiting for it as
// long as LOCK_TIMEOUT says. Reads take no lock and see what is committed, as under READ
// COMMITTED: a transaction that read before it changes waits for the lock like any other
// (holding a snapshot from its first read would make that change fail once another session
// committed in between).
void Executor::Enlist(Database& database)
{
    // Outside a transaction nothing is enlisted, and each StatementScope savepoint then starts and
    // ends SQLite's own transaction. Inside a transaction, a database is enlisted once and stays
    // so until it commits or rolls back.
    if (m_transactionCount == 0 ||
        std::find(m_enlisted.begin(), m_enlisted.end(), &database) != m_enlisted.end()) {
        return;
    }
    // BEGIN IMMEDIATE takes the write lock at once. If it throws, the database is not recorded as
    // enlisted.
    ExecSqlite(database.Handle(), QStringLiteral("BEGIN IMMEDIATE"));
    m_enlisted.push_back(&database);
}

void Executor::BeginTransaction(ResultSink* sink, const QString& name)
{
    // Nested BEGINs only raise the count. Only the outermost one keeps its name and notifies the
    // sink, and no SQLite work happens here.
    ++m_transactionCount;
    if (m_transactionCount == 1) {
        m_transactionName = name;
        if (sink) {
            sink->TransactionChanged(ResultSink::Transaction::Began);
        }
    }
}

void Executor::CommitTransaction(ResultSink* sink)
{
    if (m_transactionCount == 0) {
        throw SqlError(3902, 16,
                       QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN "
                                      "TRANSACTION."));
    }
    // An inner COMMIT only lowers the count. For example, two BEGINs need two COMMITs before
    // anything is committed.
    if (m_transactionCount > 1) {
        --m_transactionCount;
        return;
    }
    for (Database* database : m_enlisted) {
        ExecSqlite(database->Handle(), QStringLiteral("COMMIT"));
    }
    EndTransaction();
    if (sink) {
        sink->TransactionChanged(ResultSink::Transaction::Committed);
    }
}

void Executor::RollbackTransaction(ResultSink* sink, const QString& name)
{
    if (m_transactionCount == 0) {
        throw SqlError(3903, 16,
                       QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                                      "TRANSACTION."));
    }
    // A name other than the transaction's own is looked up as a savepoint, newest first, so of two
    // savepoints with one name the later is used. Rolling back to a savepoint leaves the
    // transaction open and the count unchanged.
    if (!name.isEmpty() && name != m_transactionName) {
        const auto savepoint =
            std::find_if(m_savepoints.rbegin(), m_savepoints.rend(),
                         [&](const Savepoint& candidate) { return candidate.name == name; });
        if (savepoint == m_savepoints.rend()) {
            throw SqlError(6401, 16,
                           QStringLiteral("Cannot roll back %1. No transaction or savepoint of "
                                          "that name was found.")
                               .arg(name));
        }
        // This converts the reverse iterator into an index from the front: the last of three
        // savepoints gives index 2.
        RollbackTo(size_t(m_savepoints.rend() - savepoint) - 1);
        return;
    }
    // A full rollback ends every nesting level at once: the count goes to 0, however high it was.
    for (Database* database : m_enlisted) {
        sqlite3_exec(database->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    EndTransaction();
    if (sink) {
        sink->TransactionChanged(ResultSink::Transaction::RolledBack);
    }
}

void Executor::SaveTransaction(const QString& name)
{
    if (m_transactionCount == 0) {
        throw SqlError(628, 16,
                       QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active "
                                      "transaction."));
    }
    // Savepoints are numbered by position, not by the user's name. Duplicate names are therefore
    // allowed, and RollbackTo addresses a savepoint by its index.
    const QString sql = QStringLiteral("SAVEPOINT ks_save_%1").arg(m_savepoints.size());
    for (Database* database : m_enlisted) {
        ExecSqlite(database->Handle(), sql);
    }
    // The savepoint remembers how many databases were enlisted at that point. Databases enlisted
    // later have no ks_save savepoint of this number.
    m_savepoints.push_back({name, m_enlisted.size()});
}

// Databases enlisted after the savepoint lose all their changes; the rest go back to it.
void Executor::RollbackTo(size_t index)
{
    const Savepoint& savepoint = m_savepoints[index];
    // Databases enlisted after the savepoint are rolled back entirely and leave the transaction.
    for (size_t i = savepoint.enlisted; i < m_enlisted.size(); ++i) {
        sqlite3_exec(m_enlisted[i]->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_enlisted.resize(savepoint.enlisted);
    const QString sql = QStringLiteral("ROLLBACK TO ks_save_%1").arg(index);
    for (Database* database : m_enlisted) {
        ExecSqlite(database->Handle(), sql);
    }
    // The target savepoint stays (index + 1), as SQLite keeps it after ROLLBACK TO, so it can be
    // rolled back to again. Later savepoints are dropped.
    m_savepoints.resize(index + 1);
}

void Executor::EndTransaction()
{
    m_enlisted.clear();
    m_savepoints.clear();
    m_transactionName.clear();
    m_transactionCount = 0;
}

void Executor::Reset(const QString& database, bool keepTransaction)
{
    if (!keepTransaction && m_transactionCount > 0) {
        // With no sink, the rollback notifies nobody.
        RollbackTransaction(nullptr);
    }
    Use(database, nullptr);
    m_state.ResetOptions();
    // Sets the same value that SET LOCK_TIMEOUT -1 stores.
    m_lockWait.timeoutMs = -1;
}

std::optional<TypedValue> Executor::Variable(const QString& name) const
{
    // Only the innermost scope is searched, so a procedure body does not see its caller's
    // variables. Keys are lower case, so the lookup ignores case.
    const auto found = m_scopes.back().constFind(name.toLower());
    if (found == m_scopes.back().constEnd()) {
        return std::nullopt;
    }
    return found.value();
}

SqlTranslator Executor::Translator()
{
    // The translator gets a snapshot of the session values as they are when Translator() is
    // called. State that changes afterwards is seen only by a translator built later.
    SessionValues session{.spid = m_state.spid,
                          .login = m_state.login,
                          .hostName = m_state.hostName,
                          .appName = m_state.appName,
                          .database = m_current->Name(),
                          .databaseId = m_current->Id(),
                          .transactionCount = m_transactionCount,
                          .rowCount = m_state.rowCount,
                          .lastError = m_state.lastError,
                          .nesting = int(m_procedures.size()),
                          .identity = m_state.identity,
                          .scopeIdentity = Variable(kScopeIdentity),
                          .lockTimeout = m_lockWait.timeoutMs,
                          .caught =
                              m_caught.empty() ? std::nullopt : std::optional(m_caught.back())};
    // The translator holds a pointer to the current scope. A push onto m_scopes may reallocate the
    // vector, so a translator must not be kept across one.
    return SqlTranslator(*m_current, TranslationContext{&m_scopes.back(), std::move(session)});
}

void Executor::ExecuteBatch(const QString& text, ResultSink& sink)
{
    RunBatch(text, sink, {});
}

ProcedureOutcome Executor::ExecuteSql(const QString& text, const QString& definitions,
                                      const std::vector<Argument>& values, ResultSink& sink)
{
    std::vector<ProcedureOutcome::Output> outputs;
    // The outputs collected while binding give the names to read from the finished scope. A name
    // the batch never set reads as a default TypedValue.
    const Variables finished = RunBatch(text, sink, BindParameters(definitions, values, outputs));
    ProcedureOutcome outcome;
    for (ProcedureOutcome::Output& output : outputs) {
        output.value = finished.value(output.name.toLower());
        outcome.outputs.push_back(std::move(output));
    }
    return outcome;
}

Executor::Variables Executor::RunBatch(const QString& text, ResultSink& sink, Variables scope)
{
    // The whole batch is parsed before anything runs, so a syntax error anywhere stops the batch
    // before its first statement.
    SqlParser parser(text);
    const std::vector<StatementPtr> statements = parser.ParseBatch();
    m_scopes.push_back(std::move(scope));
    // Pop removes the batch's scope on every exit, including an exception thrown out of Run.
    struct Pop
    {
        std::vector<Variables>& scopes;
        ~Pop() { scopes.pop_back(); }
    } pop{m_scopes};
    for (const StatementPtr& statement : statements) {
        sink.StatementStarting();
        // RETURN ends the batch, and later statements are skipped.
        if (Run(*statement, sink) == Flow::Return) {
            break;
        }
    }
    // The scope is copied out before Pop removes it. ExecuteSql reads output parameters from this
    // copy.
    return m_scopes.back();
}

Executor::Flow Executor::Run(const Statement& statement, ResultSink& sink)
{
    // While the statement runs, a lock wait ends as soon as its client cancels.
    struct CancellableWaits
    {
        LockWait& wait;
        std::function<bool()> previous;
        // The previous check is restored on exit, so after a nested statement returns, the
        // enclosing statement's sink decides again.
        ~CancellableWaits() { wait.cancelled = std::move(previous); }
    } waits{m_lockWait,
            std::exchange(m_lockWait.cancelled, [&sink] { return sink.CancelRequested(); })};
    try {
        const Flow flow = RunBody(statement, sink);
        // Success clears the last error, so @@ERROR reads 0 after a statement that worked.
        m_state.lastError = 0;
        return flow;
    } catch (SqlError& error) {
        // On error 1205, an open transaction is rolled back and a fresh deadlock error naming this
        // session is thrown in place of the one caught.
        if (error.Number() == 1205) {
            // The victim's transaction is gone, as on the server; the error names its session.
            if (m_transactionCount > 0) {
                RollbackTransaction(&sink);
            }
            throw SqlError::Deadlock(m_state.spid);
        }
        // Line and procedure are set only when unknown, so an error from a nested procedure keeps
        // its innermost location.
        error.SetLineIfUnknown(statement.line);
        if (!m_procedures.empty()) {
            error.SetProcedureIfUnknown(m_procedures.back());
        }
        m_state.lastError = error.Number();
        // Inside TRY every error is rethrown so that RunTryCatch sees it. Outside TRY,
        // statement-level errors are reported and the batch continues. Example: RAISERROR at
        // severity 16 is reported and the next statement runs, while THROW ends the batch.
        if (!EndsOnlyTheStatement(error) || m_tryDepth > 0) {
            throw;
        }
        // The statement failed (and changed nothing); the batch goes on, as on the server.
        sink.Error(error);
        return Flow::Next;
    }
}

Executor::Flow Executor::RunBody(const Statement& statement, ResultSink& sink)
{
    return std::visit(
        [&](const auto& body) -> Flow {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, SelectStatement>) {
                RunSelect(body, sink);
            } else if constexpr (std::is_same_v<T, InsertStatement>) {
                RunInsert(body, sink);
            } else if constexpr (std::is_same_v<T, UpdateStatement>) {
                RunUpdate(body, sink);
            } else if constexpr (std::is_same_v<T, DeleteStatement>) {
                RunDelete(body, sink);
            } else if constexpr (std::is_same_v<T, CreateTableStatement>) {
                RunCreateTable(body);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, DropTableStatement>) {
                // Refresh runs first, so FindTable sees the database's current table list.
                m_current->Refresh();
                // With IF EXISTS and no such table, nothing happens. Otherwise ResolveTable
                // resolves the name, and any error there stops the drop before anything changes.
                if (!(body.ifExists && !m_current->FindTable(BaseName(body.name)))) {
                    Translator().ResolveTable(body.name);
                    Enlist(*m_current);
                    StatementScope scope(*m_current);
                    m_current->DropTable(BaseName(body.name));
                    scope.Commit();
                }
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, CreateDatabaseStatement>) {
                // An empty COLLATE takes the default collation. An unknown name throws 448 before
                // the catalog changes.
                const Collation* collation = body.collation.isEmpty()
                                                 ? &Collation::Default()
                                                 : Collation::Find(body.collation);
                if (!collation) {
                    throw SqlError(448, 16,
                                   QStringLiteral("Invalid collation '%1'.").arg(body.collation));
                }
                m_catalog.CreateDatabase(body.name, *collation);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, DropDatabaseStatement>) {
                const std::optional<DatabaseEntry> entry = m_catalog.FindDatabase(body.name);
                if (entry || !body.ifExists) {
                    // The current database cannot be dropped. Another database's cached connection
                    // is removed before the catalog drops it.
                    if (entry && entry->id == m_current->Id()) {
                        throw SqlError(3702, 16,
                                       QStringLiteral("Cannot drop database \"%1\" because it is "
                                                      "currently in use.")
                                           .arg(entry->name));
                    }
                    if (entry) {
                        // Erasing destroys the cached Database, so no handle of this executor
                        // stays on the dropped database.
                        m_databases.erase(entry->id);
                    }
                    m_catalog.DropDatabase(body.name);
                }
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, CreateRoutineStatement>) {
                RunCreateRoutine(body);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, DropRoutineStatement>) {
                m_current->Refresh();
                const RoutineInfo* routine =
                    m_current->FindRoutine(BaseName(body.name), body.procedure);
                // IF EXISTS skips a missing routine. Without it, a missing routine throws 3701.
                if (routine || !body.ifExists) {
                    if (!routine) {
                        throw SqlError(3701, 11,
                                       QStringLiteral("Cannot drop the %1 '%2', because it does "
                                                      "not exist or you do not have permission.")
                                           .arg(body.procedure ? QStringLiteral("procedure")
                                                               : QStringLiteral("function"),
                                                body.name.join(QLatin1Char('.'))));
                    }
                    Enlist(*m_current);
                    m_current->DropRoutine(routine->name);
                }
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, ExecuteStatement>) {
                RunExecute(body, sink);
            } else if constexpr (std::is_same_v<T, IfStatement>) {
                // The chosen branch runs through Run, so its errors get the same handling and a
                // RETURN inside it ends the enclosing batch or procedure.
                if (EvaluateCondition(*body.condition)) {
                    return Run(*body.then, sink);
                }
                if (body.otherwise) {
                    return Run(*body.otherwise, sink);
                }
            } else if constexpr (std::is_same_v<T, BlockStatement>) {
                // Each inner statement goes through Run by itself, so a statement-level error
                // inside the block is reported and the block goes on.
                for (const StatementPtr& inner : body.statements) {
                    if (Run(*inner, sink) == Flow::Return) {
                        return Flow::Return;
                    }
                }
            } else if constexpr (std::is_same_v<T, TransactionStatement>) {
                RunTransaction(body, sink);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, SetOptionStatement>) {
                RunSet(body);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, UseStatement>) {
                // m_procedures is non-empty whenever a stored procedure body runs, so USE is
                // refused there.
                if (!m_procedures.empty()) {
                    throw SqlError(154, 15,
                                   QStringLiteral("a USE database statement is not allowed in a "
                                                  "procedure, function or trigger."));
                }
                // A database whose refuse_logins fault is set (see sandbox_fault_refuse_logins)
                // rejects USE with 952. An unknown name falls through to Use, which throws.
                if (const std::optional<DatabaseEntry> entry =
                        m_catalog.FindDatabase(body.database);
                    entry && m_catalog.Faults(entry->name).refuseLogins) {
                    throw SqlError(952, 16,
                                   QStringLiteral("Database '%1' is in transition. Try the "
                                                  "statement later.")
                                       .arg(entry->name));
                }
                Use(body.database, &sink);
                sink.Done(std::nullopt);
            } else if constexpr (std::is_same_v<T, DeclareStatement>) {
                RunDeclare(body);
            } else if constexpr (std::is_same_v<T, SetVariableStatement>) {
                RunSetVariable(body);
            } else if constexpr (std::is_same_v<T, ReturnStatement>) {
                // RETURN sets @@ROWCOUNT to 0. Its value is converted to int and kept as @@return
                // in the current scope, where ExecuteProcedure reads it as the return status.
                m_state.rowCount = 0;
                if (body.value) {
                    const TypedValue value = Evaluate(*body.value);
                    const SqlValue status =
                        Convert(value.value, value.type, SqlType::Of(TypeKind::Int));
                    m_scopes.back().insert(QStringLiteral("@@return"),
                                           TypedValue{status, SqlType::Of(TypeKind::Int)});
                }
                return Flow::Return;
            } else if constexpr (std::is_same_v<T, RaiseStatement>) {
                RunRaise(body, sink);
            } else if constexpr (std::is_same_v<T, WaitStatement>) {
                RunWait(body, sink);
            } else if constexpr (std::is_same_v<T, TryCatchStatement>) {
                return RunTryCatch(body, sink);
            } else if constexpr (std::is_same_v<T, PrintStatement>) {
                // PRINT sends its text to the sink as an informational message with number 0.
                const TypedValue value = Evaluate(*body.value);
                sink.Info(0, AsText(value.value, value.type));
            } else if constexpr (std::is_same_v<T, TruncateStatement>) {
                // TRUNCATE runs as an unconditional DELETE on the resolved table, so it takes the
                // same change path and @@ROWCOUNT counts the rows removed.
                const TableInfo& table = Translator().ResolveTable(body.table);
                DeleteStatement deletion;
                deletion.table = body.table;
                RunChange(Translator().Delete(deletion, table));
                sink.Done(std::nullopt);
            }
            // Statements with no result of their own, such as DECLARE, SET of a variable or PRINT,
            // reach this point without calling Done.
            return Flow::Next;
        },
        statement.body);
}

void Executor::RunQuery(const SqliteQuery& query, ResultSink& sink)
{
    SqliteStatement statement(m_current->Handle(), query.sql);
    statement.BindAll(query.parameters);
    // A SELECT that assigns to variables returns no result set. Each row overwrites the variables,
    // so after several rows they hold the last row's values, and after no rows they keep their old
    // ones.
    const bool assigns = std::any_of(query.assignVariables.begin(), query.assignVariables.end(),
                                     [](const QString& v) { return !v.isEmpty(); });
    uint64_t rows = 0;
    if (assigns) {
        while (statement.Step()) {
            for (size_t i = 0; i < query.columns.size(); ++i) {
                const QString& name = query.assignVariables[i];
                const std::optional<TypedValue> variable = Variable(name);
                if (!variable) {
                    throw SqlError(
                        137, 15,
                        QStringLiteral("Must declare the scalar variable \"%1\".").arg(name));
                }
                // Each value is converted to the variable's declared type, not the column's.
                m_scopes.back().insert(name.toLower(),
                                       TypedValue{Convert(statement.ValueAt(int(i)),
                                                          query.columns[i].type, variable->type),
                                                  variable->type});
            }
            ++rows;
        }
        // @@ROWCOUNT counts the rows read, whether they were assigned or sent.
        m_state.rowCount = int64_t(rows);
        sink.Done(rows);
        return;
    }
    // The columns are sent before any row, even when no row follows.
    sink.Columns(query.columns);
    std::vector<Cell> cells(query.columns.size());
    while (statement.Step()) {
        for (size_t i = 0; i < cells.size(); ++i) {
            statement.ReadCell(int(i), cells[i]);
        }
        sink.Row(query.columns, cells.data());
        ++rows;
    }
    m_state.rowCount = int64_t(rows);
    sink.Done(rows);
}

void Executor::RunSelect(const SelectStatement& select, ResultSink& sink)
{
    RunQuery(Translator().Select(select), sink);
}

uint64_t Executor::RunChange(const SqliteQuery& query)
{
    // Enlist must come before the statement savepoint: SQLite cannot begin a transaction while a
    // savepoint is already open.
    Enlist(*m_current);
    StatementScope scope(*m_current);
    SqliteStatement statement(m_current->Handle(), query.sql);
    statement.BindAll(query.parameters);
    // Any rows the change returns are stepped through and discarded.
    while (statement.Step()) {
    }
    // sqlite3_changes gives the rows that this INSERT, UPDATE or DELETE changed.
    const auto changes = uint64_t(sqlite3_changes(m_current->Handle()));
    scope.Commit();
    m_state.rowCount = int64_t(changes);
    return changes;
}

void Executor::RunInsert(const InsertStatement& insert, ResultSink& sink)
{
    SqlTranslator translator = Translator();
    const TableInfo& table = translator.ResolveTable(insert.table);
    // A read-only table refuses inserts with the system-catalog error 259.
    if (table.readOnly) {
        throw SqlError(259, 16,
                       QStringLiteral("Ad hoc updates to system catalogs are not allowed."));
    }
    std::vector<const ColumnInfo*> targets;
    // Without a column list, every non-identity column is a target, in table order. The identity
    // column is filled below.
    if (insert.columns.isEmpty()) {
        for (const ColumnInfo& column : table.columns) {
            if (!column.identity) {
                targets.push_back(&column);
            }
        }
    } else {
        for (const QString& name : insert.columns) {
            const ColumnInfo* column = table.Find(name);
            if (!column) {
                throw SqlError::InvalidColumn(name);
            }
            // Naming the identity column always throws 544, since IDENTITY_INSERT is never on
            // here.
            if (column->identity) {
                throw SqlError(544, 16,
                               QStringLiteral("Cannot insert explicit value for identity column in "
                                              "table '%1' when IDENTITY_INSERT is set to OFF.")
                                   .arg(table.name));
            }
            // A column named twice in the list throws 264.
            if (std::find(targets.begin(), targets.end(), column) != targets.end()) {
                throw SqlError(264, 16,
                               QStringLiteral("The column name '%1' is specified more than once in "
                                              "the SET clause or column list of an INSERT.")
                                   .arg(column->name));
            }
            targets.push_back(column);
        }
    }
    Enlist(*m_current);
    StatementScope scope(*m_current);
    // The rows to insert, as values with their types.
    std::vector<std::vector<TypedValue>> rows;
    // All source rows are collected before the first insert, so "INSERT INTO t SELECT ... FROM t"
    // reads only the rows that were already there.
    const auto collect = [&](const SqliteQuery& query) {
        SqliteStatement statement(m_current->Handle(), query.sql);
        statement.BindAll(query.parameters);
        while (statement.Step()) {
            std::vector<TypedValue> row;
            for (size_t i = 0; i < query.columns.size(); ++i) {
                row.push_back({statement.ValueAt(int(i)), query.columns[i].type});
            }
            rows.push_back(std::move(row));
        }
    };
    if (insert.select) {
        const SqliteQuery query = Translator().Select(*insert.select);
        // More select columns than targets throw 121, and fewer throw 120.
        if (query.columns.size() != targets.size()) {
            throw SqlError(query.columns.size() > targets.size() ? 121 : 120, 15,
                           QStringLiteral("The select list for the INSERT statement contains %1 "
                                          "items than the insert list. The number of SELECT values "
                                          "must match the number of INSERT columns.")
                               .arg(query.columns.size() > targets.size()
                                        ? QStringLiteral("more")
                                        : QStringLiteral("fewer")));
        }
        collect(query);
    } else if (insert.defaultValues) {
        // DEFAULT VALUES inserts one row with no target values.
        rows.emplace_back();
    } else {
        for (const std::vector<ExprPtr>& values : insert.rows) {
            // Each VALUES row is checked on its own and evaluated as a one-row SELECT. For
            // example, three values for two columns throw 110.
            if (values.size() != targets.size()) {
                throw SqlError(values.size() > targets.size() ? 110 : 109, 15,
                               values.size() > targets.size()
                                   ? QStringLiteral("There are fewer columns in the INSERT "
                                                    "statement than values specified in the VALUES "
                                                    "clause. The number of values in the VALUES "
                                                    "clause must match the number of columns "
                                                    "specified in the INSERT statement.")
                                   : QStringLiteral("There are more columns in the INSERT "
                                                    "statement than values specified in the VALUES "
                                                    "clause. The number of values in the VALUES "
                                                    "clause must match the number of columns "
                                                    "specified in the INSERT statement."));
            }
            std::vector<const Expr*> expressions;
            for (const ExprPtr& value : values) {
                expressions.push_back(value.get());
            }
            collect(Translator().Values(expressions));
        }
    }
    // Columns the statement leaves out take their default (or NULL), the identity its next value.
    std::vector<const ColumnInfo*> columns = targets;
    // The loop also picks out the identity column, of which CREATE TABLE allows at most one.
    std::vector<const ColumnInfo*> defaulted;
    const ColumnInfo* identity = nullptr;
    for (const ColumnInfo& column : table.columns) {
        if (column.identity) {
            identity = &column;
        } else if (std::find(targets.begin(), targets.end(), &column) == targets.end() &&
                   !column.defaultSql.isEmpty()) {
            defaulted.push_back(&column);
        }
    }
    columns.insert(columns.end(), defaulted.begin(), defaulted.end());
    QStringList names;
    QStringList values;
    int parameter = 1;
    for (const ColumnInfo* column : columns) {
        // Double quotes in a column name are doubled so that the name stays one quoted identifier.
        names << QLatin1Char('"') +
                     QString(column->name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                     QLatin1Char('"');
        // Each column binds three parameters to ks_store: the value, the target column's type code
        // and the value's own type code. For two columns this gives ks_store(?1, ?2, ?3),
        // ks_store(?4, ?5, ?6).
        values << QStringLiteral("ks_store(?%1, ?%2, ?%3)")
                      .arg(parameter)
                      .arg(parameter + 1)
                      .arg(parameter + 2);
        parameter += 3;
    }
    int64_t nextIdentity = 0;
    if (identity) {
        names << QLatin1Char('"') + identity->name + QLatin1Char('"');
        // The identity value takes the one parameter after all the ks_store triples.
        values << QStringLiteral("?%1").arg(parameter);
        // One call reserves values for every row before any row is inserted.
        nextIdentity = m_current->ReserveIdentity(table, int64_t(rows.size()));
    }
    // With no columns at all, SQLite's DEFAULT VALUES form is used.
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table.sqliteName)
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(table.sqliteName, names.join(QStringLiteral(", ")),
                                       values.join(QStringLiteral(", ")));
    SqliteStatement statement(m_current->Handle(), sql);
    for (std::vector<TypedValue>& row : rows) {
        // Defaults are evaluated once per row and appended after the row's target values, in the
        // same order as the columns built above.
        for (const ColumnInfo* column : defaulted) {
            row.push_back(EvaluateText(column->defaultSql, column->type));
        }
        // Reset lets the one prepared statement be reused for each row.
        statement.Reset();
        for (size_t i = 0; i < columns.size(); ++i) {
            statement.Bind(int(3 * i + 1), row[i].value);
            statement.Bind(int(3 * i + 2), TypeCode(columns[i]->type));
            statement.Bind(int(3 * i + 3), TypeCode(row[i].type));
        }
        if (identity) {
            // Raises 220 or 8115 when the next value does not fit the column.
            Convert(nextIdentity, SqlType::Of(TypeKind::BigInt), identity->type);
            statement.Bind(parameter, nextIdentity);
            // @@IDENTITY and the scope identity take each inserted value in turn, so after the
            // statement they hold the last row's value.
            m_state.identity = TypedValue{nextIdentity, identity->type};
            m_scopes.back().insert(kScopeIdentity, *m_state.identity);
            // Example: if ReserveIdentity returned 100 and the increment is 5, three rows get 100,
            // 105 and 110.
            nextIdentity += identity->identityIncrement;
        }
        try {
            statement.Step();
        } catch (const SqlError& error) {
            // A 2627 error is rethrown as a duplicate key on the table's key name and its
            // dbo-qualified name.
            if (error.Number() == 2627) {
                throw SqlError::DuplicateKey(table.keyName, QStringLiteral("dbo.") + table.name);
            }
            throw;
        }
    }
    // The commit comes only after every row, so one failing row undoes the whole INSERT.
    scope.Commit();
    m_state.rowCount = int64_t(rows.size());
    sink.Done(rows.size());
}

void Executor::RunUpdate(const UpdateStatement& update, ResultSink& sink)
{
    SqlTranslator translator = Translator();
    const TableInfo& table = translator.ResolveTable(update.table);
    // An update fault armed by sandbox_fault_fail_next_update for this table is raised at severity
    // 16 instead of running the update.
    if (const std::optional<UpdateFault> fault =
            m_catalog.TakeUpdateFault(m_current->Name(), table.name)) {
        throw SqlError(fault->number, 16, fault->message);
    }
    try {
        sink.Done(RunChange(translator.Update(update, table)));
    } catch (const SqlError& error) {
        // A NOT NULL failure is rethrown with its message saying UPDATE instead of INSERT, and
        // with state 2.
        if (error.Number() == 515) {
            throw SqlError(
                515, 16,
                QString(error.Message())
                    .replace(QLatin1String("INSERT fails"), QLatin1String("UPDATE fails")),
                2);
        }
        if (error.Number() == 2627) {
            throw SqlError::DuplicateKey(table.keyName, QStringLiteral("dbo.") + table.name);
        }
        throw;
    }
}

void Executor::RunDelete(const DeleteStatement& deletion, ResultSink& sink)
{
    SqlTranslator translator = Translator();
    const TableInfo& table = translator.ResolveTable(deletion.table);
    sink.Done(RunChange(translator.Delete(deletion, table)));
}

void Executor::RunCreateTable(const CreateTableStatement& create)
{
    // A schema part other than dbo throws 2760. An empty schema part, as in "db..t", is accepted.
    if (create.name.size() >= 2 && !create.name[create.name.size() - 2].isEmpty() &&
        create.name[create.name.size() - 2].compare(QLatin1String("dbo"), Qt::CaseInsensitive) !=
            0) {
        throw SqlError(2760, 16,
                       QStringLiteral("The specified schema name \"%1\" either does not exist or "
                                      "you do not have permission to use it.")
                           .arg(create.name[create.name.size() - 2]));
    }
    // Names starting with '#', which are temporary tables, are refused.
    if (create.name.last().startsWith(QLatin1Char('#'))) {
        throw SqlError::Unsupported(create.name.last(), QStringLiteral("temporary tables"));
    }
    TableInfo table;
    table.name = create.name.last();
    int identities = 0;
    for (const ColumnDefinition& definition : create.columns) {
        // table.Find runs over the columns added so far, so a repeated column name throws 2705.
        if (table.Find(definition.name)) {
            throw SqlError(2705, 16,
                           QStringLiteral("Column names in each table must be unique. Column name "
                                          "'%1' in table '%2' is specified more than once.")
                               .arg(definition.name, table.name));
        }
        ColumnInfo column;
        column.name = definition.name;
        column.type = definition.type;
        // A text column whose collation is the default one takes the current database's default
        // collation instead.
        if (column.type.IsText() && definition.type.collation == &Collation::Default()) {
            column.type.collation = &m_current->DefaultCollation();
        }
        // An identity column is never nullable, whatever the definition says.
        column.nullable = definition.nullable && !definition.identity;
        column.identity = definition.identity;
        column.identitySeed = definition.identitySeed;
        column.identityIncrement = definition.identityIncrement;
        column.defaultSql = definition.defaultSql;
        if (definition.identity) {
            ++identities;
            // An identity column needs an integer type or a decimal with scale 0: decimal(10,0)
            // passes, and decimal(10,2) throws 2749.
            if (!column.type.IsInteger() &&
                !(column.type.kind == TypeKind::Decimal && column.type.scale == 0)) {
                throw SqlError(2749, 16,
                               QStringLiteral("Identity column '%1' must be of data type int, "
                                              "bigint, smallint, tinyint, or decimal or numeric "
                                              "with a scale of 0, and constrained to be "
                                              "nonnullable.")
                                   .arg(column.name));
            }
        }
        table.columns.push_back(column);
    }
    // This is checked after all the columns, so an error in an individual column is reported
    // first.
    if (identities > 1) {
        throw SqlError(2744, 16,
                       QStringLiteral("Multiple identity columns specified for table '%1'. Only "
                                      "one identity column per table is allowed.")
                           .arg(table.name));
    }
    int ordinal = 1;
    // Key columns are matched ignoring case. Their order in the key becomes keyOrdinal 1, 2 and so
    // on, and each becomes NOT NULL.
    for (const QString& keyColumn : create.primaryKey) {
        auto found =
            std::find_if(table.columns.begin(), table.columns.end(), [&](const ColumnInfo& c) {
                return c.name.compare(keyColumn, Qt::CaseInsensitive) == 0;
            });
        if (found == table.columns.end()) {
            throw SqlError(1911, 16,
                           QStringLiteral("Column name '%1' does not exist in the target table or "
                                          "view.")
                               .arg(keyColumn));
        }
        if (found->type.IsMax()) {
            throw SqlError(1919, 16,
                           QStringLiteral("Column '%1' in table '%2' is of a type that is invalid "
                                          "for use as a key column in an index.")
                               .arg(found->name, table.name));
        }
        found->keyOrdinal = ordinal++;
        found->nullable = false;
    }
    // Without a constraint name, the key is named PK__ followed by the first 16 characters of the
    // table name, so "Customers" gives "PK__Customers".
    table.keyName = create.primaryKeyName.isEmpty()
                        ? QStringLiteral("PK__%1").arg(table.name.left(16))
                        : create.primaryKeyName;
    // Defaults must be expressions the sandbox can evaluate.
    for (const ColumnInfo& column : table.columns) {
        if (!column.defaultSql.isEmpty()) {
            // Every default is parsed now, so a default the sandbox cannot parse fails CREATE
            // TABLE rather than a later INSERT.
            SqlParser(column.defaultSql).ParseStandaloneExpression();
        }
    }
    Enlist(*m_current);
    StatementScope scope(*m_current);
    m_current->CreateTable(table);
    scope.Commit();
}

void Executor::RunCreateRoutine(const CreateRoutineStatement& create)
{
    // Any schema part other than dbo, including an empty one, throws 2760.
    if (create.name.size() >= 2 && create.name[create.name.size() - 2].compare(
                                       QLatin1String("dbo"), Qt::CaseInsensitive) != 0) {
        throw SqlError(2760, 16,
                       QStringLiteral("The specified schema name \"%1\" either does not exist or "
                                      "you do not have permission to use it.")
                           .arg(create.name[create.name.size() - 2]));
    }
    RoutineInfo routine;
    routine.name = create.name.last();
    routine.procedure = create.procedure;
    // The parameters are kept as text and reparsed on every EXEC.
    routine.parametersSql = ParameterText(create.parameters);
    routine.returnType = create.returnType;
    // The body is not parsed here. ExecuteProcedure parses it on each call, so its syntax errors
    // appear when it runs.
    routine.body = create.body;
    Enlist(*m_current);
    StatementScope scope(*m_current);
    m_current->CreateRoutine(routine);
    scope.Commit();
}

TypedValue Executor::Evaluate(const Expr& expr)
{
    // An expression is evaluated by running it as a one-row SELECT on the current database. Its
    // type is the column type the translator gives.
    const SqliteQuery query = Translator().Values({&expr});
    SqliteStatement statement(m_current->Handle(), query.sql);
    statement.BindAll(query.parameters);
    statement.Step();
    return TypedValue{statement.ValueAt(0), query.columns[0].type};
}

TypedValue Executor::EvaluateText(const QString& expression, const SqlType& type)
{
    SqlParser parser(expression);
    const ExprPtr expr = parser.ParseStandaloneExpression();
    const TypedValue value = Evaluate(*expr);
    // The value is converted to the requested type, as defaults and initial values must match
    // their column or variable.
    return TypedValue{Convert(value.value, value.type, type), type};
}

bool Executor::EvaluateCondition(const Expr& condition)
{
    const SqliteQuery query = Translator().Condition(condition);
    SqliteStatement statement(m_current->Handle(), query.sql);
    statement.BindAll(query.parameters);
    statement.Step();
    // Any non-zero first column counts as true.
    return statement.IntAt(0) != 0;
}

void Executor::RunDeclare(const DeclareStatement& declare)
{
    for (const ParameterDefinition& variable : declare.variables) {
        const QString key = variable.name.toLower();
        // Redeclaring in the same scope throws 134. Keys are lower case, so @A and @a clash.
        if (m_scopes.back().contains(key)) {
            throw SqlError(134, 15,
                           QStringLiteral("The variable name '%1' has already been declared. "
                                          "Variable names must be unique within a query batch or "
                                          "stored procedure.")
                               .arg(variable.name));
        }
        // Without an initial value the variable holds NULL of its type. An initial value is
        // converted to that type.
        m_scopes.back().insert(key, variable.defaultSql.isEmpty()
                                        ? TypedValue{SqlValue(), variable.type}
                                        : EvaluateText(variable.defaultSql, variable.type));
    }
}

void Executor::RunSetVariable(const SetVariableStatement& set)
{
    const std::optional<TypedValue> variable = Variable(set.variable);
    if (!variable) {
        throw SqlError(
            137, 15, QStringLiteral("Must declare the scalar variable \"%1\".").arg(set.variable));
    }
    TypedValue value;
    // A compound operator such as += becomes a binary expression whose operator is the first
    // character of op: "@v += 1" is evaluated as @v + 1.
    if (set.op == QLatin1String("=")) {
        value = Evaluate(*set.value);
    } else {
        Expr combined;
        combined.kind = ExprKind::Binary;
        combined.name = set.op.left(1);
        auto self = std::make_unique<Expr>();
        self->kind = ExprKind::Variable;
        self->name = set.variable;
        combined.args.push_back(std::move(self));
        combined.args.push_back(std::make_unique<Expr>());
        // The right side is evaluated first and then combined as a literal.
        const TypedValue right = Evaluate(*set.value);
        combined.args[1]->kind = ExprKind::Literal;
        combined.args[1]->literal = right.value;
        combined.args[1]->literalType = right.type;
        value = Evaluate(combined);
    }
    // The result is converted to the variable's declared type before it is stored.
    m_scopes.back().insert(
        set.variable.toLower(),
        TypedValue{Convert(value.value, value.type, variable->type), variable->type});
}

void Executor::RunSet(const SetOptionStatement& set)
{
    const QString& option = set.option;
    const QString& value = set.value;
    // Only NOCOUNT and LOCK_TIMEOUT change session state. The other options are checked against
    // the one setting the sandbox matches and are then ignored.
    if (option == QLatin1String("NOCOUNT")) {
        // Any value other than ON turns NOCOUNT off.
        m_state.noCount = value == QLatin1String("ON");
        return;
    }
    if (option == QLatin1String("LOCK_TIMEOUT")) {
        bool number = false;
        const int milliseconds = value.toInt(&number);
        // Values from -1 up are accepted. For example, -2 or "abc" throws a syntax error.
        if (!number || milliseconds < -1) {
            throw SqlError::SyntaxNear(value);
        }
        m_lockWait.timeoutMs = milliseconds;
        return;
    }
    // Options whose other setting would change results the sandbox computes.
    struct Fixed
    {
        const char* option;
        const char* accepted;
    };
    static constexpr Fixed kFixed[] = {
        {"ROWCOUNT", "0"},           {"IMPLICIT_TRANSACTIONS", "OFF"},
        {"ANSI_DEFAULTS", "OFF"},    {"FMTONLY", "OFF"},
        {"XACT_ABORT", "OFF"},       {"ANSI_NULLS", "ON"},
        {"QUOTED_IDENTIFIER", "ON"}, {"CONCAT_NULL_YIELDS_NULL", "ON"},
        {"NOEXEC", "OFF"},           {"PARSEONLY", "OFF"},
        {"DATEFIRST", "7"},
    };
    // Example: SET ANSI_NULLS OFF throws Unsupported, while SET ANSI_NULLS ON passes on to
    // kIgnored and changes nothing.
    for (const Fixed& fixed : kFixed) {
        if (option == QLatin1String(fixed.option) && value != QLatin1String(fixed.accepted)) {
            throw SqlError::Unsupported(value, QStringLiteral("SET %1 %2").arg(option, value));
        }
    }
    if (option == QLatin1String("DATEFORMAT") && value != QLatin1String("MDY") &&
        value != QLatin1String("YMD")) {
        throw SqlError::Unsupported(value, QStringLiteral("SET DATEFORMAT %1").arg(value));
    }
    if (option == QLatin1String("LANGUAGE") && value != QLatin1String("US_ENGLISH") &&
        value != QLatin1String("ENGLISH")) {
        throw SqlError::Unsupported(value, QStringLiteral("SET LANGUAGE %1").arg(value));
    }
    static const QStringList kIgnored = {
        QStringLiteral("ROWCOUNT"),
        QStringLiteral("IMPLICIT_TRANSACTIONS"),
        QStringLiteral("ANSI_DEFAULTS"),
        QStringLiteral("FMTONLY"),
        QStringLiteral("XACT_ABORT"),
        QStringLiteral("ANSI_NULLS"),
        QStringLiteral("QUOTED_IDENTIFIER"),
        QStringLiteral("CONCAT_NULL_YIELDS_NULL"),
        QStringLiteral("NOEXEC"),
        QStringLiteral("PARSEONLY"),
        QStringLiteral("DATEFIRST"),
        QStringLiteral("DATEFORMAT"),
        QStringLiteral("LANGUAGE"),
        QStringLiteral("TEXTSIZE"),
        QStringLiteral("ANSI_WARNINGS"),
        QStringLiteral("ANSI_PADDING"),
        QStringLiteral("ARITHABORT"),
        QStringLiteral("ARITHIGNORE"),
        QStringLiteral("DEADLOCK_PRIORITY"),
        QStringLiteral("NUMERIC_ROUNDABORT"),
        QStringLiteral("ANSI_NULL_DFLT_ON"),
        QStringLiteral("ANSI_NULL_DFLT_OFF"),
        QStringLiteral("CURSOR_CLOSE_ON_COMMIT"),
        QStringLiteral("TRANSACTION ISOLATION LEVEL"),
        QStringLiteral("STATISTICS"),
        QStringLiteral("NO_BROWSETABLE"),
        QStringLiteral("QUERY_GOVERNOR_COST_LIMIT"),
        QStringLiteral("CONTEXT_INFO"),
    };
    // Any option not in kIgnored, such as a misspelt one, throws Unsupported.
    if (!kIgnored.contains(option)) {
        throw SqlError::Unsupported(option, QStringLiteral("SET %1").arg(option));
    }
}

void Executor::RunTransaction(const TransactionStatement& statement, ResultSink& sink)
{
    switch (statement.action) {
    case TransactionStatement::Action::Begin:
        BeginTransaction(&sink, statement.name);
        return;
    case TransactionStatement::Action::Commit:
        CommitTransaction(&sink);
        return;
    case TransactionStatement::Action::Rollback:
        RollbackTransaction(&sink, statement.name);
        return;
    case TransactionStatement::Action::Save:
        SaveTransaction(statement.name);
        return;
    }
}

void Executor::RunRaise(const RaiseStatement& raise, ResultSink& sink)
{
    // A NULL argument reads as 0 for numbers and as empty text for strings.
    const auto integer = [&](const Expr& expr) {
        const TypedValue value = Evaluate(expr);
        return IsNull(value.value) ? int64_t(0)
                                   : std::get<int64_t>(Convert(value.value, value.type,
                                                               SqlType::Of(TypeKind::BigInt)));
    };
    const auto text = [&](const Expr& expr) {
        const TypedValue value = Evaluate(expr);
        return IsNull(value.value) ? QString() : AsText(value.value, value.type);
    };
    // THROW without arguments rethrows the innermost caught error. m_caught is non-empty only
    // while a CATCH block runs.
    if (raise.isThrow && !raise.message) {
        if (m_caught.empty()) {
            throw SqlError(10704, 15,
                           QStringLiteral("To rethrow an error, a THROW statement must be used "
                                          "inside a CATCH block."));
        }
        SqlError rethrown = m_caught.back();
        // The rethrown error is marked as ending the batch, so Run never reports it as a mere
        // statement error.
        rethrown.SetEndsTheBatch();
        throw rethrown;
    }
    if (raise.isThrow) {
        const int64_t number = integer(*raise.message);
        const int64_t state = integer(*raise.state);
        // The number must lie in 50000..2147483647 and the state in 0..255, or THROW throws 35100
        // or 35101 instead.
        if (number < 50000 || number > std::numeric_limits<int32_t>::max()) {
            throw SqlError(35100, 16,
                           QStringLiteral("Error number %1 in the THROW statement is outside the "
                                          "valid range. Specify an error number in the valid "
                                          "range of 50000 to 2147483647.")
                               .arg(number));
        }
        if (state < 0 || state > 255) {
            throw SqlError(35101, 16,
                           QStringLiteral("State %1 in the THROW statement is outside the valid "
                                          "range. Specify a state in the valid range of 0 to "
                                          "255.")
                               .arg(state));
        }
        // THROW's severity is always 16. The text of raise.severity becomes the message.
        SqlError error(int(number), 16, text(*raise.severity), int(state));
        error.SetEndsTheBatch();
        throw error;
    }
    // The severity is clamped to 0..25, and a state outside 0..255 becomes 1, so a state of 300
    // gives 1.
    const int severity = int(std::clamp<int64_t>(integer(*raise.severity), 0, 25));
    int64_t state = integer(*raise.state);
    state = state < 0 || state > 255 ? 1 : state;
    // Severities 19 to 25 throw Unsupported.
    if (severity > 18) {
        throw SqlError::Unsupported(QStringLiteral("RAISERROR"),
                                    QStringLiteral("RAISERROR with a severity above 18"));
    }
    const TypedValue message = Evaluate(*raise.message);
    // A non-text, non-NULL message is a message number. A number below 13000, or exactly 50000,
    // throws 2732, and any other throws 18054 at the given severity and state.
    if (!IsNull(message.value) && !message.type.IsText()) {
        // A message number: the sandbox has no messages of its own in sys.messages.
        const int64_t number = integer(*raise.message);
        if (number < 13000 || number == 50000) {
            throw SqlError(2732, 16,
                           QStringLiteral("Error number %1 is invalid. The number must be from "
                                          "13000 through 2147483647 and it cannot be 50000.")
                               .arg(number));
        }
        throw SqlError(18054, severity,
                       QStringLiteral("Error %1, severity %2, state %3 was raised, but no message "
                                      "with that error number was found in sys.messages. If "
                                      "error is larger than 50000, make sure the user-defined "
                                      "message is added using sp_addmessage.")
                           .arg(number)
                           .arg(severity)
                           .arg(state),
                       int(state));
    }
    std::vector<TypedValue> arguments;
    for (const ExprPtr& argument : raise.arguments) {
        arguments.push_back(Evaluate(*argument));
    }
    // The message is capped at 2047 characters after formatting.
    const QString formatted =
        FormatMessage(IsNull(message.value) ? QString() : AsText(message.value, message.type),
                      arguments)
            .left(2047);
    // Severity 10 or less is informational: it goes to the sink with number 50000, and the batch
    // goes on.
    if (severity <= 10) {
        sink.Info(50000, formatted);
        return;
    }
    throw SqlError(50000, severity, formatted, int(state));
}

Executor::Flow Executor::RunTryCatch(const TryCatchStatement& statement, ResultSink& sink)
{
    // The procedure running when TRY starts tells errors of this level apart from those raised
    // inside a called procedure.
    const QString procedure = m_procedures.empty() ? QString() : m_procedures.back();
    std::optional<SqlError> caught;
    ++m_tryDepth;
    try {
        for (const StatementPtr& inner : statement.tryBlock) {
            if (Run(*inner, sink) == Flow::Return) {
                // RETURN inside TRY leaves the whole TRY...CATCH and skips CATCH.
                --m_tryDepth;
                return Flow::Return;
            }
        }
    } catch (const SqlError& error) {
        // Only SqlError is caught. It is copied because the exception object ends with the
        // handler.
        caught = error;
    }
    --m_tryDepth;
    if (!caught) {
        return Flow::Next;
    }
    // What cannot compile is no error of the TRY block's own level: the batch ends.
    static const QSet<int> kCompileErrors{102, 207, 208};
    // Errors 102, 207 and 208 raised at this procedure level are rethrown and end the batch.
    // Raised inside a called procedure, they are caught like any other error.
    if (kCompileErrors.contains(caught->Number()) && caught->Procedure() == procedure) {
        throw *caught;
    }
    // The caught error is pushed so that the translator's session values and a THROW without
    // arguments see it. Pop removes it after CATCH, even when CATCH throws.
    m_caught.push_back(*caught);
    struct Pop
    {
        std::vector<SqlError>& caught;
        ~Pop() { caught.pop_back(); }
    } pop{m_caught};
    // @@ERROR reads the caught number inside CATCH.
    m_state.lastError = caught->Number();
    for (const StatementPtr& inner : statement.catchBlock) {
        if (Run(*inner, sink) == Flow::Return) {
            return Flow::Return;
        }
    }
    return Flow::Next;
}

void Executor::RunWait(const WaitStatement& wait, ResultSink& sink)
{
    const TypedValue delay = Evaluate(*wait.delay);
    const QString text = IsNull(delay.value) ? QString() : AsText(delay.value, delay.type);
    // Accepts hh:mm, hh:mm:ss and hh:mm:ss.fff. Hours go up to 23, and minutes and seconds up to
    // 59.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.(\\d{1,3}))?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    const auto part = [&](int index) { return match.captured(index).toInt(); };
    if (!match.hasMatch() || part(1) > 23 || part(2) > 59 || part(3) > 59) {
        throw SqlError(148, 15,
                       QStringLiteral("Incorrect time syntax in time string '%1' used with "
                                      "WAITFOR.")
                           .arg(text));
    }
    const QString fraction = match.captured(4);
    // The fraction is padded on the right to three digits and read as milliseconds, so ".5" gives
    // 500 and ".05" gives 50.
    const int milliseconds =
        fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    // Example: "00:01:02.5" waits (0*60 + 1)*60 + 2 = 62 seconds plus 500 ms, 62500 ms in all.
    sink.Wait(((part(1) * 60 + part(2)) * 60 + part(3)) * 1000 + milliseconds);
    sink.Done(std::nullopt);
}

void Executor::RunExecute(const ExecuteStatement& exec, ResultSink& sink)
{
    std::vector<Argument> arguments;
    for (const ExecArgument& argument : exec.arguments) {
        Argument value;
        value.name = argument.name;
        value.output = argument.output;
        if (argument.value) {
            // OUTPUT needs a variable. A constant marked OUTPUT throws 179.
            if (argument.output && argument.value->kind != ExprKind::Variable) {
                throw SqlError(179, 15,
                               QStringLiteral("Cannot use the OUTPUT option when passing a "
                                              "constant to a stored procedure."));
            }
            // Arguments are evaluated in the caller's scope, before the procedure's scope is
            // pushed.
            value.value = Evaluate(*argument.value);
        }
        arguments.push_back(std::move(value));
    }
    QString name = exec.procedure.last();
    // Only an empty, dbo or sys schema is accepted. Any other schema reports an unknown procedure.
    if (exec.procedure.size() >= 2) {
        const QString schema = exec.procedure[exec.procedure.size() - 2];
        if (!schema.isEmpty() && schema.compare(QLatin1String("dbo"), Qt::CaseInsensitive) != 0 &&
            schema.compare(QLatin1String("sys"), Qt::CaseInsensitive) != 0) {
            throw SqlError::UnknownProcedure(exec.procedure.join(QLatin1Char('.')));
        }
    }
    // A three-part name is accepted only when its database part is empty or names the current
    // database.
    if (exec.procedure.size() == 3 && !exec.procedure[0].isEmpty() &&
        exec.procedure[0].compare(m_current->Name(), Qt::CaseInsensitive) != 0) {
        throw SqlError::Unsupported(exec.procedure.join(QLatin1Char('.')),
                                    QStringLiteral("procedures of other databases"));
    }
    const ProcedureOutcome outcome = ExecuteProcedure(name, arguments, sink);
    for (const ProcedureOutcome::Output& output : outcome.outputs) {
        const ExecArgument& argument = exec.arguments[size_t(output.ordinal)];
        // output.ordinal indexes exec.arguments. For sp_executesql it was shifted by the leading
        // arguments, so the same index works. A variable that does not resolve is skipped.
        const QString variable = argument.value->name;
        const std::optional<TypedValue> target = Variable(variable);
        if (target) {
            m_scopes.back().insert(
                variable.toLower(),
                TypedValue{Convert(output.value.value, output.value.type, target->type),
                           target->type});
        }
    }
    if (!exec.returnVariable.isEmpty()) {
        const std::optional<TypedValue> target = Variable(exec.returnVariable);
        if (!target) {
            throw SqlError(137, 15,
                           QStringLiteral("Must declare the scalar variable \"%1\".")
                               .arg(exec.returnVariable));
        }
        // The return status is stored in the EXEC @var = form's variable, with the variable's own
        // type.
        m_scopes.back().insert(exec.returnVariable.toLower(),
                               TypedValue{int64_t(outcome.returnStatus), target->type});
    }
    // The sink gets the return status for every EXEC, whether or not it is assigned.
    sink.ReturnStatus(outcome.returnStatus);
}

Executor::Variables Executor::BindParameters(const QString& definitions,
                                             const std::vector<Argument>& values,
                                             std::vector<ProcedureOutcome::Output>& outputs)
{
    QHash<QString, TypedValue> bound;
    // With no definitions, any supplied value throws 8178. Otherwise the scope stays empty.
    if (definitions.trimmed().isEmpty()) {
        if (!values.empty()) {
            throw SqlError(8178, 16,
                           QStringLiteral("The parameterized query expects parameters, which were "
                                          "not declared."));
        }
        return bound;
    }
    SqlParser parser(definitions);
    const std::vector<ParameterDefinition> parameters = parser.ParseParameterList();
    for (size_t i = 0; i < values.size(); ++i) {
        const Argument& value = values[i];
        const ParameterDefinition* parameter = nullptr;
        // Unnamed values match definitions by position, and named ones by name, ignoring case.
        if (value.name.isEmpty()) {
            if (i < parameters.size()) {
                parameter = &parameters[i];
            }
        } else {
            for (const ParameterDefinition& candidate : parameters) {
                if (candidate.name.compare(value.name, Qt::CaseInsensitive) == 0) {
                    parameter = &candidate;
                }
            }
        }
        if (!parameter) {
            // An unnamed value beyond the definitions is reported as @P followed by its 1-based
            // position.
            throw SqlError(
                8145, 16,
                QStringLiteral("%1 is not a parameter for procedure sp_executesql.")
                    .arg(value.name.isEmpty() ? QStringLiteral("@P%1").arg(i + 1) : value.name));
        }
        if (value.output) {
            if (!parameter->output) {
                throw SqlError::NotAnOutputParameter(parameter->name);
            }
            // The output entry records the value's index in values. RunSystemProcedure later
            // shifts it by the leading sp_executesql arguments.
            outputs.push_back({int(i), parameter->name, {}});
        }
        SqlType type = parameter->type;
        if (type.IsText() && value.value.type.IsText() && !type.IsUnicode()) {
            // The value's own code page decoded it; the declaration keeps the session's.
            type.collation = &m_current->DefaultCollation();
        }
        bound.insert(parameter->name.toLower(),
                     TypedValue{Convert(value.value.value, value.value.type, type), type});
    }
    // Definitions left unbound take their default. Without one, 8178 names the missing parameter
    // and quotes at most 100 characters of the definitions.
    for (const ParameterDefinition& parameter : parameters) {
        if (!bound.contains(parameter.name.toLower())) {
            if (parameter.defaultSql.isEmpty()) {
                throw SqlError(8178, 16,
                               QStringLiteral("The parameterized query '(%1)' expects the "
                                              "parameter '%2', which was not supplied.")
                                   .arg(definitions.left(100), parameter.name));
            }
            bound.insert(parameter.name.toLower(),
                         EvaluateText(parameter.defaultSql, parameter.type));
        }
    }
    return bound;
}

ProcedureOutcome Executor::ExecuteProcedure(const QString& name,
                                            const std::vector<Argument>& arguments,
                                            ResultSink& sink)
{
    ProcedureOutcome outcome;
    // System procedures are tried first, so a user procedure named like one of them is never
    // reached.
    if (RunSystemProcedure(name, arguments, sink, outcome)) {
        return outcome;
    }
    m_current->Refresh();
    const RoutineInfo* routine = m_current->FindRoutine(name, true);
    if (!routine) {
        throw SqlError::UnknownProcedure(name);
    }
    if (int(m_procedures.size()) >= kMaxNesting) {
        throw SqlError(217, 16,
                       QStringLiteral("Maximum stored procedure, function, trigger, or view "
                                      "nesting level exceeded (limit 32)."));
    }
    // The rest of the call works on this copy rather than on the pointer FindRoutine returned.
    const RoutineInfo procedure = *routine;
    SqlParser parameterParser(procedure.parametersSql);
    const std::vector<ParameterDefinition> parameters = parameterParser.ParseParameterList();
    Variables scope;
    std::vector<std::pair<int, const ParameterDefinition*>> outputs;
    // Too many positional arguments throw 8144. A named argument the procedure lacks throws 8145.
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        const ParameterDefinition* parameter = nullptr;
        if (argument.name.isEmpty()) {
            if (i >= parameters.size()) {
                throw SqlError(8144, 16,
                               QStringLiteral("Procedure or function %1 has too many arguments "
                                              "specified.")
                                   .arg(procedure.name));
            }
            parameter = &parameters[i];
        } else {
            for (const ParameterDefinition& candidate : parameters) {
                if (candidate.name.compare(argument.name, Qt::CaseInsensitive) == 0) {
                    parameter = &candidate;
                }
            }
            if (!parameter) {
                throw SqlError(8145, 16,
                               QStringLiteral("%1 is not a parameter for procedure %2.")
                                   .arg(argument.name, procedure.name));
            }
        }
        // Each argument is converted to its parameter's type. A second argument for the same
        // parameter overwrites the first.
        scope.insert(parameter->name.toLower(),
                     TypedValue{Convert(argument.value.value, argument.value.type, parameter->type),
                                parameter->type});
        if (argument.output) {
            if (!parameter->output) {
                throw SqlError::NotAnOutputParameter(parameter->name);
            }
            outputs.emplace_back(int(i), parameter);
        }
    }
    // Parameters with no argument take their default. Without one, they throw 201.
    for (const ParameterDefinition& parameter : parameters) {
        if (!scope.contains(parameter.name.toLower())) {
            if (parameter.defaultSql.isEmpty()) {
                throw SqlError(201, 16,
                               QStringLiteral("Procedure or function '%1' expects parameter '%2', "
                                              "which was not supplied.")
                                   .arg(procedure.name, parameter.name));
            }
            scope.insert(parameter.name.toLower(),
                         EvaluateText(parameter.defaultSql, parameter.type));
        }
    }
    SqlParser bodyParser(procedure.body);
    const std::vector<StatementPtr> statements = bodyParser.ParseBatch();
    // The scope and the name are pushed only after binding has succeeded. Leave pops both on every
    // exit, so an error leaves the stacks as they were before the call.
    m_scopes.push_back(std::move(scope));
    m_procedures.push_back(procedure.name);
    struct Leave
    {
        Executor& executor;
        ~Leave()
        {
            executor.m_scopes.pop_back();
            executor.m_procedures.pop_back();
        }
    } leave{*this};
    for (const StatementPtr& statement : statements) {
        if (Run(*statement, sink) == Flow::Return) {
            break;
        }
    }
    const Variables& finished = m_scopes.back();
    // Without RETURN n, @@return is absent and the status is 0.
    outcome.returnStatus = int(std::get<int64_t>(
        finished.value(QStringLiteral("@@return"), TypedValue{int64_t(0), {}}).value));
    // Output values are read from the procedure's finished scope before Leave removes it.
    for (const auto& [ordinal, parameter] : outputs) {
        outcome.outputs.push_back(
            {ordinal, parameter->name, finished.value(parameter->name.toLower())});
    }
    return outcome;
}

bool Executor::RunSystemProcedure(const QString& name, const std::vector<Argument>& arguments,
                                  ResultSink& sink, ProcedureOutcome& outcome)
{
    const QString lower = name.toLower();
    // A named argument wins. Otherwise the unnamed argument at the position is used, so "@count =
    // 5" and a bare 5 at position 0 give the same result.
    const auto argument = [&](size_t position,
                              const char* argumentName) -> std::optional<TypedValue> {
        for (const Argument& candidate : arguments) {
            if (candidate.name.compare(QLatin1String(argumentName), Qt::CaseInsensitive) == 0) {
                return candidate.value;
            }
        }
        if (position < arguments.size() && arguments[position].name.isEmpty()) {
            return arguments[position].value;
        }
        return std::nullopt;
    };
    const auto integer = [&](size_t position, const char* argumentName) {
        const std::optional<TypedValue> value = argument(position, argumentName);
        // A missing or NULL numeric argument throws 201.
        if (!value || IsNull(value->value)) {
            throw SqlError(201, 16,
                           QStringLiteral("Procedure or function '%1' expects parameter '%2', "
                                          "which was not supplied.")
                               .arg(name, QLatin1String(argumentName)));
        }
        return int(
            std::get<int64_t>(Convert(value->value, value->type, SqlType::Of(TypeKind::Int))));
    };
    const auto text = [&](size_t position, const char* argumentName) {
        const std::optional<TypedValue> value = argument(position, argumentName);
        return value && !IsNull(value->value) ? AsText(value->value, value->type) : QString();
    };
    if (lower == QLatin1String("sp_executesql")) {
        if (arguments.empty()) {
            throw SqlError(201, 16,
                           QStringLiteral("Procedure or function 'sp_executesql' expects parameter "
                                          "'@statement', which was not supplied."));
        }
        // The statement is always the first argument, whatever its name. The definitions are the
        // second argument only when it is unnamed.
        const QString statement = AsText(arguments[0].value.value, arguments[0].value.type);
        const QString definitions = arguments.size() > 1 && arguments[1].name.isEmpty()
                                        ? AsText(arguments[1].value.value, arguments[1].value.type)
                                        : QString();
        // Values start at the third argument. Output ordinals are shifted by that offset so that
        // they index the EXEC's own argument list.
        const size_t first = std::min<size_t>(2, arguments.size());
        const std::vector<Argument> values(arguments.begin() + qsizetype(first), arguments.end());
        outcome = ExecuteSql(statement, definitions, values, sink);
        for (ProcedureOutcome::Output& output : outcome.outputs) {
            output.ordinal += int(first);
        }
        return true;
    }
    if (lower == QLatin1String("sp_pkeys")) {
        PrimaryKeys(arguments, sink);
        return true;
    }
    if (lower == QLatin1String("sp_tables")) {
        Tables(arguments, sink);
        return true;
    }
    if (lower == QLatin1String("sp_columns")) {
        ColumnsOf(arguments, sink);
        return true;
    }
    // The sandbox_fault_ procedures set faults for the current database in the catalog. They
    // return no result set, only Done.
    const QString database = m_current->Name();
    if (lower == QLatin1String("sandbox_fault_refuse_logins")) {
        m_catalog.SetFault(database, QStringLiteral("refuse_logins"), integer(0, "@on") != 0);
    } else if (lower == QLatin1String("sandbox_fault_drop_after_statements")) {
        m_catalog.SetFault(database, QStringLiteral("drop_after_statements"), integer(0, "@count"));
    } else if (lower == QLatin1String("sandbox_fault_drop_after_rows")) {
        m_catalog.SetFault(database, QStringLiteral("drop_after_rows"), integer(0, "@count"));
    } else if (lower == QLatin1String("sandbox_fault_delay")) {
        m_catalog.SetFault(database, QStringLiteral("delay_ms"), integer(0, "@milliseconds"));
    } else if (lower == QLatin1String("sandbox_fault_stall_after_rows")) {
        m_catalog.SetFault(database, QStringLiteral("stall_after_rows"), integer(0, "@count"));
        m_catalog.SetFault(database, QStringLiteral("stall_ms"), integer(1, "@milliseconds"));
    } else if (lower == QLatin1String("sandbox_fault_fail_next_update")) {
        const QString table = text(0, "@table");
        m_current->Refresh();
        if (!m_current->FindTable(table)) {
            throw SqlError::InvalidObject(table);
        }
        // The catalog gets the table's stored spelling, not the argument's.
        m_catalog.SetUpdateFault(database, m_current->FindTable(table)->name, integer(1, "@number"),
                                 text(2, "@message"));
    } else if (lower == QLatin1String("sandbox_fault_clear")) {
        m_catalog.ClearFaults(database);
    } else {
        // Any other name returns false, so ExecuteProcedure looks it up among the user procedures.
        return false;
    }
    sink.Done(std::nullopt);
    return true;
}

void Executor::PrimaryKeys(const std::vector<Argument>& arguments, ResultSink& sink)
{
    QString table;
    QString owner;
    QString qualifier;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        const QString value = AsText(argument.value.value, argument.value.type);
        // Unnamed arguments map by position to table_name, table_owner and table_qualifier.
        // QStringList::value gives an empty key to a fourth, which is then ignored.
        const QString key =
            argument.name.isEmpty()
                ? QStringList{QStringLiteral("@table_name"), QStringLiteral("@table_owner"),
                              QStringLiteral("@table_qualifier")}
                      .value(qsizetype(i))
                : argument.name.toLower();
        if (key == QLatin1String("@table_name")) {
            table = value;
        } else if (key == QLatin1String("@table_owner")) {
            owner = value;
        } else if (key == QLatin1String("@table_qualifier")) {
            qualifier = value;
        }
    }
    // A qualifier other than the current database throws 15250.
    if (!qualifier.isEmpty() && qualifier.compare(m_current->Name(), Qt::CaseInsensitive) != 0) {
        throw SqlError(15250, 16,
                       QStringLiteral("The database name component of the object qualifier must "
                                      "be the name of the current database."));
    }
    std::vector<std::vector<SqlValue>> rows;
    m_current->Refresh();
    const TableInfo* info = m_current->FindTable(table);
    // An unknown table, or an owner other than dbo, gives an empty result set rather than an
    // error.
    if (info &&
        (owner.isEmpty() || owner.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)) {
        std::vector<const ColumnInfo*> key;
        for (const ColumnInfo& column : info->columns) {
            if (column.keyOrdinal > 0) {
                key.push_back(&column);
            }
        }
        // Key columns are sent in key order.
        std::sort(key.begin(), key.end(), [](const ColumnInfo* a, const ColumnInfo* b) {
            return a->keyOrdinal < b->keyOrdinal;
        });
        for (const ColumnInfo* column : key) {
            rows.push_back({m_current->Name(), QStringLiteral("dbo"), info->name, column->name,
                            int64_t(column->keyOrdinal), info->keyName});
        }
    }
    EmitRows({Column("TABLE_QUALIFIER", SqlType::Sysname()),
              Column("TABLE_OWNER", SqlType::Sysname()),
              Column("TABLE_NAME", SqlType::Sysname(), false),
              Column("COLUMN_NAME", SqlType::Sysname(), false),
              Column("KEY_SEQ", SqlType::Of(TypeKind::SmallInt), false),
              Column("PK_NAME", SqlType::Sysname())},
             rows, sink);
}

void Executor::Tables(const std::vector<Argument>& arguments, ResultSink& sink)
{
    QString pattern = QStringLiteral("%");
    QString types;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        const QString value = AsText(argument.value.value, argument.value.type);
        const QString key =
            argument.name.isEmpty()
                ? QStringList{QStringLiteral("@table_name"), QStringLiteral("@table_owner"),
                              QStringLiteral("@table_qualifier"), QStringLiteral("@table_type")}
                      .value(qsizetype(i))
                : argument.name.toLower();
        // An empty table name keeps the pattern "%", which lists every table.
        if (key == QLatin1String("@table_name") && !value.isEmpty()) {
            pattern = value;
        } else if (key == QLatin1String("@table_type")) {
            types = value.toUpper();
        }
    }
    std::vector<std::vector<SqlValue>> rows;
    // @table_type is upper-cased and searched for the quoted word 'TABLE', as in "'TABLE','VIEW'".
    // A non-empty list without it returns no rows.
    if (types.isEmpty() || types.contains(QLatin1String("'TABLE'"))) {
        SqliteStatement query(m_current->Handle(),
                              QStringLiteral("SELECT name FROM ks_objects WHERE type = 'U' "
                                             "ORDER BY name"));
        while (query.Step()) {
            const QString name = query.TextAt(0);
            // Names are matched as LIKE patterns with backslash as the escape character.
            if (LikeMatches(name, pattern, QLatin1Char('\\'), true)) {
                rows.push_back({m_current->Name(), QStringLiteral("dbo"), name,
                                QStringLiteral("TABLE"), SqlValue()});
            }
        }
    }
    const SqlType varchar32 = SqlType::Text(TypeKind::VarChar, 32, &Collation::Default());
    const SqlType varchar254 = SqlType::Text(TypeKind::VarChar, 254, &Collation::Default());
    EmitRows({Column("TABLE_QUALIFIER", SqlType::Sysname()),
              Column("TABLE_OWNER", SqlType::Sysname()), Column("TABLE_NAME", SqlType::Sysname()),
              Column("TABLE_TYPE", varchar32), Column("REMARKS", varchar254)},
             rows, sink);
}

void Executor::ColumnsOf(const std::vector<Argument>& arguments, ResultSink& sink)
{
    QString tablePattern;
    QString columnPattern = QStringLiteral("%");
    for (size_t i = 0; i < arguments.size(); ++i) {
        const Argument& argument = arguments[i];
        const QString value = AsText(argument.value.value, argument.value.type);
        const QString key =
            argument.name.isEmpty()
                ? QStringList{QStringLiteral("@table_name"), QStringLiteral("@table_owner"),
                              QStringLiteral("@table_qualifier"), QStringLiteral("@column_name")}
                      .value(qsizetype(i))
                : argument.name.toLower();
        if (key == QLatin1String("@table_name")) {
            tablePattern = value;
        } else if (key == QLatin1String("@column_name") && !value.isEmpty()) {
            columnPattern = value;
        }
    }
    std::vector<std::vector<SqlValue>> rows;
    m_current->Refresh();
    SqliteStatement query(
        m_current->Handle(),
        QStringLiteral("SELECT name FROM ks_objects WHERE type = 'U' ORDER BY name"));
    while (query.Step()) {
        const QString name = query.TextAt(0);
        if (!LikeMatches(name, tablePattern, QLatin1Char('\\'), true)) {
            continue;
        }
        const TableInfo* table = m_current->FindTable(name);
        // ordinal counts every column, including those the column pattern skips, so
        // ORDINAL_POSITION is the column's place in the table.
        int ordinal = 0;
        for (const ColumnInfo& column : table->columns) {
            ++ordinal;
            if (!LikeMatches(column.name, columnPattern, QLatin1Char('\\'), true)) {
                continue;
            }
            const OdbcType odbc = OdbcTypeOf(column.type);
            QString typeName = odbc.name;
            // Identity columns report their type name with " identity" appended, as in "int
            // identity".
            if (column.identity) {
                typeName += QStringLiteral(" identity");
            }
            rows.push_back({m_current->Name(), QStringLiteral("dbo"), table->name, column.name,
                            int64_t(odbc.dataType), typeName, int64_t(odbc.precision),
                            int64_t(odbc.length), Optional(odbc.scale), Optional(odbc.radix),
                            int64_t(column.nullable ? 1 : 0), SqlValue(),
                            column.defaultSql.isEmpty()
                                ? SqlValue()
                                : SqlValue(QStringLiteral("(%1)").arg(column.defaultSql)),
                            int64_t(odbc.sqlDataType), Optional(odbc.dateTimeSub),
                            Optional(odbc.octetLength), int64_t(ordinal),
                            column.nullable ? QStringLiteral("YES") : QStringLiteral("NO"),
                            int64_t(odbc.serverType)});
        }
    }
    const SqlType varchar254 = SqlType::Text(TypeKind::VarChar, 254, &Collation::Default());
    const SqlType varchar4000 = SqlType::Text(TypeKind::NVarChar, 4000, &Collation::Default());
    const SqlType smallint = SqlType::Of(TypeKind::SmallInt);
    const SqlType integer = SqlType::Of(TypeKind::Int);
    EmitRows({Column("TABLE_QUALIFIER", SqlType::Sysname()),
              Column("TABLE_OWNER", SqlType::Sysname()), Column("TABLE_NAME", SqlType::Sysname()),
              Column("COLUMN_NAME", SqlType::Sysname()), Column("DATA_TYPE", smallint),
              Column("TYPE_NAME", SqlType::Sysname()), Column("PRECISION", integer),
              Column("LENGTH", integer), Column("SCALE", smallint), Column("RADIX", smallint),
              Column("NULLABLE", smallint), Column("REMARKS", varchar254),
              Column("COLUMN_DEF", varchar4000), Column("SQL_DATA_TYPE", smallint),
              Column("SQL_DATETIME_SUB", smallint), Column("CHAR_OCTET_LENGTH", integer),
              Column("ORDINAL_POSITION", integer),
              Column("IS_NULLABLE", SqlType::Text(TypeKind::VarChar, 254, &Collation::Default())),
              Column("SS_DATA_TYPE", SqlType::Of(TypeKind::TinyInt))},
             rows, sink);
}

std::vector<ResultColumn> Executor::Describe(const QString& text, const QString& definitions)
{
    SqlParser parser(text);
    const std::vector<StatementPtr> statements = parser.ParseBatch();
    // Only the first statement is described, and only when it is a SELECT. Otherwise the result is
    // an empty column list, and nothing runs.
    if (statements.empty() || !std::holds_alternative<SelectStatement>(statements[0]->body)) {
        return {};
    }
    Variables scope;
    for (const ParameterDefinition& parameter : SqlParser(definitions).ParseParameterList()) {
        // Parameters are declared as NULL variables of their types, so references to them resolve
        // while the SELECT is translated.
        scope.insert(parameter.name.toLower(), TypedValue{SqlValue(), parameter.type});
    }
    m_scopes.push_back(std::move(scope));
    struct Pop
    {
        std::vector<Variables>& scopes;
        ~Pop() { scopes.pop_back(); }
    } pop{m_scopes};
    return Translator().Select(std::get<SelectStatement>(statements[0]->body)).columns;
}

} // namespace kestrin::sandbox
