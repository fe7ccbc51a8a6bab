#include "platform/sqltext/SqlTokenizer.h"

namespace kestrin {

namespace {

bool IsWordStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

QChar ClosingDelimiter(QChar open)
{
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

bool IsSqlNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

qsizetype SqlTokenizer::NameEnd(qsizetype from) const
{
    while (from < m_text.size() && IsSqlNameChar(m_text[from]))
        ++from;
    return from;
}

// from is just after the opening quote; a doubled closing character stands for itself.
qsizetype SqlTokenizer::QuotedEnd(qsizetype from, QChar close, bool& terminated) const
{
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
    token = SqlToken{SqlTokenKind::Symbol, true, start, start + 1};
    const QChar c = m_text[start];
    const QChar next = At(start + 1);

    if (c.isSpace()) {
        token.kind = SqlTokenKind::Blank;
        qsizetype end = start + 1;
        while (end < m_text.size() && m_text[end].isSpace())
            ++end;
        token.end = end;
    } else if (c == u'-' && next == u'-') {
        token.kind = SqlTokenKind::Comment;
        qsizetype end = start + 2;
        while (end < m_text.size() && m_text[end] != u'\n')
            ++end;
        token.end = end;
    } else if (c == u'/' && next == u'*') {
        token.kind = SqlTokenKind::Comment;
        token.end = BlockCommentEnd(start + 2, token.terminated);
    } else if (c == u'\'') {
        token.kind = SqlTokenKind::String;
        token.end = QuotedEnd(start + 1, u'\'', token.terminated);
    } else if (c == u'"') {
        token.kind = SqlTokenKind::QuotedName;
        token.end = QuotedEnd(start + 1, u'"', token.terminated);
    } else if (c == u'[' && m_dialect == SqlDialect::SqlServer) {
        token.kind = SqlTokenKind::QuotedName;
        token.end = QuotedEnd(start + 1, u']', token.terminated);
    } else if (IsWordStart(c)) {
        // N'...', and Oracle's q'c...c' and Nq'c...c'
        qsizetype quote = start + ((c == u'N' || c == u'n') ? 1 : 0);
        const bool alternative = m_dialect == SqlDialect::Oracle &&
                                 (At(quote) == u'q' || At(quote) == u'Q') &&
                                 At(quote + 1) == u'\'' && quote + 2 < m_text.size();
        if (alternative) {
            token.kind = SqlTokenKind::String;
            token.end = AlternativeQuoteEnd(quote + 2, token.terminated);
        } else if (quote > start && At(quote) == u'\'') {
            token.kind = SqlTokenKind::String;
            token.end = QuotedEnd(quote + 1, u'\'', token.terminated);
        } else {
            token.kind = SqlTokenKind::Word;
            token.end = NameEnd(start + 1);
        }
    } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
        token.kind = SqlTokenKind::Number;
        qsizetype end = start + 1;
        while (end < m_text.size() && (IsSqlNameChar(m_text[end]) || m_text[end] == u'.'))
            ++end;
        token.end = end;
    } else if (c == u':' && next == u':') {
        token.end = start + 2;
    } else if (c == u':' && IsSqlNameChar(next)) {
        token.kind = SqlTokenKind::Parameter;
        token.end = NameEnd(start + 1);
    }
    m_position = token.end;
    return true;
}

bool SqlTokenizer::NextSignificant(SqlToken& token)
{
    while (Next(token)) {
        if (token.IsSignificant())
            return true;
    }
    return false;
}

} // namespace kestrin
