#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace kestrin {

class StringList;

// The SQL dialect of a statement: any value but sdOracle is read as SQL Server's.
using TRoSQLDialect = quint8;
inline constexpr TRoSQLDialect sdUnspecified = 0;
inline constexpr TRoSQLDialect sdSQLServer = 1;
inline constexpr TRoSQLDialect sdOracle = 2;

struct TRoSQLOrderByItem
{
    QString Name;
    bool Descending = false;
    // 1 to 4; higher priorities sort first.
    quint8 Priority = 1;
    // When not empty, stands in the ORDER BY text in place of Name.
    QString Expression;
};

struct TRoSQLOrderBy
{
    QList<TRoSQLOrderByItem> Items;
};

// Clause-level edits of one SELECT statement. Statements whose keywords are not found are left
// unchanged.
class TRoSQLParser
{
public:
    TRoSQLParser(QString sql, TRoSQLDialect dialect) : SQL(std::move(sql)), Dialect(dialect) {}

    QString SQL;
    TRoSQLDialect Dialect;

    // The text after FROM up to the first WHERE or ORDER BY, or to the end; empty without FROM.
    QString FromClause() const;
    // The one table the statement reads; empty for a subquery or a list of tables.
    QString SingleTableName() const;

    QString GetWhere() const;
    // A blank condition removes the WHERE clause. With apply, SQL takes the result.
    QString SetWhere(const QString& condition, bool apply);
    // The old condition AND condition; an operand with a top-level OR goes in parentheses.
    QString AddWhere(const QString& condition, bool apply);

    QString GetOrderBy() const;
    // A blank list removes the ORDER BY clause.
    QString SetOrderBy(const QString& orderText, bool apply);
    // The ORDER BY items, priority 3, in place of orderBy's.
    void GetOrderByItems(TRoSQLOrderBy& orderBy) const;

    // The row count of the statement. Throws ERoSQLError when it has no FROM clause, or when a
    // count of its FROM and WHERE clauses would not count its rows (grouping, UNION, DISTINCT,
    // TOP, paging, a common table expression).
    QString CountSQL(bool apply);

    // The column list replaced by columns, or (replace clear) merged with them.
    QString SetSelectList(const QString& columns, bool replace, bool apply);

    // The expression as text of the date mask. Throws ERoSQLError for a mask SQL Server cannot
    // convert, and for an unspecified dialect.
    QString DateToCharExpr(const QString& expression, const QString& mask) const;
};

void ClearOrderBy(TRoSQLOrderBy& orderBy);
void EmptyOrderBy(TRoSQLOrderBy& orderBy);
int OrderByCount(const TRoSQLOrderBy& orderBy);
void AssignOrderBy(TRoSQLOrderBy& orderBy, const TRoSQLOrderBy& source);
// Index of the first item naming the same column ("t.acKey" and "acKey" do), or -1.
int IndexOfOrderBy(const TRoSQLOrderBy& orderBy, const QString& name);
// Appends the item, or merges it into the item of the same name: the higher priority stays,
// direction and expression are the new ones.
void AddOrderBy(TRoSQLOrderBy& orderBy, const QString& name, bool descending,
                const QString& expression, quint8 priority);
void AddOrderByItems(TRoSQLOrderBy& orderBy, const TRoSQLOrderBy& items);
// Drops the items that sort by the same document key column as an earlier one.
void RemoveDuplicateOrderBy(TRoSQLOrderBy& orderBy);
// Removes duplicates and orders the items by priority, highest first, stably.
void NormalizeOrderBy(TRoSQLOrderBy& orderBy);
// The ORDER BY list of the normalised items; mapping renames columns (Name=Value lines), each
// column is written once. useNames writes names in place of the items' expressions.
QString OrderByText(const TRoSQLOrderBy& orderBy, const StringList& mapping, bool useNames);
void ParseOrderBy(TRoSQLOrderBy& orderBy, const QString& orderText);
// When enabled, the acKey and acKeyView items sort by their keys' full year in the given
// direction.
void SetKeyYearOrder(TRoSQLOrderBy& orderBy, bool oracle, bool enabled, bool descending);

// A document key whose first two characters are a two-digit year, with the century in front,
// as of RoClock's date.
QString ExpandKeyYear(const QString& key);
// An SQL expression over the key column that sorts its keys by full year.
QString KeyYearOrderExpression(const QString& key, bool oracle);
// The key column of a KeyYearOrderExpression; any other expression itself.
QString KeyColumnOf(const QString& expression);

// Tabs, line feeds and carriage returns turned into blanks.
QString SpacesForControlChars(QString text);
// Each oldChar inside parentheses turned into newChar.
QString ReplaceInParentheses(const QString& text, QChar oldChar, QChar newChar);
// The trimmed, non-empty items of a column list. Commas inside parentheses and literals do not
// separate items.
QStringList SplitColumnList(const QString& text);
// The items of oldList followed by those of newList not among them (any letter case).
QString MergeColumnLists(const QString& oldList, const QString& newList);
// The same with the old list's items given.
QString MergeColumnItems(const QList<QStringView>& oldItems, const QString& newList);

} // namespace kestrin
