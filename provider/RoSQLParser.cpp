/*
 * Reads and rewrites the clauses of one SELECT statement held in TRoSQLParser::SQL, and manages
 * ORDER BY lists as TRoSQLOrderBy items. Each parser method builds a fresh SqlClauses over SQL in
 * the dialect derived from Dialect. It then either reads a clause span or asks SqlClauses for a
 * rewritten statement, and it stores the rewrite back into SQL only when apply is set. ORDER BY
 * text becomes items through GetOrderByItems. Items become text again through OrderByText, which
 * normalises a copy: items on the same key column are dropped and the rest are stably sorted by
 * priority. KeyYearOrderExpression wraps a key column in an expression that KeyColumnOf unwraps
 * for those duplicate checks.
 */
#include "provider/RoSQLParser.h"

#include "platform/core/StringList.h"
#include "platform/sqltext/SqlClauses.h"
#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kestrin {

namespace {

// Only sdOracle selects Oracle rules. sdUnspecified and sdSQLServer are both tokenized as SQL
// Server, so a parser built with sdUnspecified still parses.
SqlDialect SqlDialectOf(TRoSQLDialect dialect)
{
    return dialect == sdOracle ? SqlDialect::Oracle : SqlDialect::SqlServer;
}

// An absent span gives an empty string, which callers read as "no such clause". Text that is
// present is trimmed of surrounding blanks.
QString TextOf(const SqlClauses& clauses, const std::optional<SqlSpan>& span)
{
    return span ? clauses.TextOf(*span).trimmed() : QString();
}

// A condition joined to another by AND keeps its own meaning only when its ORs are enclosed.
QString AndOperand(const QString& condition, SqlDialect dialect)
{
    // Only an OR at the top level triggers the parentheses. A condition that is already wrapped as
    // a whole, such as "(a OR b)", is returned bare.
    if (HasSqlWordAtTopLevel(condition, dialect, QLatin1StringView("OR")))
        return u'(' + condition + u')';
    return condition;
}

// Compares the whole text, ignoring letter case: "desc" matches DESC, but "DESCR" does not.
bool IsWord(QStringView text, QLatin1StringView word)
{
    return text.compare(word, Qt::CaseInsensitive) == 0;
}

// The century of RoClock's year, and whether the year is in the century's second half.
struct KeyCentury
{
    int century;
    bool secondHalf;
};

// Example: the year 2024 gives century 20 with secondHalf false (24 < 50), and 2075 gives century
// 20 with secondHalf true. Each call reads RoClock anew.
KeyCentury CurrentKeyCentury()
{
    const int year = RoClock().Now().date().year();
    const int century = year / 100;
    return {century, year - 100 * century >= 50};
}

} // namespace

QString TRoSQLParser::FromClause() const
{
    const SqlClauses clauses(SQL, SqlDialectOf(Dialect));
    return TextOf(clauses, clauses.From());
}

QString TRoSQLParser::SingleTableName() const
{
    // Control characters become blanks first, so a table name followed by a line break still
    // splits into separate words below.
    const QString from = SpacesForControlChars(FromClause());
    const QString upper = from.toUpper();
    // A subquery (both "SELECT " and "FROM " in the text) or a comma-separated list of tables
    // gives no single name. The test is on the upper-cased text, so letter case does not matter.
    if ((upper.contains(u"SELECT ") && upper.contains(u"FROM ")) || from.contains(u','))
        return {};
    const QStringList words = from.split(u' ', Qt::SkipEmptyParts);
    // "table alias" and "table AS alias"
    if (words.size() == 2 || (words.size() == 3 && IsWord(words[1], QLatin1StringView("AS"))))
        return words[0];
    // A single word, or any word count other than the two shapes above, returns the whole FROM
    // text. For example, "Orders" gives "Orders", "Orders o" and "Orders AS o" give "Orders", and
    // "a JOIN b ON x=y" comes back unchanged.
    return from;
}

