/*
 * Checks the SQL clause scanner. Each statement is scanned for one dialect, and the result is the
 * set of top-level clauses it holds, the bounds of the select list's prefix and FROM, and whether
 * it begins with its SELECT. Helpers that split or search text are also checked, and they act only
 * outside parentheses, literals, quoted names and comments. The case tables run under
 * SCOPED_TRACE, so a failing row is reported by its name.
 */
#include "platform/sqltext/SqlClauses.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace kestrin {
namespace {

// Short names keep the case tables narrow.
constexpr SqlDialect ms = SqlDialect::SqlServer;
constexpr SqlDialect ora = SqlDialect::Oracle;

// The top-level clauses the scanner found, in their declaration order.
QString ClausesOf(const QString& sql, SqlDialect dialect)
{
    // Index i names SqlClause(i), so these names must follow the SqlClause enumerators from 0
    // through Trailer in that same order.
    static const char* const names[] = {"Select", "From", "Where",   "GroupBy", "Having",
                                        "SetOp",  "Hier", "OrderBy", "Paging",  "Trailer"};
    const SqlClauses clauses(sql, dialect);
    QStringList found;
    // For example, "SELECT a FROM t WHERE b = 1" gives "Select From Where", in enumeration order
    // and not in text order.
    for (int i = 0; i <= int(SqlClause::Trailer); ++i) {
        if (clauses.Has(SqlClause(i)))
            found.append(QLatin1StringView(names[i]));
    }
    return found.join(u' ');
}

// One scanner case. The expected clause names are joined by single spaces, as ClausesOf builds
// them.
struct ScanCase
{
    const char* name;
    SqlDialect dialect;
    const char* sql;
    const char* clauses;
};

// In the Oracle hierarchy case, START WITH and CONNECT BY come before MINUS in the text, yet the
// expected string lists SetOp before Hier because it follows the enumeration. In the last case a
// stray ')' and an unclosed '(' still let FROM and WHERE be found.
const ScanCase kScanCases[] = {
    {"all", ms,
     "SELECT a FROM t WHERE b = 1 GROUP BY a HAVING COUNT(*) > 1 UNION SELECT a FROM u "
     "ORDER BY a OFFSET 5 ROWS FOR XML AUTO",
     "Select From Where GroupBy Having SetOp OrderBy Paging Trailer"},
    {"inLiteralsAndComments", ms,
     "SELECT 'WHERE' FROM t -- GROUP BY a\n/* ORDER BY b */ \"HAVING\" [UNION]", "Select From"},
    {"inParentheses", ms, "SELECT (SELECT MAX(b) FROM u WHERE c = 1 GROUP BY c) FROM t",
     "Select From"},
    {"windowOrderIsNotTheStatements", ms, "SELECT ROW_NUMBER() OVER (ORDER BY a) FROM t",
     "Select From"},
    {"qualifiedNames", ms, "SELECT t.from, t.order FROM t WHERE t.where = 1", "Select From Where"},
    {"groupWithoutBy", ms, "SELECT a FROM t WHERE group = 1", "Select From Where"},
    {"offsetAsAColumn", ms, "SELECT a FROM t ORDER BY offset, a", "Select From OrderBy"},
    {"optionHint", ms, "SELECT a FROM t option(fast 100)", "Select From Trailer"},
    {"optionAsAColumn", ms, "SELECT option FROM t", "Select From"},
    {"oracleMinusAndHierarchy", ora,
     "SELECT a FROM t START WITH p IS NULL CONNECT BY PRIOR k = p MINUS SELECT a FROM u",
     "Select From SetOp Hier"},
    {"minusIsANameInSqlServer", ms, "SELECT minus FROM t", "Select From"},
    {"oracleForUpdateAndFetch", ora, "SELECT a FROM t FETCH FIRST 5 ROWS ONLY FOR UPDATE",
     "Select From Paging Trailer"},
    {"unbalancedParentheses", ms, "SELECT a) FROM t WHERE (b", "Select From Where"},
};

TEST(SqlClauses, FindsKeywordsOnlyAtTheTopLevel)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClausesOf(QString::fromUtf8(c.sql), c.dialect), QString::fromUtf8(c.clauses));
    }
}

struct SelectListCase
{
    const char* name;
    SqlDialect dialect;
    const char* sql;
    // The prefix is SELECT plus any DISTINCT, ALL, UNIQUE or TOP part that comes before the first
    // column.
    const char* prefix; // the text up to prefixEnd
    bool distinct;
    bool top;
};

