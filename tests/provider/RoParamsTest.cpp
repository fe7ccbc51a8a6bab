/*
 * Checks `TRoParams` and `TRoParamsEx`: unique names, list editing, the date clamping of
 * date-typed values, LIKE conditions and their regular expression form, filter text, and
 * integer/key value checks. `RoParamsQueryTest` then binds parameters into a real SQLite query
 * through `ApplyToDataSet`. That covers case-insensitive names, text inside literals and comments
 * left alone, the `OnParamValueRequired` callback for unknown names, and document key expansion.
 * Key expansion is driven by the global `RoHooks` and clock, which `TearDown` resets after each
 * query test.
 */
#include "provider/RoParams.h"

#include "platform/core/FormatSettings.h"
#include "platform/odbc/MSDataSet.h"
#include "provider/RoCommon.h"
#include "provider/RoDataSource.h"

#include <QTemporaryDir>

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using enum TRoGenericDataType;

// Builds UTC date-times, so expected and stored values compare without any local time zone.
QDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// Each row lists the bases given to `Add` and the names expected. An empty base becomes "Param"
// plus a number ("", "", "" gives Param1..Param3). A name already taken, ignoring case, gets a
// suffix that the rows show equal to the item's position: "ACKEY" at index 2 becomes "ACKEY2", and
// "Param1" at index 1 becomes "Param11".
TEST(RoParams, NamesAreUniqueIgnoringCase)
{
    struct Case
    {
        QStringList bases;
        QStringList names;
    };
    const Case cases[] = {
        {{"", "", ""}, {"Param1", "Param2", "Param3"}},
        {{"acKey", "acKey", "ACKEY"}, {"acKey", "acKey1", "ACKEY2"}},
        {{"X", "x", "X"}, {"X", "x1", "X2"}},
        {{"Param1", ""}, {"Param1", "Param2"}},
        {{"", "Param1"}, {"Param1", "Param11"}},
    };
    for (const Case& c : cases) {
        TRoParams params;
        for (const QString& base : c.bases)
            params.Add(base, "f", gdtUnknown, 1);
        QStringList names;
        for (int i = 0; i < params.Count(); ++i)
            names.append(params.Items(i).Name);
        EXPECT_EQ(names, c.names) << c.bases.join(',').toStdString();
        // `LastParamName` matches the last expected name in each row.
        EXPECT_EQ(params.LastParamName(), c.names.last());
    }
}

TEST(RoParams, ListOperations)
{
    TRoParams params;
    EXPECT_EQ(params.LastParamName(), "");
    EXPECT_EQ(params.FieldNames(), "");
    params.Add("", "acName", gdtString, "abc   ");
    params.Add("", "anQty", gdtInteger, 5);
    // Inserting at position 0 with an explicit name leaves the earlier "Param1" and "Param2" names
    // as they were. `LastParamName` still gives "Param2", the name of the last item, not of the
    // latest insertion.
    params.Insert(0, "acKey", "acKey", gdtString, "  abc");
    EXPECT_EQ(params.LastParamName(), "Param2");
    EXPECT_EQ(params.Items(0).Name, "acKey");
    EXPECT_EQ(params.FieldNames(), "acKey;acName;anQty");
    // Lookup ignores case; a name that is absent gives nullptr.
    EXPECT_EQ(params.FindParam("PARAM1"), &params.Items(1));
    EXPECT_EQ(params.FindParam("Param3"), nullptr);
    EXPECT_EQ(params.GetValues(), (std::vector<Variant>{"  abc", "abc   ", 5}));
    // Trimming removes only trailing blanks of strings: "  abc" keeps its leading blanks, "abc   "
    // becomes "abc", and integers pass unchanged.
    EXPECT_EQ(params.GetTrimmedValues(), (std::vector<Variant>{"  abc", "abc", 5}));

    params.Items(0).Resolved = true;
    TRoParams copy;
    copy.Add("", "old", gdtUnknown, 0);
    // `Assign` replaces the target's items, so "old" is gone and the count is 3. Names, types and
    // values are copied, but `Resolved` comes back false.
    copy.Assign(params);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Items(0).Name, "acKey");
    EXPECT_FALSE(copy.Items(0).Resolved);
    EXPECT_EQ(copy.Items(2).Name, "Param2");
    EXPECT_EQ(copy.Items(2).DataType, gdtInteger);
    EXPECT_EQ(copy.GetValues(), params.GetValues());
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(params.LastParamName(), "");
}

