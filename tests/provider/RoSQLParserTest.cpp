/*
 * Checks `TRoSQLParser` reading a statement's top-level FROM, WHERE and ORDER BY. Keywords inside
 * comments, string literals, brackets and subqueries are skipped, and the parser also edits those
 * clauses, the select list and a COUNT(*) form. Edits return the new statement, and their bool
 * argument controls whether `parser.SQL` is also updated; the checks confirm `SQL` stays untouched
 * when it is false. The `TRoSQLOrderBy` helpers parse, merge, sort, deduplicate and write ORDER BY
 * items. The document key functions prefix two-digit years using the global clock, which `ClockAt`
 * installs for one scope.
 */
#include "provider/RoSQLParser.h"

#include "platform/core/StringList.h"
#include "provider/RoCommon.h"
#include "provider/RoStrConst.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestrin {
namespace {

// Builds a `QString` from UTF-8 literal text for comparing parser output.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The clauses a statement is read into.
struct ReadCase
{
    const char* name;
    TRoSQLDialect dialect;
    const char* sql;
    // For these three fields, empty text means the clause is absent.
    const char* from;
    const char* where;
    const char* orderBy;
};

// Notable rows: GROUP BY does not end the FROM text ("t GROUP BY a") but does end WHERE. With a
// UNION, WHERE comes from the first block and ORDER BY from the end. A CTE reads the main SELECT.
// A line comment inside a condition becomes one space with its newline kept. Oracle q'[...]'
// quoting and FOR UPDATE / START WITH are handled, and a non-SELECT gives all empty.
const ReadCase kReadCases[] = {
    {"plain", sdSQLServer, "SELECT a FROM t x WHERE b = 1 ORDER BY a", "t x", "b = 1", "a"},
    {"bracketedKeyword", sdSQLServer, "SELECT [order] FROM t ORDER BY [order]", "t", "", "[order]"},
    {"whereInLineComment", sdSQLServer, "SELECT * FROM t -- WHERE a = 1", "t", "", ""},
    {"keywordsInStrings", sdSQLServer, "SELECT '-- WHERE' AS w FROM t WHERE c = 'ORDER BY x'", "t",
     "c = 'ORDER BY x'", ""},
    {"orderInBlockComment", sdSQLServer, "SELECT a FROM t /* ORDER BY b */ WHERE x = 1", "t",
     "x = 1", ""},
    {"subqueries", sdSQLServer,
     "SELECT a, (SELECT MAX(b) FROM u WHERE u.k = t.k) m FROM t WHERE a IN (SELECT c FROM v "
     "WHERE d = 2 ORDER BY c) ORDER BY a",
     "t", "a IN (SELECT c FROM v WHERE d = 2 ORDER BY c)", "a"},
    {"nestedParenthesesInOrder", sdSQLServer,
     "SELECT a FROM t ORDER BY substring(b, 1, (2 + 3)), a DESC", "t", "",
     "substring(b, 1, (2 + 3)), a DESC"},
    {"grouped", sdSQLServer,
     "SELECT a, COUNT(*) FROM t WHERE b = 1 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a", "t",
     "b = 1", "a"},
    {"groupByDoesNotEndFrom", sdSQLServer, "SELECT a FROM t GROUP BY a", "t GROUP BY a", "", ""},
    {"union", sdSQLServer,
     "SELECT a FROM t WHERE b = 1 UNION SELECT a FROM u WHERE c = 2 ORDER BY 1", "t", "b = 1", "1"},
    {"distinctTop", sdSQLServer, "SELECT DISTINCT TOP 10 a FROM t WHERE b > 0", "t", "b > 0", ""},
    {"qualifiedKeywordNames", sdSQLServer, "SELECT t.[from], x.order FROM t WHERE t.where = 1", "t",
     "t.where = 1", ""},
    {"lineBreaks", sdSQLServer, "SELECT a\nFROM t\r\nWHERE b = 1\n\tAND c = 2\nORDER BY a", "t",
     "b = 1\n\tAND c = 2", "a"},
    {"commentInsideCondition", sdSQLServer,
     "SELECT a FROM t WHERE b = 1 -- first\n OR c = 2\nORDER BY a", "t", "b = 1  \n OR c = 2", "a"},
    {"commonTableExpression", sdSQLServer,
     "WITH c AS (SELECT a FROM t WHERE b = 1) SELECT a FROM c WHERE a > 2", "c", "a > 2", ""},
    {"windowFunction", sdSQLServer, "SELECT ROW_NUMBER() OVER (ORDER BY a) r FROM t", "t", "", ""},
    {"optionHint", sdSQLServer, "SELECT a FROM t WHERE b = 1 ORDER BY a option(fast 100)", "t",
     "b = 1", "a"},
    {"noFrom", sdSQLServer, "SELECT 1", "", "", ""},
    {"notASelect", sdSQLServer, "DELETE FROM t WHERE a = 1", "", "", ""},
    {"oracleAlternativeQuote", sdOracle, "SELECT a FROM t WHERE b = q'[it's ORDER BY]' ORDER BY a",
     "t", "b = q'[it's ORDER BY]'", "a"},
    {"oracleForUpdate", sdOracle, "SELECT a FROM t WHERE b = 1 FOR UPDATE", "t", "b = 1", ""},
    {"oracleHierarchy", sdOracle,
     "SELECT a FROM t WHERE b = 1 START WITH p IS NULL CONNECT BY PRIOR k = p ORDER BY a", "t",
     "b = 1", "a"},
    {"unspecifiedDialectReadsBrackets", sdUnspecified, "SELECT [where] FROM t", "t", "", ""},
};

// `SCOPED_TRACE` adds the row name to every failure inside the loop.
TEST(TRoSQLParser, ReadsClausesOnlyAtTheTopLevel)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.FromClause(), Text(c.from));
        EXPECT_EQ(parser.GetWhere(), Text(c.where));
        EXPECT_EQ(parser.GetOrderBy(), Text(c.orderBy));
    }
}

