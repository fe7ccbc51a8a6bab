#pragma once

// Small RAII helpers over the SQLite C API, with SQLite's errors turned into SqlError.

#include "sandbox/tsql/ResultSet.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/SqlValue.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrin::sandbox {

// Opens (or creates) a database file in WAL mode with the sandbox's functions and collations.
// Raises SqlError when it cannot.
sqlite3* OpenSqlite(const QString& path, bool create);
void CloseSqlite(sqlite3* db);
// How long a statement waits for a lock that another session holds: SET LOCK_TIMEOUT's
// milliseconds, -1 for as long as it takes (a stopping server still ends the wait).
struct LockWait
{
    int timeoutMs = -1;
    QElapsedTimer waiting;
    // Whether the client cancelled the request meanwhile: the wait ends at once.
    std::function<bool()> cancelled;
};
// Makes db wait for locks as wait says; wait must outlive db.
void WaitForLocks(sqlite3* db, LockWait* wait);
// Runs statements without results; raises SqlError.
void ExecSqlite(sqlite3* db, const QString& sql);
// SQLite's last error on db as the server's error.
SqlError SqliteError(sqlite3* db, int code);

class SqliteStatement
{
public:
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void Bind(int index, const SqlValue& value); // 1-based
    void BindAll(const std::vector<SqlValue>& values);
    // Makes the statement ready to run again with new values.
    void Reset();
    // Advances to the next row; false when done. Raises SqlError.
    bool Step();
    // Fills in the cell in place: this runs for every value of every row read.
    void ReadCell(int column, Cell& cell) const;
    SqlValue ValueAt(int column) const;
    int64_t IntAt(int column) const;
    QString TextAt(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace kestrin::sandbox