QString TRoSQLParser::GetWhere() const
{
    const SqlClauses clauses(SQL, SqlDialectOf(Dialect));
    return TextOf(clauses, clauses.Where());
}

QString TRoSQLParser::SetWhere(const QString& condition, bool apply)
{
    // WithWhere builds the new statement text from the parsed spans. When apply is false the call
    // only previews the result and SQL stays as it was.
    QString result = SqlClauses(SQL, SqlDialectOf(Dialect)).WithWhere(condition);
    if (apply)
        SQL = result;
    return result;
}

QString TRoSQLParser::AddWhere(const QString& condition, bool apply)
{
    // An empty condition returns SQL unchanged without parsing it. Nothing is written back, even
    // when apply is set.
    if (condition.isEmpty())
        return SQL;
    const SqlDialect dialect = SqlDialectOf(Dialect);
    const SqlClauses clauses(SQL, dialect);
    const QString old = TextOf(clauses, clauses.Where());
    // Example: the old condition "a=1 OR b=2" with the condition "c=3" gives "(a=1 OR b=2) AND
    // c=3". Without an old WHERE clause, the condition is used bare, even when it holds a
    // top-level OR.
    const QString joined =
        old.isEmpty() ? condition
                      : AndOperand(old, dialect) + u" AND "_s + AndOperand(condition, dialect);
    QString result = clauses.WithWhere(joined);
    if (apply)
        SQL = result;
    return result;
}

QString TRoSQLParser::GetOrderBy() const
{
    const SqlClauses clauses(SQL, SqlDialectOf(Dialect));
    return TextOf(clauses, clauses.OrderBy());
}

QString TRoSQLParser::SetOrderBy(const QString& orderText, bool apply)
{
    QString result = SqlClauses(SQL, SqlDialectOf(Dialect)).WithOrderBy(orderText);
    if (apply)
        SQL = result;
    return result;
}

void TRoSQLParser::GetOrderByItems(TRoSQLOrderBy& orderBy) const
{
    // orderBy is cleared first, so the statement's items replace whatever it held instead of
    // merging with it.
    ClearOrderBy(orderBy);
    const SqlDialect dialect = SqlDialectOf(Dialect);
    // Tabs and line breaks become blanks, so the names handed to AddOrderBy hold none of them.
    const QString list = SpacesForControlChars(GetOrderBy());
    // The list is split at top-level commas only, so an item such as "ISNULL(a,b) DESC" stays
    // whole. Empty pieces, as from a trailing comma, are skipped.
    for (QStringView item : SplitSqlAtTopLevel(list, dialect, u',')) {
        if (item.isEmpty())
            continue;
        // A trailing ASC or DESC is the direction; anything else belongs to the item.
        SqlTokenizer tokenizer(item, dialect);
        SqlToken token;
        SqlToken last;
        qsizetype beforeLast = -1;
        // The loop leaves the last significant token in last and the end of the token before it in
        // beforeLast. For "o.Date DESC", beforeLast is the end of "o.Date".
        while (tokenizer.NextSignificant(token)) {
            beforeLast = last.end;
            last = token;
        }
        const QStringView lastWord = tokenizer.TextOf(last);
        const bool descending = IsWord(lastWord, QLatin1StringView("DESC"));
        const bool directed = descending || IsWord(lastWord, QLatin1StringView("ASC"));
        // The direction word is cut off only when a token ends before it. Example: "o.Date DESC"
        // gives the name "o.Date" and descending, while "o.Date" alone gives itself and ascending.
        const QStringView name =
            directed && beforeLast > 0 ? item.first(beforeLast).trimmed() : item;
        // Items read from statement text get priority 3. A repeated column is merged by AddOrderBy
        // into its first item, and the later direction wins.
        AddOrderBy(orderBy, name.toString(), directed && beforeLast > 0 && descending, {}, 3);
    }
}