struct TableCase
{
    const char* sql;
    const char* table;
};

// A single table, with or without an alias or `AS`, gives its name. Comma lists, derived tables
// and a missing FROM give empty text, while a JOIN returns the whole FROM text.
TEST(TRoSQLParser, SingleTableNameIsTheOneTableRead)
{
    const TableCase cases[] = {
        {"SELECT a FROM t x WHERE b = 1 ORDER BY a", "t"},
        {"SELECT a FROM t", "t"},
        {"SELECT a FROM t AS x", "t"},
        {"SELECT a FROM\n\tt\n\tx", "t"},
        {"SELECT a FROM t, u", ""},
        {"SELECT a FROM (SELECT b FROM u) s", ""},
        {"SELECT a FROM t JOIN u ON u.k = t.k", "t JOIN u ON u.k = t.k"},
        {"SELECT 1", ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(TRoSQLParser(Text(c.sql), sdSQLServer).SingleTableName(), Text(c.table));
    }
}

// An edit of one statement and the statement it gives.
struct EditCase
{
    const char* name;
    TRoSQLDialect dialect;
    const char* sql;
    const char* argument;
    const char* result;
};

// The condition replaces an existing WHERE or is inserted before ORDER BY, GROUP BY, UNION,
// option(...), FOR UPDATE or a comment that follows FROM. Empty text removes the WHERE, a
// subquery's own WHERE is never taken, and a statement that is not a SELECT stays as it is.
const EditCase kSetWhereCases[] = {
    {"replaces", sdSQLServer, "SELECT a FROM t WHERE b = 1 ORDER BY a", "x = 2",
     "SELECT a FROM t WHERE x = 2 ORDER BY a"},
    {"insertsBeforeOrderBy", sdSQLServer, "SELECT a FROM t ORDER BY a", "x = 2",
     "SELECT a FROM t WHERE x = 2 ORDER BY a"},
    {"insertsAtTheEnd", sdSQLServer, "SELECT a FROM t", "x = 2", "SELECT a FROM t WHERE x = 2"},
    {"insertsBeforeGroupBy", sdSQLServer, "SELECT a FROM t GROUP BY a", "x = 2",
     "SELECT a FROM t WHERE x = 2 GROUP BY a"},
    {"insertsIntoTheFirstBlockOfAUnion", sdSQLServer, "SELECT a FROM t UNION SELECT a FROM u",
     "x = 2", "SELECT a FROM t WHERE x = 2 UNION SELECT a FROM u"},
    {"insertsBeforeATrailingComment", sdSQLServer, "SELECT a FROM t -- note", "x = 2",
     "SELECT a FROM t WHERE x = 2 -- note"},
    {"insertsBeforeACommentBeforeOrderBy", sdSQLServer, "SELECT a FROM t /* c */ ORDER BY a",
     "x = 2", "SELECT a FROM t WHERE x = 2 /* c */ ORDER BY a"},
    {"leavesTheSubqueryWhere", sdSQLServer, "SELECT a FROM (SELECT a FROM u WHERE b = 1) s",
     "x = 2", "SELECT a FROM (SELECT a FROM u WHERE b = 1) s WHERE x = 2"},
    {"keepsTouchingNeighboursApart", sdSQLServer, "SELECT a FROM t WHERE(b = 1)ORDER BY a", "x = 2",
     "SELECT a FROM t WHERE x = 2 ORDER BY a"},
    {"removes", sdSQLServer, "SELECT a FROM t WHERE b = 1 ORDER BY a", "",
     "SELECT a FROM t ORDER BY a"},
    {"removesAtTheEnd", sdSQLServer, "SELECT a FROM t WHERE b = 1", "", "SELECT a FROM t"},
    {"removingNothingChangesNothing", sdSQLServer, "SELECT a FROM t", "", "SELECT a FROM t"},
    {"insertsBeforeOption", sdSQLServer, "SELECT a FROM t option(fast 100)", "x = 2",
     "SELECT a FROM t WHERE x = 2 option(fast 100)"},
    {"oracleInsertsBeforeForUpdate", sdOracle, "SELECT a FROM t FOR UPDATE", "x = 2",
     "SELECT a FROM t WHERE x = 2 FOR UPDATE"},
    {"leavesOtherStatements", sdSQLServer, "EXEC p", "x = 2", "EXEC p"},
};

TEST(TRoSQLParser, SetWhereReplacesInsertsOrRemovesTheCondition)
{
    for (const EditCase& c : kSetWhereCases) {
        SCOPED_TRACE(c.name);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.SetWhere(Text(c.argument), false), Text(c.result));
        EXPECT_EQ(parser.SQL, Text(c.sql));
        // `SQL` is unchanged after the false call above, so this call edits the same original text
        // and must now store the result.
        parser.SetWhere(Text(c.argument), true);
        EXPECT_EQ(parser.SQL, Text(c.result));
    }
}

