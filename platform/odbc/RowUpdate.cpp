/*
 * Builds SQL for writing rows to a table. SingleFromTable finds the one table a SELECT reads.
 * QuoteIdentifier and QuoteQualifiedName quote names for a dialect. InsertStatement and
 * UpdateStatement build statements whose values travel as "?" markers. SingleFromTable and
 * QuoteQualifiedName both work on a small tokenizer that drops blanks and comments and records
 * each token's parenthesis depth. Each built statement pushes its values in the order their
 * markers appear in the text, which is the order they are bound.
 */
#include "platform/odbc/RowUpdate.h"

namespace kestrin {

namespace {

struct Token
{
    // Single-quoted literals are filed as Punct, so neither SingleFromTable nor QuoteQualifiedName
    // ever takes one for a name. Bracketed and double-quoted names are Quoted and keep their
    // delimiters.
    enum Kind { Word, Quoted, Punct } kind;
    QString text;
    // A "(" and its ")" both carry the depth outside them, so "f(x)" gives f, "(" and ")" at depth
    // 0 and x at depth 1.
    int depth;
};

// Blanks and comments yield no token. A quoted run ends at the first closing delimiter, or at the
// end of the text when there is none.
std::vector<Token> Tokenize(const QString& sql)
{
    std::vector<Token> tokens;
    int depth = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // The newline itself is left for the blank branch to skip.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype end = sql.indexOf(close, i + 1);
            end = end < 0 ? n : end + 1;
            tokens.push_back({c == QLatin1Char('\'') ? Token::Punct : Token::Quoted,
                              sql.mid(i, end - i), depth});
            i = end;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') ||
                   c == QLatin1Char('#') || c == QLatin1Char('$')) {
            qsizetype end = i + 1;
            while (end < n && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_') ||
                               sql[end] == QLatin1Char('@') || sql[end] == QLatin1Char('#') ||
                               sql[end] == QLatin1Char('$')))
                ++end;
            tokens.push_back({Token::Word, sql.mid(i, end - i), depth});
            i = end;
        } else {
            // Decrementing before the push gives ")" the same depth as its "(".
            if (c == QLatin1Char(')'))
                --depth;
            tokens.push_back({Token::Punct, QString(c), depth});
            if (c == QLatin1Char('('))
                ++depth;
            ++i;
        }
    }
    return tokens;
}

bool Is(const Token& t, const char* word)
{
    // Only Word tokens match, in any letter case.
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Words that end the FROM clause after a table reference; ";" ends the statement.
bool IsClauseEnd(const Token& t)
{
    for (const char* word : {"WHERE", "ORDER", "GROUP", "HAVING", "OPTION", "FOR", "LIMIT"}) {
        if (Is(t, word))
            return true;
    }
    return t.text == QLatin1String(";");
}

bool IsJoinOrSet(const Token& t)
{
    for (const char* word : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER", "APPLY",
                             "UNION", "EXCEPT", "INTERSECT", "NATURAL"}) {
        if (Is(t, word))
            return true;
    }
    return false;
}

} // namespace

// Example: "select * from [dbo].[t] x where id=1" skips to FROM, takes [dbo].[t], passes the alias
// x and stops at WHERE, returning "[dbo].[t]".
QString SingleFromTable(const QString& sql)
{
    const std::vector<Token> tokens = Tokenize(sql);
    size_t i = 0;
    // Only a FROM at depth 0 counts, so one inside a parenthesized subquery is passed over.
    while (i < tokens.size() && !(tokens[i].depth == 0 && Is(tokens[i], "FROM")))
        ++i;
    // A "(" here opens a derived table and a literal is no table; both give empty.
    if (++i >= tokens.size() || tokens[i].kind == Token::Punct)
        return QString();
    QString table = tokens[i++].text;
    // Dotted parts are joined without any blanks that stood around the dots.
    while (i + 1 < tokens.size() && tokens[i].text == QLatin1String(".") &&
           tokens[i + 1].kind != Token::Punct) {
        table += QLatin1Char('.') + tokens[i + 1].text;
        i += 2;
    }
    // An alias, then table hints.
    if (i < tokens.size() && Is(tokens[i], "AS"))
        i += 2;
    else if (i < tokens.size() && tokens[i].kind != Token::Punct && !IsClauseEnd(tokens[i]) &&
             !IsJoinOrSet(tokens[i]) && !Is(tokens[i], "WITH"))
        ++i;
    // Table hints: step over WITH and "(", every token inside (depth above 0), then the closing
    // ")" at depth 0.
    if (i + 1 < tokens.size() && Is(tokens[i], "WITH") &&
        tokens[i + 1].text == QLatin1String("(")) {
        i += 2;
        while (i < tokens.size() && tokens[i].depth > 0)
            ++i;
        ++i;
    }
    // Anything but the end of the FROM clause means more than one table.
    for (size_t j = i; j < tokens.size(); ++j) {
        // A join or set word at depth 0 anywhere after the table means more than one table. Such
        // words inside parentheses, as in a subquery of WHERE, do not count.
        if (tokens[j].depth == 0 && IsJoinOrSet(tokens[j]))
            return QString();
    }
    // Anything else still standing here, such as the comma of "FROM a, b", is read as a further
    // table.
    if (i < tokens.size() && !IsClauseEnd(tokens[i]))
        return QString();
    return table;
}

