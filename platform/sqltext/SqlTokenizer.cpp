/*
 * Cuts SQL text into tokens one at a time. Next looks at the one or two characters at the cursor,
 * picks the token kind, and leaves the scan of the body to one of the end-finding helpers, each
 * returning the index just past the token. m_position then moves to that end, so the tokens cover
 * the text with no gaps or overlaps. terminated starts as true in Next, and a helper sets it to
 * false only when the text runs out before the closing characters.
 */
#include "platform/sqltext/SqlTokenizer.h"

namespace kestrin {

namespace {

// The characters a word or a parameter name goes on with.
bool IsSqlNameChar(QChar c)
{
    // Digits, and a '$' inside a name, continue a word but cannot start one (see IsWordStart), so
    // "x$1" is one Word while "1x" is a Number.
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

bool IsWordStart(QChar c)
{
    // Digits are left out so that a leading digit is read as a Number, and '$' so that it never
    // opens a Word.
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

QChar ClosingDelimiter(QChar open)
{
    // Bracket pairs close with their partner; any other delimiter closes itself. For example,
    // q'<a>' ends at ">'", and q'!a!' ends at "!'".
    switch (open.unicode()) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u'<':
        return u'>';
    default:
        return open;
    }
}

} // namespace

qsizetype SqlTokenizer::NameEnd(qsizetype from) const
{
    while (from < m_text.size() && IsSqlNameChar(m_text[from]))
        ++from;
    return from;
}

// from is just after the opening quote; a doubled closing character stands for itself.
qsizetype SqlTokenizer::QuotedEnd(qsizetype from, QChar close, bool& terminated) const
{
    // A doubled close is skipped as one escaped character. For example, 'it''s' skips "''" and
    // returns just past the last quote.
    while (from < m_text.size()) {
        if (m_text[from] == close) {
            if (At(from + 1) != close)
                return from + 1;
            ++from;
        }
        ++from;
    }
    terminated = false;
    return from;
}

// from is just after the opening /*.
qsizetype SqlTokenizer::BlockCommentEnd(qsizetype from, bool& terminated) const
{
    int depth = 1;
    while (from < m_text.size()) {
        if (m_text[from] == u'*' && At(from + 1) == u'/') {
            from += 2;
            if (--depth == 0)
                return from;
        } else if (m_dialect == SqlDialect::SqlServer && m_text[from] == u'/' &&
                   At(from + 1) == u'*') {
            from += 2;
            ++depth;
        } else {
            ++from;
        }
    }
    terminated = false;
    return from;
}

// from is at the delimiter after q'.
qsizetype SqlTokenizer::AlternativeQuoteEnd(qsizetype from, bool& terminated) const
{
    // The caller ensures a delimiter character exists at from. Only the close followed by a quote
    // ends the string, so q'[a]b]' runs to the final "]'".
    const QChar close = ClosingDelimiter(m_text[from]);
    for (++from; from < m_text.size(); ++from) {
        if (m_text[from] == close && At(from + 1) == u'\'')
            return from + 2;
    }
    terminated = false;
    return from;
}

bool SqlTokenizer::Next(SqlToken& token)
{
    const qsizetype start = m_position;
    if (start >= m_text.size())
        return false;
    // Filled in locals and stored once: the caller reads the token right away.
    SqlTokenKind kind = SqlTokenKind::Symbol;
    // Stays true for tokens with no closing characters; only the helpers below can clear it.
    bool terminated = true;
    qsizetype end = start + 1;
    const QChar c = m_text[start];
    const QChar next = At(start + 1);

    if (c.isSpace()) {
        kind = SqlTokenKind::Blank;
        end = start + 1;
        while (end < m_text.size() && m_text[end].isSpace())
            ++end;
    } else if (c == u'-' && next == u'-') {
        kind = SqlTokenKind::Comment;
        end = start + 2;
        while (end < m_text.size() && m_text[end] != u'\n')
            ++end;
    } else if (c == u'/' && next == u'*') {
        kind = SqlTokenKind::Comment;
        end = BlockCommentEnd(start + 2, terminated);
    } else if (c == u'\'') {
        kind = SqlTokenKind::String;
        end = QuotedEnd(start + 1, u'\'', terminated);
    } else if (c == u'"') {
        kind = SqlTokenKind::QuotedName;
        end = QuotedEnd(start + 1, u'"', terminated);
    } else if (c == u'[' && m_dialect == SqlDialect::SqlServer) {
        kind = SqlTokenKind::QuotedName;
        end = QuotedEnd(start + 1, u']', terminated);
    } else if (IsWordStart(c)) {
        // N'...', and Oracle's q'c...c' and Nq'c...c'
        qsizetype quote = start + ((c == u'N' || c == u'n') ? 1 : 0);
        // Checks that a delimiter follows q', so a bare "q'" at the end of the text is read as a
        // word instead. For "Nq'", quote points at the q.
        const bool alternative = m_dialect == SqlDialect::Oracle &&
                                 (At(quote) == u'q' || At(quote) == u'Q') &&
                                 At(quote + 1) == u'\'' && quote + 2 < m_text.size();
        if (alternative) {
            kind = SqlTokenKind::String;
            end = AlternativeQuoteEnd(quote + 2, terminated);
        } else if (quote > start && At(quote) == u'\'') {
            kind = SqlTokenKind::String;
            end = QuotedEnd(quote + 1, u'\'', terminated);
        } else {
            kind = SqlTokenKind::Word;
            end = NameEnd(start + 1);
        }
    } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
        kind = SqlTokenKind::Number;
        end = start + 1;
        // Letters and dots are included, so 1.5, 1e10 and 0x1F each come out as a single Number
        // token.
        while (end < m_text.size() && (IsSqlNameChar(m_text[end]) || m_text[end] == u'.'))
            ++end;
    } else if (c == u':' && next == u':') {
        // The kind stays Symbol; only the end moves, giving one two-character token for "::".
        end = start + 2;
    } else if (c == u':' && IsSqlNameChar(next)) {
        kind = SqlTokenKind::Parameter;
        end = NameEnd(start + 1);
    }
    token.kind = kind;
    token.terminated = terminated;
    token.start = start;
    token.end = end;
    m_position = end;
    return true;
}

bool SqlTokenizer::NextSignificant(SqlToken& token)
{
    // NextNonBlank already skips white space, so this loop only has to skip the comments between
    // significant tokens.
    while (NextNonBlank(token)) {
        if (token.IsSignificant())
            return true;
    }
    return false;
}

} // namespace kestrin