// An OR at top level in either condition gets parentheses, unless the old one is already enclosed.
// An OR inside a literal does not count. A comment after the old condition moves after the new
// one, and empty text adds nothing, leaving an unenclosed OR as it was.
const EditCase kAddWhereCases[] = {
    {"alone", sdSQLServer, "SELECT a FROM t ORDER BY a", "x = 1",
     "SELECT a FROM t WHERE x = 1 ORDER BY a"},
    {"joined", sdSQLServer, "SELECT a FROM t WHERE a = 1", "x = 1",
     "SELECT a FROM t WHERE a = 1 AND x = 1"},
    {"oldOrEnclosed", sdSQLServer, "SELECT a FROM t WHERE a = 1 OR b = 2 ORDER BY a", "x = 1",
     "SELECT a FROM t WHERE (a = 1 OR b = 2) AND x = 1 ORDER BY a"},
    {"newOrEnclosed", sdSQLServer, "SELECT a FROM t WHERE a = 1", "x = 1 or y = 2",
     "SELECT a FROM t WHERE a = 1 AND (x = 1 or y = 2)"},
    {"enclosedOrKept", sdSQLServer, "SELECT a FROM t WHERE (a = 1 OR b = 2)", "x = 1",
     "SELECT a FROM t WHERE (a = 1 OR b = 2) AND x = 1"},
    {"orInLiteral", sdSQLServer, "SELECT a FROM t WHERE a = ' OR '", "x = 1",
     "SELECT a FROM t WHERE a = ' OR ' AND x = 1"},
    {"commentAfterConditionKept", sdSQLServer, "SELECT a FROM t WHERE a = 1 -- one\nORDER BY a",
     "x = 1", "SELECT a FROM t WHERE a = 1 AND x = 1 -- one\nORDER BY a"},
    {"emptyAddsNothing", sdSQLServer, "SELECT a FROM t WHERE a = 1 OR b = 2", "",
     "SELECT a FROM t WHERE a = 1 OR b = 2"},
};

TEST(TRoSQLParser, AddWhereNarrowsTheRows)
{
    for (const EditCase& c : kAddWhereCases) {
        SCOPED_TRACE(c.name);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.AddWhere(Text(c.argument), true), Text(c.result));
        EXPECT_EQ(parser.SQL, Text(c.result));
    }
}

// After a UNION the list is added at the end for the whole statement. It is placed before
// option(...) and before OFFSET/FETCH, which are kept; a subquery's ORDER BY is left alone; empty
// text removes the clause.
const EditCase kSetOrderByCases[] = {
    {"replaces", sdSQLServer, "SELECT a FROM t WHERE b = 1 ORDER BY a", "b DESC",
     "SELECT a FROM t WHERE b = 1 ORDER BY b DESC"},
    {"inserts", sdSQLServer, "SELECT a FROM t WHERE b = 1", "b DESC",
     "SELECT a FROM t WHERE b = 1 ORDER BY b DESC"},
    {"insertsBeforeOption", sdSQLServer, "SELECT a FROM t option(fast 100)", "b DESC",
     "SELECT a FROM t ORDER BY b DESC option(fast 100)"},
    {"insertsAfterTheUnion", sdSQLServer, "SELECT a FROM t UNION SELECT a FROM u", "1",
     "SELECT a FROM t UNION SELECT a FROM u ORDER BY 1"},
    {"leavesTheSubqueryOrder", sdSQLServer, "SELECT a FROM (SELECT TOP 5 a FROM u ORDER BY a) s",
     "b", "SELECT a FROM (SELECT TOP 5 a FROM u ORDER BY a) s ORDER BY b"},
    {"keepsPaging", sdSQLServer, "SELECT a FROM t ORDER BY a OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY",
     "b DESC", "SELECT a FROM t ORDER BY b DESC OFFSET 10 ROWS FETCH NEXT 5 ROWS ONLY"},
    {"removes", sdSQLServer, "SELECT a FROM t ORDER BY a", "", "SELECT a FROM t"},
    {"oracleInsertsBeforeFetch", sdOracle, "SELECT a FROM t FETCH FIRST 5 ROWS ONLY", "b",
     "SELECT a FROM t ORDER BY b FETCH FIRST 5 ROWS ONLY"},
};