// Oracle wraps the name in double quotes, the other dialects in brackets, and any closing
// delimiter in the name is doubled: a]b becomes [a]]b].
QString QuoteIdentifier(SqlDialect dialect, const QString& name)
{
    if (dialect == SqlDialect::Oracle)
        return QLatin1Char('"') +
               QString(name).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return QLatin1Char('[') + QString(name).replace(QLatin1String("]"), QLatin1String("]]")) +
           QLatin1Char(']');
}

QString QuoteQualifiedName(SqlDialect dialect, const QString& name)
{
    // The tokens must alternate name, ".", name: names at even positions, dots at odd ones.
    // Example: "dbo.[p]" gives dbo and p, returned as [dbo].[p].
    const std::vector<Token> tokens = Tokenize(name);
    QStringList parts;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool wantsName = i % 2 == 0;
        if (wantsName && t.kind == Token::Word) {
            parts.append(t.text);
        } else if (wantsName && t.kind == Token::Quoted && t.text.size() >= 2) {
            // The delimiters are stripped and a doubled closing delimiter is undone, so each part
            // is quoted afresh for the target dialect: "[dbo]" becomes dbo, then "dbo" under
            // Oracle.
            const QString close = t.text.back();
            parts.append(t.text.mid(1, t.text.size() - 2).replace(close + close, close));
        } else if (wantsName || t.text != QLatin1String(".")) {
            return QuoteIdentifier(dialect, name);
        }
    }
    // An even token count means the text ended on a dot, as in "dbo.".
    if (parts.isEmpty() || tokens.size() % 2 == 0)
        return QuoteIdentifier(dialect, name);
    for (QString& part : parts)
        part = QuoteIdentifier(dialect, part);
    return parts.join(QLatin1Char('.'));
}

BoundStatement InsertStatement(SqlDialect dialect, const QString& table,
                               const std::vector<ColumnValue>& columns)
{
    BoundStatement s;
    if (columns.empty()) {
        // The table goes in as given, unquoted here; only the column names are quoted below.
        s.sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        return s;
    }
    QStringList names;
    QStringList markers;
    for (const ColumnValue& c : columns) {
        names.append(QuoteIdentifier(dialect, c.column));
        markers.append(QStringLiteral("?"));
        // Values are pushed in column order, the order of the markers.
        s.values.push_back({c.column, c.type, c.value});
    }
    s.sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QLatin1String(", ")), markers.join(QLatin1String(", ")));
    return s;
}

BoundStatement UpdateStatement(SqlDialect dialect, const QString& table,
                               const std::vector<ColumnValue>& set,
                               const std::vector<ColumnValue>& where, bool onlyOneRow)
{
    BoundStatement s;
    QStringList assignments;
    // SET values come first because their markers precede those of the conditions in every form
    // built below.
    for (const ColumnValue& c : set) {
        assignments.append(QuoteIdentifier(dialect, c.column) + QLatin1String(" = ?"));
        s.values.push_back({c.column, c.type, c.value});
    }
    QStringList conditions;
    for (const ColumnValue& c : where) {
        const QString column = QuoteIdentifier(dialect, c.column);
        // A null condition becomes IS NULL and binds nothing, since "= ?" with a null matches no
        // row.
        if (c.value.IsEmpty()) {
            conditions.append(column + QLatin1String(" IS NULL"));
        } else {
            conditions.append(column + QLatin1String(" = ?"));
            s.values.push_back({c.column, c.type, c.value});
        }
    }
    // Example: set {a}, where {id = 5, b null}, SqlServer with onlyOneRow gives "UPDATE TOP (1) t
    // SET [a] = ? WHERE [id] = ? AND [b] IS NULL", bound a then id.
    const QString condition = conditions.join(QLatin1String(" AND "));
    const QString assignment = assignments.join(QLatin1String(", "));
    if (!onlyOneRow) {
        // The multi-argument arg fills all three in one pass, so a "%2" inside the table name is
        // not replaced again.
        s.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, assignment, condition);
        return s;
    }
    switch (dialect) {
    case SqlDialect::SqlServer:
        s.sql =
            QStringLiteral("UPDATE TOP (1) %1 SET %2 WHERE %3").arg(table, assignment, condition);
        break;
    case SqlDialect::SQLite:
        // The condition sits in the subquery that picks one rowid; %1 appears twice and both take
        // the table.
        s.sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE rowid = (SELECT rowid FROM %1 WHERE %3 LIMIT 1)")
                .arg(table, assignment, condition);
        break;
    case SqlDialect::Oracle:
        // ROWNUM = 1 limits the change to the first matching row Oracle reaches.
        s.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND ROWNUM = 1")
                    .arg(table, assignment, condition);
        break;
    }
    return s;
}

} // namespace kestrin
