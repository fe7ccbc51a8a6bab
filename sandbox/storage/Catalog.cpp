/*
 * Keeps the master catalog of a data folder in one SQLite file, holding the list of databases, the
 * logins with salted SHA-256 password hashes, and fault settings per database and per table.
 * Create builds that file and then registers the system databases through a Catalog opened on it;
 * every other Catalog opens its own connection to an existing file. Adding a database writes its
 * own SQLite file, named after its id, before its catalog row, and dropping one removes the row,
 * its faults and the files. Each database with stored faults also has an empty marker file, so
 * readers can skip the catalog query when no marker exists.
 */
#include "sandbox/storage/Catalog.h"

#include "sandbox/storage/Database.h"
#include "sandbox/storage/Sqlite.h"
#include "sandbox/tsql/SqlError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <unistd.h>

namespace kestrin::sandbox {

namespace {

// The catalog's file name inside the data folder; Create and Path build the full path the same
// way.
constexpr const char* kCatalogFile = "catalog.sqlite";
// Subfolder that holds one empty marker file per database with stored faults.
constexpr const char* kFaultMarkers = "faults";

// Create registers these names, and DropDatabase refuses to drop them.
const char* const kSystemDatabases[] = {"master", "tempdb", "model", "msdb"};

// The salt bytes come first, then the UTF-8 password. CheckLogin recomputes this hash with the
// stored salt and compares the bytes.
QByteArray PasswordHash(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// System databases are owned by sa (a one-byte sid); others get a Windows-style sid, so that the
// user database list (len(owner_sid) > 1) shows them.
QByteArray OwnerSid(bool system, int id)
{
    if (system) {
        return QByteArray(1, '\x01');
    }
    // The fixed prefix is followed by the id's low two bytes, low byte first, and then two zero
    // bytes. For example, id 300 (0x012C) appends 2C 01 00 00.
    QByteArray sid = QByteArray::fromHex("010500000000000515000000A1B2C3D4E5F6A7B8C9D0E1F2");
    sid.append(char(id & 0xFF));
    sid.append(char((id >> 8) & 0xFF));
    sid.append("\x00\x00", 2);
    return sid;
}

} // namespace

// Refuses to run over an existing catalog file, so a folder that is already initialised is never
// reset. The folder itself may already exist.
void Catalog::Create(const QString& folder, const QString& saPassword)
{
    if (!QDir().mkpath(folder)) {
        throw SqlError(5123, 16, QStringLiteral("Cannot create the folder %1.").arg(folder));
    }
    const QString path = QDir(folder).filePath(QLatin1String(kCatalogFile));
    if (QFile::exists(path)) {
        throw SqlError(1801, 16, QStringLiteral("%1 already holds a data folder.").arg(folder));
    }
    // The file is opened with creation allowed. On any failure the connection is closed before the
    // exception is rethrown.
    sqlite3* db = OpenSqlite(path, true);
    try {
        // Database names get the default collation on the column. FindDatabase still compares them
        // in code.
        ExecSqlite(db, QStringLiteral(
                           "CREATE TABLE databases(database_id INTEGER PRIMARY KEY,"
                           " name TEXT NOT NULL COLLATE \"%1\", owner_sid BLOB NOT NULL,"
                           " collation_name TEXT NOT NULL, create_date TEXT NOT NULL,"
                           " state INTEGER NOT NULL DEFAULT 0,"
                           " state_desc TEXT NOT NULL DEFAULT 'ONLINE',"
                           " compatibility_level INTEGER NOT NULL DEFAULT 150,"
                           " is_read_only INTEGER NOT NULL DEFAULT 0);"
                           "CREATE TABLE logins(name TEXT PRIMARY KEY, salt BLOB NOT NULL,"
                           " password_hash BLOB NOT NULL);"
                           "CREATE TABLE faults(database_name TEXT NOT NULL, kind TEXT NOT NULL,"
                           " table_name TEXT NOT NULL DEFAULT '', value INTEGER NOT NULL DEFAULT 0,"
                           " message TEXT NOT NULL DEFAULT '',"
                           " PRIMARY KEY(database_name, kind, table_name));")
                           .arg(Collation::Default().Name()));
        // Sixteen salt bytes are filled as four 32-bit words from the system random source.
        QByteArray salt(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
        SqliteStatement login(db, QStringLiteral("INSERT INTO logins VALUES ('sa', ?, ?)"));
        login.Bind(1, salt);
        login.Bind(2, PasswordHash(salt, saPassword));
        login.Step();
    } catch (...) {
        CloseSqlite(db);
        throw;
    }
    CloseSqlite(db);
    // The system databases are added through a normal Catalog after the setup connection is
    // closed. Each gets its own database file and the next free id, 1 to 4 in array order.
    Catalog catalog(folder);
    for (const char* name : kSystemDatabases) {
        catalog.AddDatabase(QLatin1String(name), Collation::Default(), true);
    }
}

// Opens an existing catalog only. The connection belongs to this object until the destructor, and
// copying is deleted, so it is never shared.
Catalog::Catalog(const QString& folder) : m_folder(folder)
{
    const QString path = Path();
    if (!QFile::exists(path)) {
        throw SqlError(
            5120, 16,
            QStringLiteral("%1 is no data folder (run kestrin-sandbox --init first).").arg(folder));
    }
    m_db = OpenSqlite(path, false);
}

Catalog::~Catalog()
{
    CloseSqlite(m_db);
}

QString Catalog::Path() const
{
    return QDir(m_folder).filePath(QLatin1String(kCatalogFile));
}

// Reads every row and compares names in code, so each lookup costs one full scan of the databases
// table.
std::optional<DatabaseEntry> Catalog::FindDatabase(const QString& name) const
{
    // Names compare without regard to case but otherwise exactly: the collation would also
    // ignore characters such as NUL.
    SqliteStatement query(m_db, QStringLiteral("SELECT database_id, name, collation_name "
                                               "FROM databases"));
    while (query.Step()) {
        // The match ignores case, so 'Sales' finds 'SALES'.
        if (query.TextAt(1).compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        DatabaseEntry entry;
        entry.id = int(query.IntAt(0));
        entry.name = query.TextAt(1);
        // An unknown stored collation leaves the entry's default collation in place.
        if (const Collation* collation = Collation::Find(query.TextAt(2))) {
            entry.collation = collation;
        }
        // The file name comes from the id alone, so id 7 maps to db-7.sqlite in the folder.
        // AddDatabase builds the same path.
        entry.path = QDir(m_folder).filePath(QStringLiteral("db-%1.sqlite").arg(entry.id));
        return entry;
    }
    return std::nullopt;
}

DatabaseEntry Catalog::AddDatabase(const QString& name, const Collation& collation, bool system)
{
    // Names must have 1 to 128 characters. Anything else is reported as syntax error 102 with
    // severity 15.
    if (name.isEmpty() || name.size() > 128) {
        throw SqlError(102, 15, QStringLiteral("Incorrect syntax near '%1'.").arg(name));
    }
    // The duplicate check uses FindDatabase's case-insensitive match, so 'Sales' is refused when
    // 'SALES' exists.
    if (FindDatabase(name)) {
        throw SqlError(1801, 16,
                       QStringLiteral("Database '%1' already exists. Choose a different "
                                      "database name.")
                           .arg(name));
    }
    // The new id is one above the highest in use, or 1 on an empty table. After the highest
    // database is dropped, its id and file name are handed out again.
    SqliteStatement next(m_db, QStringLiteral("SELECT coalesce(max(database_id), 0) + 1 "
                                              "FROM databases"));
    next.Step();
    const int id = int(next.IntAt(0));
    DatabaseEntry entry{id, name, &collation,
                        QDir(m_folder).filePath(QStringLiteral("db-%1.sqlite").arg(id))};
    // A file left at a reused path would already hold the schema tables, which would make
    // CreateFile's CREATE TABLE fail, so it is deleted first.
    QFile::remove(entry.path);
    // The database file is written before its catalog row, so a failure here leaves no row
    // pointing at a missing file.
    Database::CreateFile(entry.path);
    SqliteStatement insert(m_db, QStringLiteral("INSERT INTO databases(database_id, name, "
                                                "owner_sid, collation_name, create_date) "
                                                "VALUES (?, ?, ?, ?, ?)"));
    insert.Bind(1, int64_t(id));
    insert.Bind(2, name);
    insert.Bind(3, OwnerSid(system, id));
    insert.Bind(4, collation.Name());
    // create_date has seven fractional digits, the milliseconds followed by four literal zeros.
    // For example, 12:00:00.123 becomes 12:00:00.1230000.
    insert.Bind(
        5, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz0000")));
    insert.Step();
    return entry;
}

// User databases get the long owner sid. Only Create passes true for system.
DatabaseEntry Catalog::CreateDatabase(const QString& name, const Collation& collation)
{
    return AddDatabase(name, collation, false);
}

// Works from the stored entry, so the system check and the fault cleanup use the name as
// registered, not as typed.
void Catalog::DropDatabase(const QString& name)
{
    const std::optional<DatabaseEntry> entry = FindDatabase(name);
    if (!entry) {
        throw SqlError(3701, 11,
                       QStringLiteral("Cannot drop the database '%1', because it does not exist or "
                                      "you do not have permission.")
                           .arg(name));
    }
    // System names are matched without regard to case, so 'TempDB' is refused with 3708.
    for (const char* system : kSystemDatabases) {
        if (entry->name.compare(QLatin1String(system), Qt::CaseInsensitive) == 0) {
            throw SqlError(3708, 16,
                           QStringLiteral("Cannot drop the database '%1' because it is a system "
                                          "database.")
                               .arg(entry->name));
        }
    }
    SqliteStatement remove(m_db, QStringLiteral("DELETE FROM databases WHERE database_id = ?"));
    remove.Bind(1, int64_t(entry->id));
    remove.Step();
    // Fault rows are keyed by the registered name, and their marker file is removed along with
    // them.
    ClearFaults(entry->name);
    // Removes the main file and the -wal and -shm files that SQLite keeps beside it in write-ahead
    // mode. The results of the removals are not checked.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(entry->path + suffix);
    }
}

// Login names match case-insensitively through NOCASE. An unknown login, or a salt or hash stored
// as anything other than a blob, gives false rather than an error.
bool Catalog::CheckLogin(const QString& login, const QString& password) const
{
    SqliteStatement query(m_db, QStringLiteral("SELECT salt, password_hash FROM logins "
                                               "WHERE name = ? COLLATE NOCASE"));
    query.Bind(1, login);
    if (!query.Step()) {
        return false;
    }
    const SqlValue salt = query.ValueAt(0);
    const SqlValue hash = query.ValueAt(1);
    if (!std::holds_alternative<QByteArray>(salt) || !std::holds_alternative<QByteArray>(hash)) {
        return false;
    }
    return PasswordHash(std::get<QByteArray>(salt), password) == std::get<QByteArray>(hash);
}

// For example, database 'ab' maps to faults/6162 under the data folder.
QString Catalog::FaultMarker(const QString& database) const
{
    // Any name can be a database name; its bytes in hex make a file name.
    return QDir(m_folder).filePath(QLatin1String(kFaultMarkers) + QLatin1Char('/') +
                                   QString::fromLatin1(database.toUtf8().toHex()));
}

// Keeps the encoded marker path of the last database asked for, so repeated checks for that
// database cost only one access() call. A different name rebuilds the path.
bool Catalog::MayHaveFaults(const QString& database) const
{
    if (database != m_markedDatabase || m_markerPath.isEmpty()) {
        m_markedDatabase = database;
        m_markerPath = QFile::encodeName(FaultMarker(database));
    }
    // F_OK tests only that the file exists.
    return ::access(m_markerPath.constData(), F_OK) == 0;
}

// Returns the zero settings without querying the catalog when no marker exists.
FaultSettings Catalog::Faults(const QString& database) const
{
    FaultSettings settings;
    if (!MayHaveFaults(database)) {
        return settings;
    }
    // Reads only the database-wide rows, those with an empty table_name. Per-table fail_update
    // rows are left to TakeUpdateFault.
    SqliteStatement query(m_db, QStringLiteral("SELECT kind, value FROM faults "
                                               "WHERE database_name = ? AND table_name = ''"));
    query.Bind(1, database);
    while (query.Step()) {
        const QString kind = query.TextAt(0);
        const int value = int(query.IntAt(1));
        // Kinds it does not recognise are skipped. Values are narrowed to int.
        if (kind == QLatin1String("refuse_logins")) {
            settings.refuseLogins = value != 0;
        } else if (kind == QLatin1String("drop_after_statements")) {
            settings.dropAfterStatements = value;
        } else if (kind == QLatin1String("drop_after_rows")) {
            settings.dropAfterRows = value;
        } else if (kind == QLatin1String("delay_ms")) {
            settings.delayMs = value;
        } else if (kind == QLatin1String("stall_after_rows")) {
            settings.stallAfterRows = value;
        } else if (kind == QLatin1String("stall_ms")) {
            settings.stallMs = value;
        }
    }
    return settings;
}

// Opening with WriteOnly creates an empty marker or truncates an existing one. Only the file's
// existence is ever tested.
void Catalog::MarkFaults(const QString& database)
{
    QDir(m_folder).mkpath(QLatin1String(kFaultMarkers));
    QFile marker(FaultMarker(database));
    if (!marker.open(QIODevice::WriteOnly)) {
        throw SqlError(
            5123, 16,
            QStringLiteral("Cannot mark the faults of %1: %2").arg(database, marker.errorString()));
    }
}

void Catalog::SetFault(const QString& database, const QString& kind, int value)
{
    // Keeps one row per database and kind, because INSERT OR REPLACE on the primary key overwrites
    // an earlier value.
    SqliteStatement query(m_db, QStringLiteral("INSERT OR REPLACE INTO faults(database_name, kind,"
                                               " table_name, value) VALUES (?, ?, '', ?)"));
    query.Bind(1, database);
    query.Bind(2, kind);
    query.Bind(3, int64_t(value));
    query.Step();
    // The row is stored before the marker is written, so a reader that sees the marker can find
    // the row.
    MarkFaults(database);
}

void Catalog::SetUpdateFault(const QString& database, const QString& table, int number,
                             const QString& message)
{
    SqliteStatement query(m_db, QStringLiteral("INSERT OR REPLACE INTO faults(database_name, kind,"
                                               " table_name, value, message) "
                                               "VALUES (?, 'fail_update', ?, ?, ?)"));
    query.Bind(1, database);
    // Table names are lowercased both here and in TakeUpdateFault, so 'Orders' and 'ORDERS' share
    // one pending fault.
    query.Bind(2, table.toLower());
    query.Bind(3, int64_t(number));
    query.Bind(4, message);
    query.Step();
    MarkFaults(database);
}

// Removes every fault row of the database, per-table rows included, and then its marker.
void Catalog::ClearFaults(const QString& database)
{
    SqliteStatement query(m_db, QStringLiteral("DELETE FROM faults WHERE database_name = ?"));
    query.Bind(1, database);
    query.Step();
    QFile::remove(FaultMarker(database));
}

// DELETE with RETURNING reads and removes the row in one statement, which is what makes the fault
// fire once. The marker is left in place.
std::optional<UpdateFault> Catalog::TakeUpdateFault(const QString& database, const QString& table)
{
    if (!MayHaveFaults(database)) {
        return std::nullopt;
    }
    SqliteStatement query(m_db, QStringLiteral("DELETE FROM faults WHERE database_name = ? AND "
                                               "kind = 'fail_update' AND table_name = ? "
                                               "RETURNING value, message"));
    query.Bind(1, database);
    query.Bind(2, table.toLower());
    if (!query.Step()) {
        return std::nullopt;
    }
    UpdateFault fault{int(query.IntAt(0)), query.TextAt(1)};
    // The statement is stepped to its end so that it finishes rather than staying on a result row.
    while (query.Step()) {
    }
    return fault;
}

} // namespace kestrin::sandbox
