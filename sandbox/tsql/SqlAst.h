#pragma once

// The parsed form of the T-SQL subset the sandbox runs.

#include "sandbox/tsql/SqlType.h"
#include "sandbox/tsql/SqlValue.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <variant>
#include <vector>

namespace kestrin::sandbox {

struct SelectStatement;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
    Literal,  // literal, literalType
    Column,   // parts: [table qualifier...,] column
    Variable, // name: "@P1"
    Global,   // name: "@@SPID"
    Function, // parts: [schema,] name; args; star (COUNT(*)); distinct
    Unary,    // name: "-", "+", "~"; args[0]
    Binary,   // name: "+", "-", "*", "/", "%", "&", "|", "^"; args[0], args[1]
    Compare,  // name: "=", "<>", "<", ">", "<=", ">="; args[0], args[1]
    And,
    Or,
    Not,
    Like,     // args: value, pattern[, escape]; negated
    IsNull,   // args[0]; negated
    In,       // args[0] in args[1..] or in subquery; negated
    Between,  // args: value, low, high; negated
    Case,     // args: [operand,] when, then, ..., [else]; hasOperand, hasElse
    Cast,     // args[0] as castType (CONVERT's style in args[1] when given)
    Subquery, // subquery (a scalar)
    Exists,   // subquery
};

struct Expr
{
    ExprKind kind = ExprKind::Literal;
    QString name;
    QStringList parts;
    SqlValue literal;
    SqlType literalType;
    std::vector<ExprPtr> args;
    std::shared_ptr<SelectStatement> subquery;
    SqlType castType;
    bool negated = false;
    bool distinct = false;
    bool star = false;
    bool hasOperand = false;
    bool hasElse = false;
    QString source; // the expression as written, for column headings and messages
};

struct SelectItem
{
    ExprPtr expr;           // empty for "*"
    QString alias;          // "AS name" or "name = expr"
    QString starQualifier;  // "t" of "t.*"
    QString assignVariable; // "@x" of "SELECT @x = expr"
};

enum class JoinKind { First, Inner, Left, Right, Cross };

struct TableRef
{
    QStringList name; // [database.][schema.]table
    QString alias;
    JoinKind join = JoinKind::First;
    ExprPtr on;
    std::shared_ptr<SelectStatement> derived; // (SELECT ...) alias
};

struct OrderItem
{
    ExprPtr expr;
    bool descending = false;
};

struct SelectStatement
{
    bool distinct = false;
    ExprPtr top;
    std::vector<SelectItem> items;
    std::vector<TableRef> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
    std::shared_ptr<SelectStatement> unionNext;
    bool unionAll = false;
};

struct InsertStatement
{
    QStringList table;
    QStringList columns;
    std::vector<std::vector<ExprPtr>> rows;  // VALUES (...), (...)
    std::shared_ptr<SelectStatement> select; // INSERT ... SELECT
    bool defaultValues = false;
};

struct Assignment
{
    QString column;
    ExprPtr value;
};

struct UpdateStatement
{
    ExprPtr top;
    QStringList table;
    QString alias;
    std::vector<Assignment> assignments;
    ExprPtr where;
};

struct DeleteStatement
{
    ExprPtr top;
    QStringList table;
    ExprPtr where;
};

struct ColumnDefinition
{
    QString name;
    SqlType type;
    bool nullable = true;
    bool identity = false;
    int64_t identitySeed = 1;
    int64_t identityIncrement = 1;
    bool primaryKey = false;
    QString defaultSql; // the DEFAULT expression as written
};

struct CreateTableStatement
{
    QStringList name;
    std::vector<ColumnDefinition> columns;
    QStringList primaryKey;
    QString primaryKeyName;
};

struct DropTableStatement
{
    QStringList name;
    bool ifExists = false;
};

struct CreateDatabaseStatement
{
    QString name;
    QString collation;
};

struct DropDatabaseStatement
{
    QString name;
    bool ifExists = false;
};

struct ParameterDefinition
{
    QString name; // "@x"
    SqlType type;
    QString defaultSql;
    bool output = false;
};

struct CreateRoutineStatement
{
    bool procedure = false;
    QStringList name;
    std::vector<ParameterDefinition> parameters;
    SqlType returnType; // functions
    QString body;       // procedures: the statements; functions: the RETURN expression
};

struct DropRoutineStatement
{
    bool procedure = false;
    QStringList name;
    bool ifExists = false;
};

struct ExecArgument
{
    QString name; // "@x" for a named argument
    ExprPtr value;
    bool output = false;
};

struct ExecuteStatement
{
    QStringList procedure;
    std::vector<ExecArgument> arguments;
    QString returnVariable; // EXEC @rc = proc
};

struct Statement;
using StatementPtr = std::unique_ptr<Statement>;

struct IfStatement
{
    ExprPtr condition;
    StatementPtr then;
    StatementPtr otherwise;
};

struct BlockStatement
{
    std::vector<StatementPtr> statements;
};

struct TransactionStatement
{
    enum class Action { Begin, Commit, Rollback, Save } action = Action::Begin;
    QString name;
};

struct SetOptionStatement
{
    QString option; // upper case, e.g. "NOCOUNT", "ROWCOUNT", "TRANSACTION ISOLATION LEVEL"
    QString value;  // upper case as written, e.g. "ON", "100", "READ COMMITTED"
};

struct UseStatement
{
    QString database;
};

struct DeclareStatement
{
    std::vector<ParameterDefinition> variables; // defaultSql holds "= value"
};

struct SetVariableStatement
{
    QString variable;
    QString op; // "=", "+=", ...
    ExprPtr value;
};

struct ReturnStatement
{
    ExprPtr value;
};

struct PrintStatement
{
    ExprPtr value;
};

// RAISERROR (message or number, severity, state, arguments...) and THROW number, message, state.
struct RaiseStatement
{
    bool isThrow = false;
    ExprPtr message;  // THROW: the number; none for THROW; in a CATCH block (a rethrow)
    ExprPtr severity; // THROW: the message
    ExprPtr state;
    std::vector<ExprPtr> arguments;
};

// BEGIN TRY ... END TRY BEGIN CATCH ... END CATCH
struct TryCatchStatement
{
    std::vector<StatementPtr> tryBlock;
    std::vector<StatementPtr> catchBlock;
};

struct WaitStatement
{
    ExprPtr delay; // 'hh:mm[:ss[.mmm]]'
};

struct TruncateStatement
{
    QStringList table;
};

struct Statement
{
    std::variant<
        SelectStatement, InsertStatement, UpdateStatement, DeleteStatement, CreateTableStatement,
        DropTableStatement, CreateDatabaseStatement, DropDatabaseStatement, CreateRoutineStatement,
        DropRoutineStatement, ExecuteStatement, IfStatement, BlockStatement, TransactionStatement,
        SetOptionStatement, UseStatement, DeclareStatement, SetVariableStatement, ReturnStatement,
        PrintStatement, TruncateStatement, RaiseStatement, WaitStatement, TryCatchStatement>
        body;
    int line = 1;
};

} // namespace kestrin::sandbox