// Format settings use ',' as decimal separator, '.' as date separator, and "d.M.yyyy" / "H:mm:ss".
// Under these, date text such as "17.5.2013 8:30:15" is read.
TEST(RoParams, DateParametersKeepDatesAndReadTexts)
{
    const ScopedFormatSettings format({QLatin1Char(','), QLatin1Char('.'),
                                       QStringLiteral("d.M.yyyy"), QStringLiteral("H:mm:ss")});
    struct Case
    {
        const char* name;
        Variant value;
        TRoGenericDataType type;
        Variant stored;
    };
    // For `gdtDateTime` the stored value never falls below this floor. Earlier dates, null,
    // unreadable text and plain numbers are all stored as the floor. Values of other types are
    // kept as given, even a date in 1800. `Assign` keeps whatever was stored.
    const Variant floor = At(1900, 1, 1);
    const Case cases[] = {
        {"before 1900", At(1899, 12, 31), gdtDateTime, floor},
        {"the floor itself", At(1900, 1, 1), gdtDateTime, floor},
        {"noon of the floor", At(1900, 1, 1, 12), gdtDateTime, At(1900, 1, 1, 12)},
        {"milliseconds", At(2013, 5, 17, 8, 30, 15, 123), gdtDateTime,
         At(2013, 5, 17, 8, 30, 15, 123)},
        {"century", At(1949, 3, 4), gdtDateTime, At(1949, 3, 4)},
        {"text in the user's format", "17.5.2013 8:30:15", gdtDateTime, At(2013, 5, 17, 8, 30, 15)},
        {"date text", "4.3.1949", gdtDateTime, At(1949, 3, 4)},
        {"unreadable text", "abc", gdtDateTime, floor},
        {"null", Variant::Null(), gdtDateTime, floor},
        {"number", 41411, gdtDateTime, floor},
        {"text of another type", "abc", gdtString, "abc"},
        {"date of no date type", At(1800, 1, 1), gdtUnknown, At(1800, 1, 1)},
    };
    for (const Case& c : cases) {
        TRoParams params;
        params.Add("", "adDate", c.type, c.value);
        EXPECT_EQ(params.Items(0).Value, c.stored) << c.name;
        TRoParams copy;
        copy.Assign(params);
        EXPECT_EQ(copy.Items(0).Value, c.stored) << c.name;
    }
}