TEST(TRoSQLParser, SetOrderByReplacesInsertsOrRemovesTheList)
{
    for (const EditCase& c : kSetOrderByCases) {
        SCOPED_TRACE(c.name);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.SetOrderBy(Text(c.argument), true), Text(c.result));
        EXPECT_EQ(parser.SQL, Text(c.result));
    }
}

// The select list becomes COUNT(*), FROM and WHERE are kept including joins and subqueries, and
// ORDER BY and comments are dropped.
const EditCase kCountCases[] = {
    {"whereKeptOrderDropped", sdSQLServer, "SELECT a, b FROM t WHERE c = 1 ORDER BY a", "",
     "SELECT COUNT(*) FROM t WHERE c = 1"},
    {"noWhere", sdSQLServer, "SELECT a FROM t x ORDER BY a", "", "SELECT COUNT(*) FROM t x"},
    {"join", sdSQLServer, "SELECT a FROM t JOIN u ON u.k = t.k WHERE t.c = 1", "",
     "SELECT COUNT(*) FROM t JOIN u ON u.k = t.k WHERE t.c = 1"},
    {"commentsDropped", sdSQLServer, "SELECT a FROM t -- all\nWHERE c = 1 -- one", "",
     "SELECT COUNT(*) FROM t WHERE c = 1"},
    {"subqueries", sdSQLServer,
     "SELECT a, (SELECT MAX(b) FROM u) m FROM t WHERE a IN (SELECT DISTINCT c FROM v GROUP BY c)",
     "", "SELECT COUNT(*) FROM t WHERE a IN (SELECT DISTINCT c FROM v GROUP BY c)"},
    {"oracle", sdOracle, "SELECT a FROM t WHERE b = 'x' ORDER BY a", "",
     "SELECT COUNT(*) FROM t WHERE b = 'x'"},
};

TEST(TRoSQLParser, CountSQLCountsTheRowsOfFromAndWhere)
{
    for (const EditCase& c : kCountCases) {
        SCOPED_TRACE(c.name);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.CountSQL(false), Text(c.result));
        EXPECT_EQ(parser.SQL, Text(c.sql));
        parser.CountSQL(true);
        EXPECT_EQ(parser.SQL, Text(c.result));
    }
}

// Each row throws `ERoSQLError` with `SCannotExtractTableName`. The rows cover a missing or empty
// FROM, GROUP BY/HAVING, set operators, DISTINCT/UNIQUE, TOP, OFFSET, a CTE and CONNECT BY. `SQL`
// must stay as given even though `CountSQL(true)` was asked to update it.
TEST(TRoSQLParser, CountSQLRefusesStatementsItCannotCount)
{
    const struct
    {
        TRoSQLDialect dialect;
        const char* sql;
    } cases[] = {
        {sdSQLServer, "SELECT 1"},
        {sdSQLServer, "SELECT a FROM"},
        {sdSQLServer, "SELECT a FROM t GROUP BY a"},
        {sdSQLServer, "SELECT COUNT(*) FROM t HAVING COUNT(*) > 1"},
        {sdSQLServer, "SELECT a FROM t UNION SELECT a FROM u"},
        {sdSQLServer, "SELECT DISTINCT a FROM t WHERE b = 1"},
        {sdSQLServer, "SELECT TOP 10 a FROM t"},
        {sdSQLServer, "SELECT a FROM t ORDER BY a OFFSET 5 ROWS"},
        {sdSQLServer, "WITH c AS (SELECT a FROM t) SELECT a FROM c"},
        {sdOracle, "SELECT a FROM t MINUS SELECT a FROM u"},
        {sdOracle, "SELECT a FROM t WHERE b = 1 CONNECT BY PRIOR k = p"},
        {sdOracle, "SELECT UNIQUE a FROM t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        try {
            parser.CountSQL(true);
            ADD_FAILURE() << "no ERoSQLError";
        } catch (const ERoSQLError& error) {
            EXPECT_EQ(error.Message(), RoStrConst::SCannotExtractTableName);
        }
        EXPECT_EQ(parser.SQL, Text(c.sql));
    }
}

struct SelectListCase
{
    const char* name;
    TRoSQLDialect dialect;
    const char* sql;
    const char* columns;
    // True replaces the select list; false merges the new columns after the existing ones.
    bool replace;
    const char* result;
};

