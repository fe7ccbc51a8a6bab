#pragma once

#include "sandbox/tsql/SqlAst.h"
#include "sandbox/tsql/SqlLexer.h"

namespace kestrin::sandbox {

// A recursive-descent parser for the T-SQL subset. A batch is parsed whole before anything runs,
// so that a syntax error anywhere stops all of it, as on the server. Errors raise SqlError
// (102 and 156 with the token they met, or a syntax error naming what is not supported).
class SqlParser
{
public:
    explicit SqlParser(const QString& text);

    std::vector<StatementPtr> ParseBatch();
    // A lone expression (a column default, a function's RETURN value).
    ExprPtr ParseStandaloneExpression();
    // "@P1 INT,@P2 VARCHAR(30)": the parameter list of sp_executesql and sp_prepare.
    std::vector<ParameterDefinition> ParseParameterList();

    static bool IsReserved(const QString& word);

private:
    const SqlToken& Peek(int ahead = 0) const;
    const SqlToken& Take();
    bool AcceptWord(QStringView word);
    bool AcceptSymbol(QStringView symbol);
    void ExpectWord(QStringView word);
    void ExpectSymbol(QStringView symbol);
    [[noreturn]] void Fail() const;
    [[noreturn]] void Unsupported(const QString& what) const;
    bool AtStatementEnd() const;
    // Statements up to END <word> (END TRY, END CATCH).
    std::vector<StatementPtr> ParseBlockUntilEnd(QStringView word);
    int LineOf(qsizetype position) const;
    QString SourceBetween(qsizetype from, qsizetype to) const;

    StatementPtr ParseStatement(bool firstInBatch);
    SelectStatement ParseSelect();
    SelectStatement ParseSelectCore();
    InsertStatement ParseInsert();
    UpdateStatement ParseUpdate();
    DeleteStatement ParseDelete();
    StatementPtr ParseCreate();
    StatementPtr ParseDrop();
    CreateTableStatement ParseCreateTable();
    CreateRoutineStatement ParseCreateRoutine(bool procedure);
    ExecuteStatement ParseExecute(bool keyword);
    StatementPtr ParseBegin();
    StatementPtr ParseSet();
    DeclareStatement ParseDeclare();
    std::vector<TableRef> ParseFrom();
    TableRef ParseTableSource();
    ExprPtr ParseTop();

    QString ParseIdentifier();
    QStringList ParseMultipartName();
    // sized tells whether the type named its length or precision.
    SqlType ParseType(bool* sized = nullptr);
    QString ParseCollationName();

    ExprPtr ParseExpression();
    ExprPtr ParseOr();
    ExprPtr ParseAnd();
    ExprPtr ParseNot();
    ExprPtr ParsePredicate();
    ExprPtr ParseAdditive();
    ExprPtr ParseMultiplicative();
    ExprPtr ParseUnary();
    ExprPtr ParsePrimary();
    ExprPtr ParseFunctionCall(QStringList name);
    ExprPtr ParseCase();
    std::shared_ptr<SelectStatement> ParseSubquery();

    // Counts nesting, so that a deeply nested text is an error and not a stack overflow.
    class Nesting;

    QString m_text;
    std::vector<SqlToken> m_tokens;
    size_t m_position = 0;
    int m_depth = 0;
    int m_catchDepth = 0; // CATCH blocks around the statement being parsed
};

} // namespace kestrin::sandbox
