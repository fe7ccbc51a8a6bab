/*
 * Checks the SQL tokenizer, which reads text into consecutive tokens, one kind per token, with
 * dialect rules for quotes, brackets, comments and parameters. Describe turns each case into a
 * compact kind:text string. The same table is then walked again to prove that the tokens cover the
 * text in order, with no gaps and no overlaps.
 */
#include "platform/sqltext/SqlTokenizer.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::StringLiterals;

namespace kestrin {
namespace {

// Every token but blanks as kind:text, an unterminated one marked with "!".
QString Describe(const QString& text, SqlDialect dialect)
{
    // One letter per SqlTokenKind value, indexed by the enumerator, so this order must match the
    // enumeration.
    static const char* const kinds[] = {"B", "C", "W", "Q", "S", "N", "P", "Y"};
    QStringList parts;
    SqlTokenizer tokenizer(text, dialect);
    SqlToken token;
    while (tokenizer.Next(token)) {
        if (token.kind == SqlTokenKind::Blank)
            continue;
        // An unterminated token gets a trailing "!". For example, "a 'b" becomes "W:a S:'b!".
        parts.append(QLatin1StringView(kinds[int(token.kind)]) + u':' +
                     tokenizer.TextOf(token).toString() + (token.terminated ? u""_s : u"!"_s));
    }
    return parts.join(u' ');
}

struct TokenCase
{
    const char* name;
    SqlDialect dialect;
    const char* text;
    const char* tokens;
};

constexpr SqlDialect ms = SqlDialect::SqlServer;
constexpr SqlDialect ora = SqlDialect::Oracle;

const TokenCase kTokenCases[] = {
    {"bracketedName", ms, "SELECT [order] FROM t", "W:SELECT Q:[order] W:FROM W:t"},
    {"bracketsAreSymbolsInOracle", ora, "[order]", "Y:[ W:order Y:]"},
    {"doubledQuotes", ms, "'it''s' \"a\"\"b\" [x]]y]", "S:'it''s' Q:\"a\"\"b\" Q:[x]]y]"},
    {"nationalString", ms, "N'x' n'y' Nz", "S:N'x' S:n'y' W:Nz"},
    {"lineComment", ms, "a -- WHERE b\nc", "W:a C:-- WHERE b W:c"},
    {"nestedBlockComment", ms, "/* a /* b */ c */ d", "C:/* a /* b */ c */ W:d"},
    {"oracleBlockCommentsDoNotNest", ora, "/* a /* b */ c */", "C:/* a /* b */ W:c Y:* Y:/"},
    {"parameters", ms, ":name :1 a::b c:d", "P::name P::1 W:a Y::: W:b W:c P::d"},
    {"colonAlone", ms, "a : b", "W:a Y:: W:b"},
    {"alternativeQuote", ora, "q'[it's]' Nq'{x}' q'!a!'", "S:q'[it's]' S:Nq'{x}' S:q'!a!'"},
    {"alternativeQuoteIsAWordInSqlServer", ms, "q'x'", "W:q S:'x'"},
    {"numbers", ms, "1.5e3 .5 x.y 0x1F", "N:1.5e3 N:.5 W:x Y:. W:y N:0x1F"},
    {"variablesAndTempTables", ms, "@var #tmp $x", "W:@var W:#tmp Y:$ W:x"},
    {"unterminatedString", ms, "a 'b", "W:a S:'b!"},
    {"unterminatedName", ms, "a [b", "W:a Q:[b!"},
    {"unterminatedComment", ms, "a /* b", "W:a C:/* b!"},
    {"unterminatedAlternativeQuote", ora, "q'[ab", "S:q'[ab!"},
    {"nonAsciiNames", ms, "SELECT Številka FROM tČ", "W:SELECT W:Številka W:FROM W:tČ"},
};

TEST(SqlTokenizer, ReadsEachKindOfToken)
{
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(QString::fromUtf8(c.text), c.dialect), QString::fromUtf8(c.tokens));
    }
}

TEST(SqlTokenizer, TokensCoverTheWholeTextInOrder)
{
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        SqlTokenizer tokenizer(text, c.dialect);
        SqlToken token;
        qsizetype position = 0;
        while (tokenizer.Next(token)) {
            // Every token must begin where the previous one ended and must not be empty. Blanks
            // and comments are tokens too, which lets the last token end exactly at the text's
            // end.
            ASSERT_EQ(token.start, position);
            ASSERT_GT(token.end, token.start);
            position = token.end;
        }
        EXPECT_EQ(position, text.size());
    }
}

TEST(SqlTokenizer, SkipsBlanksAndCommentsWhenAskedForSignificantTokens)
{
    const QString text = u" -- a\n /* b */ c "_s;
    SqlTokenizer tokenizer(text, ms);
    SqlToken token;
    // NextSignificant passes the blank and both comments to reach c. The second call returns false
    // because only a blank remains.
    ASSERT_TRUE(tokenizer.NextSignificant(token));
    EXPECT_EQ(tokenizer.TextOf(token), u"c");
    EXPECT_FALSE(tokenizer.NextSignificant(token));
}

} // namespace
} // namespace kestrin