// Merging skips columns already present ignoring case. Only the new text is normalised: control
// characters become spaces and items are rejoined with ", ". A comment after the old list is
// dropped, and TOP, DISTINCT and UNIQUE stay in front. "SELECT 1" has no FROM and is left
// unchanged.
const SelectListCase kSelectListCases[] = {
    {"distinctMerged", sdSQLServer, "SELECT DISTINCT a, b FROM t", "b, c", false,
     "SELECT DISTINCT a, b, c FROM t"},
    {"mergeIgnoresCase", sdSQLServer, "SELECT a, B FROM t", "b, C", false, "SELECT a, B, C FROM t"},
    {"replaced", sdSQLServer, "SELECT a, b FROM t WHERE x = 1", "c", true,
     "SELECT c FROM t WHERE x = 1"},
    {"topKept", sdSQLServer, "SELECT TOP 10 a FROM t", "c", true, "SELECT TOP 10 c FROM t"},
    {"topExpressionKept", sdSQLServer,
     "SELECT DISTINCT TOP (5) PERCENT WITH TIES a FROM t ORDER BY a", "c", true,
     "SELECT DISTINCT TOP (5) PERCENT WITH TIES c FROM t ORDER BY a"},
    {"onlyTheNewListIsNormalised", sdSQLServer, "SELECT a -- key\nFROM t -- all rows\nWHERE b = 1",
     "c,\r\n\td", false, "SELECT a, c, d\nFROM t -- all rows\nWHERE b = 1"},
    {"replacedListOnOneLine", sdSQLServer, "SELECT\n a\nFROM t", "c,\n d", true,
     "SELECT\nc,  d\nFROM t"},
    {"commasInsideParentheses", sdSQLServer, "SELECT a, substring(b, 1, 2) s FROM t",
     "substring(b, 1, 2) s, c", false, "SELECT a, substring(b, 1, 2) s, c FROM t"},
    {"subqueryInList", sdSQLServer, "SELECT a, (SELECT MAX(b) FROM u WHERE c = 1) m FROM t", "x",
     false, "SELECT a, (SELECT MAX(b) FROM u WHERE c = 1) m, x FROM t"},
    {"emptyList", sdSQLServer, "SELECT FROM t", "c", false, "SELECT c FROM t"},
    {"touchingNeighbours", sdSQLServer, "SELECT/**/a/**/FROM t", "c", true, "SELECT c FROM t"},
    {"keyOrderHelper", sdSQLServer, "SELECT acKey, acName FROM tHE_Order",
     "CASE WHEN acKey = :Param1 THEN 1 ELSE 2 END RoKeyOrderHelper", false,
     "SELECT acKey, acName, CASE WHEN acKey = :Param1 THEN 1 ELSE 2 END RoKeyOrderHelper FROM "
     "tHE_Order"},
    {"oracleUnique", sdOracle, "SELECT UNIQUE a FROM t", "b", false, "SELECT UNIQUE a, b FROM t"},
    {"noFrom", sdSQLServer, "SELECT 1", "c", true, "SELECT 1"},
};

TEST(TRoSQLParser, SetSelectListReplacesOrMergesTheColumns)
{
    for (const SelectListCase& c : kSelectListCases) {
        SCOPED_TRACE(c.name);
        TRoSQLParser parser(Text(c.sql), c.dialect);
        EXPECT_EQ(parser.SetSelectList(Text(c.columns), c.replace, true), Text(c.result));
        EXPECT_EQ(parser.SQL, Text(c.result));
    }
}

// Writes each item as "name asc|desc priority", plus " = expression" when there is one, joined by
// " | ".
QString Describe(const TRoSQLOrderBy& orderBy)
{
    QStringList items;
    for (const TRoSQLOrderByItem& item : orderBy.Items)
        items.append(item.Name + (item.Descending ? u" desc "_s : u" asc "_s) +
                     QString::number(item.Priority) +
                     (item.Expression.isEmpty() ? QString() : u" = "_s + item.Expression));
    return items.join(u" | ");
}

struct OrderItemsCase
{
    const char* name;
    TRoSQLDialect dialect;
    const char* sql;
    const char* items;
};

// Parsed items get priority 3. A trailing DESC or ASC sets the direction, while other suffixes
// such as NULLS LAST stay in the name. "t.a" and "a" merge into one item with the later direction,
// and a column named desc stays a name.
const OrderItemsCase kOrderItemsCases[] = {
    {"namesAndDirections", sdSQLServer,
     "SELECT * FROM t ORDER BY a, substring(b, 1, 2) DESC, c asc",
     "a asc 3 | substring(b, 1, 2) desc 3 | c asc 3"},
    {"quotedNameWithBlank", sdSQLServer, "SELECT * FROM t ORDER BY [my col] DESC, \"x y\"",
     "[my col] desc 3 | \"x y\" asc 3"},
    {"otherSuffixesStayWithTheItem", sdOracle, "SELECT * FROM t ORDER BY a DESC NULLS LAST, b",
     "a DESC NULLS LAST asc 3 | b asc 3"},
    {"expressionItem", sdSQLServer, "SELECT * FROM t ORDER BY a + b DESC", "a + b desc 3"},
    {"sameColumnMerged", sdSQLServer, "SELECT * FROM t ORDER BY t.a, a DESC", "t.a desc 3"},
    {"linesAndComments", sdSQLServer, "SELECT * FROM t ORDER BY a, -- x\n\tb\nDESC",
     "a asc 3 | b desc 3"},
    {"columnNamedDesc", sdSQLServer, "SELECT * FROM t ORDER BY [desc], desc",
     "[desc] asc 3 | desc asc 3"},
    {"none", sdSQLServer, "SELECT * FROM t", ""},
};

