#include "sandbox/storage/Sqlite.h"

#include "sandbox/tsql/Collation.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlFunctions.h"

#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

namespace kestrin::sandbox {

namespace {

// SQLite retries a locked database for ten seconds before giving SQLITE_BUSY, until WaitForLocks
// replaces this timeout with its own handler.
constexpr int kBusyTimeoutMs = 10000;

int CompareUtf16(void* collation, int size1, const void* text1, int size2, const void* text2)
{
    // SQLite gives lengths in bytes; halving them gives UTF-16 code units, and
    // SQLITE_UTF16_ALIGNED has the text start on a two-byte boundary.
    const QStringView a(static_cast<const char16_t*>(text1), size1 / 2);
    const QStringView b(static_cast<const char16_t*>(text2), size2 / 2);
    // The Collation pointer is the user data passed when the collation was registered.
    return static_cast<const Collation*>(collation)->Compare(a, b);
}

// Column collations are SQL Server collation names; they are registered when first used.
void CollationNeeded(void*, sqlite3* db, int, const char* name)
{
    // A name that Collation::Find does not know is left unregistered, so SQLite fails the
    // statement that needed it.
    if (const Collation* collation = Collation::Find(QString::fromUtf8(name))) {
        sqlite3_create_collation(db, name, SQLITE_UTF16_ALIGNED, const_cast<Collation*>(collation),
                                 CompareUtf16);
    }
}

// SQLite's busy handler: returning 1 retries the lock, and returning 0 gives up, so the statement
// fails with SQLITE_BUSY. attempt starts again at 0 for each new wait, which restarts the timer.
int WaitForLock(void* context, int attempt)
{
    auto* wait = static_cast<LockWait*>(context);
    if (attempt == 0) {
        wait->waiting.start();
    }
    // The wait ends in one of three ways: the thread is asked to stop, the timeout is reached
    // (never when timeoutMs is negative), or the cancel callback, when set, reports a cancel.
    if (QThread::currentThread()->isInterruptionRequested() ||
        (wait->timeoutMs >= 0 && wait->waiting.elapsed() >= wait->timeoutMs) ||
        (wait->cancelled && wait->cancelled())) {
        return 0;
    }
    // The sleep grows by a millisecond per attempt up to 10 ms: 1, 2, … 10, 10, …
    QThread::msleep(ulong(std::min(attempt + 1, 10)));
    return 1;
}

} // namespace

void WaitForLocks(sqlite3* db, LockWait* wait)
{
    // This replaces the busy timeout set in OpenSqlite, since SQLite keeps only one busy handler
    // per connection.
    sqlite3_busy_handler(db, WaitForLock, wait);
}

sqlite3* OpenSqlite(const QString& path, bool create)
{
    // Memory statistics take a process-wide lock on every allocation, and nothing reads them.
    // This holds only before SQLite's first use in the process; later it is refused, harmlessly.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(memoryStatistics);
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection locking, so each connection must be used by one thread
    // at a time.
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // When the open fails, SQLite may still hand back a handle that carries the message. That
        // handle must be closed, and closing a null handle is harmless.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close(db);
        throw SqlError(
            5120, 16,
            QStringLiteral("Unable to open the physical file \"%1\": %2.").arg(path, message));
    }
    // SqliteError switches on extended codes such as SQLITE_CONSTRAINT_NOTNULL and
    // SQLITE_BUSY_SNAPSHOT, so they must be turned on here.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_collation_needed(db, nullptr, CollationNeeded);
    RegisterFunctions(db);
    // A negative cache_size is in KiB: 65536 KiB, that is 64 MiB per connection.
    try {
        // A test fixture: it must survive its own crashes, not the machine's, so no fsync. A
        // cache that holds a whole sample database lets a session scan it again without reading
        // and copying every page afresh.
        ExecSqlite(db, QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; "
                                      "PRAGMA cache_size=-65536;"));
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

void CloseSqlite(sqlite3* db)
{
    // close_v2 defers the close until every statement on the connection is finalized, instead of
    // failing while any remains.
    sqlite3_close_v2(db);
}

SqlError SqliteError(sqlite3* db, int code)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // Errors raised by our own functions carry the server's error: "ks:number:state:class:text".
    static const QRegularExpression ours(QStringLiteral("^ks:(\\d+):(\\d+):(\\d+):(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // The groups are 1 number, 2 state, 3 class and 4 text; SqlError takes the class before the
    // text and the state last. DotMatchesEverything keeps a message that spans lines whole.
    const QRegularExpressionMatch match = ours.match(message);
    if (match.hasMatch()) {
        return SqlError(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4),
                        match.captured(2).toInt());
    }
    switch (code) {
    case SQLITE_CONSTRAINT_NOTNULL: {
        // "NOT NULL constraint failed: table.column"
        const QString target = message.section(QStringLiteral(": "), 1);
        // From "NOT NULL constraint failed: t.c" the column is "c" and the table "t". Everything
        // before the last dot is the table, so "main.t.c" gives table "main.t".
        return SqlError::NullNotAllowed(target.section(QLatin1Char('.'), -1),
                                        target.section(QLatin1Char('.'), 0, -2),
                                        QStringLiteral("INSERT"));
    }
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE: {
        // "UNIQUE constraint failed: t.a, t.b" yields t, so the error names PK_t on dbo.t
        // whichever key or index clashed.
        const QString table =
            message.section(QStringLiteral(": "), 1).section(QLatin1Char('.'), 0, 0);
        return SqlError::DuplicateKey(QStringLiteral("PK_") + table,
                                      QStringLiteral("dbo.") + table);
    }
    default:
        break;
    }
    // A statement too deep for SQLite's parser or too large for its limits is reported as the
    // server's nesting error 191.
    if (message.contains(QLatin1String("parser stack overflow")) ||
        message.contains(QLatin1String("too large"))) {
        return SqlError(191, 15,
                        QStringLiteral("Some part of your SQL statement is nested too deeply. "
                                       "Rewrite the query or break it up into smaller queries."));
    }
    // This is checked before the generic busy test below, because the low byte of this extended
    // code is also SQLITE_BUSY.
    if (code == SQLITE_BUSY_SNAPSHOT) {
        // Read, then wanted to change what another session changed meanwhile: no wait helps.
        return SqlError::Deadlock(0);
    }
    // The low byte is the primary code, so every extended BUSY or LOCKED variant lands here as
    // error 1222, once the busy handler has given up.
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED) {
        return SqlError(1222, 16, QStringLiteral("Lock request time out period exceeded."), 56);
    }
    // Anything else keeps SQLite's own message under the user error number 50000.
    return SqlError(50000, 16, QStringLiteral("Storage error: %1").arg(message));
}