QString TRoSQLParser::CountSQL(bool apply)
{
    const SqlClauses clauses(SQL, SqlDialectOf(Dialect));
    const QString from = TextOf(clauses, clauses.From());
    const std::optional<SqlSelectList> columns = clauses.SelectList();
    // Counting the rows of FROM and WHERE would count these statements' rows wrongly.
    const bool countable = clauses.StartsWithSelect() && !clauses.Has(SqlClause::GroupBy) &&
                           !clauses.Has(SqlClause::Having) &&
                           !clauses.Has(SqlClause::SetOperator) &&
                           !clauses.Has(SqlClause::Hierarchy) && !clauses.Has(SqlClause::Paging) &&
                           !(columns && (columns->distinct || columns->top));
    if (from.isEmpty() || !countable)
        throw ERoSQLError(RoStrConst::SCannotExtractTableName.toString());
    // Example: "SELECT a FROM t WHERE x=1 ORDER BY a" becomes "SELECT COUNT(*) FROM t WHERE x=1".
    // The column list and ORDER BY are dropped.
    QString result = QStringLiteral("SELECT COUNT(*) FROM %1").arg(from);
    const QString where = TextOf(clauses, clauses.Where());
    if (!where.isEmpty())
        result += u" WHERE "_s + where;
    if (apply)
        SQL = result;
    return result;
}

QString TRoSQLParser::SetSelectList(const QString& columns, bool replace, bool apply)
{
    const SqlClauses clauses(SQL, SqlDialectOf(Dialect), SqlClauses::Extent::ColumnList);
    const std::optional<SqlSelectList> list = clauses.SelectList();
    // When no select list is found, the statement is returned unchanged and SQL is not touched,
    // even with apply set.
    if (!list)
        return SQL;
    QString newList = columns;
    if (!replace) {
        // The old items are read where they stand, in one copy of the list.
        const QString oldList =
            SpacesForControlChars(clauses.BlankedTextOf({list->prefixEnd, list->fromStart}));
        QList<QStringView> oldItems;
        for (const SqlSpan& item : clauses.SelectItems(*list)) {
            const QStringView text =
                QStringView(oldList).sliced(item.start - list->prefixEnd, item.end - item.start);
            // Blank items are dropped, so an empty piece of the old list never becomes a column.
            if (!text.trimmed().isEmpty())
                oldItems.append(text.trimmed());
        }
        // When the old list yields no items, the new columns stand alone, just as with replace
        // set.
        if (!oldItems.isEmpty())
            newList = MergeColumnItems(oldItems, columns);
    }
    // The new list also has its tabs and line breaks turned into blanks before it replaces the old
    // one.
    QString result = clauses.WithSelectList(*list, SpacesForControlChars(newList));
    if (apply)
        SQL = result;
    return result;
}

QString TRoSQLParser::DateToCharExpr(const QString& expression, const QString& mask) const
{
    if (Dialect == sdOracle) {
        QString literal = mask;
        // Quotes in the mask are doubled so that it stays one SQL string literal. For example, the
        // mask YYYY'MM is written as 'YYYY''MM'.
        literal.replace(u'\'', u"''"_s);
        return QStringLiteral("TO_CHAR(%1, '%2')").arg(expression, literal);
    }
    // Oracle is tested first, so only the other dialects reach these checks. sdUnspecified throws
    // here, although SqlDialectOf would read it as SQL Server.
    if (Dialect == sdUnspecified)
        throw ERoSQLError(RoStrConst::SSQLEngineRequired.toString());
    // The SQL Server branch knows only the YYYYMMDD mask, in any letter case, and writes it as
    // CONVERT style 112.
    if (!IsWord(mask, QLatin1StringView("YYYYMMDD")))
        throw ERoSQLError(RoStrConst::SConversionMaskNotSupported.toString());
    return QStringLiteral("CONVERT(VARCHAR, %1, %2)").arg(expression, QStringLiteral("112"));
}

// ClearOrderBy and EmptyOrderBy both empty Items and leave nothing else behind.
void ClearOrderBy(TRoSQLOrderBy& orderBy)
{
    orderBy.Items.clear();
}

