/*
 * Finds where the clauses of a SELECT statement begin and end, and rewrites them. The constructor
 * walks the tokens once and records three things: a mark for each clause keyword at depth 0 (its
 * keyword span, the end of the token before it, and where its body begins), each comment, and the
 * commas of the first SELECT's column list. Where, OrderBy, From and SelectList turn marks into
 * spans of the statement. WithWhere, WithOrderBy and WithSelectList return new text built by
 * replacing or inserting at those spans through Splice. SplitSqlAtTopLevel and
 * HasSqlWordAtTopLevel use the same tokenizer on their own.
 */
#include "platform/sqltext/SqlClauses.h"

#include <algorithm>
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

// Every name is upper-case ASCII letters of 2 to kLongestKeyword characters, which SameWord,
// Classify and the bucket table rely on.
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

// keyword is upper-case letters; a word matches it in any letter case.
bool SameWord(QStringView word, QLatin1StringView keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        // Clearing bit 0x20 folds a-z onto A-Z. Only the codes of A-Z and a-z land in A-Z that
        // way, so this is an exact ASCII case-insensitive match.
        if ((word[i].unicode() & ~0x20) != keyword[i].unicode())
            return false;
    }
    return true;
}

// Indexes into kKeywords by first letter and length, so that a word is compared with at most
// two keywords.
constexpr int kLongestKeyword = 9;
// Built at compile time, where the throw makes the build fail if a third keyword lands in one
// bucket. FETCH and FIRST share F/5, and OPTION and OFFSET share O/6.
constexpr auto kKeywordsByLetterAndLength = [] {
    std::array<std::array<int, 2>, 26 * (kLongestKeyword + 1)> buckets{};
    for (auto& bucket : buckets)
        bucket = {-1, -1};
    for (int i = 0; i < int(kKeywords.size()); ++i) {
        const QLatin1StringView name = kKeywords[i].name;
        // FROM: letter index 5 and length 4 give bucket 5 * 10 + 4 = 54.
        auto& bucket = buckets[(name[0].unicode() - u'A') * (kLongestKeyword + 1) + name.size()];
        if (bucket[1] >= 0)
            throw "more than two keywords of one first letter and length";
        (bucket[0] < 0 ? bucket[0] : bucket[1]) = i;
    }
    return buckets;
}();

