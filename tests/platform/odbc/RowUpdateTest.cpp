/*
 * Checks the SQL helpers for editing rows: finding the single table a SELECT reads, quoting plain
 * and dotted names, and building UPDATE and INSERT statements with ? placeholders. Each statement
 * comes back as a BoundStatement, and its values list holds one entry per placeholder. Each test
 * feeds fixed inputs and compares the exact text produced for SQL Server and, for updates, SQLite.
 */
#include "platform/odbc/RowUpdate.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(RowUpdateTest, SingleFromTableFindsExactlyOneTable)
{
    struct Case
    {
        const char* sql;
        const char* table;
    };
    // An empty table means the statement does not read exactly one table: a list, a join, a
    // derived table, a union, or no FROM at all. Subqueries elsewhere and text inside comments or
    // string literals are ignored.
    const Case cases[] = {
        {"select * from t", "t"},
        {"SELECT a, b FROM dbo.tZE_AnlyParameters WHERE x = 1", "dbo.tZE_AnlyParameters"},
        {"select * from [dbo].[my table] as m order by 1", "[dbo].[my table]"},
        {"select * from t x with (nolock) where a = :a", "t"},
        {"select (select max(b) from u) from t", "t"},
        {"select * from t where a in (select a from u join v on 1 = 1)", "t"},
        {"select * from t, u", ""},
        {"select * from t join u on t.a = u.a", ""},
        {"select * from t left outer join u on 1 = 1", ""},
        {"select * from (select * from t) d", ""},
        {"select a from t union select a from u", ""},
        {"select 1", ""},
        {"-- from x\nselect 'from y' from z", "z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleFromTable(QString::fromUtf8(c.sql)), QString::fromUtf8(c.table)) << c.sql;
}

TEST(RowUpdateTest, UpdatesMatchNullsAndTouchOneRowInEachDialect)
{
    const std::vector<ColumnValue> set = {{"b", TFieldType::ftString, QStringLiteral("new")}};
    const std::vector<ColumnValue> where = {{"a", TFieldType::ftInteger, 1},
                                            {"b", TFieldType::ftString, Variant::Null()}};
    // true limits the update to one row: TOP (1) on SQL Server, and a rowid subquery with LIMIT 1
    // on SQLite.
    BoundStatement s = UpdateStatement(SqlDialect::SqlServer, "t", set, where, true);
    EXPECT_EQ(s.sql, "UPDATE TOP (1) t SET [b] = ? WHERE [a] = ? AND [b] IS NULL");
    EXPECT_EQ(s.values.size(), 2u); // no value for the null condition
    s = UpdateStatement(SqlDialect::SQLite, "t", set, where, true);
    EXPECT_EQ(s.sql, "UPDATE t SET [b] = ? WHERE rowid = (SELECT rowid FROM t WHERE [a] = ? AND "
                     "[b] IS NULL LIMIT 1)");
    // Without the limit the update touches every row that matches.
    s = UpdateStatement(SqlDialect::SqlServer, "t", set, {{"id", TFieldType::ftInteger, 5}}, false);
    EXPECT_EQ(s.sql, "UPDATE t SET [b] = ? WHERE [id] = ?");
    // A closing bracket inside a name is doubled.
    EXPECT_EQ(QuoteIdentifier(SqlDialect::SqlServer, "a]b"), "[a]]b]");
}

// Dots split a name into parts that are quoted one by one. Parts already in brackets stay as
// written, and a trailing dot keeps the whole text as one part.
TEST(RowUpdateTest, QualifiedNamesAreQuotedPartByPart)
{
    const struct
    {
        const char* written;
        const char* quoted;
    } cases[] = {
        {"pTotal", "[pTotal]"},
        {"dbo.pTotal", "[dbo].[pTotal]"},
        {"[dbo].[p x]", "[dbo].[p x]"},
        {"erp.dbo.p", "[erp].[dbo].[p]"},
        {"p x", "[p x]"},
        {"p]; drop table t --", "[p]]; drop table t --]"},
        {"p(1)}", "[p(1)}]"},
        {"dbo.", "[dbo.]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteQualifiedName(SqlDialect::SqlServer, c.written), c.quoted) << c.written;
}

TEST(RowUpdateTest, InsertsNameTheirColumns)
{
    BoundStatement s = InsertStatement(
        SqlDialect::SqlServer, "t",
        {{"a", TFieldType::ftInteger, 1}, {"b", TFieldType::ftString, QStringLiteral("x")}});
    EXPECT_EQ(s.sql, "INSERT INTO t ([a], [b]) VALUES (?, ?)");
    // With no columns the insert uses DEFAULT VALUES instead of empty lists.
    EXPECT_EQ(InsertStatement(SqlDialect::SqlServer, "t", {}).sql, "INSERT INTO t DEFAULT VALUES");
}

} // namespace
} // namespace kestrin
