#pragma once

#include "platform/odbc/DAConnection.h"
#include "platform/odbc/OdbcStatement.h"

#include <vector>

namespace kestrin {

// The table a SELECT reads when it reads exactly one ("from [dbo].[t] x where ..."), as written;
// empty for joins, several tables, derived tables and unions.
QString SingleFromTable(const QString& sql);

QString QuoteIdentifier(SqlDialect dialect, const QString& name);
// A name as written ("p", "dbo.p", "[dbo].[p]") with each of its parts quoted; a text that is no
// such name is quoted whole, as one part.
QString QuoteQualifiedName(SqlDialect dialect, const QString& name);

struct ColumnValue
{
    QString column;
    TFieldType type;
    Variant value;
};

struct BoundStatement
{
    QString sql;
    std::vector<BoundValue> values;
};

// An INSERT of the given columns (DEFAULT VALUES when there are none).
BoundStatement InsertStatement(SqlDialect dialect, const QString& table,
                               const std::vector<ColumnValue>& columns);
// An UPDATE of the given columns of the rows that match every condition (a null condition value
// matches null). With onlyOneRow, at most one row changes even when several match.
BoundStatement UpdateStatement(SqlDialect dialect, const QString& table,
                               const std::vector<ColumnValue>& set,
                               const std::vector<ColumnValue>& where, bool onlyOneRow);

} // namespace kestrin