// Each row gives the operator text, server version, dialect number, the pattern passed in, the
// expected condition, and the parameter value. In the rows, dialect 1 always gives a plain LIKE.
// Dialect 2 gives `LIKE ... escape '\'` for versions up to "11.1.0.6.0", and also for "a(b%" at
// "11.1.0.7.0". The other dialect 2 rows at "11.1.0.7.0" or later give `REGEXP_LIKE`. In that form
// a leading '%' drops the '^' anchor and a trailing '%' drops the '$' anchor. '_' becomes '.', an
// inner '%' becomes ".*", escaped wildcards become literal, regex characters get a backslash, and
// "[]" vanishes.
TEST(RoParams, LikeConditions)
{
    struct Case
    {
        const char* op;
        const char* version;
        uint8_t dialect;
        const char* pattern;
        const char* condition;
        const char* value; // also the pattern handed back
    };
    // clang-format off
    const Case cases[] = {
        {"LIKE", "", 1, "abc%", "acKey LIKE :Param1", "abc%"},
        {"LIKE", "11.1.0.7.0", 1, "abc%", "acKey LIKE :Param1", "abc%"},
        {"LIKE", "10.2.0.1.0", 2, "abc%", "acKey LIKE :Param1 escape '\\'", "abc%"},
        {"NOT LIKE", "11.2.0.1.0", 2, "abc%", "acKey NOT LIKE :Param1 escape '\\'", "abc%"},
        {"LIKE", "11.1.0.6.0", 2, "abc%", "acKey LIKE :Param1 escape '\\'", "abc%"},
        {"LIKE", "11.1.0.7.0", 2, "a(b%", "acKey LIKE :Param1 escape '\\'", "a(b%"},
        {"LIKE", "11.1.0.7.0", 2, "%abc%", " REGEXP_LIKE(acKey, '\\(?'|| :Param1||'\\)?')", "abc"},
        {"LIKE", "11.1.0.7.0", 2, "abc", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?$')", "abc"},
        {"LIKE", "11.1.0.7.1", 2, "abc%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')", "abc"},
        {" not like ", "11.1.0.7.0", 2, "abc%",
         " NOT REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')", "abc"},
        {"LIKE", "11.1.0.7.0", 2, "a_b%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')", "a.b"},
        // An escaped wildcard is the character itself; regular expression characters are
        // literal.
        {"LIKE", "11.1.0.7.0", 2, "a\\_b%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')",
         "a_b"},
        {"LIKE", "11.1.0.7.0", 2, "5\\%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?$')", "5%"},
        {"LIKE", "11.1.0.7.0", 2, "a\\\\%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')",
         "a\\\\"},
        {"LIKE", "11.1.0.7.0", 2, "a(b)c.d+e%",
         " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')", "a\\(b\\)c\\.d\\+e"},
        {"LIKE", "11.1.0.7.0", 2, "a\\[1\\]*$^|?{2}%",
         " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')", "a\\[1\\]\\*\\$\\^\\|\\?\\{2\\}"},
        {"LIKE", "11.1.0.7.0", 2, "a%b", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?$')",
         "a.*b"},
        {"LIKE", "11.1.0.7.0", 2, "[]ab[]c%", " REGEXP_LIKE(acKey, '^\\(?'|| :Param1||'\\)?')",
         "abc"},
    };
    // clang-format on
    for (const Case& c : cases) {
        TRoParams params;
        QString pattern = QString::fromUtf8(c.pattern);
        // Returns the condition text for `acKey` using a new parameter "Param1". The operator text
        // is trimmed and uppercased in the output (" not like " gives NOT).
        EXPECT_EQ(params.AddLikeCondition("acKey", c.op, c.version, c.dialect, pattern),
                  QString::fromUtf8(c.condition))
            << c.pattern << " " << c.version;
        ASSERT_EQ(params.Count(), 1);
        EXPECT_EQ(params.Items(0).Value, Variant(QString::fromUtf8(c.value))) << c.pattern;
        EXPECT_EQ(params.Items(0).FieldName, "acKey");
        EXPECT_EQ(params.Items(0).DataType, gdtUnknown);
        // `pattern` is passed by reference and comes back rewritten to the same text as the
        // parameter value.
        EXPECT_EQ(pattern, QString::fromUtf8(c.value)) << c.pattern;
    }
}

// No parameters give empty text. Each parameter yields "field LIKE 'value'" joined by OR, with
// apostrophes doubled and numbers quoted as text.
TEST(RoParams, LikeFilterTextQuotesTheValues)
{
    TRoParams params;
    EXPECT_EQ(params.LikeFilterText(), "");
    params.Add("", "acName", gdtUnknown, "O'Brien%");
    params.Add("", "anQty", gdtUnknown, 5);
    EXPECT_EQ(params.LikeFilterText(), "acName LIKE 'O''Brien%' OR anQty LIKE '5'");
}

// The rows mark which values count as integers. Numbers, including 2.5 and a 64-bit value, count,
// and so does text holding an integer that fits 32 bits. Float text, booleans, dates, null and
// unassigned values do not. For a key whose `ResultField` is "ANQID", or a text key mapped to
// "anKey", the same values are the only valid keys. The plain `acKey` key accepts every row.
TEST(RoParams, IntegerAndKeyValues)
{
    struct Case
    {
        const char* name;
        Variant value;
        bool integer;
    };
    const Case cases[] = {
        {"unassigned", Variant(), false},
        {"null", Variant::Null(), false},
        {"integer", 5, true},
        {"float", 2.5, true},
        {"int64", Variant(int64_t(1) << 40), true},
        {"integer text", "-42", true},
        {"too large for 32 bits", "2147483648", false},
        {"float text", "2.5", false},
        {"text", "abc", false},
        {"boolean", true, false},
        {"date", At(2013, 1, 1), false},
    };
    TRoDataSourceInfo integerKey;
    integerKey.SearchFields = "acName";
    integerKey.ResultField = "ANQID";
    TRoDataSourceInfo textKey;
    textKey.ResultField = "acKey";
    TRoDataSourceInfo mappedToInteger = textKey;
    mappedToInteger.SQLFieldMappings = "acKey=anKey";
    for (const Case& c : cases) {
        EXPECT_EQ(IsIntegerValue(c.value), c.integer) << c.name;
        EXPECT_EQ(IsValueValidForKey(c.value, integerKey), c.integer) << c.name;
        EXPECT_EQ(IsValueValidForKey(c.value, mappedToInteger), c.integer) << c.name;
        EXPECT_TRUE(IsValueValidForKey(c.value, textKey)) << c.name;
    }
}

// Always reports noon on 1 June of the given year, so key expansion has a fixed current year once
// installed with `SetRoClock`.
class FixedClock : public TRoClock
{
public:
    explicit FixedClock(int year) : m_year(year) {}
    QDateTime Now() const override { return QDateTime(QDate(m_year, 6, 1), QTime(12, 0)); }

private:
    int m_year;
};

// Values travel into a real client query: SQLite's ODBC driver.
class RoParamsQueryTest : public ::testing::Test
{
protected:
    // Points the query at an SQLite3 database file inside the temporary directory, so every test
    // gets a new, empty database.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection.Driver = QStringLiteral("SQLite3");
        connection.Database = dir.filePath("test.db");
        query.SetConnection(&connection);
    }
    // Clears the global clock and hooks, because `DocumentKeysAreExpandedOnce` installs both and
    // later tests must not see them.
    void TearDown() override
    {
        SetRoClock(nullptr);
        RoHooks = nullptr;
    }

    // Closes any previous result, applies the parameters to the new text (`resolveKeys` controls
    // document key expansion), and opens the query. Returns the first row's fields joined by '|',
    // with "NULL" for null fields.
    QString Row(const char* sql, bool resolveKeys)
    {
        query.Close();
        query.SQL.SetText(QString::fromUtf8(sql));
        params.ApplyToDataSet(query, resolveKeys);
        query.Open();
        QStringList values;
        for (int i = 0; i < query.FieldCount(); ++i)
            values.append(query.Fields(i)->IsNull() ? "NULL" : query.Fields(i)->AsString());
        return values.join('|');
    }

    QTemporaryDir dir;
    TMSConnection connection;
    TMSQuery query;
    TRoParamsEx params;
};

