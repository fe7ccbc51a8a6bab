#pragma once

#include "sandbox/tsql/Collation.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct sqlite3;

namespace kestrin::sandbox {

struct DatabaseEntry
{
    int id = 0;
    QString name;
    const Collation* collation = &Collation::Default();
    QString path;
};

// What the faults of a database ask for; zero values mean no fault.
struct FaultSettings
{
    bool refuseLogins = false;
    int dropAfterStatements = 0;
    int dropAfterRows = 0;
    int delayMs = 0;
    int stallAfterRows = 0;
    int stallMs = 0;
};

// A failure the next UPDATE on a table raises.
struct UpdateFault
{
    int number = 0;
    QString message;
};

// The master catalog of a data folder (catalog.sqlite): databases, logins and faults. Each
// session opens its own; SQLite serialises writers across sessions and processes.
class Catalog
{
public:
    // Creates a data folder with the system databases and the login sa.
    static void Create(const QString& folder, const QString& saPassword);

    explicit Catalog(const QString& folder);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    QString Path() const;
    // The database of that name (compared as the server compares names), or nullopt.
    std::optional<DatabaseEntry> FindDatabase(const QString& name) const;
    // Raises SqlError 1801 when the name is taken.
    DatabaseEntry CreateDatabase(const QString& name, const Collation& collation);
    // Raises SqlError 3701 for an unknown database and 3708 for a system database.
    void DropDatabase(const QString& name);
    bool CheckLogin(const QString& login, const QString& password) const;

    FaultSettings Faults(const QString& database) const;
    void SetFault(const QString& database, const QString& kind, int value);
    void SetUpdateFault(const QString& database, const QString& table, int number,
                        const QString& message);
    void ClearFaults(const QString& database);
    // Takes the pending UPDATE failure of a table, so that it fires once.
    std::optional<UpdateFault> TakeUpdateFault(const QString& database, const QString& table);

private:
    DatabaseEntry AddDatabase(const QString& name, const Collation& collation, bool system);
    // A database's faults are looked up only while its marker file exists: a file test costs far
    // less than the catalog transaction that every request would otherwise begin with.
    QString FaultMarker(const QString& database) const;
    bool MayHaveFaults(const QString& database) const;
    void MarkFaults(const QString& database);

    QString m_folder;
    sqlite3* m_db = nullptr;
    mutable QString m_markedDatabase; // the database whose marker path is kept
    mutable QByteArray m_markerPath;
};

} // namespace kestrin::sandbox
