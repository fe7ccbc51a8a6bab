#pragma once

#include "sandbox/storage/Schema.h"
#include "sandbox/tsql/ResultSet.h"
#include "sandbox/tsql/SessionValues.h"
#include "sandbox/tsql/SqlAst.h"

#include <QHash>

#include <optional>

namespace kestrin::sandbox {

class Database;

// What a statement may read from the session: its variables (by lower-case name) and the values
// of @@names and session functions.
struct TranslationContext
{
    const QHash<QString, TypedValue>* variables = nullptr;
    SessionValues session;
};

// A statement ready for SQLite: its text, the values of its ?N parameters and, for queries, the
// columns of its result.
struct SqliteQuery
{
    QString sql;
    std::vector<SqlValue> parameters;
    std::vector<ResultColumn> columns;
    std::vector<QString> assignVariables; // SELECT @x = ...: the variable of each column
};

// Translates statements of the T-SQL subset into SQLite SQL over the database's tables, with the
// server's types, collations and conversion rules. Raises SqlError for unknown objects and for
// what the sandbox does not support.
class SqlTranslator
{
public:
    SqlTranslator(Database& database, TranslationContext context);

    SqliteQuery Select(const SelectStatement& select);
    // SELECT of one expression per value (VALUES rows, defaults, variable assignments).
    SqliteQuery Values(const std::vector<const Expr*>& values);
    // SELECT CASE WHEN condition THEN 1 ELSE 0 END.
    SqliteQuery Condition(const Expr& condition);
    // UPDATE of a table; the values are stored with the columns' types.
    SqliteQuery Update(const UpdateStatement& update, const TableInfo& table);
    SqliteQuery Delete(const DeleteStatement& deletion, const TableInfo& table);

    // The table a name refers to (dbo.t, db.dbo.t for the current database); raises 208.
    const TableInfo& ResolveTable(const QStringList& name);

private:
    struct Fragment
    {
        QString sql;
        SqlType type;
        bool nullable = true;
        const ColumnInfo* column = nullptr; // a plain reference to a column
        bool updatable = false;             // ... of a base table
        bool collated = false;              // text whose SQLite column carries its collation
        bool nullLiteral = false;           // NULL as written: it takes the other side's type
        bool boolean = false;               // a condition, not a value
    };
    struct Source
    {
        QString name;     // what the statement calls it: alias or table name
        QString sqlAlias; // s0, s1, ...
        const TableInfo* table = nullptr;
        std::shared_ptr<TableInfo> derived;
        bool nullable = false; // the outer side of a join
    };
    struct Scope
    {
        std::vector<Source> sources;
        const Scope* parent = nullptr;
        const std::vector<ResultColumn>* selectAliases = nullptr;
    };

    QString Bind(const SqlValue& value);
    QString Store(const QString& sql, const SqlType& from, const SqlType& to);
    QString Converted(const Fragment& fragment, const SqlType& to, int style = -1);
    Fragment Translate(const Expr& expr, const Scope& scope);
    Fragment TranslateCondition(const Expr& expr, const Scope& scope);
    // " WHERE ..." choosing the rows of an UPDATE or DELETE, TOP included.
    QString RowFilter(const Expr* where, const Expr* top, const Scope& scope);
    Fragment Column(const Expr& expr, const Scope& scope);
    Fragment Function(const Expr& expr, const Scope& scope);
    Fragment UserFunction(const Expr& expr, const Scope& scope);
    Fragment Arithmetic(const Expr& expr, const Scope& scope);
    Fragment Comparison(const QString& op, const Fragment& left, const Fragment& right);
    // For value LIKE pattern [ESCAPE escape]: a range of value's column that holds every match,
    // so that SQLite seeks an index over the column instead of reading the table; empty when
    // none can be told.
    QString LikeSeekRange(const Fragment& value, const Fragment& pattern, const QString& escape);
    std::pair<QString, QString> Coerced(const Fragment& left, const Fragment& right);
    // A number compared with several values of which one is a decimal becomes a decimal too, so
    // that every side is stored alike.
    Fragment DecimalIfAny(Fragment value, const std::vector<Fragment>& others);
    Fragment Case(const Expr& expr, const Scope& scope);
    Fragment Cast(const Expr& expr, const Scope& scope);
    Fragment SessionConstant(const QString& name);

    QString SelectSql(const SelectStatement& select, const Scope* parent,
                      std::vector<ResultColumn>& columns, std::vector<QString>* assignments);
    // One SELECT of a UNION converts its values to unionColumns' types where SQLite would hold
    // them differently.
    QString CoreSql(const SelectStatement& select, const Scope* parent,
                    std::vector<ResultColumn>& columns, std::vector<QString>* assignments,
                    Scope& scope, const std::vector<ResultColumn>* unionColumns = nullptr);
    QString OrderSql(const SelectStatement& select, const std::vector<ResultColumn>& columns,
                     const Scope& scope);
    QString FromSql(const std::vector<TableRef>& from, Scope& scope);
    Source MakeSource(const TableRef& table);
    QString NewAlias();

    Database& m_database;
    TranslationContext m_context;
    std::vector<SqlValue> m_parameters;
    int m_aliases = 0;
    // Parameters of the user function being inlined, by name.
    QHash<QString, Fragment> m_functionArguments;
    int m_inlineDepth = 0;
};

} // namespace kestrin::sandbox
