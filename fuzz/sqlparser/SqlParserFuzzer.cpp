// Any statement text tokenizes into tokens that cover it in order, and every clause edit ends
// without a crash or a hang. On a statement with a top-level SELECT and FROM whose literals,
// names, comments and parentheses are all closed, a condition set by SetWhere is read back by
// GetWhere and a list set by SetOrderBy by GetOrderBy.
//
// Input: the first byte chooses the dialect (bit 0) and the condition and list (bits 1 and 2);
// the rest is the statement in UTF-8.
#include "platform/core/StringList.h"
#include "platform/sqltext/SqlClauses.h"
#include "provider/RoCommon.h"
#include "provider/RoSQLParser.h"

#include <cstdlib>

namespace {

using namespace kestrin;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Checks the tokens; true when none is left open and the parentheses balance.
bool TokenizesCleanly(const QString& sql, SqlDialect dialect)
{
    SqlTokenizer tokenizer(sql, dialect);
    SqlToken token;
    qsizetype position = 0;
    bool closed = true;
    int depth = 0;
    while (tokenizer.Next(token)) {
        Require(token.start == position && token.end > token.start && token.end <= sql.size());
        position = token.end;
        closed = closed && token.terminated;
        if (token.kind == SqlTokenKind::Symbol && sql[token.start] == u'(')
            ++depth;
        else if (token.kind == SqlTokenKind::Symbol && sql[token.start] == u')' && depth > 0)
            --depth;
    }
    Require(position == sql.size());
    return closed && depth == 0;
}

// Text as the parser reads it back: each comment a blank.
QString CommentsBlanked(const QString& text, SqlDialect dialect)
{
    SqlTokenizer tokenizer(text, dialect);
    SqlToken token;
    QString result;
    while (tokenizer.Next(token))
        result += token.kind == SqlTokenKind::Comment ? QStringView(u" ") : tokenizer.TextOf(token);
    return result;
}

// Conditions and lists that read the same in both dialects.
const char* const kConditions[] = {
    "x = 1",
    "a = 1 OR b = 2",
    "c IN (SELECT d FROM e WHERE f = 'WHERE') AND \"order\" > :p",
    "(g -- ORDER BY\n < 2)",
};

const char* const kOrderLists[] = {
    "a",
    "a DESC, substring(b, 1, 2)",
    "\"from\" DESC",
    "t.x, (SELECT MAX(y) FROM u ORDER BY y)",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TRoSQLDialect dialect = (data[0] & 1) ? sdOracle : sdSQLServer;
    const QString condition = QString::fromUtf8(kConditions[(data[0] >> 1) & 3]);
    const QString orderList = QString::fromUtf8(kOrderLists[(data[0] >> 1) & 3]);
    const QString sql =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const SqlDialect sqlDialect = dialect == sdOracle ? SqlDialect::Oracle : SqlDialect::SqlServer;
    const bool clean = TokenizesCleanly(sql, sqlDialect);

    TRoSQLParser parser(sql, dialect);
    parser.FromClause();
    parser.SingleTableName();
    parser.GetWhere();
    parser.AddWhere(condition, false);
    parser.SetSelectList(QStringLiteral("a, b"), false, false);
    parser.SetSelectList(QStringLiteral("c"), true, false);
    TRoSQLOrderBy orderBy;
    parser.GetOrderByItems(orderBy);
    OrderByText(orderBy, StringList(), false);
    try {
        parser.CountSQL(false);
    } catch (const ERoSQLError&) {
    }

    const bool hasFrom = SqlClauses(sql, sqlDialect).SelectList().has_value();
    const QString withWhere = parser.SetWhere(condition, false);
    const QString withOrder = parser.SetOrderBy(orderList, false);
    if (clean && hasFrom) {
        Require(TRoSQLParser(withWhere, dialect).GetWhere() ==
                CommentsBlanked(condition, sqlDialect));
        Require(TRoSQLParser(withOrder, dialect).GetOrderBy() == orderList);
    }
    return 0;
}
