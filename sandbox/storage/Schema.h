#pragma once

#include "sandbox/tsql/SqlType.h"

#include <QString>

#include <vector>

namespace kestrin::sandbox {

struct ColumnInfo
{
    QString name;
    SqlType type;
    bool nullable = true;
    bool identity = false;
    int64_t identitySeed = 1;
    int64_t identityIncrement = 1;
    QString defaultSql;
    int keyOrdinal = 0; // position in the primary key, 0 when not part of it
};

struct TableInfo
{
    QString name;
    QString sqliteName; // the table in SQLite (schema qualified for catalog views)
    std::vector<ColumnInfo> columns;
    QString keyName;
    int64_t objectId = 0;
    bool readOnly = false; // catalog views

    const ColumnInfo* Find(const QString& column) const;
};

struct RoutineInfo
{
    QString name;
    bool procedure = false;
    int64_t objectId = 0;
    QString parametersSql; // the parameter list as declared
    SqlType returnType;
    QString body;
};

} // namespace kestrin::sandbox
