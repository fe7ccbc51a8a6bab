/*
 * Checks StringList's name=value access, its change events, its comma text and its line text.
 */
#include "platform/core/StringList.h"

#include <gtest/gtest.h>

using namespace kestrin;

TEST(StringListTest, NamesCompareWithoutCase)
{
    StringList list(QStringList{"AutoCommit=TRUE", "UseUnicode=FALSE"});
    EXPECT_EQ(list.IndexOfName("autocommit"), 0);
    EXPECT_EQ(list.Value("USEUNICODE"), QStringLiteral("FALSE"));
    EXPECT_EQ(list.Value("Direct"), QString());
}

TEST(StringListTest, SetValueReplacesAppendsAndRemoves)
{
    StringList list(QStringList{"A=1", "B=2"});
    int changes = 0;
    list.OnChange = [&] { ++changes; };

    // The sequence makes three changes. a's value is replaced and the name takes the new spelling,
    // C is appended with a value that itself holds '=', and B is removed by an empty value. An
    // empty value for a missing name changes nothing and fires no OnChange.
    list.SetValue("a", "3");
    list.SetValue("C", "x=y");
    list.SetValue("B", "");
    list.SetValue("Missing", "");

    EXPECT_EQ(list.Lines(), (QStringList{"a=3", "C=x=y"}));
    EXPECT_EQ(list.Value("c"), QStringLiteral("x=y"));
    EXPECT_EQ(changes, 3);
}

TEST(StringListTest, CommaTextRoundTripsQuotedItems)
{
    StringList list(QStringList{"plain", "with blank", "a,b", "say \"hi\"", ""});
    const QString text = list.CommaText();
    // Items with a blank, a comma, a quote or nothing at all are quoted, with inner quotes
    // doubled. Plain items stay bare, and SetCommaText restores the same lines.
    EXPECT_EQ(text, QStringLiteral("plain,\"with blank\",\"a,b\",\"say \"\"hi\"\"\",\"\""));
    StringList back;
    back.SetCommaText(text);
    EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(StringListTest, TextSplitsAnyLineBreak)
{
    StringList list;
    // CR LF, a lone CR and LF each end a line, and the trailing break adds no empty line. Text
    // writes LF after every line.
    list.SetText("one\r\ntwo\rthree\n");
    EXPECT_EQ(list.Lines(), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(list.Text(), QStringLiteral("one\ntwo\nthree\n"));
}
