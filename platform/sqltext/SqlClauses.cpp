#include "platform/sqltext/SqlClauses.h"

#include <array>
#include <initializer_list>

namespace kestrin {

namespace {

enum class Keyword : quint8 {
    None,
    Select,
    From,
    Where,
    Group,
    Order,
    By,
    Having,
    Union,
    Intersect,
    Except,
    Minus,
    Connect,
    Start,
    With,
    For,
    Update,
    Xml,
    Json,
    Browse,
    Option,
    Offset,
    Fetch,
    First,
    Next,
};

struct KeywordName
{
    QLatin1StringView name;
    Keyword keyword;
};

constexpr std::array kKeywords{
    KeywordName{QLatin1StringView("SELECT"), Keyword::Select},
    KeywordName{QLatin1StringView("FROM"), Keyword::From},
    KeywordName{QLatin1StringView("WHERE"), Keyword::Where},
    KeywordName{QLatin1StringView("GROUP"), Keyword::Group},
    KeywordName{QLatin1StringView("ORDER"), Keyword::Order},
    KeywordName{QLatin1StringView("BY"), Keyword::By},
    KeywordName{QLatin1StringView("HAVING"), Keyword::Having},
    KeywordName{QLatin1StringView("UNION"), Keyword::Union},
    KeywordName{QLatin1StringView("INTERSECT"), Keyword::Intersect},
    KeywordName{QLatin1StringView("EXCEPT"), Keyword::Except},
    KeywordName{QLatin1StringView("MINUS"), Keyword::Minus},
    KeywordName{QLatin1StringView("CONNECT"), Keyword::Connect},
    KeywordName{QLatin1StringView("START"), Keyword::Start},
    KeywordName{QLatin1StringView("WITH"), Keyword::With},
    KeywordName{QLatin1StringView("FOR"), Keyword::For},
    KeywordName{QLatin1StringView("UPDATE"), Keyword::Update},
    KeywordName{QLatin1StringView("XML"), Keyword::Xml},
    KeywordName{QLatin1StringView("JSON"), Keyword::Json},
    KeywordName{QLatin1StringView("BROWSE"), Keyword::Browse},
    KeywordName{QLatin1StringView("OPTION"), Keyword::Option},
    KeywordName{QLatin1StringView("OFFSET"), Keyword::Offset},
    KeywordName{QLatin1StringView("FETCH"), Keyword::Fetch},
    KeywordName{QLatin1StringView("FIRST"), Keyword::First},
    KeywordName{QLatin1StringView("NEXT"), Keyword::Next},
};

bool SameWord(QStringView word, QLatin1StringView keyword)
{
    return word.size() == keyword.size() && word.compare(keyword, Qt::CaseInsensitive) == 0;
}

Keyword Classify(QStringView word)
{
    // Keywords are 2 to 9 letters; most words of a statement are names of other lengths.
    if (word.size() < 2 || word.size() > 9)
        return Keyword::None;
    for (const KeywordName& entry : kKeywords) {
        if (SameWord(word, entry.name))
            return entry.keyword;
    }
    return Keyword::None;
}

bool IsSymbol(QStringView text, const SqlToken& token, QChar c)
{
    return token.kind == SqlTokenKind::Symbol && text[token.start] == c;
}

// text with [start, end) replaced by insertion, kept apart from its neighbours by a blank
// where they touch it.
QString Splice(QStringView text, qsizetype start, qsizetype end, QStringView insertion)
{
    const bool leftTouches = start > 0 && !text[start - 1].isSpace();
    const bool rightTouches = end < text.size() && !text[end].isSpace();
    QString result;
    result.reserve(text.size() + insertion.size() + 2);
    result += text.first(start);
    if (insertion.isEmpty()) {
        if (leftTouches && rightTouches)
            result += u' ';
    } else {
        if (leftTouches)
            result += u' ';
        result += insertion;
        if (rightTouches)
            result += u' ';
    }
    result += text.sliced(end);
    return result;
}

} // namespace

SqlClauses::SqlClauses(QStringView sql, SqlDialect dialect) : m_sql(sql), m_dialect(dialect)
{
    const bool oracle = dialect == SqlDialect::Oracle;
    SqlTokenizer tokenizer(sql, dialect);
    SqlToken token;
    SqlToken previous; // the last token other than blanks and comments
    Keyword previousKeyword = Keyword::None;
    qsizetype beforePrevious = 0; // end of the token before previous
    int depth = 0;
    while (tokenizer.Next(token)) {
        if (!token.IsSignificant()) {
            m_hasComments = m_hasComments || token.kind == SqlTokenKind::Comment;
            continue;
        }
        if (!m_marks.isEmpty() && m_marks.back().bodyStart < 0)
            m_marks.back().bodyStart = token.start;

        Keyword keyword = Keyword::None;
        // A word right after a dot is the column or table part of a qualified name.
        if (depth == 0 && token.kind == SqlTokenKind::Word &&
            (token.start == 0 || sql[token.start - 1] != u'.'))
            keyword = Classify(tokenizer.TextOf(token));

        // Clauses of one keyword begin at it; those of two at the previous one.
        auto single = [&](SqlClause clause) {
            AddMark(clause, token.start, token.end, previous.end);
        };
        auto pair = [&](Keyword first, SqlClause clause) {
            if (previousKeyword == first)
                AddMark(clause, previous.start, token.end, beforePrevious);
        };
        switch (keyword) {
        case Keyword::Select:
            single(SqlClause::Select);
            break;
        case Keyword::From:
            single(SqlClause::From);
            break;
        case Keyword::Where:
            single(SqlClause::Where);
            break;
        case Keyword::Having:
            single(SqlClause::Having);
            break;
        case Keyword::Union:
        case Keyword::Intersect:
        case Keyword::Except:
            single(SqlClause::SetOperator);
            break;
        case Keyword::Minus:
            if (oracle)
                single(SqlClause::SetOperator);
            break;
        case Keyword::By:
            pair(Keyword::Group, SqlClause::GroupBy);
            pair(Keyword::Order, SqlClause::OrderBy);
            if (oracle)
                pair(Keyword::Connect, SqlClause::Hierarchy);
            break;
        case Keyword::With:
            if (oracle)
                pair(Keyword::Start, SqlClause::Hierarchy);
            break;
        case Keyword::Update:
        case Keyword::Xml:
        case Keyword::Json:
        case Keyword::Browse:
            pair(Keyword::For, SqlClause::Trailer);
            break;
        case Keyword::First:
        case Keyword::Next:
            pair(Keyword::Fetch, SqlClause::Paging);
            break;
        case Keyword::Offset:
            // A column named offset may stand in the list itself.
            if (Has(SqlClause::OrderBy) && previousKeyword != Keyword::By &&
                !IsSymbol(sql, previous, u','))
                single(SqlClause::Paging);
            break;
        default:
            break;
        }

        if (IsSymbol(sql, token, u'(')) {
            if (depth == 0 && !oracle)
                pair(Keyword::Option, SqlClause::Trailer);
            ++depth;
        } else if (IsSymbol(sql, token, u')') && depth > 0) {
            --depth;
        }
        beforePrevious = previous.end;
        previous = token;
        previousKeyword = keyword;
        m_lastEnd = token.end;
    }
}

void SqlClauses::AddMark(SqlClause clause, qsizetype start, qsizetype end, qsizetype before)
{
    if (clause == SqlClause::Select && m_select < 0)
        m_select = int(m_marks.size());
    m_marks.append(Mark{clause, start, end, before, -1});
}

int SqlClauses::FindMark(SqlClause clause, int from, int until) const
{
    for (int i = from; i < until; ++i) {
        if (m_marks[i].clause == clause)
            return i;
    }
    return -1;
}

int SqlClauses::FindFirstOf(std::initializer_list<SqlClause> clauses, int from) const
{
    for (int i = from; i < m_marks.size(); ++i) {
        for (SqlClause clause : clauses) {
            if (m_marks[i].clause == clause)
                return i;
        }
    }
    return -1;
}

SqlSpan SqlClauses::BodyOf(int index) const
{
    const Mark& mark = m_marks[index];
    const qsizetype end = index + 1 < m_marks.size() ? m_marks[index + 1].before : m_lastEnd;
    if (mark.bodyStart < 0 || mark.bodyStart >= end)
        return {mark.end, mark.end};
    return {mark.bodyStart, end};
}

bool SqlClauses::StartsWithSelect() const
{
    return m_select >= 0 && m_marks[m_select].before == 0;
}

bool SqlClauses::Has(SqlClause clause) const
{
    return FindMark(clause, 0, int(m_marks.size())) >= 0;
}

std::optional<SqlSpan> SqlClauses::From() const
{
    if (m_select < 0)
        return std::nullopt;
    const int from = FindMark(SqlClause::From, m_select + 1, int(m_marks.size()));
    if (from < 0)
        return std::nullopt;
    const Mark& mark = m_marks[from];
    const int next = FindFirstOf({SqlClause::Where, SqlClause::OrderBy}, from + 1);
    const qsizetype end = next >= 0 ? m_marks[next].before : m_lastEnd;
    if (mark.bodyStart < 0 || mark.bodyStart >= end)
        return SqlSpan{mark.end, mark.end};
    return SqlSpan{mark.bodyStart, end};
}

std::optional<SqlSpan> SqlClauses::Where() const
{
    if (m_select < 0)
        return std::nullopt;
    int blockEnd = FindMark(SqlClause::SetOperator, m_select + 1, int(m_marks.size()));
    if (blockEnd < 0)
        blockEnd = int(m_marks.size());
    const int where = FindMark(SqlClause::Where, m_select + 1, blockEnd);
    if (where < 0)
        return std::nullopt;
    return BodyOf(where);
}

std::optional<SqlSpan> SqlClauses::OrderBy() const
{
    if (m_select < 0)
        return std::nullopt;
    const int order = FindMark(SqlClause::OrderBy, m_select + 1, int(m_marks.size()));
    if (order < 0)
        return std::nullopt;
    return BodyOf(order);
}

std::optional<SqlSelectList> SqlClauses::SelectList() const
{
    if (m_select < 0)
        return std::nullopt;
    const int from = FindMark(SqlClause::From, m_select + 1, int(m_marks.size()));
    if (from < 0)
        return std::nullopt;
    const qsizetype selectEnd = m_marks[m_select].end;
    SqlSelectList list{selectEnd, m_marks[from].start, false, false};

    // Only the words between SELECT and FROM are read.
    SqlTokenizer tokenizer(m_sql.sliced(selectEnd, list.fromStart - selectEnd), m_dialect);
    SqlToken token;
    auto is = [&](QLatin1StringView word) {
        return token.kind == SqlTokenKind::Word && SameWord(tokenizer.TextOf(token), word);
    };
    if (!tokenizer.NextSignificant(token))
        return list;
    if (is(QLatin1StringView("DISTINCT")) || is(QLatin1StringView("ALL")) ||
        (m_dialect == SqlDialect::Oracle && is(QLatin1StringView("UNIQUE")))) {
        list.distinct = !is(QLatin1StringView("ALL"));
        list.prefixEnd = selectEnd + token.end;
        if (!tokenizer.NextSignificant(token))
            return list;
    }
    // SQL Server's TOP n, TOP (n), each with PERCENT and WITH TIES, stays before the list.
    if (m_dialect != SqlDialect::SqlServer || !is(QLatin1StringView("TOP")) ||
        !tokenizer.NextSignificant(token))
        return list;
    if (IsSymbol(tokenizer.Text(), token, u'(')) {
        for (int depth = 1; depth > 0;) {
            if (!tokenizer.NextSignificant(token))
                return list;
            if (IsSymbol(tokenizer.Text(), token, u'('))
                ++depth;
            else if (IsSymbol(tokenizer.Text(), token, u')'))
                --depth;
        }
    }
    list.top = true;
    list.prefixEnd = selectEnd + token.end;
    if (!tokenizer.NextSignificant(token))
        return list;
    if (is(QLatin1StringView("PERCENT"))) {
        list.prefixEnd = selectEnd + token.end;
        if (!tokenizer.NextSignificant(token))
            return list;
    }
    if (is(QLatin1StringView("WITH")) && tokenizer.NextSignificant(token) &&
        is(QLatin1StringView("TIES")))
        list.prefixEnd = selectEnd + token.end;
    return list;
}

QString SqlClauses::TextOf(SqlSpan span) const
{
    const QStringView text = m_sql.sliced(span.start, span.end - span.start);
    if (!m_hasComments)
        return text.toString();
    QString result;
    result.reserve(text.size());
    SqlTokenizer tokenizer(text, m_dialect);
    SqlToken token;
    while (tokenizer.Next(token)) {
        if (token.kind == SqlTokenKind::Comment)
            result += u' ';
        else
            result += tokenizer.TextOf(token);
    }
    return result;
}

QString SqlClauses::ReplaceClause(std::optional<int> mark, QStringView keyword, QStringView body,
                                  std::initializer_list<SqlClause> followers) const
{
    const bool remove = body.trimmed().isEmpty();
    if (mark) {
        const SqlSpan current = BodyOf(*mark);
        if (remove)
            return Splice(m_sql, m_marks[*mark].before, current.end, {});
        return Splice(m_sql, current.start, current.end, body);
    }
    if (m_select < 0 || remove)
        return m_sql.toString();
    const int next = FindFirstOf(followers, m_select + 1);
    const qsizetype position = next >= 0 ? m_marks[next].before : m_lastEnd;
    QString clause;
    clause.reserve(keyword.size() + 1 + body.size());
    clause += keyword;
    clause += u' ';
    clause += body;
    return Splice(m_sql, position, position, clause);
}

QString SqlClauses::WithWhere(QStringView condition) const
{
    std::optional<int> where;
    if (m_select >= 0) {
        int blockEnd = FindMark(SqlClause::SetOperator, m_select + 1, int(m_marks.size()));
        if (blockEnd < 0)
            blockEnd = int(m_marks.size());
        if (const int index = FindMark(SqlClause::Where, m_select + 1, blockEnd); index >= 0)
            where = index;
    }
    return ReplaceClause(where, u"WHERE", condition,
                         {SqlClause::GroupBy, SqlClause::Having, SqlClause::SetOperator,
                          SqlClause::Hierarchy, SqlClause::OrderBy, SqlClause::Paging,
                          SqlClause::Trailer});
}

QString SqlClauses::WithOrderBy(QStringView list) const
{
    std::optional<int> order;
    if (m_select >= 0) {
        if (const int index = FindMark(SqlClause::OrderBy, m_select + 1, int(m_marks.size()));
            index >= 0)
            order = index;
    }
    return ReplaceClause(order, u"ORDER BY", list, {SqlClause::Paging, SqlClause::Trailer});
}

QString SqlClauses::WithSelectList(QStringView list) const
{
    const std::optional<SqlSelectList> columns = SelectList();
    if (!columns)
        return m_sql.toString();
    // One blank on each side of the list, the statement's own where it has one.
    const bool blankAfter = m_sql[columns->prefixEnd].isSpace();
    const bool blankBefore = m_sql[columns->fromStart - 1].isSpace();
    QString result;
    result.reserve(m_sql.size() + list.size());
    result += m_sql.first(columns->prefixEnd + (blankAfter ? 1 : 0));
    if (!blankAfter)
        result += u' ';
    result += list;
    if (!blankBefore)
        result += u' ';
    result += m_sql.sliced(columns->fromStart - (blankBefore ? 1 : 0));
    return result;
}

QList<QStringView> SplitSqlAtTopLevel(QStringView text, SqlDialect dialect, QChar separator)
{
    QList<QStringView> parts;
    SqlTokenizer tokenizer(text, dialect);
    SqlToken token;
    int depth = 0;
    qsizetype partStart = 0;
    while (tokenizer.Next(token)) {
        if (IsSymbol(text, token, u'('))
            ++depth;
        else if (IsSymbol(text, token, u')') && depth > 0)
            --depth;
        else if (depth == 0 && IsSymbol(text, token, separator)) {
            parts.append(text.sliced(partStart, token.start - partStart).trimmed());
            partStart = token.end;
        }
    }
    parts.append(text.sliced(partStart).trimmed());
    return parts;
}

bool HasSqlWordAtTopLevel(QStringView text, SqlDialect dialect, QLatin1StringView word)
{
    SqlTokenizer tokenizer(text, dialect);
    SqlToken token;
    int depth = 0;
    while (tokenizer.Next(token)) {
        if (IsSymbol(text, token, u'('))
            ++depth;
        else if (IsSymbol(text, token, u')') && depth > 0)
            --depth;
        else if (depth == 0 && token.kind == SqlTokenKind::Word &&
                 SameWord(tokenizer.TextOf(token), word))
            return true;
    }
    return false;
}

} // namespace kestrin