// ":PARAM1" binds `Param1` regardless of case, while ":Param1" inside a string literal and names
// inside comments are not bound. `Param2` is 7, so `:Param2 + 1` gives 8.
TEST_F(RoParamsQueryTest, ANameUsedTwiceBindsTwiceAndLiteralsAndCommentsStayText)
{
    params.Add("", "acName", gdtUnknown, "abc");
    params.Add("", "anQty", gdtInteger, 7);
    QStringList asked;
    // Called only for names the list lacks, once each in statement order. A value it leaves unset
    // binds as NULL, as ":Unknown" shows.
    params.OnParamValueRequired = [&asked](const QString& name, Variant& value) {
        asked.append(name);
        if (name == "Other")
            value = "supplied";
    };
    EXPECT_EQ(Row("select :Param1 a, :PARAM1 || ':Param1' b, :Param2 + 1 c, :Other d, "
                  ":Unknown e -- :Comment\n/* :Block */",
                  false),
              "abc|abc:Param1|8|supplied|NULL");
    EXPECT_EQ(asked, QStringList({"Other", "Unknown"}));
    EXPECT_EQ(query.ParamByName("Other").Value(), Variant("supplied"));
    EXPECT_TRUE(query.ParamByName("Unknown").IsNull());
}

// The same query object binds "12" as text and then 12 as integer, so the bound type follows the
// variant type of the current value.
TEST_F(RoParamsQueryTest, AParameterTakesTheTypeOfItsNewValue)
{
    params.Add("", "f", gdtUnknown, "12");
    EXPECT_EQ(Row("select typeof(:Param1)", false), "text");
    params.Clear();
    params.Add("", "f", gdtUnknown, 12);
    EXPECT_EQ(Row("select typeof(:Param1)", false), "integer");
}

// With the clock at 2013, resolving keys turns acKey "95-100" into "1995/100". The hook receives
// the unexpanded "95-100" and changes '-' to '/'. `acKeyView` expands to "2013-0001" without
// calling the hook, and the third item, renamed "acKey1", is left alone. The second resolving run
// calls the hook no more, because `Resolved` is already set on the first two items.
TEST_F(RoParamsQueryTest, DocumentKeysAreExpandedOnce)
{
    const FixedClock clock(2013);
    SetRoClock(&clock);
    TRoHooks hooks;
    QStringList converted;
    hooks.OnConvertKey = [&converted](const QString& key) {
        converted.append(key);
        return QString(key).replace('-', '/');
    };
    RoHooks = &hooks;
    params.Add("acKey", "acKey", gdtString, "95-100");
    params.Add("acKeyView", "acKeyView", gdtString, "13-0001");
    params.Add("acKey", "acKey", gdtString, "95-100"); // acKey1: no document key

    EXPECT_EQ(Row("select :acKey a, :ACKEYVIEW b, :acKey1 c", false), "95-100|13-0001|95-100");
    EXPECT_FALSE(params.Items(0).Resolved);
    EXPECT_EQ(Row("select :acKey a, :ACKEYVIEW b, :acKey1 c", true), "1995/100|2013-0001|95-100");
    EXPECT_EQ(Row("select :acKey a, :ACKEYVIEW b, :acKey1 c", true), "1995/100|2013-0001|95-100");
    EXPECT_EQ(converted, QStringList({"95-100"}));
    EXPECT_TRUE(params.Items(0).Resolved);
    EXPECT_TRUE(params.Items(1).Resolved);
    EXPECT_FALSE(params.Items(2).Resolved);
}

} // namespace
} // namespace kestrin