TEST(TRoSQLParser, GetOrderByItemsReadsNamesAndDirections)
{
    for (const OrderItemsCase& c : kOrderItemsCases) {
        SCOPED_TRACE(c.name);
        TRoSQLOrderBy orderBy;
        // Pre-filled with "old" so the rows also show that `GetOrderByItems` replaces earlier
        // items; the `none` row ends empty.
        AddOrderBy(orderBy, u"old"_s, false, {}, 4);
        TRoSQLParser(Text(c.sql), c.dialect).GetOrderByItems(orderBy);
        EXPECT_EQ(Describe(orderBy), Text(c.items));
    }
}

// SQL Server turns the "yyyyMMdd" mask, in either case, into `CONVERT(..., 112)`. Oracle wraps any
// mask in `TO_CHAR` with apostrophes doubled.
TEST(TRoSQLParser, DateToCharExprPerDialect)
{
    EXPECT_EQ(TRoSQLParser({}, sdSQLServer).DateToCharExpr(u"adDate"_s, u"yyyyMMdd"_s),
              u"CONVERT(VARCHAR, adDate, 112)");
    EXPECT_EQ(TRoSQLParser({}, 3).DateToCharExpr(u"adDate"_s, u"YYYYMMDD"_s),
              u"CONVERT(VARCHAR, adDate, 112)");
    EXPECT_EQ(TRoSQLParser({}, sdOracle).DateToCharExpr(u"adDate"_s, u"DD.MM.YYYY"_s),
              u"TO_CHAR(adDate, 'DD.MM.YYYY')");
    EXPECT_EQ(TRoSQLParser({}, sdOracle).DateToCharExpr(u"d"_s, u"YYYY\"'\""_s),
              u"TO_CHAR(d, 'YYYY\"''\"')");

    // A mask SQL Server cannot express, or an unspecified dialect, throws `ERoSQLError` with the
    // matching message.
    const struct
    {
        TRoSQLDialect dialect;
        const char* mask;
        QStringView message;
    } failures[] = {
        {sdSQLServer, "DD.MM.YYYY", RoStrConst::SConversionMaskNotSupported},
        {sdUnspecified, "YYYYMMDD", RoStrConst::SSQLEngineRequired},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.mask);
        try {
            TRoSQLParser({}, c.dialect).DateToCharExpr(u"d"_s, Text(c.mask));
            ADD_FAILURE() << "no ERoSQLError";
        } catch (const ERoSQLError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

// Builds an order from items given as {name, descending, priority, expression}, bypassing the
// merging that `AddOrderBy` does.
TRoSQLOrderBy OrderOf(std::initializer_list<TRoSQLOrderByItem> items)
{
    TRoSQLOrderBy orderBy;
    orderBy.Items = items;
    return orderBy;
}

// Matches on the column part after any qualifier, ignoring case. An unqualified or same-qualified
// name finds "t.acKey", but "u.acKey" does not, and "s.x" still finds the unqualified "x". A
// partial name such as "Key" finds nothing.
TEST(TRoSQLOrderBy, MatchesNamesByTheirColumnPart)
{
    const TRoSQLOrderBy orderBy = OrderOf({{u"x"_s, false, 1, {}}, {u"t.acKey"_s, false, 3, {}}});
    const struct
    {
        const char* name;
        int index;
    } cases[] = {{"acKey", 1}, {"T.ACKEY", 1}, {"t.acKey", 1}, {"u.acKey", -1},
                 {"Key", -1},  {"X", 0},       {"s.x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IndexOfOrderBy(orderBy, Text(c.name)), c.index);
    }
}

// Adding a column already present, ignoring qualifier and case, merges into the existing item. The
// first name is kept, direction and expression come from the new item, and the higher priority
// wins (3 stays over 1; 4 replaces 2).
TEST(TRoSQLOrderBy, AddMergesItemsOfTheSameColumn)
{
    TRoSQLOrderBy orderBy;
    AddOrderBy(orderBy, u"t.acKey"_s, false, {}, 3);
    AddOrderBy(orderBy, u"acKey"_s, true, u"expr"_s, 1);
    AddOrderBy(orderBy, u"b"_s, false, {}, 2);
    EXPECT_EQ(Describe(orderBy), u"t.acKey desc 3 = expr | b asc 2");
    AddOrderBy(orderBy, u"B"_s, true, {}, 4);
    EXPECT_EQ(Describe(orderBy), u"t.acKey desc 3 = expr | b desc 4");
    EXPECT_EQ(OrderByCount(orderBy), 2);

    TRoSQLOrderBy copy;
    AssignOrderBy(copy, orderBy);
    // After `AssignOrderBy`, emptying the source leaves the copy's two items in place.
    EmptyOrderBy(orderBy);
    EXPECT_EQ(OrderByCount(orderBy), 0);
    EXPECT_EQ(OrderByCount(copy), 2);
    ClearOrderBy(copy);
    EXPECT_EQ(OrderByCount(copy), 0);
}

// Sorts by descending priority and keeps the input order among equals, so p3 stays before q3.
// Adding "p1 desc 4" later merges into p1 and moves it into the priority-4 group after p4.
TEST(TRoSQLOrderBy, NormalizeOrdersByPriorityStably)
{
    TRoSQLOrderBy orderBy = OrderOf({{u"p1"_s, false, 1, {}},
                                     {u"p3"_s, false, 3, {}},
                                     {u"p4"_s, false, 4, {}},
                                     {u"p2"_s, false, 2, {}},
                                     {u"q3"_s, true, 3, {}}});
    NormalizeOrderBy(orderBy);
    EXPECT_EQ(Describe(orderBy), u"p4 asc 4 | p3 asc 3 | q3 desc 3 | p2 asc 2 | p1 asc 1");

    TRoSQLOrderBy added;
    AddOrderByItems(added, orderBy);
    AddOrderByItems(added, OrderOf({{u"p1"_s, true, 4, {}}}));
    EXPECT_EQ(Describe(added), u"p4 asc 4 | p1 desc 4 | p3 asc 3 | q3 desc 3 | p2 asc 2");
}

// Installs itself as the global clock on construction and removes it on destruction, so it must
// outlive every call that reads the year. Nested scopes in the tests rely on this.
class ClockAt : public TRoClock
{
public:
    explicit ClockAt(int year) : m_year(year) { SetRoClock(this); }
    ~ClockAt() override { SetRoClock(nullptr); }
    QDateTime Now() const override { return QDateTime(QDate(m_year, 6, 1), QTime(12, 0)); }

private:
    int m_year;
};

// Items sorting by the same key column count as duplicates, and only the first is kept. Here k1
// (key-year expression of acKey) and k2 (" ACKEY ") both duplicate `acKey`, and v2 duplicates v
// although its expression is the other form.
TEST(TRoSQLOrderBy, RemovesItemsSortingByTheSameKeyColumn)
{
    const ClockAt clock(2013);
    const QString keyOrder = KeyYearOrderExpression(u"acKey"_s, false);
    TRoSQLOrderBy orderBy =
        OrderOf({{u"acKey"_s, false, 2, {}},
                 {u"k1"_s, true, 1, keyOrder},
                 {u"v"_s, false, 1, KeyYearOrderExpression(u"acKeyView"_s, false)},
                 {u"k2"_s, false, 3, u" ACKEY "_s},
                 {u"v2"_s, false, 1, KeyYearOrderExpression(u"acKeyView"_s, true)},
                 {u"other"_s, false, 1, {}}});
    RemoveDuplicateOrderBy(orderBy);
    EXPECT_EQ(Describe(orderBy), u"acKey asc 2 | v asc 1 = "_s +
                                     KeyYearOrderExpression(u"acKeyView"_s, false) +
                                     u" | other asc 1"_s);
}

// Columns are written in descending priority, then input order. Names pass through the mapping, a
// mapped target is written only once (c and B both map to t.x), and each expression replaces its
// name unless the third argument is true.
TEST(TRoSQLOrderBy, OrderByTextWritesEachColumnOnce)
{
    const TRoSQLOrderBy orderBy = OrderOf({{u"a"_s, true, 1, {}},
                                           {u"b"_s, false, 3, {}},
                                           {u"k"_s, true, 2, u"expr(k)"_s},
                                           {u"c"_s, false, 1, {}}});
    StringList mapping(QStringList{u"B=t.x"_s, u"c=t.x"_s});
    EXPECT_EQ(OrderByText(orderBy, mapping, false), u"t.x, expr(k) DESC, a DESC");
    EXPECT_EQ(OrderByText(orderBy, mapping, true), u"t.x, k DESC, a DESC");
    EXPECT_EQ(OrderByText(orderBy, StringList(), false), u"b, expr(k) DESC, a DESC, c");
    EXPECT_EQ(OrderByText(TRoSQLOrderBy(), mapping, false), u"");
    // A descending item with nothing written before it has nothing to turn.
    EXPECT_EQ(OrderByText(OrderOf({{u" "_s, true, 1, {}}}), mapping, false), u" ");
}

// Replaces the existing items, gives each parsed item priority 3, keeps commas inside parentheses
// within one item, and empty text clears the order.
TEST(TRoSQLOrderBy, ParseOrderByReadsAListText)
{
    TRoSQLOrderBy orderBy = OrderOf({{u"old"_s, false, 1, {}}});
    ParseOrderBy(orderBy, u"a DESC, f(b, c)"_s);
    EXPECT_EQ(Describe(orderBy), u"a desc 3 | f(b, c) asc 3");
    ParseOrderBy(orderBy, {});
    EXPECT_EQ(OrderByCount(orderBy), 0);
}

// With the second argument false nothing changes. With it true, the unqualified acKey and
// acKeyView items, in any case, become descending with the `true` form of the key-year expression,
// while "t.acKey" is left as it was.
TEST(TRoSQLOrderBy, KeyYearOrderSortsDocumentKeysByFullYear)
{
    const ClockAt clock(2013);
    TRoSQLOrderBy orderBy = OrderOf(
        {{u"ACKEY"_s, false, 3, {}}, {u"acKeyView"_s, false, 1, {}}, {u"t.acKey"_s, false, 1, {}}});
    SetKeyYearOrder(orderBy, true, false, true);
    EXPECT_EQ(Describe(orderBy), u"ACKEY asc 3 | acKeyView asc 1 | t.acKey asc 1");
    SetKeyYearOrder(orderBy, true, true, true);
    EXPECT_EQ(Describe(orderBy), u"ACKEY desc 3 = "_s + KeyYearOrderExpression(u"ACKEY"_s, true) +
                                     u" | acKeyView desc 1 = "_s +
                                     KeyYearOrderExpression(u"acKeyView"_s, true) +
                                     u" | t.acKey asc 1"_s);
}

struct KeyYearCase
{
    int year;
    const char* key;
    const char* expanded;
};

// The first two characters of the key are read as a year and a century prefix is added. Keys of
// one or two characters stay unchanged, and a non-numeric "AB" gets "20". At 2013, "50" gives 2050
// and "51" gives 1951. From 2050 on, "51" gives 2051. At 2100, "99" gives 2099 and "00" gives
// 2100.
TEST(DocumentKeys, ExpandKeyYearOnBothSidesOfTheCenturysMiddle)
{
    const KeyYearCase cases[] = {
        {2013, "95-0001", "1995-0001"},
        {2013, "13-0001", "2013-0001"},
        {2013, "9", "9"},
        {2013, "95", "95"},
        {2013, "AB-1", "20AB-1"},
        {2013, "50-1", "2050-1"},
        {2013, "51-1", "1951-1"},
        {2049, "51-1", "1951-1"},
        {2049, "49-1", "2049-1"},
        {2050, "51-1", "2051-1"},
        {2050, "13-1", "2013-1"},
        {2060, "55-1", "2055-1"},
        {2060, "13-1", "2013-1"},
        {2060, "AB-1", "20AB-1"},
        {2100, "99-1", "2099-1"},
        {2100, "00-1", "2100-1"},
    };
    for (const KeyYearCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + " " + c.key);
        const ClockAt clock(c.year);
        EXPECT_EQ(ExpandKeyYear(Text(c.key)), Text(c.expanded));
    }
}

// False concatenates with '+' and true with '||'. At 2013 the split is at 50, while at 2050 both
// branches prefix '20', matching `ExpandKeyYear` for those years.
TEST(DocumentKeys, KeyYearOrderExpressionAgreesWithExpandKeyYear)
{
    {
        const ClockAt clock(2013);
        EXPECT_EQ(KeyYearOrderExpression(u"acKey"_s, false),
                  u"(case when cast(LEFT(acKey,2) as int)>50  then '19'+acKey  else "
                  u"'20'+acKey end) ");
        EXPECT_EQ(KeyYearOrderExpression(u"acKey"_s, true),
                  u"(case when cast(LEFT(acKey,2) as int)>50  then '19'||acKey  else "
                  u"'20'||acKey end) ");
    }
    const ClockAt clock(2050);
    EXPECT_EQ(KeyYearOrderExpression(u"acKeyView"_s, false),
              u"(case when cast(LEFT(acKeyView,2) as int)>50  then '20'+acKeyView  else "
              u"'20'+acKeyView end) ");
}

// Recovers the column from a key-year expression. Any other text, even a fragment of such an
// expression, is returned unchanged.
TEST(DocumentKeys, KeyColumnOfAnOrderExpression)
{
    const ClockAt clock(2013);
    EXPECT_EQ(KeyColumnOf(KeyYearOrderExpression(u"t.acKey"_s, false)), u"t.acKey");
    EXPECT_EQ(KeyColumnOf(u"upper(acName)"_s), u"upper(acName)");
    EXPECT_EQ(KeyColumnOf(u",2) as int) cast(LEFT("_s), u",2) as int) cast(LEFT(");
}

TEST(TextHelpers, ControlCharactersParenthesesAndColumnLists)
{
    EXPECT_EQ(SpacesForControlChars(u"a\tb\r\nc"_s), u"a b  c");
    // Only separators inside balanced parentheses are replaced, at any depth. A stray ')' closes
    // nothing, and text after an unclosed '(' with no separator stays as it is.
    EXPECT_EQ(ReplaceInParentheses(u"a,(b,(c,d)),e) ,(f"_s, u',', u'~'), u"a,(b~(c~d)),e) ,(f");
    // Items are trimmed and empty items dropped. Commas inside parentheses or quotes do not split
    // an item.
    EXPECT_EQ(SplitColumnList(u" a,\n b ,, substring(c, 1, 2) x, 'p,q' "_s),
              (QStringList{u"a"_s, u"b"_s, u"substring(c, 1, 2) x"_s, u"'p,q'"_s}));
    // Appends each new column not already present, ignoring case, so "b", "c" and "C" collapse
    // while "a2" is kept as distinct from "a".
    EXPECT_EQ(MergeColumnLists(u"a, B"_s, u"b, c, C, a2"_s), u"a, B, c, a2");
    EXPECT_EQ(MergeColumnLists({}, u"c"_s), u"c");
}

} // namespace
} // namespace kestrin