Keyword Classify(QStringView word)
{
    // The length check also keeps the bucket index in range.
    if (word.size() < 2 || word.size() > kLongestKeyword)
        return Keyword::None;
    // Upper-cases an ASCII letter. Anything that then falls outside A-Z, such as "@" or a digit,
    // is no keyword.
    const char16_t first = char16_t(word[0].unicode() & ~0x20);
    if (first < u'A' || first > u'Z')
        return Keyword::None;
    for (int index :
         kKeywordsByLetterAndLength[(first - u'A') * (kLongestKeyword + 1) + word.size()]) {
        if (index >= 0 && SameWord(word, kKeywords[index].name))
            return kKeywords[index].keyword;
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
    // Example: inserting "WHERE b=1" at the end of "SELECT a FROM t" adds a blank after t only,
    // since nothing follows on the right.
    const bool leftTouches = start > 0 && !text[start - 1].isSpace();
    const bool rightTouches = end < text.size() && !text[end].isSpace();
    QString result;
    result.reserve(text.size() + insertion.size() + 2);
    result += text.first(start);
    if (insertion.isEmpty()) {
        // Removing text between two non-blanks leaves one blank, so the words on either side do
        // not fuse.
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

// With Extent::ColumnList, reading stops at the first FROM after a SELECT, leaving later clauses
// unmarked and m_lastEnd at that FROM's end.
SqlClauses::SqlClauses(QStringView sql, SqlDialect dialect, Extent extent)
    : m_sql(sql), m_dialect(dialect)
{
    const bool oracle = dialect == SqlDialect::Oracle;
    SqlTokenizer tokenizer(sql, dialect);
    SqlToken token;
    SqlToken previous; // the last token other than blanks and comments
    Keyword previousKeyword = Keyword::None;
    qsizetype beforePrevious = 0; // end of the token before previous
    int depth = 0;
    bool awaitingBody = false; // the last mark's body start is the next token's
    // NextNonBlank still yields comments. They are kept for TextOf and BlankedTextOf and skipped
    // here, so they never become previous and never break a two-word clause.
    while (tokenizer.NextNonBlank(token)) {
        if (token.kind == SqlTokenKind::Comment) {
            m_comments.append({token.start, token.end});
            continue;
        }
        if (awaitingBody) {
            // The body begins at the next significant token after the keyword, whatever that token
            // is.
            m_marks.back().bodyStart = token.start;
            awaitingBody = false;
        }

        // Clauses of one keyword begin at it; those of two at the previous one.
        auto single = [&](SqlClause clause) {
            AddMark(clause, token.start, token.end, previous.end);
            awaitingBody = true;
        };
        auto pair = [&](Keyword first, SqlClause clause) {
            if (previousKeyword == first) {
                AddMark(clause, previous.start, token.end, beforePrevious);
                awaitingBody = true;
            }
        };
        Keyword keyword = Keyword::None;
        if (token.kind == SqlTokenKind::Word) {
            // A word right after a dot is the column or table part of a qualified name.
            if (depth == 0 && (token.start == 0 || sql[token.start - 1] != u'.'))
                keyword = Classify(tokenizer.TextOf(token));
            switch (keyword) {
            case Keyword::Select:
                single(SqlClause::Select);
                break;
            case Keyword::From:
                single(SqlClause::From);
                // The FROM mark is kept, but its body start is never filled because reading ends
                // here.
                if (extent == Extent::ColumnList && m_select >= 0) {
                    m_lastEnd = token.end;
                    return;
                }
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
                // MINUS is a set operator only in Oracle.
                if (oracle)
                    single(SqlClause::SetOperator);
                break;
            case Keyword::By:
                pair(Keyword::Group, SqlClause::GroupBy);
                pair(Keyword::Order, SqlClause::OrderBy);
                // CONNECT BY and START WITH are Oracle's hierarchical clauses.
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
        } else if (token.kind == SqlTokenKind::Symbol) {
            switch (sql[token.start].unicode()) {
            case u'(':
                // OPTION counts as a trailer only when a "(" follows it at depth 0, and only
                // outside Oracle.
                if (depth == 0 && !oracle)
                    pair(Keyword::Option, SqlClause::Trailer);
                ++depth;
                break;
            case u')':
                // A stray ")" never drives depth below zero.
                if (depth > 0)
                    --depth;
                break;
            case u',':
                // Commas are kept only while the first SELECT is the newest mark, so they belong
                // to its column list. Commas of any later clause, or of a later SELECT in a union,
                // are not kept.
                if (depth == 0 && m_select >= 0 && m_marks.size() == m_select + 1)
                    m_listCommas.append(token.start);
                break;
            default:
                break;
            }
        }
        // Updated only for significant tokens, so before and beforePrevious are ends of real
        // tokens.
        beforePrevious = previous.end;
        previous = token;
        previousKeyword = keyword;
    }
    // The end of the last significant token. Trailing blanks and comments lie outside every body,
    // and insertions at the end go before them.
    m_lastEnd = previous.end;
}

void SqlClauses::AddMark(SqlClause clause, qsizetype start, qsizetype end, qsizetype before)
{
    // Only the first SELECT becomes m_select; the SELECTs of later union branches are plain marks.
    if (clause == SqlClause::Select && m_select < 0)
        m_select = int(m_marks.size());
    m_marks.append(Mark{clause, start, end, before, -1});
}

int SqlClauses::FindMark(SqlClause clause, int from, int until) const
{
    // Searches the half-open range [from, until); -1 when the clause is absent.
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

// Example: in "SELECT * FROM t WHERE ORDER BY a" the WHERE body would start at ORDER, past the
// next mark's before (the end of WHERE), so it is the empty span at WHERE's end.
SqlSpan SqlClauses::BodyOf(int index) const
{
    const Mark& mark = m_marks[index];
    // The body ends where the token before the next mark ends, leaving blanks and comments ahead
    // of the next clause outside it.
    const qsizetype end = index + 1 < m_marks.size() ? m_marks[index + 1].before : m_lastEnd;
    if (mark.bodyStart < 0 || mark.bodyStart >= end)
        return {mark.end, mark.end};
    return {mark.bodyStart, end};
}

bool SqlClauses::StartsWithSelect() const
{
    // Any significant token before the first SELECT, such as WITH or "(", makes before positive
    // and the result false.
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
    // The span stops only at a WHERE or ORDER BY mark; any other clause in between stays inside
    // it.
    const int next = FindFirstOf({SqlClause::Where, SqlClause::OrderBy}, from + 1);
    const qsizetype end = next >= 0 ? m_marks[next].before : m_lastEnd;
    if (mark.bodyStart < 0 || mark.bodyStart >= end)
        return SqlSpan{mark.end, mark.end};
    return SqlSpan{mark.bodyStart, end};
}

int SqlClauses::WhereMark() const
{
    if (m_select < 0)
        return -1;
    // The search ends at the first set operator, so a WHERE of a later union branch is not taken
    // for the first SELECT's.
    int blockEnd = FindMark(SqlClause::SetOperator, m_select + 1, int(m_marks.size()));
    if (blockEnd < 0)
        blockEnd = int(m_marks.size());
    return FindMark(SqlClause::Where, m_select + 1, blockEnd);
}

int SqlClauses::OrderByMark() const
{
    // Any ORDER BY after the first SELECT counts, including one after a union.
    return m_select < 0 ? -1 : FindMark(SqlClause::OrderBy, m_select + 1, int(m_marks.size()));
}

std::optional<SqlSpan> SqlClauses::Where() const
{
    const int where = WhereMark();
    return where < 0 ? std::nullopt : std::optional(BodyOf(where));
}

std::optional<SqlSpan> SqlClauses::OrderBy() const
{
    const int order = OrderByMark();
    return order < 0 ? std::nullopt : std::optional(BodyOf(order));
}

std::optional<SqlSelectList> SqlClauses::SelectList() const
{
    if (m_select < 0)
        return std::nullopt;
    const int from = FindMark(SqlClause::From, m_select + 1, int(m_marks.size()));
    if (from < 0)
        return std::nullopt;
    const qsizetype selectEnd = m_marks[m_select].end;
    // prefixEnd starts at SELECT's end and moves past any DISTINCT, ALL, UNIQUE or TOP part found
    // below.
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
        // UNIQUE is Oracle's DISTINCT; ALL is consumed but leaves distinct false.
        list.distinct = !is(QLatin1StringView("ALL"));
        list.prefixEnd = selectEnd + token.end;
        if (!tokenizer.NextSignificant(token))
            return list;
    }
    // SQL Server's TOP n, TOP (n), each with PERCENT and WITH TIES, stays before the list.
    if (m_dialect != SqlDialect::SqlServer || !is(QLatin1StringView("TOP")) ||
        !tokenizer.NextSignificant(token))
        return list;
    // TOP (n) is followed through nested parentheses to its matching ")". If the text ends first,
    // the list comes back without top. For TOP n, the number is the current token.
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
    // Example: "SELECT TOP (5) PERCENT WITH TIES a FROM t" moves prefixEnd past ")", then PERCENT,
    // then TIES.
    list.top = true;
    list.prefixEnd = selectEnd + token.end;
    if (!tokenizer.NextSignificant(token))
        return list;
    if (is(QLatin1StringView("PERCENT"))) {
        list.prefixEnd = selectEnd + token.end;
        if (!tokenizer.NextSignificant(token))
            return list;
    }
    // WITH not followed by TIES leaves prefixEnd where it was.
    if (is(QLatin1StringView("WITH")) && tokenizer.NextSignificant(token) &&
        is(QLatin1StringView("TIES")))
        list.prefixEnd = selectEnd + token.end;
    return list;
}

// Cuts [prefixEnd, fromStart) at the recorded top-level commas. Items keep their surrounding
// blanks, and there is always at least one item, an empty span when the list is empty.
QList<SqlSpan> SqlClauses::SelectItems(const SqlSelectList& list) const
{
    QList<SqlSpan> items;
    qsizetype start = list.prefixEnd;
    for (qsizetype comma : m_listCommas) {
        if (comma < start)
            continue;
        if (comma >= list.fromStart)
            break;
        items.append({start, comma});
        start = comma + 1;
    }
    items.append({start, list.fromStart});
    return items;
}

// Each comment wholly inside the span becomes one blank; a comment crossing an edge is copied as
// text. The skip test relies on m_comments being in text order, as the constructor appends them.
QString SqlClauses::TextOf(SqlSpan span) const
{
    QString result;
    result.reserve(span.end - span.start);
    qsizetype position = span.start;
    for (const SqlSpan& comment : m_comments) {
        if (comment.start < position || comment.end > span.end)
            continue;
        result += m_sql.sliced(position, comment.start - position);
        result += u' ';
        position = comment.end;
    }
    result += m_sql.sliced(position, span.end - position);
    return result;
}

QString SqlClauses::BlankedTextOf(SqlSpan span) const
{
    // The result has the span's length, so an offset into it plus span.start is an offset into the
    // statement.
    QString result = m_sql.sliced(span.start, span.end - span.start).toString();
    for (const SqlSpan& comment : m_comments) {
        const qsizetype start = std::max(comment.start, span.start);
        const qsizetype end = std::min(comment.end, span.end);
        if (start < end)
            std::fill(result.begin() + (start - span.start), result.begin() + (end - span.start),
                      QChar(u' '));
    }
    return result;
}

QString SqlClauses::ReplaceClause(int mark, QStringView keyword, QStringView body,
                                  std::initializer_list<SqlClause> followers) const
{
    // A blank body means remove the clause.
    const bool remove = body.trimmed().isEmpty();
    if (mark >= 0) {
        const SqlSpan current = BodyOf(mark);
        // Removal runs from the end of the token before the keyword, taking the blanks before it,
        // the keyword and its body.
        if (remove)
            return Splice(m_sql, m_marks[mark].before, current.end, {});
        return Splice(m_sql, current.start, current.end, body);
    }
    // With nothing to add, or no SELECT to add to, the statement comes back unchanged.
    if (m_select < 0 || remove)
        return m_sql.toString();
    // The new clause goes before the first follower after the SELECT, at the end of the token
    // preceding it, or else after the last significant token.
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
    // Example: on "SELECT * FROM t ORDER BY a", WithWhere("id = 1") gives "SELECT * FROM t WHERE
    // id = 1 ORDER BY a". With a union and no WHERE, the SetOperator follower puts the new WHERE
    // on the first branch.
    return ReplaceClause(WhereMark(), u"WHERE", condition,
                         {SqlClause::GroupBy, SqlClause::Having, SqlClause::SetOperator,
                          SqlClause::Hierarchy, SqlClause::OrderBy, SqlClause::Paging,
                          SqlClause::Trailer});
}

QString SqlClauses::WithOrderBy(QStringView list) const
{
    return ReplaceClause(OrderByMark(), u"ORDER BY", list, {SqlClause::Paging, SqlClause::Trailer});
}

QString SqlClauses::WithSelectList(const SqlSelectList& columns, QStringView list) const
{
    // One blank on each side of the list, the statement's own where it has one.
    const bool blankAfter = m_sql[columns.prefixEnd].isSpace();
    // Example: "SELECT a,b FROM t" with list "x" keeps the blanks at 6 and 10 and gives "SELECT x
    // FROM t".
    const bool blankBefore = m_sql[columns.fromStart - 1].isSpace();
    QString result;
    result.reserve(m_sql.size() + list.size() + 2);
    result += m_sql.first(columns.prefixEnd + (blankAfter ? 1 : 0));
    if (!blankAfter)
        result += u' ';
    result += list;
    if (!blankBefore)
        result += u' ';
    result += m_sql.sliced(columns.fromStart - (blankBefore ? 1 : 0));
    return result;
}

// Parts are trimmed views into text, so they live only as long as text. A separator splits only at
// depth 0 and as a Symbol token. An empty text gives one empty part, and a trailing separator
// gives a trailing empty one.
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
    // word must be upper-case, as SameWord requires; words inside parentheses are ignored.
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
