#pragma once

#include "sandbox/storage/Catalog.h"
#include "sandbox/storage/Schema.h"

#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;

namespace kestrin::sandbox {

class SqliteStatement;

// One database: its SQLite file with the server's schema kept beside the tables (ks_objects,
// ks_columns), opened by one session. The catalog is attached as ks_catalog for sys.databases.
class Database
{
public:
    // Creates the file of a new, empty database.
    static void CreateFile(const QString& path);

    Database(const DatabaseEntry& entry, const QString& catalogPath);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    int Id() const { return m_entry.id; }
    const QString& Name() const { return m_entry.name; }
    const Collation& DefaultCollation() const { return *m_entry.collation; }
    sqlite3* Handle() const { return m_db; }

    // Re-reads the schema when another session or process changed it.
    void Refresh();
    const TableInfo* FindTable(const QString& name) const;
    const RoutineInfo* FindRoutine(const QString& name, bool procedure) const;
    // The object id of a table, function or procedure; 0 when there is none.
    int64_t ObjectId(const QString& name) const;

    void CreateTable(const TableInfo& table);
    void DropTable(const QString& name);
    void CreateRoutine(const RoutineInfo& routine);
    void DropRoutine(const QString& name);
    // Reserves count identity values of a table; returns the first.
    int64_t ReserveIdentity(const TableInfo& table, int64_t count);

private:
    void LoadSchema();
    int64_t NextObjectId();
    void Touch();

    DatabaseEntry m_entry;
    sqlite3* m_db = nullptr;
    int64_t m_version = -1;
    // Read before many statements, so it is prepared once.
    std::unique_ptr<SqliteStatement> m_versionQuery;
    QHash<QString, TableInfo> m_tables;     // by lower-case name
    QHash<QString, RoutineInfo> m_routines; // by lower-case name
};

} // namespace kestrin::sandbox