void EmptyOrderBy(TRoSQLOrderBy& orderBy)
{
    orderBy.Items.clear();
}

int OrderByCount(const TRoSQLOrderBy& orderBy)
{
    return int(orderBy.Items.size());
}

void AssignOrderBy(TRoSQLOrderBy& orderBy, const TRoSQLOrderBy& source)
{
    orderBy.Items = source.Items;
}

int IndexOfOrderBy(const TRoSQLOrderBy& orderBy, const QString& name)
{
    // localPart drops everything up to the first dot only. For example, "dbo.t.col" gives "t.col",
    // not "col".
    auto localPart = [](const QString& qualified) {
        const qsizetype dot = qualified.indexOf(u'.');
        return dot < 0 ? QStringView(qualified) : QStringView(qualified).sliced(dot + 1);
    };
    const QStringView local = localPart(name);
    const bool qualified = name.contains(u'.');
    for (int i = 0; i < orderBy.Items.size(); ++i) {
        const QString& other = orderBy.Items[i].Name;
        if (localPart(other).compare(local, Qt::CaseInsensitive) != 0)
            continue;
        // A match needs equal local parts. After that, an unqualified name on either side matches,
        // while two qualified names must be equal as a whole. Example: "a.x" matches "x" and
        // "A.X", but not "b.x".
        if (!qualified || !other.contains(u'.') || other.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void AddOrderBy(TRoSQLOrderBy& orderBy, const QString& name, bool descending,
                const QString& expression, quint8 priority)
{
    const int index = IndexOfOrderBy(orderBy, name);
    if (index < 0) {
        // New items are appended, so they keep the order in which they were added until
        // NormalizeOrderBy sorts them.
        orderBy.Items.append(TRoSQLOrderByItem{name, descending, priority, expression});
        return;
    }
    TRoSQLOrderByItem& item = orderBy.Items[index];
    // Example: an existing item of priority 3 merged with a new one of priority 1 keeps priority 3
    // but takes the new direction and expression. Name keeps its first spelling.
    item.Priority = std::max(item.Priority, priority);
    item.Descending = descending;
    item.Expression = expression;
}

void AddOrderByItems(TRoSQLOrderBy& orderBy, const TRoSQLOrderBy& items)
{
    for (const TRoSQLOrderByItem& item : items.Items)
        AddOrderBy(orderBy, item.Name, item.Descending, item.Expression, item.Priority);
    // Normalising after the merge removes key-column duplicates and sorts the combined list by
    // priority.
    NormalizeOrderBy(orderBy);
}

void RemoveDuplicateOrderBy(TRoSQLOrderBy& orderBy)
{
    QList<TRoSQLOrderByItem>& items = orderBy.Items;
    // An empty text never matches, so an item without an expression is not dropped just because
    // another one also has none.
    auto sameColumn = [](const QString& a, const QString& b) {
        return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        // column is the key column under item i's expression, or the whole expression when it is
        // not a key-year expression. named is the same for its Name. A later item is dropped when
        // the key column of its expression equals either of them.
        const QString column = KeyColumnOf(items[i].Expression).trimmed();
        const QString named = KeyColumnOf(items[i].Name).trimmed();
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            const QString later = KeyColumnOf(items[j].Expression).trimmed();
            if (sameColumn(later, column) || sameColumn(later, named))
                items[j].Name.clear();
        }
    }
    // The survivors are re-added through AddOrderBy, which also merges survivors that
    // IndexOfOrderBy treats as the same column.
    const QList<TRoSQLOrderByItem> kept = items;
    items.clear();
    for (const TRoSQLOrderByItem& item : kept) {
        if (!item.Name.isEmpty())
            AddOrderBy(orderBy, item.Name, item.Descending, item.Expression, item.Priority);
    }
}

void NormalizeOrderBy(TRoSQLOrderBy& orderBy)
{
    RemoveDuplicateOrderBy(orderBy);
    // The stable sort keeps the insertion order among equal priorities, highest priority first.
    // For example, priorities 1, 3, 1 become 3, 1, 1, with the two 1s in their old order.
    std::stable_sort(orderBy.Items.begin(), orderBy.Items.end(),
                     [](const TRoSQLOrderByItem& a, const TRoSQLOrderByItem& b) {
                         return a.Priority > b.Priority;
                     });
}

QString OrderByText(const TRoSQLOrderBy& orderBy, const StringList& mapping, bool useNames)
{
    // A copy is normalised, so the caller's items stay as they were.
    TRoSQLOrderBy normalized = orderBy;
    NormalizeOrderBy(normalized);
    QStringList written;
    QString text;
    for (const TRoSQLOrderByItem& item : normalized.Items) {
        // A name found in mapping is written as its mapped value, and any other name as itself.
        const int mapped = mapping.IndexOfName(item.Name);
        const QString name = mapped < 0 ? item.Name : mapping.ValueFromIndex(mapped);
        // Duplicates are judged after mapping, ignoring case. Two items that map to one column are
        // written once, with the first item's direction and expression.
        if (written.contains(name, Qt::CaseInsensitive))
            continue;
        written.append(name);
        if (!text.isEmpty())
            text += u", ";
        // The expression replaces the name unless useNames is set or the expression is empty.
        text += !item.Expression.isEmpty() && !useNames ? item.Expression : name;
        // Only descending items get a suffix. Ascending items are written without ASC.
        if (item.Descending && !text.trimmed().isEmpty())
            text += u" DESC";
    }
    return text;
}

void ParseOrderBy(TRoSQLOrderBy& orderBy, const QString& orderText)
{
    ClearOrderBy(orderBy);
    if (orderText.isEmpty())
        return;
    // A throwaway statement lets ORDER BY text go through the same clause code. SetOrderBy adds
    // the text to the dummy statement, and GetOrderByItems reads it back, each item at priority 3.
    TRoSQLParser parser(QStringLiteral("SELECT * FROM DummyTable"), sdUnspecified);
    parser.SetOrderBy(orderText, true);
    parser.GetOrderByItems(orderBy);
}

void SetKeyYearOrder(TRoSQLOrderBy& orderBy, bool oracle, bool enabled, bool descending)
{
    if (!enabled)
        return;
    for (TRoSQLOrderByItem& item : orderBy.Items) {
        // Only items named exactly acKey or acKeyView, in any letter case, are changed. A
        // qualified name such as "d.acKey" is left alone.
        if (IsWord(item.Name, QLatin1StringView("acKey")) ||
            IsWord(item.Name, QLatin1StringView("acKeyView"))) {
            item.Expression = KeyYearOrderExpression(item.Name, oracle);
            item.Descending = descending;
        }
    }
}

// Two-digit years above 50 belong to the previous century in a century's first half. In its
// second half every two-digit year is taken as the current century's: keys from its first
// half are then the recent ones.
QString ExpandKeyYear(const QString& key)
{
    // Keys of two characters or fewer are returned unchanged, with no century.
    if (key.size() <= 2)
        return key;
    const KeyCentury current = CurrentKeyCentury();
    bool isNumber = false;
    // Example in 2024 (century 20, first half): "97-001" gives "1997-001" and "12-001" gives
    // "2012-001". In 2075 both get 20. A key whose first two characters are not a number gets the
    // current century.
    const int year = key.first(2).toInt(&isNumber);
    const bool previousCentury = isNumber && year > 50 && !current.secondHalf;
    return QString::number(current.century - (previousCentury ? 1 : 0)) + key;
}

QString KeyYearOrderExpression(const QString& key, bool oracle)
{
    // The century prefixes are written into the SQL text when the expression is built, from
    // RoClock's year at that moment. Example in 2024: keys starting with a number above 50 get 19,
    // and the others get 20. Oracle joins the parts with ||, SQL Server with +.
    const KeyCentury current = CurrentKeyCentury();
    const QString concatenation = oracle ? QStringLiteral("'||") : QStringLiteral("'+");
    const QString century = QString::number(current.century);
    const QString aboveFifty = current.secondHalf ? century : QString::number(current.century - 1);
    return u"(case when cast(LEFT("_s + key + u",2) as int)>50  then '"_s + aboveFifty +
           concatenation + key + u"  else '"_s + century + concatenation + key + u" end) "_s;
}

QString KeyColumnOf(const QString& expression)
{
    // Finds the exact, case-sensitive pattern that KeyYearOrderExpression writes and returns the
    // text between "cast(LEFT(" and ",2) as int)". For the expression built over acKey, that text
    // is acKey.
    static const QString opening = QStringLiteral("cast(LEFT(");
    static const QString closing = QStringLiteral(",2) as int)");
    const qsizetype start = expression.indexOf(opening);
    if (start < 0)
        return expression;
    const qsizetype columnStart = start + opening.size();
    const qsizetype end = expression.indexOf(closing, columnStart);
    if (end < 0)
        return expression;
    return expression.sliced(columnStart, end - columnStart);
}

QString SpacesForControlChars(QString text)
{
    // Each tab, line feed or carriage return becomes exactly one blank, so the length and all
    // character positions stay the same.
    auto control = [](QChar c) { return c == u'\t' || c == u'\n' || c == u'\r'; };
    // Most texts have none; they are returned without a copy.
    const auto first = std::find_if(text.cbegin(), text.cend(), control);
    if (first != text.cend()) {
        const qsizetype from = first - text.cbegin();
        std::replace_if(text.begin() + from, text.end(), control, QChar(u' '));
    }
    return text;
}

QString ReplaceInParentheses(const QString& text, QChar oldChar, QChar newChar)
{
    QString result = text;
    // Parentheses are counted everywhere, including inside literals. An unmatched ')' makes depth
    // negative, and no character changes until depth is above 0 again. Example: turning ',' into
    // ';' makes "f(a,b),c" into "f(a;b),c".
    int depth = 0;
    for (QChar& c : result) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (depth > 0 && c == oldChar)
            c = newChar;
    }
    return result;
}

QStringList SplitColumnList(const QString& text)
{
    QStringList items;
    const QString spaced = SpacesForControlChars(text);
    // Column lists are always split with SQL Server rules, whatever dialect they came from.
    for (QStringView item : SplitSqlAtTopLevel(spaced, SqlDialect::SqlServer, u',')) {
        if (!item.isEmpty())
            items.append(item.toString());
    }
    return items;
}

QString MergeColumnLists(const QString& oldList, const QString& newList)
{
    const QStringList oldItems = SplitColumnList(oldList);
    // oldItems owns the strings that the views point into, and it lives until MergeColumnItems
    // returns.
    return MergeColumnItems(QList<QStringView>(oldItems.cbegin(), oldItems.cend()), newList);
}

QString MergeColumnItems(const QList<QStringView>& oldItems, const QString& newList)
{
    const QStringList newItems = SplitColumnList(newList);
    // present checks a new item against every old item and against the new items before index
    // newCount. A column repeated in newList is therefore added only once.
    auto present = [&](QStringView item, qsizetype newCount) {
        auto same = [&](QStringView other) {
            return other.compare(item, Qt::CaseInsensitive) == 0;
        };
        return std::any_of(oldItems.cbegin(), oldItems.cend(), same) ||
               std::any_of(newItems.cbegin(), newItems.cbegin() + newCount, same);
    };
    QString merged;
    // Old items are kept as they stand, duplicates included. Only the new items are filtered.
    for (QStringView item : oldItems) {
        if (!merged.isEmpty())
            merged += u", ";
        merged += item;
    }
    for (qsizetype i = 0; i < newItems.size(); ++i) {
        if (present(newItems[i], i))
            continue;
        if (!merged.isEmpty())
            merged += u", ";
        merged += newItems[i];
    }
    return merged;
}

} // namespace kestrin
