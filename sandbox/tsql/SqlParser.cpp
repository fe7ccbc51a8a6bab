/*
 * Turns a T-SQL batch into Statement and Expr trees by recursive descent. The constructor
 * tokenizes the whole text once. Parsing then walks m_tokens through m_position, using Peek, Take
 * and the Accept/Expect helpers, and never moves past the final End token. Statement dispatch
 * starts at ParseStatement. Expressions descend through OR, AND, NOT, predicates, additive and
 * multiplicative operators and unary operators down to primaries. A shared depth counter, guarded
 * by Nesting, caps recursion. Parameter defaults, routine bodies and expression sources are kept
 * as slices of the original text, and errors leave as SqlError through Fail or Unsupported.
 */
#include "sandbox/tsql/SqlParser.h"

#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/SqlError.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace kestrin::sandbox {

namespace {

using Type = SqlToken::Type;

// A number written with a point or too large for bigint; more than 38 digits are none.
QByteArray DecimalLiteral(const QString& text)
{
    // The precision check counts significant digits: the point is removed and leading zeros are
    // stripped, keeping at least one digit. For example, "007.50" becomes "00750" and then "750",
    // which is 3 digits. The error is raised when Decimal::Parse fails or when there are more than
    // kMaxPrecision digits.
    QString digits = text;
    digits.remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) {
        digits.remove(0, 1);
    }
    bool overflow = false;
    const std::optional<Decimal> value = Decimal::Parse(text, overflow);
    if (!value || digits.size() > Decimal::kMaxPrecision) {
        throw SqlError(1007, 15,
                       QStringLiteral("The number '%1' is out of the range for numeric "
                                      "representation (maximum precision 38).")
                           .arg(text));
    }
    return value->Storage();
}

ExprPtr MakeExpr(ExprKind kind)
{
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    return expr;
}

ExprPtr MakeBinary(ExprKind kind, const QString& name, ExprPtr left, ExprPtr right)
{
    // Operands are stored in source order: args[0] is the left side and args[1] is the right side.
    ExprPtr expr = MakeExpr(kind);
    expr->name = name;
    expr->args.push_back(std::move(left));
    expr->args.push_back(std::move(right));
    return expr;
}

// CAST and CONVERT give text and binary types without a length 30, not 1.
void DefaultCastLength(SqlType& type, bool sized)
{
    // Only a length not written in parentheses is replaced. CAST(x AS varchar) becomes
    // varchar(30), while varchar(5) and varchar(max) keep their length.
    if (!sized && (type.IsText() || type.IsBinary()) && !type.IsMax()) {
        type.length = 30;
    }
}

StatementPtr Wrap(auto body, int line)
{
    // Works with any statement body type; the body is moved into the statement together with the
    // line where the statement starts.
    auto statement = std::make_unique<Statement>();
    statement->body = std::move(body);
    statement->line = line;
    return statement;
}

bool IsComparison(const SqlToken& token)
{
    // The negated forms != !< !> are included here; ParsePredicate later rewrites them to <> >=
    // <=.
    static const QSet<QString> operators{
        QStringLiteral("="),  QStringLiteral("<>"), QStringLiteral("!="),
        QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("<="),
        QStringLiteral(">="), QStringLiteral("!<"), QStringLiteral("!>")};
    return token.type == Type::Symbol && operators.contains(token.text);
}

} // namespace

// Tokenizing happens here, so an unterminated string or comment throws from the constructor. Such
// an error does not get the line that ParseBatch adds to parser errors.
SqlParser::SqlParser(const QString& text) : m_text(text), m_tokens(Tokenize(text)) {}

