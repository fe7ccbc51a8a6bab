// Statement building: open parameters against the exact SQL text and parameter values.
#include "provider/RoLookupSQL.h"
#include "platform/core/FormatSettings.h"
#include "provider/RoStrConst.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrin {
namespace {

// One row of the statement table. `setUp` edits the `Documents()` parameters, `dialect` and
// `serverVersion` configure the builder, and `sql` and `values` are the exact text and parameter
// list that `Finalize` must produce.
struct StatementCase
{
    // Becomes the test name suffix through the naming lambda of `INSTANTIATE_TEST_SUITE_P`, so
    // every row needs a distinct name made of identifier characters.
    const char* name;
    // Runs after `Documents()`, so a row only sets what differs from the base data source.
    std::function<void(TRoDataProviderOpenParams&)> setUp;
    TRoSQLDialect dialect;
    QString sql;
    QStringList values; // "Name=value" of each parameter, in order
    // Passed as the third argument of the `TRoLookupSQL` constructor. Only `aroundDocumentKeys`
    // sets it, and only that row expects the key-year case expressions in WHERE and a descending
    // ORDER BY.
    bool useDocumentKeys = false;
    // Copied to `builder.ServerVersion` before `Build`. The two Oracle rows override it and expect
    // different text: with "10.2.0.1.0" the condition is `LIKE ... escape '\'`, and with
    // "11.1.0.7.0" it is `REGEXP_LIKE`.
    QString serverVersion = QStringLiteral("15.00.2000");
};

// Base parameters every case starts from. `ResetOpenParams` runs first so no field keeps an
// earlier value. `SearchFields` lists two columns split by '|', so a text search gives two ORed
// conditions, `Param1` and `Param2`.
TRoDataProviderOpenParams Documents()
{
    TRoDataProviderOpenParams params;
    ResetOpenParams(params);
    params.DataSource.Name = "Documents";
    params.DataSource.SQL = "SELECT acKey, acKeyView, acName, adDate FROM tDocuments";
    params.DataSource.SearchFields = "acKey|acKeyView";
    params.DataSource.KeyFields = "acKey";
    // A positive limit lets rows through. The `noRows` case sets it to 0 and expects the fixed
    // condition "1 = 2" with no ORDER BY and no parameters.
    params.RecordLimit = 20;
    return params;
}

// Renders each parameter as "Name=value" for list comparison. DateTime values are checked before
// null and use ISO text, so a UTC value ends in 'Z' (see `dateEquals`). Null values render as
// "null", and all others use `AsString`.
QStringList Values(const TRoParams& params)
{
    QStringList values;
    for (int i = 0; i < params.Count(); ++i) {
        const Variant& value = params.Items(i).Value;
        values.append(params.Items(i).Name + QLatin1Char('=') +
                      (value.type() == Variant::Type::DateTime
                           ? value.AsDateTime().toString(Qt::ISODate)
                       : value.IsNull() ? QStringLiteral("null")
                                        : value.AsString()));
    }
    return values;
}

// Empty fixture. It exists only so `TEST_P` can read a `StatementCase` with `GetParam`.
class LookupStatements : public ::testing::TestWithParam<StatementCase>
{
};

TEST_P(LookupStatements, GiveTheirTextAndValues)
{
    const StatementCase& c = GetParam();
    // Pins the format settings to a default `FormatSettings` for this test's scope. Reading
    // "1.9.2001" as 1 September 2001 in `dateEquals` depends on these settings.
    ScopedFormatSettings formats(FormatSettings{});
    TRoDataProviderOpenParams params = Documents();
    c.setUp(params);
    // The last constructor argument is true here and in the `Build` helper further down, so every
    // statement in these tests is built the same way.
    TRoLookupSQL builder(params, c.dialect, c.useDocumentKeys, true);
    builder.ServerVersion = c.serverVersion;
    TRoParamsEx values;
    TRoParamsEx locate;
    // `Build` fills `values` and `locate`, and its result goes through `Finalize` with the same
    // `values`. The compared text is therefore the finalized statement; `locate` is never checked.
    const QString sql = builder.Finalize(builder.Build(values, locate, true), values);
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(Values(values), c.values);
}

const StatementCase kStatements[] = {
    {"textBeginning",
     [](auto& p) {
         // With `mmBeginning` the pattern gets only a trailing '%' ("abc%"). Rows that leave
         // `MatchMode` alone expect "%abc%" instead.
         p.SearchValue = QStringLiteral("abc");
         p.MatchMode = TRoMatchMode::mmBeginning;
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE acKey LIKE :Param1 OR "
     "acKeyView LIKE :Param2 ORDER BY acKey, acKeyView option(fast 100)",
     {"Param1=abc%", "Param2=abc%"}},
    {"textAnywhereEscaped",
     [](auto& p) { p.SearchValue = QStringLiteral("a_c%"); },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE acKey LIKE :Param1 OR "
     "acKeyView LIKE :Param2 ORDER BY acKey, acKeyView option(fast 100)",
     {"Param1=%a[_]c[%]%", "Param2=%a[_]c[%]%"}},
    {"textWildcards",
     [](auto& p) {
         // Allowing wildcards, with the underscore counted as one, passes "a_c%" through untouched
         // and adds no '%'. The row before escapes the same text to "%a[_]c[%]%".
         p.SearchValue = QStringLiteral("a_c%");
         p.AllowWildcards = true;
         p.UnderscoreWildcard = true;
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE acKey LIKE :Param1 OR "
     "acKeyView LIKE :Param2 ORDER BY acKey, acKeyView option(fast 100)",
     {"Param1=a_c%", "Param2=a_c%"}},
    {"textOwnConditionWithOr",
     [](auto& p) {
         // The data source's own WHERE contains an OR across a line break. The expected text wraps
         // it in parentheses before " AND", so the OR cannot absorb the search conditions. The two
         // spaces before AND belong to the expected text.
         p.DataSource.SQL = "SELECT acKey, acKeyView FROM tDocuments WHERE acType = 'A'\nOR "
                            "acType = 'B'";
         p.SearchValue = QStringLiteral("abc");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView FROM tDocuments WHERE (acType = 'A'\nOR acType = 'B')  AND (acKey "
     "LIKE :Param1 OR acKeyView LIKE :Param2) ORDER BY acKey, acKeyView option(fast 100)",
     {"Param1=%abc%", "Param2=%abc%"}},
    {"textOwnConditionPlain",
     [](auto& p) {
         // An own condition without OR is joined unwrapped, while the two search conditions are
         // still grouped in parentheses.
         p.DataSource.SQL = "SELECT acKey, acKeyView FROM tDocuments WHERE acType = 'A'";
         p.SearchValue = QStringLiteral("abc");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView FROM tDocuments WHERE acType = 'A' AND (acKey LIKE :Param1 OR "
     "acKeyView LIKE :Param2) ORDER BY acKey, acKeyView option(fast 100)",
     {"Param1=%abc%", "Param2=%abc%"}},
    {"textOracleEscapesBackslash",
     [](auto& p) { p.SearchValue = QStringLiteral("a\\b_c"); },
     sdOracle,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE acKey LIKE :Param1 escape '\\' "
     "OR acKeyView LIKE :Param2 escape '\\' ORDER BY acKey, acKeyView",
     {"Param1=%a\\\\b\\_c%", "Param2=%a\\\\b\\_c%"},
     false,
     "10.2.0.1.0"},
    {"textOracleRegularExpressionEveryField",
     [](auto& p) { p.SearchValue = QStringLiteral("abc"); },
     sdOracle,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE  REGEXP_LIKE(acKey, '\\(?'|| "
     ":Param1||'\\)?') OR  REGEXP_LIKE(acKeyView, '\\(?'|| :Param2||'\\)?') ORDER BY acKey, "
     "acKeyView",
     {"Param1=abc", "Param2=abc"},
     false,
     "11.1.0.7.0"},
    {"dateLike",
     [](auto& p) {
         // Searching a date column with wildcards compares `CONVERT(VARCHAR, adDate, 112)` text.
         // The value "2001-09-%" becomes "200109%", and ordering falls back to the search field
         // and then the key.
         p.DataSource.SearchFields = "adDate";
         p.DataTypeHint = TRoDataTypeHint::dhDateTime;
         p.AllowWildcards = true;
         p.SearchValue = QStringLiteral("2001-09-%");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE CONVERT(VARCHAR, adDate, 112) "
     "LIKE :Param1 ORDER BY adDate, acKey option(fast 100)",
     {"Param1=200109%"}},
    {"dateEquals",
     [](auto& p) {
         // Date text that the format settings can read becomes an equality against a DateTime
         // parameter rather than a LIKE.
         p.DataSource.SearchFields = "adDate";
         p.DataTypeHint = TRoDataTypeHint::dhDateTime;
         p.SearchValue = QStringLiteral("1.9.2001");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE adDate = :Param1 ORDER BY "
     "adDate, acKey option(fast 100)",
     {"Param1=2001-09-01T00:00:00Z"}},
    {"dateNotADate",
     [](auto& p) {
         // Text that is not a date turns the date search back into a plain LIKE with "%abc%".
         p.DataSource.SearchFields = "adDate";
         p.DataTypeHint = TRoDataTypeHint::dhDateTime;
         p.SearchValue = QStringLiteral("abc");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE adDate LIKE :Param1 ORDER BY "
     "adDate, acKey option(fast 100)",
     {"Param1=%abc%"}},
    {"exactNull",
     [](auto& p) {
         // Lookup mode 2 with a null value gives `acKey IS NULL`, binds no parameter and adds no
         // ORDER BY.
         p.LookupMode = 2;
         p.SearchValue = Variant::Null();
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE (acKey IS NULL) option(fast "
     "100)",
     {}},
    {"exactValue",
     [](auto& p) {
         p.LookupMode = 2;
         // The trailing blanks of the search value are dropped ("95-0001  " binds as "95-0001"),
         // and the parameter is named after the key field rather than "ParamN".
         p.SearchValue = QStringLiteral("95-0001  ");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE (acKey = :acKey) option(fast "
     "100)",
     {"acKey=95-0001"}},
    {"exactTextForAnIntegerKey",
     [](auto& p) {
         // Non-numeric text against the key `anQId` yields "1 = 2" and no parameters instead of a
         // condition the server could not compare.
         p.DataSource.KeyFields = "anQId";
         p.DataSource.ResultField = "anQId";
         p.LookupMode = 2;
         p.SearchValue = QStringLiteral("abc");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE 1 = 2 option(fast 100)",
     {}},
    {"aroundValue",
     [](auto& p) {
         // Lookup mode 1 selects the key itself or anything sorting after it (`> :acKey +
         // CHAR(0)`). The key is used twice in the text but appears once in the values.
         p.LookupMode = 1;
         p.SearchValue = QStringLiteral("95-0001");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE ((acKey = :acKey) OR acKey > "
     ":acKey + CHAR(0)) ORDER BY acKey, acKeyView option(fast 100)",
     {"acKey=95-0001"}},
    {"aroundDisplayField",
     [](auto& p) {
         // With a display field, rows are compared by `acName` through a subquery that repeats the
         // own condition. The added `RoKeyOrderHelper` column, bound to `Param1`, is the last
         // ORDER BY item, so among equal names the row with the searched key comes first.
         p.LookupMode = 1;
         p.DataSource.DisplayValue = "[acName]";
         p.DataSource.SQL = "SELECT acKey, acName FROM tDocuments WHERE acType = 'A'";
         p.SearchValue = QStringLiteral("95-0001");
     },
     sdSQLServer,
     "SELECT acKey, acName, CASE WHEN acKey = :Param1 THEN 1 ELSE 2 END RoKeyOrderHelper FROM "
     "tDocuments WHERE acType = 'A' AND (((acKey = :acKey) OR (acName > (SELECT acName + CHAR(0) "
     "FROM tDocuments WHERE (acType = 'A') AND (acKey = :acKey))))) ORDER BY acName, acKey, "
     "RoKeyOrderHelper option(fast 100)",
     {"Param1=95-0001", "acKey=95-0001"}},
    {"aroundDocumentKeys",
     [](auto& p) {
         // Same input as `aroundValue`, but the row's trailing true turns on document keys. The
         // key column is wrapped in the century case expression in both WHERE and ORDER BY, and
         // both ORDER BY items are descending.
         p.LookupMode = 1;
         p.SearchValue = QStringLiteral("95-0001");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE (((case when "
     "cast(LEFT(acKey,2) as int)>50  then '19'+acKey  else '20'+acKey end)  = :acKey) OR (case "
     "when cast(LEFT(acKey,2) as int)>50  then '19'+acKey  else '20'+acKey end)  > :acKey + "
     "CHAR(0)) ORDER BY (case when cast(LEFT(acKey,2) as int)>50  then '19'+acKey  else '20'+acKey "
     "end)  DESC, (case when cast(LEFT(acKeyView,2) as int)>50  then '19'+acKeyView  else "
     "'20'+acKeyView end)  DESC option(fast 100)",
     {"acKey=95-0001"},
     true},
    {"noRows",
     [](auto& p) { p.RecordLimit = 0; },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE 1 = 2",
     {}},
    {"orderDescending",
     [](auto& p) {
         // Adds `acName` descending with priority 2. It comes first in the expected ORDER BY, and
         // the default key items follow, also descending.
         AddOrderBy(p.OrderBy, "acName", true, QString(), 2);
         p.SearchValue = QStringLiteral("abc");
     },
     sdSQLServer,
     "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE acKey LIKE :Param1 OR "
     "acKeyView LIKE :Param2 ORDER BY acName DESC, acKey DESC, acKeyView DESC option(fast 100)",
     {"Param1=%abc%", "Param2=%abc%"}},
};

// Uses each row's `name` as the generated test name.
INSTANTIATE_TEST_SUITE_P(Table, LookupStatements, ::testing::ValuesIn(kStatements),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kestrin

namespace kestrin {
namespace {

// Builds with SQL Server dialect and document keys off, and returns the finalized text. `values`
// is filled for the caller; the locate parameters are discarded.
QString Build(TRoDataProviderOpenParams& params, TRoParamsEx& values)
{
    TRoLookupSQL builder(params, sdSQLServer, false, true);
    TRoParamsEx locate;
    return builder.Finalize(builder.Build(values, locate, true), values);
}

// A plain text lookup on an integer value must throw `ERoDataProviderError`. The message is
// compared in full, including the trailing type number.
TEST(LookupStatementErrors, ASearchValueThatIsNoTextIsRefusedWithItsTypeNumber)
{
    TRoDataProviderOpenParams params = Documents();
    params.SearchValue = 42;
    TRoParamsEx values;
    try {
        Build(params, values);
        // Only reached when `Build` returns normally. Any exception other than
        // `ERoDataProviderError` leaves the test uncaught and fails it.
        ADD_FAILURE() << "no error";
    } catch (const ERoDataProviderError& e) {
        EXPECT_EQ(e.Message(), "Podatkovni tip vnosa ni primeren za tekstovno iskanje: 3.");
    }
}

// For key fields after the first, values come from the current record of `KeyValuesDataSet`.
// `anYear` binds 2026, while `acType`, left empty, becomes `IS NULL` with no parameter. A key
// field the dataset lacks throws.
TEST(LookupStatementErrors, FurtherKeyValuesComeFromTheKeyValuesDataSet)
{
    TVirtualTable keys;
    keys.FieldDefs().Add({QStringLiteral("anYear"), TFieldType::ftInteger});
    keys.FieldDefs().Add({QStringLiteral("acType"), TFieldType::ftString, 2});
    keys.Open();
    keys.Append();
    keys.FieldByName("anYear")->SetAsInteger(2026);
    // Posts a record in which only `anYear` is set, so `acType` stays null.
    keys.Post();
    TRoDataProviderOpenParams params = Documents();
    params.DataSource.KeyFields = "acKey|anYear|acType";
    params.KeyValuesDataSet = &keys;
    params.LookupMode = 2;
    params.SearchValue = QStringLiteral("26-0001");
    TRoParamsEx values;
    EXPECT_EQ(Build(params, values),
              "SELECT acKey, acKeyView, acName, adDate FROM tDocuments WHERE (acKey = :acKey) AND "
              "anYear = :anYear AND acType IS NULL option(fast 100)");
    EXPECT_EQ(Values(values), (QStringList{"acKey=26-0001", "anYear=2026"}));

    // Reuses the same parameters and `values`; only the thrown message is checked.
    params.DataSource.KeyFields = "acKey|acMissing";
    try {
        Build(params, values);
        ADD_FAILURE() << "no error";
    } catch (const ERoDataProviderError& e) {
        EXPECT_EQ(e.Message(), "Polje ključa 'acMissing' ne obstaja.");
    }
}

// The data source selects only `d.acName`, yet the expected statement adds the key `d.acKey` to
// the select list. WHERE uses the mapped name `acKey`, and the bound value is whatever the mapping
// callback leaves.
TEST(LookupStatementErrors, MappedKeyColumnsAreSelectedAndValuesPassTheMapping)
{
    TRoDataProviderOpenParams params = Documents();
    params.DataSource.SQLFieldMappings = "d.acKey=acKey";
    params.DataSource.SQL = "SELECT d.acName FROM tDocuments d";
    params.DataSource.SearchFields = "acName";
    params.DataSource.KeyFields = "d.acKey";
    params.DataSource.ResultField = "d.acKey";
    QStringList mapped;
    // Records "original>target" for each call and uppercases the value in place. The checks expect
    // exactly one call and the bound value "AB-1".
    params.DataSource.OnSQLFieldMapping = [&](const QString& original, const QString& target,
                                              Variant& value) {
        mapped.append(original + QLatin1Char('>') + target);
        value = value.AsString().toUpper();
    };
    params.LookupMode = 2;
    params.SearchValue = QStringLiteral("ab-1");
    TRoParamsEx values;
    EXPECT_EQ(Build(params, values),
              "SELECT d.acName, d.acKey FROM tDocuments d WHERE (acKey = :acKey) option(fast 100)");
    EXPECT_EQ(mapped, QStringList{"d.acKey>acKey"});
    EXPECT_EQ(Values(values), QStringList{"acKey=AB-1"});
}

} // namespace
} // namespace kestrin