// TOP counts only in SQL Server and only when a count follows it. In Oracle, and without a count,
// the scanner takes it as the first column, so the prefix is just SELECT.
const SelectListCase kSelectListCases[] = {
    {"plain", ms, "SELECT a FROM t", "SELECT", false, false},
    {"distinct", ms, "select distinct a FROM t", "select distinct", true, false},
    {"all", ms, "SELECT ALL a FROM t", "SELECT ALL", false, false},
    {"top", ms, "SELECT TOP 10 a FROM t", "SELECT TOP 10", false, true},
    {"topExpression", ms, "SELECT DISTINCT TOP ((5)) PERCENT WITH TIES a FROM t",
     "SELECT DISTINCT TOP ((5)) PERCENT WITH TIES", true, true},
    {"topIsAColumnInOracle", ora, "SELECT TOP 10 FROM t", "SELECT", false, false},
    {"oracleUnique", ora, "SELECT UNIQUE a FROM t", "SELECT UNIQUE", true, false},
    {"topWithoutCount", ms, "SELECT TOP FROM t", "SELECT", false, false},
    {"commentsBetween", ms, "SELECT /* c */ DISTINCT -- d\n a FROM t", "SELECT /* c */ DISTINCT",
     true, false},
};

TEST(SqlClauses, FindsTheColumnListAfterItsPrefix)
{
    for (const SelectListCase& c : kSelectListCases) {
        SCOPED_TRACE(c.name);
        const QString sql = QString::fromUtf8(c.sql);
        const std::optional<SqlSelectList> list = SqlClauses(sql, c.dialect).SelectList();
        ASSERT_TRUE(list);
        EXPECT_EQ(sql.first(list->prefixEnd), QString::fromUtf8(c.prefix));
        // fromStart must point at the FROM keyword itself, in any case.
        EXPECT_EQ(sql.sliced(list->fromStart, 4).toUpper(), u"FROM");
        EXPECT_EQ(list->distinct, c.distinct);
        EXPECT_EQ(list->top, c.top);
    }
    // A SELECT without FROM has no select list, and neither does a statement that is not a SELECT.
    EXPECT_FALSE(SqlClauses(u"SELECT 1", ms).SelectList());
    EXPECT_FALSE(SqlClauses(u"DELETE FROM t", ms).SelectList());
}

TEST(SqlClauses, KnowsWhetherTheStatementStartsWithItsSelect)
{
    // Leading blanks and comments are skipped. A WITH prefix or an opening parenthesis means the
    // statement does not start with its SELECT.
    EXPECT_TRUE(SqlClauses(u" -- note\n SELECT a FROM t", ms).StartsWithSelect());
    EXPECT_FALSE(SqlClauses(u"WITH c AS (SELECT a FROM t) SELECT a FROM c", ms).StartsWithSelect());
    EXPECT_FALSE(SqlClauses(u"(SELECT a FROM t)", ms).StartsWithSelect());
}

TEST(SqlClauses, SplitsAndSearchesOnlyAtTheTopLevel)
{
    // Commas inside a call, a string literal or a bracketed name do not split. Each piece is
    // trimmed, and the trailing comma yields a fifth, empty piece.
    const QList<QStringView> parts = SplitSqlAtTopLevel(u" a , f(b, c) , 'x,y' ,[p,q],", ms, u',');
    ASSERT_EQ(parts.size(), 5);
    EXPECT_EQ(parts[0], u"a");
    EXPECT_EQ(parts[1], u"f(b, c)");
    EXPECT_EQ(parts[2], u"'x,y'");
    EXPECT_EQ(parts[3], u"[p,q]");
    EXPECT_EQ(parts[4], u"");

    // The search ignores case ("or" matches OR) and finds only whole words at top level. OR inside
    // parentheses, a literal, a comment, brackets or double quotes does not count, and neither
    // does "color".
    EXPECT_TRUE(HasSqlWordAtTopLevel(u"a = 1 or b = 2", ms, QLatin1StringView("OR")));
    EXPECT_FALSE(
        HasSqlWordAtTopLevel(u"(a = 1 OR b = 2) AND c = 'OR' -- OR", ms, QLatin1StringView("OR")));
    EXPECT_FALSE(HasSqlWordAtTopLevel(u"color = [or] AND \"OR\" = 1", ms, QLatin1StringView("OR")));
}

} // namespace
} // namespace kestrin