void ExecSqlite(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    // Runs each statement of sql in turn and stops at the first failure.
    const int code = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The returned text is freed at once; SqliteError reads the same message again through
    // sqlite3_errmsg.
    sqlite3_free(error);
    if (code != SQLITE_OK) {
        throw SqliteError(db, sqlite3_extended_errcode(db));
    }
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql) : m_db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement of sql is compiled and any text after it is ignored. Passing the
    // byte length spares SQLite a scan for the terminator.
    const int code =
        sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_statement, nullptr);
    if (code != SQLITE_OK) {
        throw SqliteError(db, sqlite3_extended_errcode(db));
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::Bind(int index, const SqlValue& value)
{
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        sqlite3_bind_int64(m_statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        sqlite3_bind_double(m_statement, index, *real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text or bytes, so the value need not outlive the
        // call. The length is in bytes, two per UTF-16 unit.
        sqlite3_bind_text16(m_statement, index, text->utf16(), int(text->size() * 2),
                            SQLITE_TRANSIENT);
    } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        sqlite3_bind_blob(m_statement, index, bytes->constData(), int(bytes->size()),
                          SQLITE_TRANSIENT);
    } else {
        // Every other alternative of SqlValue binds NULL.
        sqlite3_bind_null(m_statement, index);
    }
}

void SqliteStatement::BindAll(const std::vector<SqlValue>& values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        // Parameters are numbered from 1, so values[0] fills ?1.
        Bind(int(i + 1), values[i]);
    }
}

void SqliteStatement::Reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps earlier bindings; clearing them makes any parameter that is not bound
    // again run as NULL.
    sqlite3_clear_bindings(m_statement);
}

bool SqliteStatement::Step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // Any other code, including SQLITE_BUSY after the busy handler gave up, is thrown as SqlError.
    throw SqliteError(m_db, sqlite3_extended_errcode(m_db));
}

void SqliteStatement::ReadCell(int column, Cell& cell) const
{
    // The value's own accessors skip the per-call locking and error bookkeeping of the column
    // accessors; the connection is never shared between threads.
    sqlite3_value* value = sqlite3_column_value(m_statement, column);
    // Only the fields of the kind that is set are written; the others keep whatever an earlier row
    // left in the reused cell.
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.integer = sqlite3_value_int64(value);
        return;
    case SQLITE_FLOAT:
        cell.kind = Cell::Kind::Real;
        cell.real = sqlite3_value_double(value);
        return;
    case SQLITE_TEXT: {
        cell.kind = Cell::Kind::Text;
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        // The view points into SQLite's memory and holds only until the next Step or Reset, or
        // until the statement is destroyed. The text is read before its byte count, so the count
        // is of the UTF-8 form.
        cell.bytes = QByteArrayView(text, sqlite3_value_bytes(value));
        return;
    }
    case SQLITE_BLOB: {
        cell.kind = Cell::Kind::Blob;
        const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
        cell.bytes = QByteArrayView(blob, sqlite3_value_bytes(value));
        return;
    }
    default:
        cell.kind = Cell::Kind::Null;
        return;
    }
}

SqlValue SqliteStatement::ValueAt(int column) const
{
    Cell cell;
    ReadCell(column, cell);
    return cell.Value();
}

int64_t SqliteStatement::IntAt(int column) const
{
    // NULL reads as 0, and SQLite converts text by its own rules.
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::TextAt(int column) const
{
    // The text is fetched before its length, so the length is in UTF-8 bytes; NULL gives an empty
    // QString.
    return QString::fromUtf8(
        reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
        sqlite3_column_bytes(m_statement, column));
}

} // namespace kestrin::sandbox
