#pragma once

#include <QStringView>

namespace kestrin {

// The two SQL dialects the framework edits statements of.
enum class SqlDialect : quint8 { SqlServer, Oracle };

enum class SqlTokenKind : quint8 {
    Blank,      // white space
    Comment,    // -- to the end of the line, or /* ... */
    Word,       // keyword or plain name; @variables and #temp tables included
    QuotedName, // "name", and [name] for SQL Server
    String,     // 'text' with '' for a quote, N'text', Oracle's q'[text]'
    Number,     // starts with a digit, or a dot followed by one
    Parameter,  // :name
    Symbol,     // any other single character; "::" as one
};

struct SqlToken
{
    SqlTokenKind kind = SqlTokenKind::Blank;
    // False for a string, quoted name or block comment that runs to the end of the text.
    bool terminated = true;
    qsizetype start = 0;
    qsizetype end = 0;

    bool IsSignificant() const
    {
        return kind != SqlTokenKind::Blank && kind != SqlTokenKind::Comment;
    }
};

// Splits SQL text into tokens, one dialect's way:
//
//   first characters        | token      | ends                          | dialect
//   ------------------------+------------+-------------------------------+-----------
//   white space             | Blank      | before the next non-blank     | both
//   --                      | Comment    | before the line feed          | both
//   /*                      | Comment    | after the matching */         | both; nested in SQL
//   Server '  N'                   | String     | after a ' that is not doubled | both q'c  Nq'c |
//   String     | after the closing c'          | Oracle "                       | QuotedName |
//   after a " that is not doubled | both [                       | QuotedName | after a ] that is
//   not doubled | SQL Server letter _ @ #            | Word       | before a non-name character   |
//   both digit, . before a digit | Number     | before a non-name character   | both : before a
//   name char    | Parameter  | before a non-name character   | both
//   ::                      | Symbol     | after the second :            | both
//   anything else           | Symbol     | after the character           | both
//
// An unterminated string, quoted name or block comment runs to the end of the text.
class SqlTokenizer
{
public:
    SqlTokenizer(QStringView text, SqlDialect dialect) : m_text(text), m_dialect(dialect) {}

    // Reads the next token; false at the end of the text.
    bool Next(SqlToken& token);
    // Reads the next token other than blanks; false at the end of the text.
    bool NextNonBlank(SqlToken& token)
    {
        while (m_position < m_text.size() && m_text[m_position].isSpace())
            ++m_position;
        return Next(token);
    }
    // Reads the next token other than blanks and comments; false at the end of the text.
    bool NextSignificant(SqlToken& token);

    QStringView Text() const { return m_text; }
    QStringView TextOf(const SqlToken& token) const
    {
        return m_text.sliced(token.start, token.end - token.start);
    }

private:
    QChar At(qsizetype index) const { return index < m_text.size() ? m_text[index] : QChar(); }
    qsizetype NameEnd(qsizetype from) const;
    qsizetype QuotedEnd(qsizetype from, QChar close, bool& terminated) const;
    qsizetype BlockCommentEnd(qsizetype from, bool& terminated) const;
    qsizetype AlternativeQuoteEnd(qsizetype from, bool& terminated) const;

    QStringView m_text;
    SqlDialect m_dialect;
    qsizetype m_position = 0;
};

} // namespace kestrin
