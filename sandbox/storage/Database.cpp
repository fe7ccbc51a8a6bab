/*
 * Stores one user database in its own SQLite file. Its tables are real SQLite tables, while their
 * T-SQL metadata (types, nullability, identity, defaults, keys) and its routines live in the
 * ks_objects and ks_columns tables beside them. Database keeps an in-memory copy of that metadata,
 * keyed by case-folded name, and Refresh reloads it whenever the version counter in ks_meta
 * changes. Each schema change writes the metadata, bumps the version with Touch and calls Refresh,
 * so other connections to the same file pick up the change on their next Refresh. On opening, the
 * catalog file is attached as ks_catalog, and identity values are reserved by a single update of
 * the table's object row.
 */
#include "sandbox/storage/Database.h"

#include "sandbox/storage/Sqlite.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlFunctions.h"

#include <QDateTime>

namespace kestrin::sandbox {

namespace {

// Case folding makes 'Orders' and 'ORDERS' the same map key for both tables and routines.
QString Key(const QString& name)
{
    return name.toCaseFolded();
}

QString Now()
{
    // Same layout as the catalog's create_date: the milliseconds followed by four literal zeros.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz0000"));
}

// Doubles any double quote inside and wraps the result in double quotes, so a"b becomes "a""b".
// Table, column and collation names in the generated DDL all pass through here.
QString Quoted(const QString& identifier)
{
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Gives the SQLite column type used in CREATE TABLE. A value outside the enum gives an empty
// string.
QString StorageName(StorageClass storage)
{
    switch (storage) {
    case StorageClass::Integer:
        return QStringLiteral("INTEGER");
    case StorageClass::Real:
        return QStringLiteral("REAL");
    case StorageClass::Text:
        return QStringLiteral("TEXT");
    case StorageClass::Blob:
        return QStringLiteral("BLOB");
    }
    return QString();
}

} // namespace

// Linear, case-insensitive search. The returned pointer points into columns, so it dangles once
// that vector changes or the owning map is rebuilt.
const ColumnInfo* TableInfo::Find(const QString& column) const
{
    for (const ColumnInfo& info : columns) {
        if (info.name.compare(column, Qt::CaseInsensitive) == 0) {
            return &info;
        }
    }
    return nullptr;
}

// Lays out a fresh database file with the metadata tables, a version row starting at 1, and two
// views that present ks_objects in the shape of system views. In the views, types U and P are
// padded to two characters, and every other type is described as a scalar function.
void Database::CreateFile(const QString& path)
{
    sqlite3* db = OpenSqlite(path, true);
    try {
        ExecSqlite(db, QStringLiteral(
                           "CREATE TABLE ks_objects(object_id INTEGER PRIMARY KEY,"
                           " name TEXT NOT NULL, type TEXT NOT NULL, create_date TEXT NOT NULL,"
                           " key_name TEXT, parameters TEXT, return_type TEXT, body TEXT,"
                           " identity_value INTEGER);"
                           "CREATE TABLE ks_columns(object_id INTEGER NOT NULL,"
                           " column_id INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
                           " is_nullable INTEGER NOT NULL, is_identity INTEGER NOT NULL,"
                           " seed INTEGER, increment INTEGER, default_sql TEXT,"
                           " key_ordinal INTEGER NOT NULL, PRIMARY KEY(object_id, column_id));"
                           "CREATE TABLE ks_meta(version INTEGER NOT NULL);"
                           "INSERT INTO ks_meta VALUES (1);"
                           "CREATE VIEW ks_sys_objects AS SELECT name, object_id,"
                           " CASE type WHEN 'U' THEN 'U ' WHEN 'P' THEN 'P ' ELSE type END AS type,"
                           " CASE type WHEN 'U' THEN 'USER_TABLE' WHEN 'P' THEN"
                           " 'SQL_STORED_PROCEDURE' ELSE 'SQL_SCALAR_FUNCTION' END AS type_desc,"
                           " create_date, 1 AS schema_id FROM ks_objects;"
                           "CREATE VIEW ks_sys_tables AS SELECT name, object_id, create_date,"
                           " 1 AS schema_id FROM ks_objects WHERE type = 'U';"));
    } catch (...) {
        CloseSqlite(db);
        throw;
    }
    CloseSqlite(db);
}

// Attaches the catalog as ks_catalog so that statements on this connection can reach catalog
// tables, then loads the schema. A failure in either step closes the connection before rethrowing.
Database::Database(const DatabaseEntry& entry, const QString& catalogPath) : m_entry(entry)
{
    m_db = OpenSqlite(entry.path, false);
    try {
        SqliteStatement attach(m_db, QStringLiteral("ATTACH DATABASE ? AS ks_catalog"));
        attach.Bind(1, catalogPath);
        attach.Step();
        Refresh();
    } catch (...) {
        CloseSqlite(m_db);
        throw;
    }
}

Database::~Database()
{
    // The cached version statement belongs to m_db, so it is released before the connection
    // closes.
    m_versionQuery.reset();
    CloseSqlite(m_db);
}

// Runs one cached statement to read the version, and reloads the schema only when the version
// differs from the one recorded at the last load.
void Database::Refresh()
{
    if (!m_versionQuery) {
        m_versionQuery =
            std::make_unique<SqliteStatement>(m_db, QStringLiteral("SELECT version FROM ks_meta"));
    }
    m_versionQuery->Step();
    const int64_t current = m_versionQuery->IntAt(0);
    // Reset at once: a statement left on its row would keep its read transaction open.
    m_versionQuery->Reset();
    if (current != m_version) {
        LoadSchema();
        m_version = current;
    }
}

// Rebuilds both maps from scratch, so pointers returned earlier by FindTable or FindRoutine no
// longer refer to live entries.
void Database::LoadSchema()
{
    m_tables.clear();
    m_routines.clear();
    SqliteStatement objects(m_db, QStringLiteral("SELECT object_id, name, type, key_name, "
                                                 "parameters, return_type, body FROM ks_objects"));
    QHash<int64_t, QString> tableKeys;
    while (objects.Step()) {
        const QString type = objects.TextAt(2);
        if (type == QLatin1String("U")) {
            TableInfo table;
            table.objectId = objects.IntAt(0);
            table.name = objects.TextAt(1);
            table.sqliteName = Quoted(table.name);
            table.keyName = objects.TextAt(3);
            // tableKeys maps object ids to map keys so that the column rows below can find their
            // table.
            tableKeys.insert(table.objectId, Key(table.name));
            m_tables.insert(Key(table.name), table);
        } else {
            RoutineInfo routine;
            routine.objectId = objects.IntAt(0);
            routine.name = objects.TextAt(1);
            routine.procedure = type == QLatin1String("P");
            routine.parametersSql = objects.TextAt(4);
            routine.returnType = TypeFromCode(objects.TextAt(5));
            routine.body = objects.TextAt(6);
            m_routines.insert(Key(routine.name), routine);
        }
    }
    // Ordering by column_id keeps each table's columns in declaration order as they are appended.
    SqliteStatement columns(m_db, QStringLiteral("SELECT object_id, name, type, is_nullable, "
                                                 "is_identity, seed, increment, default_sql, "
                                                 "key_ordinal FROM ks_columns "
                                                 "ORDER BY object_id, column_id"));
    while (columns.Step()) {
        const auto table = m_tables.find(tableKeys.value(columns.IntAt(0)));
        // Column rows whose object id is not a loaded table are skipped.
        if (table == m_tables.end()) {
            continue;
        }
        ColumnInfo column;
        column.name = columns.TextAt(1);
        column.type = TypeFromCode(columns.TextAt(2));
        column.nullable = columns.IntAt(3) != 0;
        column.identity = columns.IntAt(4) != 0;
        column.identitySeed = columns.IntAt(5);
        column.identityIncrement = columns.IntAt(6);
        column.defaultSql = columns.TextAt(7);
        column.keyOrdinal = int(columns.IntAt(8));
        table->columns.push_back(std::move(column));
    }
}

const TableInfo* Database::FindTable(const QString& name) const
{
    const auto found = m_tables.constFind(Key(name));
    return found == m_tables.constEnd() ? nullptr : &found.value();
}

// A routine of the other kind under that name counts as not found.
const RoutineInfo* Database::FindRoutine(const QString& name, bool procedure) const
{
    const auto found = m_routines.constFind(Key(name));
    if (found == m_routines.constEnd() || found->procedure != procedure) {
        return nullptr;
    }
    return &found.value();
}

// Checks tables first, then routines. A result of 0 means the name is free, which CreateTable and
// CreateRoutine rely on.
int64_t Database::ObjectId(const QString& name) const
{
    if (const TableInfo* table = FindTable(name)) {
        return table->objectId;
    }
    const auto found = m_routines.constFind(Key(name));
    return found == m_routines.constEnd() ? 0 : found->objectId;
}

// Returns the highest object id plus a fixed step, or a fixed starting value plus that step when
// ks_objects is empty.
int64_t Database::NextObjectId()
{
    SqliteStatement next(m_db, QStringLiteral("SELECT coalesce(max(object_id), 245575900) + 13 "
                                              "FROM ks_objects"));
    next.Step();
    return next.IntAt(0);
}

// Bumping the version makes the next Refresh on every connection reload the schema, this one
// included.
void Database::Touch()
{
    ExecSqlite(m_db, QStringLiteral("UPDATE ks_meta SET version = version + 1"));
}

// Only name, storage class, nullability, text collation and primary key reach the SQLite table.
// Identity, defaults and the T-SQL types are kept only in ks_columns.
void Database::CreateTable(const TableInfo& table)
{
    if (ObjectId(table.name) != 0) {
        throw SqlError(2714, 16,
                       QStringLiteral("There is already an object named '%1' in the database.")
                           .arg(table.name));
    }
    QStringList definitions;
    QStringList key;
    for (const ColumnInfo& column : table.columns) {
        QString definition =
            Quoted(column.name) + QLatin1Char(' ') + StorageName(column.type.Storage());
        if (!column.nullable) {
            definition += QStringLiteral(" NOT NULL");
        }
        if (column.type.IsText()) {
            definition += QStringLiteral(" COLLATE ") + Quoted(column.type.collation->Name());
        }
        definitions << definition;
    }
    // Key columns are those with a positive keyOrdinal, ordered by it. For example, columns a
    // (ordinal 2) and b (ordinal 1) give PRIMARY KEY ("b","a").
    std::vector<const ColumnInfo*> keyColumns;
    for (const ColumnInfo& column : table.columns) {
        if (column.keyOrdinal > 0) {
            keyColumns.push_back(&column);
        }
    }
    std::sort(keyColumns.begin(), keyColumns.end(), [](const ColumnInfo* a, const ColumnInfo* b) {
        return a->keyOrdinal < b->keyOrdinal;
    });
    for (const ColumnInfo* column : keyColumns) {
        key << Quoted(column->name);
    }
    if (!key.isEmpty()) {
        definitions << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QLatin1Char(',')));
    }
    // The id is drawn once, before any write, so the ks_objects row and all ks_columns rows share
    // it.
    const int64_t objectId = NextObjectId();
    ExecSqlite(m_db, QStringLiteral("CREATE TABLE %1 (%2)")
                         .arg(Quoted(table.name), definitions.join(QStringLiteral(", "))));
    SqliteStatement object(m_db, QStringLiteral("INSERT INTO ks_objects(object_id, name, type, "
                                                "create_date, key_name) VALUES (?, ?, 'U', ?, ?)"));
    object.Bind(1, objectId);
    object.Bind(2, table.name);
    object.Bind(3, Now());
    // key_name is stored as NULL when the table has no key columns, whatever keyName holds.
    object.Bind(4, key.isEmpty() ? SqlValue() : SqlValue(table.keyName));
    object.Step();
    // column_id counts from 1 in declaration order, and LoadSchema's ORDER BY restores that order.
    int columnId = 1;
    for (const ColumnInfo& column : table.columns) {
        SqliteStatement insert(m_db, QStringLiteral("INSERT INTO ks_columns VALUES "
                                                    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // An empty defaultSql is stored as NULL.
        insert.BindAll({objectId, int64_t(columnId++), column.name, TypeCode(column.type),
                        int64_t(column.nullable), int64_t(column.identity), column.identitySeed,
                        column.identityIncrement,
                        column.defaultSql.isEmpty() ? SqlValue() : SqlValue(column.defaultSql),
                        int64_t(column.keyOrdinal)});
        insert.Step();
    }
    // Touch is followed by Refresh so that this Database sees the new table at once.
    Touch();
    Refresh();
}

void Database::DropTable(const QString& name)
{
    const TableInfo* table = FindTable(name);
    if (!table) {
        throw SqlError(3701, 11,
                       QStringLiteral("Cannot drop the table '%1', because it does not exist or "
                                      "you do not have permission.")
                           .arg(name));
    }
    // The id is copied before any write, because table points into m_tables, which Refresh
    // rebuilds.
    const int64_t objectId = table->objectId;
    // sqliteName is the quoted form that LoadSchema built.
    ExecSqlite(m_db, QStringLiteral("DROP TABLE %1").arg(table->sqliteName));
    SqliteStatement columns(m_db, QStringLiteral("DELETE FROM ks_columns WHERE object_id = ?"));
    columns.Bind(1, objectId);
    columns.Step();
    SqliteStatement object(m_db, QStringLiteral("DELETE FROM ks_objects WHERE object_id = ?"));
    object.Bind(1, objectId);
    object.Step();
    Touch();
    Refresh();
}

// Routines exist only as ks_objects rows. Procedures are typed P and functions FN, and the views
// describe FN as a scalar function.
void Database::CreateRoutine(const RoutineInfo& routine)
{
    if (ObjectId(routine.name) != 0) {
        throw SqlError(2714, 16,
                       QStringLiteral("There is already an object named '%1' in the database.")
                           .arg(routine.name));
    }
    SqliteStatement insert(m_db, QStringLiteral("INSERT INTO ks_objects(object_id, name, type, "
                                                "create_date, parameters, return_type, body) "
                                                "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    insert.BindAll({NextObjectId(), routine.name,
                    routine.procedure ? QStringLiteral("P") : QStringLiteral("FN"), Now(),
                    routine.parametersSql, TypeCode(routine.returnType), routine.body});
    insert.Step();
    Touch();
    Refresh();
}

void Database::DropRoutine(const QString& name)
{
    // The name is found whatever the routine's kind, so this drops functions as well as
    // procedures.
    const auto found = m_routines.constFind(Key(name));
    if (found == m_routines.constEnd()) {
        throw SqlError(3701, 11,
                       QStringLiteral("Cannot drop the procedure '%1', because it does not exist "
                                      "or you do not have permission.")
                           .arg(name));
    }
    SqliteStatement remove(m_db, QStringLiteral("DELETE FROM ks_objects WHERE object_id = ?"));
    remove.Bind(1, found->objectId);
    remove.Step();
    Touch();
    Refresh();
}

// Reserves count consecutive identity values and returns the first. It returns 0 when the table
// has no identity column or count is not positive.
int64_t Database::ReserveIdentity(const TableInfo& table, int64_t count)
{
    const ColumnInfo* identity = nullptr;
    // If several columns are flagged as identity, the last one is used.
    for (const ColumnInfo& column : table.columns) {
        if (column.identity) {
            identity = &column;
        }
    }
    if (!identity || count <= 0) {
        return 0;
    }
    // Writing first takes the write lock before the value is read, so that concurrent sessions
    // never reserve the same values.
    SqliteStatement update(
        m_db,
        QStringLiteral("UPDATE ks_objects SET identity_value = coalesce(identity_value, ? - ?)"
                       " + ? * ? WHERE object_id = ? RETURNING identity_value"));
    // identity_value holds the last value handed out, and a NULL value starts from seed minus
    // increment. With seed 1, increment 1 and count 3, it becomes 0 + 1 * 3 = 3, and a later call
    // with count 2 sets it to 5.
    update.BindAll({identity->identitySeed, identity->identityIncrement,
                    identity->identityIncrement, count, table.objectId});
    update.Step();
    const int64_t last = update.IntAt(0);
    // The statement is stepped to its end so that it completes rather than staying on its returned
    // row.
    while (update.Step()) {
    }
    // Steps back from the last value to the first reserved one. With count 3 and increment 1, 3 -
    // (3 - 1) * 1 = 1, so 1 to 3 are reserved; the later call returns 5 - 1 * 1 = 4.
    return last - (count - 1) * identity->identityIncrement;
}

} // namespace kestrin::sandbox