// RAII depth guard over m_depth, which is shared by all statement and expression recursion in this
// parser. Each guard adds one level on entry and one more for each Deepen call, and the destructor
// removes the entry level plus every level that Deepen counted in m_extra. For example, a + b + c
// enters once and deepens twice, for three levels, which matches the depth of the left-leaning
// tree that is built.
class SqlParser::Nesting
{
public:
    explicit Nesting(SqlParser& parser) : m_parser(parser)
    {
        // When the limit is passed, the increment is undone before throwing, because the
        // destructor does not run for an object whose constructor throws.
        if (++m_parser.m_depth > kMaxDepth) {
            --m_parser.m_depth;
            throw SqlError(
                191, 15,
                QStringLiteral("Some part of your SQL statement is nested too deeply. "
                               "Rewrite the query or break it up into smaller queries."));
        }
    }
    ~Nesting() { m_parser.m_depth -= 1 + m_extra; }
    // One more operand of a chain (a + b + c ...): the tree gets as deep as the chain is long.
    void Deepen()
    {
        if (++m_parser.m_depth > kMaxDepth) {
            throw SqlError(
                191, 15,
                QStringLiteral("Some part of your SQL statement is nested too deeply. "
                               "Rewrite the query or break it up into smaller queries."));
        }
        ++m_extra;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    // The translator walks the same depth again, with large frames under the sanitizers: this
    // keeps both well inside a thread's 8 MB stack, and below SQLite's own expression limit.
    static constexpr int kMaxDepth = 400;
    SqlParser& m_parser;
    int m_extra = 0;
};

bool SqlParser::IsReserved(const QString& word)
{
    // The set is built once, on first use. Lookups upper-case the word, so matching ignores case.
    // Words missing from this list, such as THROW, MERGE or NONCLUSTERED, pass as ordinary
    // identifiers here, which is why ParseStatement tests those by name.
    static const QSet<QString> reserved = [] {
        QSet<QString> words;
        for (const char* w :
             {"ADD",     "ALL",       "ALTER",     "AND",       "ANY",         "AS",
              "ASC",     "BEGIN",     "BETWEEN",   "BREAK",     "BY",          "CASE",
              "CHECK",   "CLUSTERED", "COLLATE",   "COLUMN",    "COMMIT",      "CONSTRAINT",
              "CONVERT", "CREATE",    "CROSS",     "CURRENT",   "DATABASE",    "DECLARE",
              "DEFAULT", "DELETE",    "DESC",      "DISTINCT",  "DROP",        "ELSE",
              "END",     "ESCAPE",    "EXCEPT",    "EXEC",      "EXECUTE",     "EXISTS",
              "FOR",     "FOREIGN",   "FROM",      "FULL",      "FUNCTION",    "GOTO",
              "GROUP",   "HAVING",    "IDENTITY",  "IF",        "IN",          "INDEX",
              "INNER",   "INSERT",    "INTERSECT", "INTO",      "IS",          "JOIN",
              "KEY",     "LEFT",      "LIKE",      "NOT",       "NULL",        "OF",
              "ON",      "OPTION",    "OR",        "ORDER",     "OUTER",       "PRIMARY",
              "PRINT",   "PROC",      "PROCEDURE", "RAISERROR", "REFERENCES",  "RETURN",
              "RIGHT",   "ROLLBACK",  "SAVE",      "SELECT",    "SET",         "TABLE",
              "THEN",    "TO",        "TOP",       "TRAN",      "TRANSACTION", "TRUNCATE",
              "UNION",   "UNIQUE",    "UPDATE",    "USE",       "VALUES",      "VIEW",
              "WHEN",    "WAITFOR",   "WHERE",     "WHILE",     "WITH"}) {
            words.insert(QLatin1String(w));
        }
        return words;
    }();
    return reserved.contains(word.toUpper());
}

const SqlToken& SqlParser::Peek(int ahead) const
{
    // Indexes past the end are clamped to the last token, which is always End, so any lookahead
    // near the end of the batch sees End.
    const size_t index = std::min(m_position + size_t(ahead), m_tokens.size() - 1);
    return m_tokens[index];
}

const SqlToken& SqlParser::Take()
{
    // The reference stays valid because m_tokens is never modified after construction. At End the
    // position stays put, so repeated calls keep returning End.
    const SqlToken& token = m_tokens[m_position];
    if (m_position + 1 < m_tokens.size()) {
        ++m_position;
    }
    return token;
}

bool SqlParser::AcceptWord(QStringView word)
{
    // Matching ignores case but requires a Word token, so a quoted [SELECT] is never taken as a
    // keyword.
    if (Peek().IsWord(word)) {
        Take();
        return true;
    }
    return false;
}

bool SqlParser::AcceptSymbol(QStringView symbol)
{
    if (Peek().IsSymbol(symbol)) {
        Take();
        return true;
    }
    return false;
}

void SqlParser::ExpectWord(QStringView word)
{
    if (!AcceptWord(word)) {
        Fail();
    }
}

void SqlParser::ExpectSymbol(QStringView symbol)
{
    if (!AcceptSymbol(symbol)) {
        Fail();
    }
}

void SqlParser::Fail() const
{
    // At the end of the batch the message quotes the previous token. If that token's text is
    // empty, as with an empty string literal or an empty batch, the last character of the trimmed
    // batch is quoted instead.
    const SqlToken& token = Peek();
    if (token.type == Type::End) {
        const SqlToken& last = m_position > 0 ? m_tokens[m_position - 1] : token;
        throw SqlError::SyntaxNear(last.text.isEmpty() ? m_text.trimmed().right(1) : last.text);
    }
    // A reserved word gets the keyword form of the message, upper-cased. A string is quoted by its
    // content. Any other token is quoted as written in the batch, so a quoted identifier keeps its
    // brackets.
    if (token.type == Type::Word && IsReserved(token.text)) {
        throw SqlError::SyntaxNearKeyword(token.text.toUpper());
    }
    if (token.type == Type::String || token.type == Type::NString) {
        throw SqlError::SyntaxNear(token.text);
    }
    throw SqlError::SyntaxNear(m_text.mid(token.position, token.end - token.position));
}

void SqlParser::Unsupported(const QString& what) const
{
    const SqlToken& token = Peek();
    // The offending token is quoted as written in the batch, together with a description of the
    // construct.
    throw SqlError::Unsupported(m_text.mid(token.position, token.end - token.position), what);
}

bool SqlParser::AtStatementEnd() const
{
    // Statements need no ';'. Callers that end a clause by lookahead therefore also test for words
    // such as END and ELSE.
    const SqlToken& token = Peek();
    return token.type == Type::End || token.IsSymbol(u";");
}

int SqlParser::LineOf(qsizetype position) const
{
    // Counts the newlines before the offset, plus one. An offset on the third line gives 3.
    return int(QStringView(m_text).left(position).count(QLatin1Char('\n'))) + 1;
}

QString SqlParser::SourceBetween(qsizetype from, qsizetype to) const
{
    // The slice keeps the original spelling, including any comments between the tokens.
    return m_text.mid(from, to - from);
}

std::vector<StatementPtr> SqlParser::ParseBatch()
{
    std::vector<StatementPtr> statements;
    bool first = true;
    for (;;) {
        // Empty statements such as ";;" are skipped.
        while (AcceptSymbol(u";")) {
        }
        if (Peek().type == Type::End) {
            break;
        }
        try {
            // Only the first statement may be a procedure call without EXEC, so `first` is cleared
            // after it.
            statements.push_back(ParseStatement(first));
        } catch (SqlError& error) {
            // The line is that of the token where parsing stopped, not the start of the statement,
            // and it is set only when the error has no line yet.
            error.SetLineIfUnknown(LineOf(Peek().position));
            throw;
        }
        first = false;
    }
    return statements;
}

ExprPtr SqlParser::ParseStandaloneExpression()
{
    ExprPtr expr = ParseExpression();
    // The whole text must be one expression, so a trailing token is a syntax error.
    if (Peek().type != Type::End) {
        Fail();
    }
    return expr;
}

std::vector<ParameterDefinition> SqlParser::ParseParameterList()
{
    std::vector<ParameterDefinition> parameters;
    while (Peek().type == Type::Variable) {
        // Reads each entry as @name [AS] type [= default] [OUTPUT | OUT] [READONLY]. READONLY is
        // accepted and discarded. The loop ends at the first token that is not a variable, or
        // after an entry with no following comma.
        ParameterDefinition parameter;
        parameter.name = Take().text;
        AcceptWord(u"AS");
        parameter.type = ParseType();
        if (AcceptSymbol(u"=")) {
            const qsizetype from = Peek().position;
            ParseExpression();
            // The default is kept as source text, from its first token to the end of the last
            // token the expression consumed.
            parameter.defaultSql = SourceBetween(from, m_tokens[m_position - 1].end);
        }
        parameter.output = AcceptWord(u"OUTPUT") || AcceptWord(u"OUT");
        AcceptWord(u"READONLY");
        parameters.push_back(std::move(parameter));
        if (!AcceptSymbol(u",")) {
            break;
        }
    }
    return parameters;
}

StatementPtr SqlParser::ParseStatement(bool firstInBatch)
{
    // The guard makes nested IF, BEGIN and TRY blocks count toward the depth limit.
    const Nesting nesting(*this);
    const SqlToken& token = Peek();
    const int line = LineOf(token.position);
    if (token.IsSymbol(u"(") || token.IsWord(u"SELECT")) {
        return Wrap(ParseSelect(), line);
    }
    // A batch that opens with a quoted name is read as a procedure call without EXEC.
    if (token.type == Type::Quoted && firstInBatch) {
        return Wrap(ParseExecute(false), line);
    }
    if (token.type != Type::Word) {
        Fail();
    }
    const QString word = token.text.toUpper();
    if (word == QLatin1String("INSERT")) {
        return Wrap(ParseInsert(), line);
    }
    if (word == QLatin1String("UPDATE")) {
        return Wrap(ParseUpdate(), line);
    }
    if (word == QLatin1String("DELETE")) {
        return Wrap(ParseDelete(), line);
    }
    // CREATE, DROP, BEGIN and SET build their own StatementPtr, each with the line of its first
    // token.
    if (word == QLatin1String("CREATE")) {
        return ParseCreate();
    }
    if (word == QLatin1String("DROP")) {
        return ParseDrop();
    }
    if (word == QLatin1String("EXEC") || word == QLatin1String("EXECUTE")) {
        Take();
        return Wrap(ParseExecute(true), line);
    }
    if (word == QLatin1String("IF")) {
        Take();
        IfStatement statement;
        statement.condition = ParseExpression();
        // The THEN branch is a single statement. An optional ';' may come before ELSE, and a
        // nested IF in the branch takes any ELSE that follows it first.
        statement.then = ParseStatement(false);
        AcceptSymbol(u";");
        if (AcceptWord(u"ELSE")) {
            statement.otherwise = ParseStatement(false);
        }
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("BEGIN")) {
        return ParseBegin();
    }
    if (word == QLatin1String("COMMIT") || word == QLatin1String("ROLLBACK") ||
        word == QLatin1String("SAVE")) {
        Take();
        TransactionStatement statement;
        statement.action = word == QLatin1String("COMMIT") ? TransactionStatement::Action::Commit
                           : word == QLatin1String("ROLLBACK")
                               ? TransactionStatement::Action::Rollback
                               : TransactionStatement::Action::Save;
        const bool keyword =
            AcceptWord(u"TRAN") || AcceptWord(u"TRANSACTION") || AcceptWord(u"WORK");
        // A name is read only after TRAN, TRANSACTION or WORK, or directly after SAVE, and never
        // when it is a reserved word. For example, "SAVE sp1" and "COMMIT TRAN t1" both record a
        // name, while a following "SELECT" stays as the next statement.
        if ((keyword || statement.action == TransactionStatement::Action::Save) &&
            (Peek().type == Type::Word || Peek().type == Type::Quoted) &&
            !IsReserved(Peek().text)) {
            statement.name = Take().text; // of the transaction or a savepoint
        }
        return Wrap(statement, line);
    }
    if (word == QLatin1String("SET")) {
        return ParseSet();
    }
    if (word == QLatin1String("USE")) {
        Take();
        UseStatement statement;
        statement.database = ParseIdentifier();
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("DECLARE")) {
        return Wrap(ParseDeclare(), line);
    }
    if (word == QLatin1String("RETURN")) {
        Take();
        ReturnStatement statement;
        // A bare RETURN may be followed by END or ELSE, because the statement needs no terminator.
        if (!AtStatementEnd() && !Peek().IsWord(u"END") && !Peek().IsWord(u"ELSE")) {
            statement.value = ParseExpression();
        }
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("RAISERROR")) {
        Take();
        ExpectSymbol(u"(");
        RaiseStatement statement;
        statement.message = ParseExpression();
        ExpectSymbol(u",");
        statement.severity = ParseExpression();
        ExpectSymbol(u",");
        statement.state = ParseExpression();
        while (AcceptSymbol(u",")) {
            statement.arguments.push_back(ParseExpression());
        }
        ExpectSymbol(u")");
        // Each option is read as an identifier and dropped. LOG, NOWAIT and SETERROR are not
        // reserved, so ParseIdentifier accepts them.
        if (AcceptWord(u"WITH")) { // LOG, NOWAIT, SETERROR: nothing to do here
            do {
                ParseIdentifier();
            } while (AcceptSymbol(u","));
        }
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("THROW")) {
        Take();
        // A THROW without arguments rethrows, and is accepted only while m_catchDepth shows that a
        // CATCH block is being parsed. Elsewhere it raises error 10704.
        if (AtStatementEnd() || Peek().IsWord(u"END")) {
            if (m_catchDepth > 0) {
                RaiseStatement rethrow;
                rethrow.isThrow = true;
                return Wrap(std::move(rethrow), line);
            }
            throw SqlError(10704, 15,
                           QStringLiteral("To rethrow an error, a THROW statement must be used "
                                          "inside a CATCH block."));
        }
        RaiseStatement statement;
        statement.isThrow = true;
        statement.message = ParseExpression();
        ExpectSymbol(u",");
        statement.severity = ParseExpression();
        ExpectSymbol(u",");
        statement.state = ParseExpression();
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("WAITFOR")) {
        Take();
        if (!AcceptWord(u"DELAY")) {
            Unsupported(QStringLiteral("WAITFOR other than WAITFOR DELAY"));
        }
        WaitStatement statement;
        // The delay is read as a primary only: a literal, a variable or a parenthesised
        // expression.
        statement.delay = ParsePrimary();
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("PRINT")) {
        Take();
        PrintStatement statement;
        statement.value = ParseExpression();
        return Wrap(std::move(statement), line);
    }
    if (word == QLatin1String("TRUNCATE")) {
        Take();
        ExpectWord(u"TABLE");
        TruncateStatement statement;
        statement.table = ParseMultipartName();
        return Wrap(std::move(statement), line);
    }
    // Words in this set give an Unsupported error that names the statement, instead of a syntax
    // error.
    static const QSet<QString> otherStatements{
        QStringLiteral("MERGE"),      QStringLiteral("ALTER"),       QStringLiteral("GRANT"),
        QStringLiteral("REVOKE"),     QStringLiteral("DENY"),        QStringLiteral("BULK"),
        QStringLiteral("OPEN"),       QStringLiteral("CLOSE"),       QStringLiteral("FETCH"),
        QStringLiteral("DEALLOCATE"), QStringLiteral("WHILE"),       QStringLiteral("BREAK"),
        QStringLiteral("CONTINUE"),   QStringLiteral("GOTO"),        QStringLiteral("WAITFOR"),
        QStringLiteral("RAISERROR"),  QStringLiteral("THROW"),       QStringLiteral("CHECKPOINT"),
        QStringLiteral("DBCC"),       QStringLiteral("KILL"),        QStringLiteral("BACKUP"),
        QStringLiteral("RESTORE"),    QStringLiteral("RECONFIGURE"), QStringLiteral("SHUTDOWN"),
        QStringLiteral("WITH"),       QStringLiteral("READTEXT"),    QStringLiteral("WRITETEXT"),
        QStringLiteral("UPDATETEXT"), QStringLiteral("REVERT"),      QStringLiteral("DISABLE"),
        QStringLiteral("ENABLE"),     QStringLiteral("GO")};
    if (otherStatements.contains(word)) {
        Unsupported(QStringLiteral("%1 statements").arg(word));
    }
    // For example, "sp_who" at the start of a batch is a call. As a later statement it would fall
    // through to the Unsupported error below.
    if (firstInBatch && !IsReserved(word)) {
        // A batch may start with a procedure call without EXEC.
        return Wrap(ParseExecute(false), line);
    }
    if (IsReserved(word)) {
        Fail();
    }
    Unsupported(QStringLiteral("%1 statements").arg(token.text));
}

ExprPtr SqlParser::ParseTop()
{
    // Returns null when there is no TOP. Otherwise the count is either a parenthesised expression
    // or a bare number or variable.
    if (!AcceptWord(u"TOP")) {
        return nullptr;
    }
    ExprPtr top;
    if (AcceptSymbol(u"(")) {
        top = ParseExpression();
        ExpectSymbol(u")");
    } else if (Peek().type == Type::Number || Peek().type == Type::Variable) {
        top = ParsePrimary();
    } else {
        Fail();
    }
    if (Peek().IsWord(u"PERCENT") || Peek().IsWord(u"WITH")) {
        Unsupported(QStringLiteral("TOP ... %1").arg(Peek().text.toUpper()));
    }
    return top;
}

SelectStatement SqlParser::ParseSelect()
{
    // The UNION parts form a chain through unionNext, and unionAll is stored on the part before
    // each UNION. For A UNION ALL B UNION C, A has unionAll set and points to B, and B has it
    // clear and points to C.
    SelectStatement select = ParseSelectCore();
    SelectStatement* last = &select;
    while (AcceptWord(u"UNION")) {
        last->unionAll = AcceptWord(u"ALL");
        last->unionNext = std::make_shared<SelectStatement>(ParseSelectCore());
        last = last->unionNext.get();
    }
    if (Peek().IsWord(u"EXCEPT") || Peek().IsWord(u"INTERSECT")) {
        Unsupported(Peek().text.toUpper());
    }
    // ORDER BY after a UNION orders the whole result; it is kept on the first part.
    if (AcceptWord(u"ORDER")) {
        ExpectWord(u"BY");
        do {
            OrderItem item;
            item.expr = ParseExpression();
            if (AcceptWord(u"DESC")) {
                item.descending = true;
            } else {
                AcceptWord(u"ASC");
            }
            select.orderBy.push_back(std::move(item));
        } while (AcceptSymbol(u","));
    }
    if (AcceptWord(u"OPTION")) {
        // Query hints such as FAST 100 change plans, not results.
        ExpectSymbol(u"(");
        int depth = 1;
        // The hint list is skipped by counting parentheses, so nested parentheses are balanced.
        // Reaching End first is a syntax error.
        while (depth > 0) {
            const SqlToken& token = Take();
            if (token.type == Type::End) {
                Fail();
            }
            depth += token.IsSymbol(u"(") ? 1 : token.IsSymbol(u")") ? -1 : 0;
        }
    }
    if (Peek().IsWord(u"FOR")) {
        Unsupported(QStringLiteral("FOR clauses"));
    }
    return select;
}

SelectStatement SqlParser::ParseSelectCore()
{
    // A parenthesised operand is a full select, including its own UNION and ORDER BY.
    if (AcceptSymbol(u"(")) {
        SelectStatement inner = ParseSelect();
        ExpectSymbol(u")");
        return inner;
    }
    ExpectWord(u"SELECT");
    SelectStatement select;
    if (AcceptWord(u"DISTINCT")) {
        select.distinct = true;
    } else {
        AcceptWord(u"ALL");
    }
    select.top = ParseTop();
    do {
        SelectItem item;
        const SqlToken& token = Peek();
        // The item forms are tried in this order: *, qualifier.*, @variable = expression, alias =
        // expression, and finally an expression with an optional alias. For example, "SELECT total
        // = 1" names a column total and does not compare it.
        if (token.IsSymbol(u"*")) {
            Take();
        } else if ((token.type == Type::Word || token.type == Type::Quoted) &&
                   Peek(1).IsSymbol(u".") && Peek(2).IsSymbol(u"*")) {
            item.starQualifier = Take().text;
            Take();
            Take();
        } else if (token.type == Type::Variable && Peek(1).IsSymbol(u"=")) {
            item.assignVariable = Take().text;
            Take();
            item.expr = ParseExpression();
        } else if ((token.type == Type::Word || token.type == Type::Quoted ||
                    token.type == Type::String) &&
                   !(token.type == Type::Word && IsReserved(token.text)) &&
                   Peek(1).IsSymbol(u"=")) {
            item.alias = Take().text;
            Take();
            item.expr = ParseExpression();
        } else {
            item.expr = ParseExpression();
            if (AcceptWord(u"AS")) {
                const SqlToken& alias = Take();
                if (alias.type != Type::Word && alias.type != Type::Quoted &&
                    alias.type != Type::String) {
                    // The position is stepped back so that Fail reports the token written after
                    // AS.
                    --m_position;
                    Fail();
                }
                item.alias = alias.text;
            } else if ((Peek().type == Type::Word && !IsReserved(Peek().text)) ||
                       Peek().type == Type::Quoted || Peek().type == Type::String) {
                item.alias = Take().text;
            }
        }
        select.items.push_back(std::move(item));
    } while (AcceptSymbol(u","));
    if (AcceptWord(u"INTO")) {
        Unsupported(QStringLiteral("SELECT INTO"));
    }
    // Clauses are accepted only in this order: FROM, WHERE, GROUP BY, HAVING.
    if (AcceptWord(u"FROM")) {
        select.from = ParseFrom();
    }
    if (AcceptWord(u"WHERE")) {
        select.where = ParseExpression();
    }
    if (AcceptWord(u"GROUP")) {
        ExpectWord(u"BY");
        do {
            select.groupBy.push_back(ParseExpression());
        } while (AcceptSymbol(u","));
    }
    if (AcceptWord(u"HAVING")) {
        select.having = ParseExpression();
    }
    return select;
}

std::vector<TableRef> SqlParser::ParseFrom()
{
    std::vector<TableRef> tables;
    tables.push_back(ParseTableSource());
    for (;;) {
        // The first source has join kind First. A comma adds a cross join with no ON clause.
        JoinKind join = JoinKind::First;
        if (AcceptSymbol(u",")) {
            join = JoinKind::Cross;
            TableRef table = ParseTableSource();
            table.join = join;
            tables.push_back(std::move(table));
            continue;
        }
        if (AcceptWord(u"INNER")) {
            join = JoinKind::Inner;
        } else if (AcceptWord(u"LEFT")) {
            AcceptWord(u"OUTER");
            join = JoinKind::Left;
        } else if (AcceptWord(u"RIGHT")) {
            AcceptWord(u"OUTER");
            join = JoinKind::Right;
        } else if (AcceptWord(u"CROSS")) {
            join = JoinKind::Cross;
        } else if (Peek().IsWord(u"FULL")) {
            Unsupported(QStringLiteral("FULL joins"));
        } else if (Peek().IsWord(u"JOIN")) {
            join = JoinKind::Inner;
        } else {
            break;
        }
        // CROSS must be followed by JOIN, so CROSS APPLY fails here as a syntax error near APPLY.
        // Every kind other than Cross requires an ON condition.
        ExpectWord(u"JOIN");
        TableRef table = ParseTableSource();
        table.join = join;
        if (join != JoinKind::Cross) {
            ExpectWord(u"ON");
            table.on = ParseExpression();
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

TableRef SqlParser::ParseTableSource()
{
    TableRef table;
    if (Peek().IsSymbol(u"(")) {
        table.derived = ParseSubquery();
    } else {
        table.name = ParseMultipartName();
    }
    // Without AS, a following non-reserved word or quoted name becomes the alias.
    if (AcceptWord(u"AS")) {
        table.alias = ParseIdentifier();
    } else if ((Peek().type == Type::Word && !IsReserved(Peek().text) &&
                !Peek().IsWord(u"OPTION")) ||
               Peek().type == Type::Quoted) {
        table.alias = ParseIdentifier();
    }
    // Table hints are skipped up to the first ')', and End inside the hints is a syntax error.
    if (Peek().IsWord(u"WITH") && Peek(1).IsSymbol(u"(")) {
        Take(); // table hints (NOLOCK and the like) do not change results here
        Take();
        while (!AcceptSymbol(u")")) {
            if (Take().type == Type::End) {
                Fail();
            }
        }
    }
    // A derived table must have an alias, so "(SELECT 1)" without one is a syntax error.
    if (table.derived && table.alias.isEmpty()) {
        Fail();
    }
    return table;
}

InsertStatement SqlParser::ParseInsert()
{
    ExpectWord(u"INSERT");
    AcceptWord(u"INTO");
    InsertStatement insert;
    insert.table = ParseMultipartName();
    // A '(' directly followed by SELECT starts the source query, not a column list.
    if (Peek().IsSymbol(u"(") && !Peek(1).IsWord(u"SELECT")) {
        Take();
        do {
            insert.columns << ParseIdentifier();
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
    }
    if (AcceptWord(u"VALUES")) {
        do {
            ExpectSymbol(u"(");
            std::vector<ExprPtr> row;
            do {
                // Each VALUES row is parenthesised, and rows are separated by commas. A DEFAULT
                // inside a row is reported as unsupported.
                if (Peek().IsWord(u"DEFAULT")) {
                    Unsupported(QStringLiteral("DEFAULT in VALUES"));
                }
                row.push_back(ParseExpression());
            } while (AcceptSymbol(u","));
            ExpectSymbol(u")");
            insert.rows.push_back(std::move(row));
        } while (AcceptSymbol(u","));
    } else if (Peek().IsWord(u"SELECT") || Peek().IsSymbol(u"(")) {
        insert.select = std::make_shared<SelectStatement>(ParseSelect());
    } else if (AcceptWord(u"DEFAULT")) {
        ExpectWord(u"VALUES");
        insert.defaultValues = true;
    } else if (Peek().IsWord(u"EXEC") || Peek().IsWord(u"EXECUTE")) {
        Unsupported(QStringLiteral("INSERT ... EXEC"));
    } else {
        Fail();
    }
    return insert;
}

UpdateStatement SqlParser::ParseUpdate()
{
    ExpectWord(u"UPDATE");
    UpdateStatement update;
    update.top = ParseTop();
    update.table = ParseMultipartName();
    if (Peek().IsWord(u"WITH") && Peek(1).IsSymbol(u"(")) {
        Take();
        Take();
        while (!AcceptSymbol(u")")) {
            if (Take().type == Type::End) {
                Fail();
            }
        }
    }
    ExpectWord(u"SET");
    do {
        Assignment assignment;
        // Only the last name part is kept, so t.col and col both assign col. The operator must be
        // a plain '=': "+=" is one token, so it fails here.
        QStringList target = ParseMultipartName();
        assignment.column = target.last();
        if (!AcceptSymbol(u"=")) {
            Fail();
        }
        assignment.value = ParseExpression();
        update.assignments.push_back(std::move(assignment));
    } while (AcceptSymbol(u","));
    if (Peek().IsWord(u"FROM")) {
        Unsupported(QStringLiteral("UPDATE ... FROM"));
    }
    if (AcceptWord(u"WHERE")) {
        // WHERE CURRENT OF is rejected as unsupported before the condition is parsed.
        if (Peek().IsWord(u"CURRENT")) {
            Unsupported(QStringLiteral("cursors"));
        }
        update.where = ParseExpression();
    }
    return update;
}

DeleteStatement SqlParser::ParseDelete()
{
    ExpectWord(u"DELETE");
    DeleteStatement deletion;
    deletion.top = ParseTop();
    // FROM is optional after DELETE. A second FROM, as in a joined delete, is rejected as
    // unsupported.
    AcceptWord(u"FROM");
    deletion.table = ParseMultipartName();
    if (Peek().IsWord(u"FROM")) {
        Unsupported(QStringLiteral("DELETE ... FROM ... JOIN"));
    }
    if (AcceptWord(u"WHERE")) {
        deletion.where = ParseExpression();
    }
    return deletion;
}

StatementPtr SqlParser::ParseCreate()
{
    // The line is taken before CREATE is consumed, so it is the line of the CREATE keyword.
    const int line = LineOf(Peek().position);
    ExpectWord(u"CREATE");
    if (AcceptWord(u"TABLE")) {
        return Wrap(ParseCreateTable(), line);
    }
    if (AcceptWord(u"DATABASE")) {
        CreateDatabaseStatement statement;
        statement.name = ParseIdentifier();
        // Unlike a column's COLLATE, the database collation name is not checked against
        // Collation::Find here.
        if (AcceptWord(u"COLLATE")) {
            statement.collation = ParseCollationName();
        }
        if (!AtStatementEnd()) {
            Unsupported(QStringLiteral("CREATE DATABASE options"));
        }
        return Wrap(std::move(statement), line);
    }
    if (AcceptWord(u"FUNCTION")) {
        return Wrap(ParseCreateRoutine(false), line);
    }
    if (AcceptWord(u"PROCEDURE") || AcceptWord(u"PROC")) {
        return Wrap(ParseCreateRoutine(true), line);
    }
    if (Peek().IsWord(u"UNIQUE") || Peek().IsWord(u"INDEX") || Peek().IsWord(u"CLUSTERED") ||
        Peek().IsWord(u"NONCLUSTERED")) {
        Unsupported(QStringLiteral("CREATE INDEX"));
    }
    Unsupported(QStringLiteral("CREATE %1").arg(Peek().text.toUpper()));
}

StatementPtr SqlParser::ParseDrop()
{
    const int line = LineOf(Peek().position);
    ExpectWord(u"DROP");
    // IF EXISTS comes after the object kind, as in DROP TABLE IF EXISTS t.
    const auto ifExists = [this] {
        if (AcceptWord(u"IF")) {
            ExpectWord(u"EXISTS");
            return true;
        }
        return false;
    };
    if (AcceptWord(u"TABLE")) {
        DropTableStatement statement;
        statement.ifExists = ifExists();
        statement.name = ParseMultipartName();
        return Wrap(std::move(statement), line);
    }
    if (AcceptWord(u"DATABASE")) {
        DropDatabaseStatement statement;
        statement.ifExists = ifExists();
        statement.name = ParseIdentifier();
        return Wrap(std::move(statement), line);
    }
    const bool function = AcceptWord(u"FUNCTION");
    if (function || AcceptWord(u"PROCEDURE") || AcceptWord(u"PROC")) {
        DropRoutineStatement statement;
        statement.procedure = !function;
        statement.ifExists = ifExists();
        statement.name = ParseMultipartName();
        return Wrap(std::move(statement), line);
    }
    Unsupported(QStringLiteral("DROP %1").arg(Peek().text.toUpper()));
}

CreateTableStatement SqlParser::ParseCreateTable()
{
    CreateTableStatement table;
    table.name = ParseMultipartName();
    ExpectSymbol(u"(");
    do {
        // A table-level constraint may only be a PRIMARY KEY, optionally named. Any other kind is
        // reported as unsupported, naming the word that follows.
        if (Peek().IsWord(u"CONSTRAINT") || Peek().IsWord(u"PRIMARY")) {
            QString constraintName;
            if (AcceptWord(u"CONSTRAINT")) {
                constraintName = ParseIdentifier();
            }
            if (!AcceptWord(u"PRIMARY")) {
                Unsupported(QStringLiteral("%1 constraints").arg(Peek().text.toUpper()));
            }
            ExpectWord(u"KEY");
            AcceptWord(u"CLUSTERED") || AcceptWord(u"NONCLUSTERED");
            ExpectSymbol(u"(");
            // The single-key check runs before the column list is read. Together with the
            // column-level check below, a second primary key from either form raises 8110.
            if (!table.primaryKey.isEmpty()) {
                throw SqlError(8110, 16,
                               QStringLiteral("Cannot add multiple PRIMARY KEY constraints to "
                                              "table '%1'.")
                                   .arg(table.name.last()));
            }
            do {
                table.primaryKey << ParseIdentifier();
                AcceptWord(u"ASC") || AcceptWord(u"DESC");
            } while (AcceptSymbol(u","));
            ExpectSymbol(u")");
            table.primaryKeyName = constraintName;
            continue;
        }
        ColumnDefinition column;
        column.name = ParseIdentifier();
        column.type = ParseType();
        // Column options may appear in any order and repeat. The loop ends at the first token that
        // is not an option.
        for (;;) {
            if (AcceptWord(u"COLLATE")) {
                const QString name = ParseCollationName();
                // The collation must exist (448) and the column type must be a text type (447).
                // Both checks run after the type has been parsed.
                const Collation* collation = Collation::Find(name);
                if (!collation) {
                    throw SqlError(448, 16, QStringLiteral("Invalid collation '%1'.").arg(name));
                }
                if (!column.type.IsText()) {
                    throw SqlError(447, 16,
                                   QStringLiteral("Expression type %1 is invalid for COLLATE "
                                                  "clause.")
                                       .arg(column.type.Name()));
                }
                column.type.collation = collation;
            } else if (AcceptWord(u"IDENTITY")) {
                column.identity = true;
                // Seed and increment may each carry a leading minus. Without parentheses, both
                // fields keep their default values.
                if (AcceptSymbol(u"(")) {
                    const auto number = [this] {
                        const bool negative = AcceptSymbol(u"-");
                        if (Peek().type != Type::Number) {
                            Fail();
                        }
                        const qlonglong value = Take().text.toLongLong();
                        return negative ? -value : value;
                    };
                    column.identitySeed = number();
                    ExpectSymbol(u",");
                    column.identityIncrement = number();
                    ExpectSymbol(u")");
                }
            } else if (AcceptWord(u"NOT")) {
                ExpectWord(u"NULL");
                column.nullable = false;
            } else if (AcceptWord(u"NULL")) {
                column.nullable = true;
            } else if (AcceptWord(u"CONSTRAINT")) {
                // A column-level constraint name is stored as the table's primary key name,
                // whatever constraint follows it.
                table.primaryKeyName = ParseIdentifier();
            } else if (AcceptWord(u"PRIMARY")) {
                ExpectWord(u"KEY");
                AcceptWord(u"CLUSTERED") || AcceptWord(u"NONCLUSTERED");
                column.primaryKey = true;
                column.nullable = false;
            } else if (AcceptWord(u"DEFAULT")) {
                const qsizetype from = Peek().position;
                // Only a unary operand is taken. "DEFAULT 1 + 2" stops after 1, the option loop
                // breaks on '+', and the closing ')' is then missing. A parenthesised default
                // works.
                ParseUnary();
                column.defaultSql = SourceBetween(from, m_tokens[m_position - 1].end);
            } else if (Peek().IsWord(u"UNIQUE") || Peek().IsWord(u"CHECK") ||
                       Peek().IsWord(u"REFERENCES") || Peek().IsWord(u"FOREIGN")) {
                Unsupported(QStringLiteral("%1 constraints").arg(Peek().text.toUpper()));
            } else {
                break;
            }
        }
        if (column.primaryKey) {
            if (!table.primaryKey.isEmpty()) {
                throw SqlError(8110, 16,
                               QStringLiteral("Cannot add multiple PRIMARY KEY constraints to "
                                              "table '%1'.")
                                   .arg(table.name.last()));
            }
            table.primaryKey << column.name;
        }
        table.columns.push_back(std::move(column));
    } while (AcceptSymbol(u","));
    ExpectSymbol(u")");
    return table;
}

CreateRoutineStatement SqlParser::ParseCreateRoutine(bool procedure)
{
    CreateRoutineStatement routine;
    routine.procedure = procedure;
    routine.name = ParseMultipartName();
    // The parameter list needs parentheses for a function but not for a procedure.
    const bool parenthesised = AcceptSymbol(u"(");
    routine.parameters = ParseParameterList();
    if (parenthesised) {
        ExpectSymbol(u")");
    } else if (!procedure) {
        Fail();
    }
    if (!procedure) {
        ExpectWord(u"RETURNS");
        // A RETURNS TABLE or @variable return is reported as unsupported; only a scalar return
        // type is parsed.
        if (Peek().IsWord(u"TABLE") || Peek().type == Type::Variable) {
            Unsupported(QStringLiteral("table-valued functions"));
        }
        routine.returnType = ParseType();
    }
    // WITH options, for example SCHEMABINDING, are read as identifiers and dropped.
    if (AcceptWord(u"WITH")) {
        do {
            ParseIdentifier();
        } while (AcceptSymbol(u","));
    }
    ExpectWord(u"AS");
    if (procedure) {
        // The body runs to the end of the batch, as on the server; it is checked here and kept
        // as written.
        const qsizetype from = Peek().position;
        // Each statement of the body is parsed to check it, but only the text is stored.
        while (Peek().type != Type::End) {
            ParseStatement(false);
            while (AcceptSymbol(u";")) {
            }
        }
        routine.body = m_text.mid(from).trimmed();
        if (routine.body.isEmpty()) {
            Fail();
        }
        // Errors name lines counted from the start of the creating batch, so the body keeps
        // its distance from there.
        routine.body.prepend(QString(LineOf(from) - 1, QLatin1Char('\n')));
        return routine;
    }
    ExpectWord(u"BEGIN");
    ExpectWord(u"RETURN");
    const qsizetype from = Peek().position;
    ParseExpression();
    // A function body is kept as the source text of its RETURN expression alone.
    routine.body = SourceBetween(from, m_tokens[m_position - 1].end);
    while (AcceptSymbol(u";")) {
    }
    if (!Peek().IsWord(u"END")) {
        Unsupported(QStringLiteral("function bodies other than BEGIN RETURN <expression> END"));
    }
    Take();
    return routine;
}

ExecuteStatement SqlParser::ParseExecute(bool keyword)
{
    ExecuteStatement exec;
    // The form EXEC @status = proc stores the variable that receives the procedure's return value.
    if (keyword && Peek().type == Type::Variable && Peek(1).IsSymbol(u"=")) {
        exec.returnVariable = Take().text;
        Take();
    }
    if (keyword && Peek().IsSymbol(u"(")) {
        Unsupported(QStringLiteral("EXEC of a string"));
    }
    exec.procedure = ParseMultipartName();
    // The call has no arguments when the statement ends or a reserved word follows, as in "EXEC p
    // SELECT 1", where SELECT starts the next statement.
    if (AtStatementEnd() || (Peek().type == Type::Word && IsReserved(Peek().text))) {
        return exec;
    }
    do {
        ExecArgument argument;
        // Each argument is [@name =] value or DEFAULT, then an optional OUTPUT or OUT. DEFAULT
        // leaves the argument's value null.
        if (Peek().type == Type::Variable && Peek(1).IsSymbol(u"=")) {
            argument.name = Take().text;
            Take();
        }
        if (Peek().IsWord(u"DEFAULT")) {
            Take();
        } else {
            argument.value = ParseExpression();
        }
        argument.output = AcceptWord(u"OUTPUT") || AcceptWord(u"OUT");
        exec.arguments.push_back(std::move(argument));
    } while (AcceptSymbol(u","));
    return exec;
}

StatementPtr SqlParser::ParseBegin()
{
    const int line = LineOf(Peek().position);
    ExpectWord(u"BEGIN");
    if (AcceptWord(u"TRAN") || AcceptWord(u"TRANSACTION")) {
        // The aggregate initialiser leaves the name empty unless a non-reserved word or quoted
        // name follows.
        TransactionStatement statement{TransactionStatement::Action::Begin, {}};
        if ((Peek().type == Type::Word || Peek().type == Type::Quoted) &&
            !IsReserved(Peek().text)) {
            statement.name = Take().text;
        }
        return Wrap(std::move(statement), line);
    }
    if (AcceptWord(u"TRY")) {
        TryCatchStatement statement;
        statement.tryBlock = ParseBlockUntilEnd(u"TRY");
        ExpectWord(u"BEGIN");
        ExpectWord(u"CATCH");
        // m_catchDepth lets a THROW without arguments inside this block be parsed as a rethrow.
        ++m_catchDepth;
        statement.catchBlock = ParseBlockUntilEnd(u"CATCH");
        --m_catchDepth;
        return Wrap(std::move(statement), line);
    }
    if (Peek().IsWord(u"DISTRIBUTED")) {
        Unsupported(QStringLiteral("BEGIN %1").arg(Peek().text.toUpper()));
    }
    // A plain BEGIN ... END block. Reaching the end of the batch before END is a syntax error.
    BlockStatement block;
    for (;;) {
        while (AcceptSymbol(u";")) {
        }
        if (AcceptWord(u"END")) {
            break;
        }
        if (Peek().type == Type::End) {
            Fail();
        }
        block.statements.push_back(ParseStatement(false));
    }
    return Wrap(std::move(block), line);
}

std::vector<StatementPtr> SqlParser::ParseBlockUntilEnd(QStringView word)
{
    std::vector<StatementPtr> statements;
    for (;;) {
        while (AcceptSymbol(u";")) {
        }
        // A block ends only at END followed by the given word. Inner BEGIN ... END blocks consume
        // their own END through ParseStatement, and any other END falls to ParseStatement, where
        // the reserved word fails.
        if (Peek().IsWord(u"END") && Peek(1).IsWord(word)) {
            Take();
            Take();
            return statements;
        }
        if (Peek().type == Type::End) {
            Fail();
        }
        statements.push_back(ParseStatement(false));
    }
}

StatementPtr SqlParser::ParseSet()
{
    const int line = LineOf(Peek().position);
    ExpectWord(u"SET");
    if (Peek().type == Type::Variable) {
        SetVariableStatement statement;
        statement.variable = Take().text;
        const SqlToken& op = Take();
        // Any symbol ending in '=' is accepted, such as = or +=. The operator text is kept so that
        // the statement can apply it. On failure the position steps back so that Fail names the
        // operator.
        if (op.type != Type::Symbol || !op.text.endsWith(QLatin1Char('='))) {
            --m_position;
            Fail();
        }
        statement.op = op.text;
        statement.value = ParseExpression();
        return Wrap(std::move(statement), line);
    }
    SetOptionStatement statement;
    if (Peek().type != Type::Word) {
        Fail();
    }
    statement.option = Take().text.toUpper();
    if (statement.option == QLatin1String("TRANSACTION")) {
        ExpectWord(u"ISOLATION");
        ExpectWord(u"LEVEL");
        statement.option = QStringLiteral("TRANSACTION ISOLATION LEVEL");
        // For example, "READ COMMITTED" is collected as the words after LEVEL, upper-cased and
        // joined by one blank.
        QStringList words;
        while (Peek().type == Type::Word) {
            words << Take().text.toUpper();
        }
        statement.value = words.join(QLatin1Char(' '));
        return Wrap(std::move(statement), line);
    }
    // Further option names: SET ANSI_NULLS, QUOTED_IDENTIFIER ON
    while (AcceptSymbol(u",")) {
        if (Peek().type != Type::Word) {
            Fail();
        }
        Take();
    }
    const SqlToken& value = Take();
    if (value.type == Type::End) {
        Fail();
    }
    statement.value = value.text.toUpper();
    // A negative number arrives as two tokens, so "SET LOCK_TIMEOUT -1" is joined into the value
    // "-1".
    if (value.IsSymbol(u"-") && Peek().type == Type::Number) {
        statement.value += Take().text;
    }
    return Wrap(std::move(statement), line);
}

DeclareStatement SqlParser::ParseDeclare()
{
    ExpectWord(u"DECLARE");
    DeclareStatement statement;
    // Variables are separated by commas. TABLE and CURSOR variables are reported as unsupported.
    // An initializer is kept as source text, as with parameter defaults.
    do {
        if (Peek().type != Type::Variable) {
            Fail();
        }
        ParameterDefinition variable;
        variable.name = Take().text;
        AcceptWord(u"AS");
        if (Peek().IsWord(u"TABLE") || Peek().IsWord(u"CURSOR")) {
            Unsupported(QStringLiteral("%1 variables").arg(Peek().text.toUpper()));
        }
        variable.type = ParseType();
        if (AcceptSymbol(u"=")) {
            const qsizetype from = Peek().position;
            ParseExpression();
            variable.defaultSql = SourceBetween(from, m_tokens[m_position - 1].end);
        }
        statement.variables.push_back(std::move(variable));
    } while (AcceptSymbol(u","));
    return statement;
}

QString SqlParser::ParseIdentifier()
{
    const SqlToken& token = Peek();
    // A quoted name may be a reserved word, as in [select]. A bare reserved word is a syntax
    // error.
    if (token.type == Type::Quoted || (token.type == Type::Word && !IsReserved(token.text))) {
        return Take().text;
    }
    Fail();
}

QStringList SqlParser::ParseMultipartName()
{
    QStringList parts;
    parts << ParseIdentifier();
    while (AcceptSymbol(u".")) {
        // For "db..t", the second dot adds an empty part, giving {"db", "", "t"}. Four or more
        // parts, as in server.db.schema.t, are reported as unsupported.
        if (Peek().IsSymbol(u".")) {
            parts << QString(); // db..table: the default schema
            continue;
        }
        parts << ParseIdentifier();
    }
    if (parts.size() > 3) {
        Unsupported(QStringLiteral("linked server names"));
    }
    return parts;
}

QString SqlParser::ParseCollationName()
{
    // Unlike ParseIdentifier, reserved words are accepted here. On a bad token the position steps
    // back so that Fail names it.
    const SqlToken& token = Take();
    if (token.type != Type::Word && token.type != Type::Quoted) {
        --m_position;
        Fail();
    }
    return token.text;
}

SqlType SqlParser::ParseType(bool* sized)
{
    const SqlToken& nameToken = Peek();
    if (nameToken.type != Type::Word && nameToken.type != Type::Quoted) {
        Fail();
    }
    QString name = Take().text;
    // A sys. prefix is dropped. "double precision" reads as float, and "char varying" or
    // "character varying" reads as varchar.
    if (Peek().IsSymbol(u".") && name.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0) {
        Take();
        name = ParseIdentifier();
    }
    if (name.compare(QLatin1String("double"), Qt::CaseInsensitive) == 0 &&
        AcceptWord(u"PRECISION")) {
        name = QStringLiteral("float");
    }
    if ((name.compare(QLatin1String("char"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("character"), Qt::CaseInsensitive) == 0) &&
        AcceptWord(u"VARYING")) {
        name = QStringLiteral("varchar");
    }
    QList<int> arguments;
    bool max = false;
    if (sized) {
        *sized = Peek().IsSymbol(u"(");
    }
    if (AcceptSymbol(u"(")) {
        do {
            if (AcceptWord(u"MAX")) {
                max = true;
            } else if (Peek().type == Type::Number) {
                arguments << Take().text.toInt();
            } else {
                Fail();
            }
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
    }
    const std::optional<SqlType> type = SqlType::FromName(name, arguments, max);
    // If the name without arguments is a known type, the arguments are at fault, giving error 131.
    // Otherwise the type itself is unknown, giving error 2715.
    if (!type) {
        if (SqlType::FromName(name, {}).has_value()) {
            throw SqlError(
                131, 15, QStringLiteral("The size given to the type '%1' is not valid.").arg(name));
        }
        throw SqlError(
            2715, 16,
            QStringLiteral("Column, parameter, or variable: Cannot find data type %1.").arg(name));
    }
    return *type;
}

ExprPtr SqlParser::ParseExpression()
{
    const Nesting nesting(*this);
    const qsizetype from = Peek().position;
    ExprPtr expr = ParseOr();
    // The source text is set on the node that the outermost ParseExpression returns. For "(a)",
    // the inner call first sets it to "a", and the outer call then overwrites it with "(a)".
    expr->source = SourceBetween(from, m_tokens[m_position - 1].end);
    return expr;
}

ExprPtr SqlParser::ParseOr()
{
    Nesting chain(*this);
    ExprPtr left = ParseAnd();
    // Chains are left-associative: a OR b OR c builds ((a OR b) OR c), with one Deepen for each
    // added operand.
    while (AcceptWord(u"OR")) {
        chain.Deepen();
        left = MakeBinary(ExprKind::Or, QStringLiteral("OR"), std::move(left), ParseAnd());
    }
    return left;
}

ExprPtr SqlParser::ParseAnd()
{
    Nesting chain(*this);
    ExprPtr left = ParseNot();
    while (AcceptWord(u"AND")) {
        chain.Deepen();
        left = MakeBinary(ExprKind::And, QStringLiteral("AND"), std::move(left), ParseNot());
    }
    return left;
}

ExprPtr SqlParser::ParseNot()
{
    // Repeated NOTs nest, so NOT NOT x gives two Not nodes.
    if (AcceptWord(u"NOT")) {
        ExprPtr expr = MakeExpr(ExprKind::Not);
        expr->args.push_back(ParseNot());
        return expr;
    }
    return ParsePredicate();
}

ExprPtr SqlParser::ParsePredicate()
{
    if (Peek().IsWord(u"EXISTS")) {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Exists);
        expr->subquery = ParseSubquery();
        return expr;
    }
    ExprPtr left = ParseAdditive();
    if (IsComparison(Peek())) {
        QString op = Take().text;
        // The negated operators are rewritten to their plain equivalents, so later stages see only
        // = <> < > <= >=.
        if (op == QLatin1String("!=")) {
            op = QStringLiteral("<>");
        } else if (op == QLatin1String("!<")) {
            op = QStringLiteral(">=");
        } else if (op == QLatin1String("!>")) {
            op = QStringLiteral("<=");
        }
        if (Peek().IsWord(u"ALL") || Peek().IsWord(u"ANY") || Peek().IsWord(u"SOME")) {
            Unsupported(QStringLiteral("%1 comparisons").arg(Peek().text.toUpper()));
        }
        // The right side is an additive expression, so a comparison does not chain into another
        // comparison.
        return MakeBinary(ExprKind::Compare, op, std::move(left), ParseAdditive());
    }
    if (AcceptWord(u"IS")) {
        ExprPtr expr = MakeExpr(ExprKind::IsNull);
        expr->negated = AcceptWord(u"NOT");
        ExpectWord(u"NULL");
        expr->args.push_back(std::move(left));
        return expr;
    }
    // NOT is consumed here only when LIKE, IN or BETWEEN follows it.
    const bool negated =
        Peek().IsWord(u"NOT") &&
        (Peek(1).IsWord(u"LIKE") || Peek(1).IsWord(u"IN") || Peek(1).IsWord(u"BETWEEN"));
    if (negated) {
        Take();
    }
    if (AcceptWord(u"LIKE")) {
        ExprPtr expr = MakeExpr(ExprKind::Like);
        expr->negated = negated;
        expr->args.push_back(std::move(left));
        expr->args.push_back(ParseAdditive());
        if (AcceptWord(u"ESCAPE")) {
            // The ESCAPE character, when given, becomes the third argument.
            expr->args.push_back(ParseAdditive());
        }
        return expr;
    }
    if (AcceptWord(u"IN")) {
        ExprPtr expr = MakeExpr(ExprKind::In);
        expr->negated = negated;
        expr->args.push_back(std::move(left));
        // IN takes a subquery when the parenthesis opens with SELECT. Otherwise it takes a list,
        // whose items follow the tested value in args.
        if (Peek().IsSymbol(u"(") && Peek(1).IsWord(u"SELECT")) {
            expr->subquery = ParseSubquery();
            return expr;
        }
        ExpectSymbol(u"(");
        do {
            expr->args.push_back(ParseExpression());
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
        return expr;
    }
    if (AcceptWord(u"BETWEEN")) {
        ExprPtr expr = MakeExpr(ExprKind::Between);
        expr->negated = negated;
        expr->args.push_back(std::move(left));
        // The bounds are additive expressions, so BETWEEN consumes its own AND. "x BETWEEN 1 AND 2
        // AND y = 3" gives Between(x, 1, 2) AND (y = 3).
        expr->args.push_back(ParseAdditive());
        ExpectWord(u"AND");
        expr->args.push_back(ParseAdditive());
        return expr;
    }
    if (negated) {
        Fail();
    }
    return left;
}

ExprPtr SqlParser::ParseAdditive()
{
    Nesting chain(*this);
    ExprPtr left = ParseMultiplicative();
    for (;;) {
        const SqlToken& token = Peek();
        // These five operators share one precedence and group to the left: 1 - 2 - 3 is (1 - 2) -
        // 3.
        if (token.IsSymbol(u"+") || token.IsSymbol(u"-") || token.IsSymbol(u"&") ||
            token.IsSymbol(u"|") || token.IsSymbol(u"^")) {
            chain.Deepen();
            const QString op = Take().text;
            left = MakeBinary(ExprKind::Binary, op, std::move(left), ParseMultiplicative());
        } else {
            return left;
        }
    }
}

ExprPtr SqlParser::ParseMultiplicative()
{
    Nesting chain(*this);
    ExprPtr left = ParseUnary();
    for (;;) {
        const SqlToken& token = Peek();
        if (token.IsSymbol(u"*") || token.IsSymbol(u"/") || token.IsSymbol(u"%")) {
            chain.Deepen();
            const QString op = Take().text;
            left = MakeBinary(ExprKind::Binary, op, std::move(left), ParseUnary());
        } else {
            return left;
        }
    }
}

ExprPtr SqlParser::ParseUnary()
{
    // Each prefix operator takes a depth level, so long runs such as - - - x count toward the
    // limit.
    const Nesting nesting(*this);
    const SqlToken& token = Peek();
    if (token.IsSymbol(u"-") || token.IsSymbol(u"+") || token.IsSymbol(u"~")) {
        const QString op = Take().text;
        ExprPtr operand = ParseUnary();
        if (op == QLatin1String("-") && operand->kind == ExprKind::Literal) {
            // A negative literal stays a literal, so that -2147483648 is an int.
            if (auto* integer = std::get_if<int64_t>(&operand->literal)) {
                *integer = -*integer;
                // Example: "-2147483648" was a BigInt because 2147483648 exceeds the int maximum.
                // After negation it is at least the int minimum, so it becomes an Int. "-5" was
                // already an Int and stays one.
                if (*integer >= std::numeric_limits<int32_t>::min() &&
                    operand->literalType.kind == TypeKind::BigInt) {
                    operand->literalType = SqlType::Of(TypeKind::Int);
                }
                return operand;
            }
            if (auto* real = std::get_if<double>(&operand->literal)) {
                *real = -*real;
                return operand;
            }
            if (operand->literalType.kind == TypeKind::Decimal) {
                operand->literal = StoredDecimal(operand->literal).Negated().Storage();
                return operand;
            }
        }
        // Other cases keep a Unary node: '+', '~', or '-' applied to a non-literal.
        ExprPtr expr = MakeExpr(ExprKind::Unary);
        expr->name = op;
        expr->args.push_back(std::move(operand));
        return expr;
    }
    return ParsePrimary();
}

std::shared_ptr<SelectStatement> SqlParser::ParseSubquery()
{
    ExpectSymbol(u"(");
    auto select = std::make_shared<SelectStatement>(ParseSelect());
    ExpectSymbol(u")");
    return select;
}

ExprPtr SqlParser::ParseCase()
{
    ExpectWord(u"CASE");
    ExprPtr expr = MakeExpr(ExprKind::Case);
    // A simple CASE stores its operand as args[0] and sets hasOperand. At least one WHEN is
    // required.
    if (!Peek().IsWord(u"WHEN")) {
        expr->hasOperand = true;
        expr->args.push_back(ParseExpression());
    }
    if (!Peek().IsWord(u"WHEN")) {
        Fail();
    }
    // After the optional operand, args holds WHEN and THEN pairs in order, followed by the ELSE
    // value when hasElse is set.
    while (AcceptWord(u"WHEN")) {
        expr->args.push_back(ParseExpression());
        ExpectWord(u"THEN");
        expr->args.push_back(ParseExpression());
    }
    if (AcceptWord(u"ELSE")) {
        expr->hasElse = true;
        expr->args.push_back(ParseExpression());
    }
    ExpectWord(u"END");
    return expr;
}

ExprPtr SqlParser::ParseFunctionCall(QStringList name)
{
    ExpectSymbol(u"(");
    ExprPtr expr = MakeExpr(ExprKind::Function);
    expr->parts = std::move(name);
    // name is the upper-cased last part, and parts keeps the spelling as written. For dbo.fn(1),
    // parts is {dbo, fn} and name is FN.
    expr->name = expr->parts.last().toUpper();
    // COUNT(*) sets star. Empty parentheses, as in GETDATE(), leave args empty.
    if (AcceptSymbol(u"*")) {
        expr->star = true;
        ExpectSymbol(u")");
    } else if (!AcceptSymbol(u")")) {
        if (AcceptWord(u"DISTINCT")) {
            expr->distinct = true;
        } else {
            AcceptWord(u"ALL");
        }
        do {
            expr->args.push_back(ParseExpression());
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
    }
    if (Peek().IsWord(u"OVER")) {
        Unsupported(QStringLiteral("window functions"));
    }
    return expr;
}

ExprPtr SqlParser::ParsePrimary()
{
    const SqlToken& token = Peek();
    switch (token.type) {
    case Type::Number: {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Literal);
        // The reference stays valid after Take, because the token vector never changes.
        const QString& text = token.text;
        if (text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
            expr->literal = text.toDouble();
            expr->literalType = SqlType::Of(TypeKind::Float);
        } else if (text.contains(QLatin1Char('.'))) {
            expr->literal = DecimalLiteral(text);
            const qsizetype dot = text.indexOf(QLatin1Char('.'));
            // Example: "012.340" has its dot at 3, giving scale 3. The integer part "012" loses
            // its leading zero to give 2 digits, so the type is decimal(5,3). ".5" has no integer
            // digits, which count as 1, giving decimal(2,1).
            const int scale = int(text.size() - dot - 1);
            const int integerDigits =
                std::max(1, int(QStringView(text)
                                    .left(dot)
                                    .toString()
                                    .remove(QRegularExpression(QStringLiteral("^0+")))
                                    .size()));
            expr->literalType = SqlType::Decimal(std::max(integerDigits + scale, 1), scale);
        } else {
            bool ok = false;
            const qlonglong value = text.toLongLong(&ok);
            // An integer too large for a long long becomes a decimal whose precision is the number
            // of characters written. DecimalLiteral rejects more than 38 digits.
            if (!ok) {
                expr->literal = DecimalLiteral(text);
                expr->literalType = SqlType::Decimal(int(text.size()), 0);
            } else {
                expr->literal = int64_t(value);
                expr->literalType = SqlType::Of(
                    value > std::numeric_limits<int32_t>::max() ? TypeKind::BigInt : TypeKind::Int);
            }
        }
        return expr;
    }
    case Type::String:
    case Type::NString: {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Literal);
        expr->literal = token.text;
        const bool unicode = token.type == Type::NString;
        // The type length is the text length, at least 1, so '' is varchar(1). Text longer than
        // 8000, or 4000 for N'' literals, becomes max.
        expr->literalType = SqlType::Text(unicode ? TypeKind::NVarChar : TypeKind::VarChar,
                                          std::max<int>(1, int(token.text.size())), nullptr);
        if (token.text.size() > (unicode ? 4000 : 8000)) {
            expr->literalType.length = SqlType::kMax;
        }
        return expr;
    }
    case Type::Binary: {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Literal);
        QString hex = token.text;
        // An odd digit count gets a leading zero, so 0xABC becomes the two bytes 0A BC. "0x" gives
        // no bytes but a length of 1.
        if (hex.size() % 2 != 0) {
            hex.prepend(QLatin1Char('0'));
        }
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        expr->literal = bytes;
        expr->literalType = SqlType::Of(TypeKind::VarBinary);
        expr->literalType.length = std::max<int>(1, int(bytes.size()));
        return expr;
    }
    case Type::Variable: {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Variable);
        expr->name = token.text;
        return expr;
    }
    case Type::Global: {
        Take();
        ExprPtr expr = MakeExpr(ExprKind::Global);
        // Global names are upper-cased, so @@rowcount and @@ROWCOUNT are the same name.
        expr->name = token.text.toUpper();
        return expr;
    }
    case Type::Symbol:
        if (token.IsSymbol(u"(")) {
            if (Peek(1).IsWord(u"SELECT")) {
                ExprPtr expr = MakeExpr(ExprKind::Subquery);
                expr->subquery = ParseSubquery();
                return expr;
            }
            // A parenthesised expression returns its inner node directly, with no wrapper node.
            Take();
            ExprPtr inner = ParseExpression();
            ExpectSymbol(u")");
            return inner;
        }
        if (token.IsSymbol(u"{")) {
            Unsupported(QStringLiteral("ODBC escape sequences"));
        }
        Fail();
    case Type::Word:
    case Type::Quoted:
        break;
    default:
        Fail();
    }
    if (token.type == Type::Word) {
        // NULL is a Literal with no value set, typed as int.
        if (token.IsWord(u"NULL")) {
            Take();
            ExprPtr expr = MakeExpr(ExprKind::Literal);
            expr->literalType = SqlType::Of(TypeKind::Int);
            return expr;
        }
        if (token.IsWord(u"CASE")) {
            return ParseCase();
        }
        if (token.IsWord(u"CAST") && Peek(1).IsSymbol(u"(")) {
            Take();
            Take();
            // CAST and CONVERT both give a Cast node with the value in args[0]. CONVERT's optional
            // style becomes args[1].
            ExprPtr expr = MakeExpr(ExprKind::Cast);
            expr->args.push_back(ParseExpression());
            ExpectWord(u"AS");
            bool sized = false;
            expr->castType = ParseType(&sized);
            DefaultCastLength(expr->castType, sized);
            ExpectSymbol(u")");
            return expr;
        }
        if ((token.IsWord(u"CONVERT") || token.IsWord(u"TRY_CONVERT")) && Peek(1).IsSymbol(u"(")) {
            if (token.IsWord(u"TRY_CONVERT")) {
                Unsupported(QStringLiteral("TRY_CONVERT"));
            }
            Take();
            Take();
            ExprPtr expr = MakeExpr(ExprKind::Cast);
            bool sized = false;
            expr->castType = ParseType(&sized);
            DefaultCastLength(expr->castType, sized);
            ExpectSymbol(u",");
            expr->args.push_back(ParseExpression());
            if (AcceptSymbol(u",")) {
                expr->args.push_back(ParseExpression());
            }
            ExpectSymbol(u")");
            return expr;
        }
        // LEFT and RIGHT are reserved for joins but are allowed as function names when '('
        // follows. Any other reserved word here is a syntax error.
        const bool functionKeyword = token.IsWord(u"LEFT") || token.IsWord(u"RIGHT");
        if (IsReserved(token.text) && !(functionKeyword && Peek(1).IsSymbol(u"("))) {
            Fail();
        }
    }
    QStringList name;
    name << Take().text;
    while (Peek().IsSymbol(u".")) {
        Take();
        // ".." inserts an empty part, as in ParseMultipartName.
        if (Peek().IsSymbol(u".")) {
            name << QString();
            continue;
        }
        const SqlToken& part = Peek();
        if (part.type != Type::Word && part.type != Type::Quoted) {
            Fail();
        }
        name << Take().text;
    }
    // A dotted name followed by '(' is a function call. Otherwise it is a column whose name is the
    // last part, so t.col gives parts {t, col} and name col.
    if (Peek().IsSymbol(u"(")) {
        return ParseFunctionCall(std::move(name));
    }
    ExprPtr expr = MakeExpr(ExprKind::Column);
    expr->parts = std::move(name);
    expr->name = expr->parts.last();
    return expr;
}

} // namespace kestrin::sandbox
