/*
 * Tests the filter: parsing filter text of parenthesised "field operator (type) value" criteria
 * joined by AND into an SQL condition with named parameters, writing criteria from panel values
 * and reading them back through a callback, the operators and captions offered per type, the
 * settings text, applying the filter to its data source's statement, and cloning. The BETWEEN
 * marker, the expected parameter names and the read-back values all depend on the parsing rules
 * that the cases below pin down.
 */
#include "provider/RoFilter.h"

#include "platform/core/Exceptions.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using enum TRoFilterOperator;
using enum TRoGenericDataType;

// Written just before the AND that separates a BETWEEN's lower and upper bound. That AND is
// therefore told apart from the " AND " joining criteria.
const QString kMark = QString(QChar(8));

// Seconds are always zero, matching how the filter reads "'2013-05-17 08:30:00'" and date-only
// texts.
QDateTime At(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// One expected parameter; parameters are compared by position, so order matters as much as the
// name.
struct ParamValue
{
    QString name;
    Variant value;
};

// Filter text in, plus the expected SQL condition and parameters out; an empty condition means no
// criterion produced any SQL.
struct ConditionCase
{
    QString filterText;
    QString condition;
    QList<ParamValue> params;
};

class FilterCondition : public testing::TestWithParam<ConditionCase>
{
};

// FilterText must come back unchanged while Condition and Params are derived from it.
TEST_P(FilterCondition, FilterTextGivesTheConditionAndItsParameters)
{
    const ConditionCase& c = GetParam();
    const TRoFilter filter(c.filterText);
    EXPECT_EQ(filter.Condition, c.condition);
    EXPECT_EQ(filter.FilterText, c.filterText);
    // An ASSERT rather than an EXPECT, so the loop never indexes past the expected list.
    ASSERT_EQ(filter.Params.Count(), c.params.size());
    for (int i = 0; i < filter.Params.Count(); ++i) {
        EXPECT_EQ(filter.Params.Items(i).Name, c.params[i].name);
        EXPECT_EQ(filter.Params.Items(i).Value, c.params[i].value) << qPrintable(c.params[i].name);
    }
}

// Parameter numbers follow the criterion's position, not the count of kept criteria: a dropped
// first criterion still leaves "FilterParam2". A BETWEEN gives Lo and Hi with the same number.
// Open DateTime bounds are filled with 1900-01-01 and 2900-12-31, and a date before 1900 reads as
// 1900-01-01. "1,234.5" reads as 1234.5.
INSTANTIATE_TEST_SUITE_P(
    RoFilter, FilterCondition,
    testing::Values(
        ConditionCase{"(anQId = (gdtInteger) NULL)", "anQId IS NULL", {}},
        ConditionCase{"(anQId <> (gdtInteger) NULL)", "anQId IS NOT NULL", {}},
        ConditionCase{"(acName LIKE (gdtString) NULL)", "acName IS NULL", {}},
        // a criterion without a condition leaves no dangling AND
        ConditionCase{"(anQId >= (gdtInteger) NULL) AND (acKey = (gdtString) 'x')",
                      "acKey = :FilterParam2",
                      {{"FilterParam2", "x"}}},
        ConditionCase{"(anQId BETWEEN (gdtInteger) 1 " + kMark +
                          "AND 5) AND (acKey LIKE (gdtString) '%abc%')",
                      "anQId BETWEEN :FilterParamLo1 AND :FilterParamHi1 AND acKey LIKE "
                      ":FilterParam2",
                      {{"FilterParamLo1", 1}, {"FilterParamHi1", 5}, {"FilterParam2", "%abc%"}}},
        ConditionCase{"(adDate BETWEEN (gdtDateTime) NULL " + kMark + "AND NULL)",
                      "adDate BETWEEN :FilterParamLo1 AND :FilterParamHi1",
                      {{"FilterParamLo1", At(1900, 1, 1)}, {"FilterParamHi1", At(2900, 12, 31)}}},
        // an open bound of a number or a text compares one side only, so nothing beyond the
        // 32-bit range is cut off
        ConditionCase{"(anPrice BETWEEN (gdtFloat) NULL " + kMark + "AND 5000000000.5)",
                      "anPrice <= :FilterParamHi1",
                      {{"FilterParamHi1", 5000000000.5}}},
        ConditionCase{"(acName BETWEEN (gdtString) 'M' " + kMark + "AND NULL)",
                      "acName >= :FilterParamLo1",
                      {{"FilterParamLo1", "M"}}},
        ConditionCase{"(anQty BETWEEN (gdtInteger) NULL " + kMark + "AND NULL)", "", {}},
        // unknown keywords and type names drop their criterion; the others keep their line
        ConditionCase{"(anA FOO (gdtInteger) 1) AND (anB = (gdtWhatever) 2) AND (anC = "
                      "(gdtInteger) 3)",
                      "anC = :FilterParam3",
                      {{"FilterParam3", 3}}},
        // a field name that is not an SQL name never reaches the SQL text
        ConditionCase{"(1=1/**/OR/**/1=1-- = (gdtInteger) 1) AND (anQId = (gdtInteger) 7)",
                      "anQId = :FilterParam2",
                      {{"FilterParam2", 7}}},
        ConditionCase{"(o.[anQty]]x] >= (gdtInteger) 2)",
                      "o.[anQty]]x] >= :FilterParam1",
                      {{"FilterParam1", 2}}},
        // a text holding ") AND (" is split there when read back
        ConditionCase{
            "(acName = (gdtString) 'a) AND (b')", "acName = :FilterParam1", {{"FilterParam1", ""}}},
        ConditionCase{"(acNote = (gdtString) 'two\r\nlines')",
                      "acNote = :FilterParam1",
                      {{"FilterParam1", "two\r\nlines"}}},
        ConditionCase{"(anActive <> (gdtBoolean) True)",
                      "anActive <> :FilterParam1",
                      {{"FilterParam1", true}}},
        ConditionCase{"(anPrice <= (gdtFloat) 1,234.5)",
                      "anPrice <= :FilterParam1",
                      {{"FilterParam1", 1234.5}}},
        ConditionCase{"(adDate >= (gdtDateTime) '2013-05-17 08:30:00') AND (adDue = "
                      "(gdtDateTime) '1850-01-01')",
                      "adDate >= :FilterParam1 AND adDue = :FilterParam2",
                      {{"FilterParam1", At(2013, 5, 17, 8, 30)}, {"FilterParam2", At(1900, 1, 1)}}},
        ConditionCase{"", "", {}}));

// The true argument builds the SQL, so the values are converted and a bad one raises. Unlike
// "1,234.5", "1,5" does not read as a float.
TEST(RoFilter, NumbersAndDatesThatDoNotReadRaise)
{
    for (const QString text : {"(anQId = (gdtInteger) 12a)", "(anPrice = (gdtFloat) 1,5)",
                               "(adDate = (gdtDateTime) 'x')"}) {
        TRoFilter filter;
        EXPECT_THROW(filter.SetFilterText(text, true), EConvertError) << qPrintable(text);
    }
}

// Arguments of one callback call, kept for comparison after parsing.
struct Reported
{
    QString field;
    QString caption;
    QList<Variant> values;
    TRoGenericDataType type;
    TRoFilterOperator op;
};

// What the dialog's panels write is what the filter reads back.
TEST(RoFilter, CriteriaWrittenByPanelsReadBackToTheirValues)
{
    // One criterion as a panel writes it, with the value text it must produce and the value
    // expected back from parsing.
    struct Written
    {
        QString field;
        TRoFilterOperator op;
        TRoGenericDataType type;
        Variant value;
        Variant upper;
        QString valueText;
        Variant readBack;
    };
    // Contains, starts-with and ends-with wrap the text in '%' on the matching sides: "50% off" is
    // written as '%50 off%', losing its own '%'. A date with no time is written as the date alone,
    // and a Null value as NULL.
    const QList<Written> written = {
        {"anQId", foEqual, gdtInteger, 42, {}, "42", 42},
        {"anQId", foGreaterOrEqual, gdtInteger, Variant::Null(), {}, "NULL", Variant::Null()},
        {"anPrice", foBetween, gdtFloat, 2.5, Variant(), "2.5", 2.5},
        {"acName", foContains, gdtString, "50% off", {}, "'%50 off%'", "%50 off%"},
        {"acName", foStartsWith, gdtString, "Kovač", {}, "'Kovač%'", "Kovač%"},
        {"acName", foEndsWith, gdtString, "d.o.o.", {}, "'%d.o.o.'", "%d.o.o."},
        {"acName", foEqual, gdtString, "", {}, "''", ""},
        {"adDate", foEqual, gdtDateTime, At(2013, 5, 17), {}, "'2013-05-17'", At(2013, 5, 17)},
        {"adDate",
         foLessOrEqual,
         gdtDateTime,
         At(2013, 5, 17, 8, 30),
         {},
         "'2013-05-17 08:30:00'",
         At(2013, 5, 17, 8, 30)},
        {"anActive", foNotEqual, gdtBoolean, false, {}, "False", false},
    };
    // Each criterion is parenthesised and later joined with " AND ", the same shape the parsing
    // cases use.
    QStringList criteria;
    for (const Written& w : written) {
        const QString valueText = CriterionValueText(w.type, w.op, w.value);
        EXPECT_EQ(valueText, w.valueText) << qPrintable(w.field);
        criteria << QLatin1Char('(') +
                        CriterionText(w.field, w.op, w.type, valueText,
                                      CriterionValueText(w.type, w.op, w.upper)) +
                        QLatin1Char(')');
    }
    // An empty upper bound on a BETWEEN is written as NULL after the marker, giving a one-sided
    // range.
    EXPECT_EQ(criteria[2], "(anPrice BETWEEN (gdtFloat) 2.5 " + kMark + "AND NULL)");

    TRoFilter filter;
    // Field and display names are split on '|' and matched by position, so anPrice, second in
    // both, is captioned "Cena".
    filter.DataSource.Columns.FieldNames = "anQId|anPrice|acName|adDate";
    filter.DataSource.Columns.DisplayNames = "Številka|Cena|Naziv|Datum";
    QList<Reported> reported;
    QObject form;
    // Without building SQL, the callback is called once per criterion whose field is a column of
    // the data source, with the sender passed as the last argument.
    filter.SetFilterText(
        criteria.join(" AND "), false,
        [&](QObject* sender, const QString& field, const QString& caption,
            const QList<Variant>& values, TRoGenericDataType type, TRoFilterOperator op) {
            EXPECT_EQ(sender, &form);
            reported.append({field, caption, values, type, op});
        },
        &form);
    EXPECT_TRUE(filter.Condition.isEmpty()) << "without buildSQL the condition stays";
    // anActive is no column of the data source and is not reported
    ASSERT_EQ(reported.size(), written.size() - 1);
    for (int i = 0; i < reported.size(); ++i) {
        EXPECT_EQ(reported[i].field, written[i].field);
        EXPECT_EQ(reported[i].op, written[i].op);
        EXPECT_EQ(reported[i].type, written[i].type);
        EXPECT_EQ(reported[i].values.first(), written[i].readBack) << qPrintable(written[i].field);
    }
    EXPECT_EQ(reported[2].caption, "Cena");
    // A BETWEEN reports both bounds, the open upper one as Null.
    EXPECT_EQ(reported[2].values, (QList<Variant>{2.5, Variant::Null()}));
}

// Boolean fields offer only equality, and integers add the range and one-sided comparisons.
// Strings get all eight operators.
TEST(RoFilter, OperatorsOfferedAndShownByType)
{
    EXPECT_EQ(FilterOperatorsFor(gdtBoolean), (QList<TRoFilterOperator>{foEqual, foNotEqual}));
    EXPECT_EQ(FilterOperatorsFor(gdtInteger),
              (QList<TRoFilterOperator>{foEqual, foNotEqual, foBetween, foGreaterOrEqual,
                                        foLessOrEqual}));
    EXPECT_EQ(FilterOperatorsFor(gdtString).size(), 8);
    QStringList captions;
    // Captions are looked up by casting 0 to 7, so their order is the enumerator order.
    for (int op = 0; op < 8; ++op)
        captions << FilterOperatorCaption(TRoFilterOperator(op));
    EXPECT_EQ(captions,
              (QStringList{"=", "<>", "vsebuje", "se začne", "se konča", "od-do", ">=", "<="}));
}

TEST(RoFilter, SettingsTextRoundTripsAndOldSettingsReadAsTheFilter)
{
    // The quotes and commas in the filter text and the commas in the grid fields must all survive
    // the packing into one settings text.
    const QString filterText =
        "(acName LIKE (gdtString) '%a, \"b\"%') AND (anQId BETWEEN (gdtInteger) 1 " + kMark +
        "AND 5)";
    const QString text =
        FilterSettingsText({filterText, "Naziv partnerja", "acName,0,120,anQId,1,60"});
    const TRoFilterSettings read = ReadFilterSettings(text);
    EXPECT_FALSE(read.OldStyle);
    EXPECT_EQ(read.Filter, filterText);
    EXPECT_EQ(read.SearchField, "Naziv partnerja");
    EXPECT_EQ(read.GridFields, "acName,0,120,anQId,1,60");

    // Text that is a bare filter is read as old style, with the whole text taken as the filter.
    const TRoFilterSettings old = ReadFilterSettings("(anQId = (gdtInteger) 7)");
    EXPECT_TRUE(old.OldStyle);
    EXPECT_EQ(old.Filter, "(anQId = (gdtInteger) 7)");
    EXPECT_EQ(TRoFilter(old.Filter).Condition, "anQId = :FilterParam1");
}

TEST(RoFilter, AppliedToItsDataSourceNarrowsTheStatementAndSuppliesTheParameters)
{
    // Applying a filter that is in use wraps the original WHERE in parentheses, so its OR cannot
    // bind across the added terms. The fixed condition and then the filter condition are appended
    // with AND. The result is named "Custom" and is unbound for free entry.
    TRoFilter filter("(anQId >= (gdtInteger) 10)");
    filter.DataSource.Name = "Orders";
    filter.DataSource.SQL = "select anQId, acKey from tHE_Order where acType = 'A' or acType = 'B'";
    filter.FixedWhere = {"acStatus <> 'X'", "Brez storniranih", true};
    filter.StoredFields = {{"Year", 2013}, {"FilterParam9", 1}};

    TRoParams params;
    const TRoDataSourceInfo active = filter.ApplyToDataSource(params, false);
    EXPECT_EQ(active.Name, "Custom");
    EXPECT_EQ(active.FreeEntryModes, TRoFreeEntryModes(TRoFreeEntryMode::feUnbound));
    EXPECT_EQ(active.SQL, "select anQId, acKey from tHE_Order where (acType = 'A' or acType = "
                          "'B') AND acStatus <> 'X' AND anQId >= :FilterParam1");
    // Filter parameters come first, then stored fields. The stored "FilterParam9" does not appear
    // in the list.
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params.Items(0).Name, "FilterParam1");
    EXPECT_EQ(params.Items(0).Value, Variant(10));
    EXPECT_EQ(params.Items(1).Name, "Year");
    EXPECT_EQ(params.Items(1).Value, Variant(2013));

    TRoParams inactiveParams;
    // With true, the statement is returned unchanged, without even the fixed condition, and only
    // the stored fields are supplied.
    const TRoDataSourceInfo inactive = filter.ApplyToDataSource(inactiveParams, true);
    EXPECT_EQ(inactive.SQL, filter.DataSource.SQL);
    ASSERT_EQ(inactiveParams.Count(), 1);
    EXPECT_EQ(inactiveParams.Items(0).Name, "Year");

    // The dialog applies into one list again and again: the stored fields are there once.
    filter.ApplyToDataSource(inactiveParams, true);
    filter.ApplyToDataSource(params, false);
    EXPECT_EQ(inactiveParams.Count(), 1);
    EXPECT_EQ(params.Count(), 2);
}

TEST(RoFilter, CloneCopiesEverything)
{
    // The second argument is the ordering text; "acKey DESC" becomes one descending item.
    TRoFilter source("(acKey = (gdtString) 'x')", "acKey DESC");
    source.SearchValue = "24-100-000001";
    source.CaretAtEnd = true;
    source.ChosenSearchField = "acKey";
    source.StoredFields = {{"Year", 2013}};
    const auto clone = TRoFilter::Clone(source);
    // The condition and its parameter are rebuilt on the clone, not left empty.
    EXPECT_EQ(clone->Condition, "acKey = :FilterParam1");
    EXPECT_EQ(clone->Params.Count(), 1);
    EXPECT_EQ(clone->FilterText, source.FilterText);
    EXPECT_EQ(OrderByCount(clone->OrderBy), 1);
    EXPECT_TRUE(clone->OrderBy.Items[0].Descending);
    EXPECT_EQ(clone->SearchValue, source.SearchValue);
    EXPECT_TRUE(clone->CaretAtEnd);
    EXPECT_EQ(clone->ChosenSearchField, "acKey");
    EXPECT_EQ(clone->StoredFields.size(), 1);
}

} // namespace
} // namespace kestrin
