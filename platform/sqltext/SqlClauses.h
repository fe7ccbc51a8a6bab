#pragma once

#include "platform/sqltext/SqlTokenizer.h"

#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <optional>

namespace kestrin {

// The clause keywords of a SELECT statement, as the keyword scanner classifies them.
enum class SqlClause : quint8 {
    Select,
    From,
    Where,
    GroupBy,
    Having,
    SetOperator, // UNION, INTERSECT, EXCEPT; Oracle's MINUS
    Hierarchy,   // Oracle's START WITH and CONNECT BY
    OrderBy,
    Paging,  // OFFSET after an ORDER BY list, FETCH FIRST|NEXT
    Trailer, // FOR UPDATE, FOR XML|JSON|BROWSE; SQL Server's OPTION (...)
};

// A range of the statement's text, [start, end).
struct SqlSpan
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// The column list of the top-level SELECT.
struct SqlSelectList
{
    // End of SELECT, or of the DISTINCT, ALL, UNIQUE and TOP n [PERCENT] [WITH TIES] after it.
    qsizetype prefixEnd = 0;
    // Start of the FROM keyword.
    qsizetype fromStart = 0;
    bool distinct = false;
    bool top = false;
};

// A statement's clauses, found in one pass of the tokenizer. Keywords count only at the top
// level: never inside literals, comments, quoted names or parentheses, nor as the part of a
// qualified name after a dot. WHERE is the one of the first query block (before any UNION);
// ORDER BY is the one of the whole statement.
//
// Clause bodies run from the first token after the keyword to the last token before the next
// clause keyword, so blanks and comments around them stay where they are. Texts read from the
// statement have each comment turned into a blank, so that they can be put on one line.
class SqlClauses
{
public:
    enum class Extent : quint8 {
        Statement,
        // Up to the FROM of the top-level SELECT: enough for its column list and nothing else.
        ColumnList,
    };

    SqlClauses(QStringView sql, SqlDialect dialect, Extent extent = Extent::Statement);

    bool HasSelect() const { return m_select >= 0; }
    // True when nothing but blanks and comments stands before the top-level SELECT.
    bool StartsWithSelect() const;
    bool Has(SqlClause clause) const;

    // The text after FROM up to the first WHERE or ORDER BY, or to the end; none without FROM.
    std::optional<SqlSpan> From() const;
    std::optional<SqlSpan> Where() const;
    std::optional<SqlSpan> OrderBy() const;
    // None without a top-level SELECT followed by FROM.
    std::optional<SqlSelectList> SelectList() const;
    // The items of the column list: the text between its top-level commas.
    QList<SqlSpan> SelectItems(const SqlSelectList& list) const;

    // The text of span, each comment turned into a blank.
    QString TextOf(SqlSpan span) const;
    // The text of span, each comment character turned into a blank, so that positions stay.
    QString BlankedTextOf(SqlSpan span) const;

    // The statement with the WHERE condition replaced, inserted where the clause belongs, or
    // (for a blank condition) removed. Unchanged without a top-level SELECT.
    QString WithWhere(QStringView condition) const;
    // The same for the ORDER BY list.
    QString WithOrderBy(QStringView list) const;
    // The statement with the text between the column list's prefixEnd and FROM replaced by list.
    QString WithSelectList(const SqlSelectList& columns, QStringView list) const;

private:
    struct Mark
    {
        SqlClause clause;
        qsizetype start;     // first character of the keyword
        qsizetype end;       // after the keyword (both words of GROUP BY)
        qsizetype before;    // end of the last token before the keyword, 0 when none
        qsizetype bodyStart; // first token after the keyword, -1 until one is read
    };

    void AddMark(SqlClause clause, qsizetype start, qsizetype end, qsizetype before);
    int FindMark(SqlClause clause, int from, int until) const;
    int FindFirstOf(std::initializer_list<SqlClause> clauses, int from) const;
    SqlSpan BodyOf(int index) const;
    // Index of the first query block's WHERE mark, and of the ORDER BY mark; -1 when none.
    int WhereMark() const;
    int OrderByMark() const;
    // Replaces the body of mark (-1: inserts the clause before the first of followers).
    QString ReplaceClause(int mark, QStringView keyword, QStringView body,
                          std::initializer_list<SqlClause> followers) const;

    QStringView m_sql;
    SqlDialect m_dialect;
    QVarLengthArray<Mark, 16> m_marks;
    int m_select = -1;       // index of the first top-level SELECT mark
    qsizetype m_lastEnd = 0; // end of the last token other than blanks and comments
    QVarLengthArray<SqlSpan, 8> m_comments;
    QVarLengthArray<qsizetype, 32> m_listCommas; // top-level commas after the first SELECT
};

// The parts of text between the separator characters that stand at its top level, trimmed.
QList<QStringView> SplitSqlAtTopLevel(QStringView text, SqlDialect dialect, QChar separator);
// True when word (any letter case) stands as a keyword at the top level of text.
bool HasSqlWordAtTopLevel(QStringView text, SqlDialect dialect, QLatin1StringView word);

} // namespace kestrin
