/*
 * Checks the string-list layer beneath data-source definitions: pipe-separated lists read and
 * written by index, five parallel column lists padded to one count, and field names routed through
 * "source=target" mappings, which only SQL sources apply. On top of that it checks the record
 * helpers (validation order, the text description, sameness, statement rewriting through the SQL
 * parser) and the process-wide registry of named sources with its two reserved names. It also
 * checks the editable definition collection, whose column objects write straight into their
 * definition's lists. The registry is shared state, so its fixture restores the reserved entries
 * after each test, and the collection tests use a recording owner to see when the definition name
 * it holds gets rewritten.
 */
#include "provider/RoDataSource.h"

#include "provider/RoCommon.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

#include <climits>

namespace kestrin {
namespace {

// Runs the action and returns the message of an Error it raises. If the action finishes, the fixed
// text "(nothing raised)" is returned, so a success case can expect that text like any other
// message; other exception types pass through.
template <class Error, class Action> QString MessageOf(Action action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.Message();
    }
    return QStringLiteral("(nothing raised)");
}

// A dataset whose open and close do nothing. It only gives tests something to point at and to
// name.
class EmptyDataSet : public TDataSet
{
protected:
    void InternalOpen() override {}
    void InternalClose() override {}
};

TEST(RoDataSourceLists, ItemsAreCountedAndReadTrimmed)
{
    struct Case
    {
        const char* list;
        int count;
        QStringList items; // items 0 .. count, the last one past the end
    };
    // An empty string has no items, but a single blank is one item that reads back empty after
    // trimming. Each "|" adds an item, so "|" alone counts two.
    const Case cases[] = {
        {"", 0, {""}},
        {"a", 1, {"a", ""}},
        {" ", 1, {"", ""}},
        {"a||b", 3, {"a", "", "b", ""}},
        {" x | y ", 2, {"x", "y", ""}},
        {"|", 2, {"", "", ""}},
    };
    for (const Case& c : cases) {
        const QString list = QString::fromUtf8(c.list);
        EXPECT_EQ(ListItemCount(list), c.count) << c.list;
        // The loop reads one past the last item. That read, like index -1, gives an empty string
        // rather than failing.
        for (int i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(ListItem(list, i), c.items[i]) << c.list << " item " << i;
        EXPECT_EQ(ListItem(list, -1), "") << c.list;
    }
}

TEST(RoDataSourceLists, SettingAnItemReplacesExactlyItsSlice)
{
    struct Case
    {
        const char* list;
        int index;
        const char* value;
        const char* result;
    };
    // An empty value is stored as a single blank, so "a" becomes " " and keeps its one item
    // instead of turning into the zero-item empty list. An index at or past the count changes
    // nothing, and blanks inside a value are kept.
    const Case cases[] = {
        {"a|b|c", 1, "X", "a|X|c"},    {"a| b |c", 1, " Y ", "a| Y |c"},
        {"a|b|c", 2, "", "a|b| "},     {"a", 0, "", " "}, // a blank keeps the item
        {"a|b", 2, "X", "a|b"},        {"", 0, "X", ""},  // no such item: nothing
        {"a||b", 1, "mid", "a|mid|b"},
    };
    for (const Case& c : cases) {
        QString list = QString::fromUtf8(c.list);
        SetListItem(list, c.index, QString::fromUtf8(c.value));
        EXPECT_EQ(list, QString::fromUtf8(c.result)) << c.list << " [" << c.index << "]";
        // Each case must keep the item count of the original list.
        EXPECT_EQ(ListItemCount(list), ListItemCount(QString::fromUtf8(c.list)));
    }
}

TEST(RoDataSourceColumns, PaddingFillsEveryListToTheCount)
{
    TRoDataSourceColumns columns;
    columns.FieldNames = "acKey";
    columns.Widths = "80|90|70|60";
    EnsureColumnCount(columns, 3);
    EXPECT_EQ(columns.FieldNames, "acKey| | ");
    EXPECT_EQ(columns.DisplayNames, " | | ");
    EXPECT_EQ(columns.Widths, "80|90|70|60"); // already long enough
    EXPECT_EQ(columns.DisplayFormats, " | | ");
    EXPECT_EQ(columns.NullValues, " | | ");
    // Kinds 0 to 4 select the five lists. Kind 2 is the widths list, the only one with four items
    // here; any other kind counts 0.
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_EQ(ColumnListCount(columns, kind), kind == 2 ? 4 : 3) << kind;
    EXPECT_EQ(ColumnListCount(columns, 5), 0);
    EXPECT_EQ(ColumnListCount(columns, -1), 0);

    // An empty widths list is padded with the default width 100. The other lists get single
    // blanks.
    TRoDataSourceColumns empty;
    EnsureColumnCount(empty, 3);
    EXPECT_EQ(empty.Widths, "100|100|100");
    EXPECT_EQ(ColumnWidth(empty, 2), 100u);
}

TEST(RoDataSourceColumns, WidthsReadAsAbsoluteIntegersOrTheDefault)
{
    struct Case
    {
        const char* item;
        uint32_t width;
    };
    // Item text is trimmed and read as a signed 32-bit integer, and its magnitude comes back
    // unsigned. "-2147483648" becomes 2147483648, which fits only because the result is unsigned,
    // while "2147483648" itself does not parse and gives the default 100.
    const Case cases[] = {
        {"120", 120},
        {"-80", 80},
        {" 50 ", 50},
        {"abc", 100},
        {"", 100},
        {"2147483647", 2147483647u},
        {"-2147483648", 2147483648u}, // the most negative integer
        {"2147483648", 100},          // not a 32-bit integer
    };
    for (const Case& c : cases) {
        TRoDataSourceColumns columns;
        // The leading "1|" puts each case at index 1, so the test reads a slice that follows a
        // real item.
        columns.Widths = QStringLiteral("1|") + QString::fromUtf8(c.item);
        EXPECT_EQ(ColumnWidth(columns, 1), c.width) << c.item;
    }
    TRoDataSourceColumns columns;
    EXPECT_EQ(ColumnWidth(columns, 0), 100u); // no such column
}

TEST(RoDataSourceColumns, GettersAndSettersWorkByIndex)
{
    TRoDataSourceColumns columns;
    EnsureColumnCount(columns, 2);
    SetColumnFieldName(columns, 1, "anQty");
    SetColumnWidth(columns, 1, 4000000000u);
    SetColumnDisplayFormat(columns, 0, "#,##0.00");
    SetColumnNullValue(columns, 1, "(none)");
    EXPECT_EQ(columns.FieldNames, " |anQty");
    EXPECT_EQ(columns.Widths, "100|4000000000");
    EXPECT_EQ(ColumnDisplayFormat(columns, 0), "#,##0.00");
    EXPECT_EQ(ColumnNullValue(columns, 1), "(none)");
    // Field names match ignoring case. A name not in the list gives -1.
    EXPECT_EQ(IndexOfColumn(columns, "ANQTY"), 1);
    EXPECT_EQ(IndexOfColumn(columns, "acName"), -1);

    // Captions fall back to field names only while the caption list is empty.
    TRoDataSourceColumns captions;
    captions.FieldNames = "acKey|acName";
    EXPECT_EQ(ColumnDisplayName(captions, 1), "acName");
    captions.DisplayNames = "Key| ";
    EXPECT_EQ(ColumnDisplayName(captions, 0), "Key");
    // Once the caption list holds any text, a blank caption reads as empty and no longer borrows
    // the field name acName.
    EXPECT_EQ(ColumnDisplayName(captions, 1), "");
    SetColumnDisplayName(captions, 1, "Name");
    EXPECT_EQ(captions.DisplayNames, "Key|Name");

    TRoDataSourceColumns same = captions;
    // SameColumns compares caption text case-sensitively: "key" is not "Key".
    EXPECT_TRUE(SameColumns(captions, same));
    same.DisplayNames = "key|Name";
    EXPECT_FALSE(SameColumns(captions, same));
}

// Builds an SQL-style record whose key list spells acKey in other letters. Tests switch only the
// source kind to compare how mappings apply.
TRoDataSourceInfo MappedSource(TRoDataSource source)
{
    TRoDataSourceInfo info;
    info.Name = "Items";
    info.Source = source;
    info.SQL = "SELECT acKey, acName, acIdent FROM tHE_SetItem";
    info.SearchFields = "acName|acIdent";
    info.KeyFields = "ACKEY|acIdent";
    info.ResultField = "acKey";
    // Blanks around the item and around "=" are trimmed. "X" has no "=", so it maps to an empty
    // target.
    info.SQLFieldMappings = " acKey = acKeyView |X";
    return info;
}

// Mappings apply only to SQL sources, and their source names match ignoring case. A dataset source
// returns every name as given, and unmapped names pass through under both.
TEST(RoDataSourceInfo, FieldNamesPassThroughTheMappings)
{
    struct Case
    {
        const char* name;
        const char* underSQL;
        const char* underDataSet;
    };
    const Case cases[] = {
        {"acKey", "acKeyView", "acKey"},
        {"ACKEY", "acKeyView", "ACKEY"},
        {"x", "", "x"}, // an item without "=" maps to nothing
        {"acName", "acName", "acName"},
    };
    const TRoDataSourceInfo sql = MappedSource(TRoDataSource::dsSQL);
    const TRoDataSourceInfo dataSet = MappedSource(TRoDataSource::dsDataSet);
    for (const Case& c : cases) {
        EXPECT_EQ(MappedFieldName(sql, c.name), c.underSQL) << c.name;
        EXPECT_EQ(MappedFieldName(dataSet, c.name), c.underDataSet) << c.name;
    }
    EXPECT_EQ(MappingCount(sql), 2);
    EXPECT_EQ(MappingSource(sql, 0), "acKey");
    EXPECT_EQ(MappingTarget(sql, 0), "acKeyView");
    EXPECT_EQ(MappingSource(sql, 1), "X");
    EXPECT_EQ(MappingTarget(sql, 1), "");

    StringList lines;
    lines.Add("stale");
    // The earlier "stale" line is gone afterwards, so the call replaces the list's contents. Each
    // line is the trimmed source, "=", then the target.
    GetFieldMappings(sql, lines);
    EXPECT_EQ(lines.Lines(), QStringList({"acKey=acKeyView", "X="}));
}

TEST(RoDataSourceInfo, ResultAndKeyFieldsComeMappedResultFirst)
{
    const TRoDataSourceInfo info = MappedSource(TRoDataSource::dsSQL);
    // The flag chooses the mapped name: false returns the field as written, true passes it through
    // the SQL mappings.
    EXPECT_EQ(ResultFieldName(info, false), "acKey");
    EXPECT_EQ(ResultFieldName(info, true), "acKeyView");
    EXPECT_EQ(KeyFieldNames(info), QStringList({"acKeyView", "acIdent"}));
    EXPECT_EQ(KeyFieldCount(info), 2);
    EXPECT_EQ(KeyFieldName(info, 0), "acKeyView");
    EXPECT_EQ(SearchFieldNames(info), QStringList({"acName", "acIdent"}));
    // Search-field membership ignores case. acKey is a key field, not a search field, so it is
    // refused.
    EXPECT_TRUE(IsSearchField(info, "ACIDENT"));
    EXPECT_FALSE(IsSearchField(info, "acKey"));

    TRoDataSourceInfo unmapped;
    unmapped.ResultField = "acKey";
    unmapped.KeyFields = "ACKEY|acName";
    // The key that names the result field, in any letter case, comes back in the result field's
    // own spelling, "acKey".
    EXPECT_EQ(KeyFieldNames(unmapped), QStringList({"acKey", "acName"}));

    TRoDataSourceInfo bySearch;
    bySearch.SearchFields = "acName|acIdent";
    // With no result field, the first search field stands in. An empty record gives empty names.
    EXPECT_EQ(ResultFieldName(bySearch, false), "acName");
    EXPECT_EQ(SearchFieldName(TRoDataSourceInfo(), 0), "");
    EXPECT_EQ(ResultFieldName(TRoDataSourceInfo(), true), "");
}

TEST(RoDataSourceInfo, DisplayValueNamesOneFieldOnlyWhenItIsOne)
{
    struct Case
    {
        const char* displayValue;
        bool single;
        const char* field;
    };
    const Case cases[] = {
        {"[acName]", true, "acName"},
        {"[ acName ]", true, "acName"},
        {"[ACNAME]", true, "ACNAME"},      // the statement is searched upper-cased
        {"[acKey]", true, "acKeyView"},    // mapped
        {"[acMissing]", false, ""},        // not in the statement
        {"[ac Name]", false, ""},          // a blank inside
        {"[acName] [acIdent]", false, ""}, // two fields
        {"Name: [acName]", false, ""},     // text before
        {"acName", false, ""},
        {"[]", false, ""},
        {"[ ]", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        TRoDataSourceInfo info = MappedSource(TRoDataSource::dsSQL);
        info.DisplayValue = QString::fromUtf8(c.displayValue);
        // The output is preset, so each case also shows that a false answer clears it instead of
        // leaving the old text.
        QString field = "stale";
        // True only when the whole value is one bracketed name, blanks allowed around it but not
        // inside, and that name occurs in the upper-cased SQL statement. The name comes back
        // mapped.
        EXPECT_EQ(DisplayValueField(info, field), c.single) << c.displayValue;
        EXPECT_EQ(field, c.field) << c.displayValue;
    }
    TRoDataSourceInfo dataSet = MappedSource(TRoDataSource::dsDataSet);
    dataSet.DisplayValue = "[acMissing]"; // a dataset source has no statement to search
    QString field;
    // The same token that failed against the SQL statement is accepted here, because only SQL
    // sources check the statement.
    EXPECT_TRUE(DisplayValueField(dataSet, field));
    EXPECT_EQ(field, "acMissing");
}

TEST(RoDataSourceInfo, ValidationNamesTheFirstMissingPart)
{
    struct Case
    {
        const char* name;
        std::function<void(TRoDataSourceInfo&)> change;
        const char* message;
    };
    // Each case breaks one or more parts, and where two are broken the message shows which check
    // runs first: clearing both the SQL and the search fields reports the statement. In "result
    // mapped away", the first search field X stands in for the missing result field, and its
    // target-less mapping turns it into an empty name.
    const Case cases[] = {
        {"no dataset", [](TRoDataSourceInfo& i) { i.Source = TRoDataSource::dsDataSet; },
         "Vir podatkov ni povezan z zunanjim virom."},
        {"no statement", [](TRoDataSourceInfo& i) { i.SQL.clear(), i.SearchFields.clear(); },
         "Vir podatkov nima nastavljenega SQL stavka."},
        {"no search field",
         [](TRoDataSourceInfo& i) { i.SearchFields.clear(), i.ResultField.clear(); },
         "Vir podatkov ne vsebuje definicije iskalnega polja."},
        {"result mapped away",
         [](TRoDataSourceInfo& i) { i.ResultField.clear(), i.SearchFields = "X|acName"; },
         "Vir podatkov ne vsebuje definicije polja za rezultat."},
        {"no columns", [](TRoDataSourceInfo& i) { i.Columns.FieldNames.clear(); },
         "Vir podatkov ne vsebuje definicije stolpcev."},
        {"complete", [](TRoDataSourceInfo&) {}, "(nothing raised)"},
    };
    for (const Case& c : cases) {
        TRoDataSourceInfo info = MappedSource(TRoDataSource::dsSQL);
        // Columns are added because MappedSource has none, and the unchanged "complete" record
        // must pass.
        info.Columns.FieldNames = "acKey|acName";
        c.change(info);
        EXPECT_EQ(MessageOf<ERoDataSourceError>([&] { ValidateDataSourceInfo(info); }), c.message)
            << c.name;
    }
}

TEST(RoDataSourceInfo, RowSourceAndDescription)
{
    TRoDataSourceInfo info;
    // A default record has no row source, while SQL text or an attached dataset each give it one.
    EXPECT_TRUE(HasNoRowSource(info));
    info.Name = "Items";
    info.SearchFields = "acName|acIdent";
    info.SQL = "  SELECT acName FROM t \n";
    info.FreeEntryModes = TRoFreeEntryMode::feBound;
    info.HiddenButtons = TRoLookupButtons(TRoLookupButton::btDropDown) | TRoLookupButton::btCustom;
    EXPECT_FALSE(HasNoRowSource(info));
    // The SQL is shown without its leading blanks and trailing newline, flag sets are listed in
    // brackets, lines end in CRLF, and with no dataset attached the dataset name shows as ''.
    EXPECT_EQ(DescribeDataSourceInfo(info),
              "Data source:\r\n{\r\n  Name: 'Items'\r\n  SearchFields: 'acName|acIdent'\r\n"
              "  KeyFields: ''\r\n  ResultField: ''\r\n  DisplayValue: ''\r\n"
              "  FreeEntryModes: [feBound]\r\n  HiddenButtons: [btDropDown, btCustom]\r\n"
              "  Source: dsSQL\r\n  SQL: 'SELECT acName FROM t'\r\n  DataSet.Name: ''\r\n}");

    EmptyDataSet dataSet;
    info.Source = TRoDataSource::dsDataSet;
    info.DataSet = &dataSet;
    info.SQL = "%1 %2"; // texts are not formatted twice
    info.FreeEntryModes = {};
    info.HiddenButtons = {};
    EXPECT_FALSE(HasNoRowSource(info));
    // A dataset with an empty name shows as (unnamed). Once named, its name appears without
    // quotes.
    const QString unnamed = DescribeDataSourceInfo(info);
    EXPECT_TRUE(unnamed.contains("FreeEntryModes: []\r\n  HiddenButtons: []\r\n  Source: "
                                 "dsDataSet\r\n  SQL: '%1 %2'\r\n  DataSet.Name: (unnamed)\r\n}"))
        << unnamed.toStdString();
    dataSet.SetName("qItems");
    EXPECT_TRUE(DescribeDataSourceInfo(info).endsWith("DataSet.Name: qItems\r\n}"));
}

TEST(RoDataSourceInfo, SamenessIgnoresMappingsAndComparesHandlerCode)
{
    const TRoDataSourceInfo base = MappedSource(TRoDataSource::dsSQL);
    TRoDataSourceInfo other = base;
    EXPECT_TRUE(SameDataSourceInfo(base, other));
    // The mappings and their handler both change, yet the records still count as the same, so
    // neither takes part in the comparison.
    other.SQLFieldMappings.clear();
    other.OnSQLFieldMapping = [](const QString&, const QString&, Variant&) {};
    EXPECT_TRUE(SameDataSourceInfo(base, other));
    // Names compare case-sensitively: "items" is not "Items". The column lists are compared as
    // well.
    other.Name = "items";
    EXPECT_FALSE(SameDataSourceInfo(base, other));
    other = base;
    other.Columns.Widths = "100";
    EXPECT_FALSE(SameDataSourceInfo(base, other));

    // One lambda made for two objects runs the same code; another lambda does not.
    auto handlerFor = [](int object) -> TRoBeforeGridCellPaintEvent {
        return [object](QObject*, const IRoRecord&, TRoGridCellPaintInfo&) { (void)object; };
    };
    TRoDataSourceInfo first = base, second = base;
    first.OnBeforeGridCellPaint = handlerFor(1);
    second.OnBeforeGridCellPaint = handlerFor(2);
    // Captures 1 and 2 differ but the code is the same, so the records match. A separately written
    // lambda does not match, and neither does having no handler.
    EXPECT_TRUE(SameDataSourceInfo(first, second));
    second.OnBeforeGridCellPaint = [](QObject*, const IRoRecord&, TRoGridCellPaintInfo&) {};
    EXPECT_FALSE(SameDataSourceInfo(first, second));
    EXPECT_FALSE(SameDataSourceInfo(first, base));

    TRoDataSourceInfo cleared = first;
    ClearDataSourceInfo(cleared);
    // Clearing returns every field, handlers included, to a default-constructed record.
    EXPECT_TRUE(SameDataSourceInfo(cleared, TRoDataSourceInfo()));
    EXPECT_FALSE(cleared.OnBeforeGridCellPaint);
}

TEST(RoDataSourceInfo, StatementHelpersHandTheStatementToTheParser)
{
    TRoDataSourceInfo info;
    info.SQL = "SELECT a, b FROM t x WHERE c = 1 OR d = 2 ORDER BY a, substring(b, 1, 2) DESC";
    const TRoSQLOrderBy orderBy = DefaultOrderBy(info);
    ASSERT_EQ(OrderByCount(orderBy), 2);
    EXPECT_EQ(orderBy.Items[0].Name, "a");
    EXPECT_FALSE(orderBy.Items[0].Descending);
    // The function call's inner commas do not split the ORDER BY list, so the whole expression is
    // one item, and its DESC is read.
    EXPECT_EQ(orderBy.Items[1].Name, "substring(b, 1, 2)");
    EXPECT_TRUE(orderBy.Items[1].Descending);
    EXPECT_EQ(orderBy.Items[1].Priority, 3);
    EXPECT_EQ(OrderByCount(DefaultOrderBy(TRoDataSourceInfo())), 0);

    struct Case
    {
        int mode;
        const char* table;
    };
    // Mode 0 gives the table with its alias, mode 1 the bare table name, and modes 2 and -1 an
    // empty string.
    for (const Case& c : {Case{0, "t x"}, Case{1, "t"}, Case{2, ""}, Case{-1, ""}})
        EXPECT_EQ(SourceTableName(info, c.mode, sdSQLServer), c.table) << c.mode;

    // The count statement keeps FROM and WHERE but drops both the select list and ORDER BY.
    EXPECT_EQ(RowCountSQL(info, sdOracle), "SELECT COUNT(*) FROM t x WHERE c = 1 OR d = 2");
    AddSourceCondition(info, "e = :Param1", sdSQLServer);
    // The existing condition is wrapped in parentheses before AND, so its OR does not take in the
    // new term. ORDER BY stays at the end.
    EXPECT_EQ(info.SQL, "SELECT a, b FROM t x WHERE (c = 1 OR d = 2) AND e = :Param1 ORDER BY a, "
                        "substring(b, 1, 2) DESC");
    info.SQL = "SELECT DISTINCT a FROM t";
    // A DISTINCT select is not counted this way, and the parser raises its SQL error.
    EXPECT_THROW(RowCountSQL(info, sdSQLServer), ERoSQLError);
}

// The list is process-wide: every test leaves it as a fresh process has it.
class RoDataSourceListTest : public ::testing::Test
{
protected:
    // Registering the reserved names straight after clearing is accepted because they are no
    // longer present (see the unregister test).
    void TearDown() override
    {
        ClearDataSources();
        RegisterDataSource(Named("Unassigned"));
        RegisterDataSource(Named("Custom"));
    }

    // Builds a record with only a name and optional SQL, enough to tell registry entries apart.
    static TRoDataSourceInfo Named(const char* name, const char* sql = "")
    {
        TRoDataSourceInfo info;
        info.Name = name;
        info.SQL = sql;
        return info;
    }
};

TEST_F(RoDataSourceListTest, HoldsTheReservedNamesFromFirstUse)
{
    TRoDataSourceInfo found;
    // The output is preset, so the comparison shows that the lookup overwrites every field, SQL
    // included.
    found.SQL = "stale";
    ASSERT_TRUE(FindDataSource("unassigned", found));
    EXPECT_TRUE(SameDataSourceInfo(found, Named("Unassigned")));
    ASSERT_NE(FindDataSourceRecord("CUSTOM"), nullptr);
    // The lookup ignores case, but the record keeps its registered spelling "Custom".
    EXPECT_EQ(FindDataSourceRecord("CUSTOM")->Name, "Custom");
}

TEST_F(RoDataSourceListTest, ANameRegisteredAgainTakesTheNewRecordInPlace)
{
    RegisterDataSource(Named("ABC", "SELECT 1"));
    const TRoDataSourceInfo* stored = FindDataSourceRecord("abc");
    ASSERT_NE(stored, nullptr);
    for (int i = 0; i < 200; ++i) // the list grows; the record stays where it is
        RegisterDataSource(Named(qPrintable(QStringLiteral("Other%1").arg(i))));
    RegisterDataSource(Named("abc", "SELECT 2"));
    // The pointer taken before the list grew still finds the record. It now holds the new SQL and
    // the new spelling of the name.
    EXPECT_EQ(FindDataSourceRecord("Abc"), stored);
    EXPECT_EQ(stored->SQL, "SELECT 2");
    EXPECT_EQ(stored->Name, "abc");
    TRoDataSourceInfo copy;
    EXPECT_TRUE(FindDataSource("Abc", copy));
    EXPECT_EQ(copy.SQL, "SELECT 2");
}

TEST_F(RoDataSourceListTest, RefusesEmptyAndReservedNamesAndChangesNothing)
{
    RegisterDataSource(Named("Kept", "SELECT 1"));
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"", "Vir podatkov mora biti imenovan!"},
        {"custom",
         "'custom' je rezervirano ime vira podatkov in ne more biti ponovno registrirano."},
        {"UNASSIGNED",
         "'UNASSIGNED' je rezervirano ime vira podatkov in ne more biti ponovno registrirano."},
    };
    // Messages quote the name in the caller's spelling. Each refusal must leave the reserved
    // records and "Kept" as they were, which the checks after the loop confirm.
    for (const Case& c : cases) {
        EXPECT_EQ(
            MessageOf<ERoDataSourceError>([&] { RegisterDataSource(Named(c.name, "SELECT 2")); }),
            c.message);
    }
    EXPECT_TRUE(FindDataSourceRecord("Custom")->SQL.isEmpty());
    EXPECT_TRUE(FindDataSourceRecord("Unassigned")->SQL.isEmpty());
    EXPECT_EQ(FindDataSourceRecord("Kept")->SQL, "SELECT 1");
}

TEST_F(RoDataSourceListTest, UnregisteringAndClearing)
{
    // Empty and unknown names are ignored without raising.
    UnregisterDataSource("");
    UnregisterDataSource("Nobody");
    EXPECT_NE(FindDataSourceRecord("Unassigned"), nullptr);

    UnregisterDataSource("unassigned");
    EXPECT_EQ(FindDataSourceRecord("Unassigned"), nullptr);
    RegisterDataSource(Named("Unassigned", "SELECT 3")); // no longer present: allowed
    EXPECT_EQ(FindDataSourceRecord("UNASSIGNED")->SQL, "SELECT 3");

    RegisterDataSource(Named("Items"));
    // Clearing removes the reserved names as well, which is why TearDown puts them back.
    ClearDataSources();
    TRoDataSourceInfo found;
    EXPECT_FALSE(FindDataSource("Unassigned", found));
    EXPECT_FALSE(FindDataSource("Items", found));
    EXPECT_EQ(FindDataSourceRecord("Custom"), nullptr);
}

// Stands for the lookup settings that own a collection of definitions.
class RecordingOwner : public IRoCustomDataSourceOwner
{
public:
    // Stands in for the settings object that holds the name of the definition in use.
    QString CustomDataSource() const override { return name; }
    void StoreCustomDataSource(const QString& value) override
    {
        name = value;
        // Every write is logged, even one that repeats the same text, so an empty log means the
        // collection made no call.
        stored.append(value);
    }

    QString name;
    QStringList stored;
};

TEST(RoCustomDataSourceDefs, NewDefinitionsTakeTheSmallestFreeNumber)
{
    TRoCustomDataSourceDefs defs(nullptr);
    defs.Add();
    defs.Add();
    EXPECT_EQ(defs.DataSourceNames(), QStringList({"DataSource1", "DataSource2"}));
    defs.Delete(0);
    // Number 1 is free again after the delete, so it is reused, and the new item goes at the end
    // rather than back into slot 0.
    defs.Add();
    EXPECT_EQ(defs.DataSourceNames(), QStringList({"DataSource2", "DataSource1"}));
    defs.Items(0).SetName("datasource3");
    // Renaming slot 0 frees 2 and takes 3, ignoring case, so the next two adds get DataSource2 and
    // then DataSource4.
    defs.Add();
    defs.Add(); // the number 3 is taken in other letters
    EXPECT_EQ(defs.DataSourceNames(),
              QStringList({"datasource3", "DataSource1", "DataSource2", "DataSource4"}));
    defs.Items(2).SetName("");
    // An empty name is accepted. Only the display name puts a placeholder in its place.
    EXPECT_EQ(defs.Items(2).GetDisplayName(), "(Unnamed data source)");
}

TEST(RoCustomDataSourceDefs, NamesAreUniqueIgnoringCase)
{
    TRoCustomDataSourceDefs defs(nullptr);
    defs.Add().SetName("Items");
    TRoCustomDataSourceDef& other = defs.Add();
    other.SetName("Partners");
    // A clash with another item, ignoring case, raises the error and leaves the old name in place.
    EXPECT_EQ(MessageOf<ERoError>([&] { other.SetName("ITEMS"); }),
              "Vir podatkov s tem imenom že obstaja: 'ITEMS'.");
    EXPECT_EQ(other.Name(), "Partners");
    other.SetName("PARTNERS"); // its own name in other letters
    EXPECT_EQ(other.Name(), "PARTNERS");

    // Lookup ignores case and returns the stored item itself. A missing name raises instead of
    // returning an empty definition.
    EXPECT_EQ(&defs.FindDefinition("items"), &defs.Items(0));
    EXPECT_EQ(MessageOf<ERoError>([&] { defs.FindDefinition("Stock"); }),
              "Vir podatkov 'Stock' ni definiran v seznamu virov.");
    QString name = "partners";
    // The stored spelling replaces the argument: "partners" becomes "PARTNERS". An unknown name
    // returns false and stays as it was.
    EXPECT_TRUE(defs.NormalizeDefinitionName(name));
    EXPECT_EQ(name, "PARTNERS");
    name = "Stock";
    EXPECT_FALSE(defs.NormalizeDefinitionName(name));
    EXPECT_EQ(name, "Stock");
}

TEST(RoCustomDataSourceDefs, TextPropertiesAreSingleLinesAndListsTakeSemicolons)
{
    TRoCustomDataSourceDefs defs(nullptr);
    TRoCustomDataSourceDef& def = defs.Add();
    // Semicolons and pipes may be mixed, and each semicolon is stored as a pipe. The result field
    // is a single name, so its semicolon stays.
    def.SetSearchFields("acName;acIdent|acCode");
    def.SetKeyFields("acKey;acIdent");
    def.SetSQLFieldMappings("a=b;c=d");
    def.SetResultField("acKey;x"); // not a list
    EXPECT_EQ(def.SearchFields(), "acName|acIdent|acCode");
    EXPECT_EQ(def.Info().KeyFields, "acKey|acIdent");
    EXPECT_EQ(def.SQLFieldMappings(), "a=b|c=d");
    EXPECT_EQ(def.ResultField(), "acKey;x");

    // Text after an embedded NUL character is dropped.
    def.SetSQL(QStringLiteral("SELECT a FROM t") + QChar(0) + QStringLiteral("garbage"));
    EXPECT_EQ(def.SQL(), "SELECT a FROM t");
    // CRLF, a lone LF and a lone CR are each refused, and the SQL set before stays. Column field
    // names are held to the same rule.
    for (const char* broken : {"SELECT a\r\nFROM t", "SELECT a\nFROM t", "SELECT a\rFROM t"}) {
        EXPECT_EQ(MessageOf<ERoError>([&] { def.SetSQL(broken); }),
                  "String value cannot contain CRLF characters.");
        EXPECT_EQ(def.SQL(), "SELECT a FROM t");
    }
    EXPECT_EQ(MessageOf<ERoError>([&] { def.Columns().Add().SetFieldName("a\r\nb"); }),
              "String value cannot contain CRLF characters.");
}

TEST(RoCustomDataSourceDefs, TheOwnersDefinitionNameFollowsTheCollection)
{
    RecordingOwner owner;
    TRoCustomDataSourceDefs defs(&owner);
    defs.Add().SetName("Items");
    defs.Add().SetName("Partners");
    // The owner's name is empty, so the adds and renames above have nothing to update and store
    // nothing.
    EXPECT_TRUE(owner.stored.isEmpty()); // no name in use: nothing to follow

    owner.name = "ITEMS";
    // A change to a different definition still makes the collection rewrite the owner's name in
    // the stored spelling.
    defs.Items(1).SetKeyFields("acKey"); // any change
    EXPECT_EQ(owner.name, "Items");
    // After the rename no definition is called "Items", so the owner's name is cleared.
    defs.Items(0).SetName("Goods"); // the definition in use renamed away
    EXPECT_EQ(owner.name, "");

    owner.name = "Partners";
    owner.stored.clear();
    defs.Items(0).SetSQL("SELECT 1"); // still there, same spelling: left alone
    // The owner's name already matches a definition letter for letter, so no write happens.
    EXPECT_TRUE(owner.stored.isEmpty());
    defs.Delete(1);
    // Deleting the definition in use clears the owner's name with one write of an empty string.
    EXPECT_EQ(owner.stored, QStringList({""}));
}

TEST(RoCustomDataSourceDefs, ChangesAreReportedOnlyWhenAValueDiffers)
{
    RecordingOwner owner;
    TRoCustomDataSourceDefs defs(&owner);
    TRoCustomDataSourceDef& def = defs.Add();
    def.SetName("Items");
    // A report normalises the owner's spelling of the name in use.
    auto reported = [&](const std::function<void()>& change) {
        owner.name = "items";
        change();
        return owner.name == "Items";
    };
    auto handlerFor = [](int object) -> TRoBeforeGridCellPaintEvent {
        return [object](QObject*, const IRoRecord&, TRoGridCellPaintInfo&) { (void)object; };
    };
    // These calls repeat values the new definition already has, so none of them is reported.
    EXPECT_FALSE(reported([&] { def.SetSource(TRoDataSource::dsSQL); }));
    EXPECT_FALSE(reported([&] { def.SetSearchFields(""); }));
    EXPECT_FALSE(reported([&] { def.SetHiddenButtons({}); }));
    EXPECT_FALSE(reported([&] { def.SetDataSet(nullptr); }));
    EXPECT_FALSE(reported([&] { def.SetName("Items"); }));
    // A first handler counts as a change. One built from the same lambda with another capture runs
    // the same code and does not.
    EXPECT_TRUE(reported([&] { def.SetOnBeforeGridCellPaint(handlerFor(1)); }));
    EXPECT_FALSE(reported([&] { def.SetOnBeforeGridCellPaint(handlerFor(2)); })); // same code
    EXPECT_TRUE(reported([&] { def.SetSearchFields("ACNAME"); }));
    EXPECT_TRUE(reported([&] { def.SetFreeEntryModes(TRoFreeEntryMode::feUnbound); }));
}

TEST(RoCustomDataSourceColumnDefs, ColumnsAreViewsOfTheDefinitionsLists)
{
    TRoCustomDataSourceDefs defs(nullptr);
    TRoCustomDataSourceDef& def = defs.Add();
    for (int i = 0; i < 3; ++i)
        def.Columns().Add();
    // A reference to the definition's own lists, so the checks below see each column setter's
    // write directly.
    const TRoDataSourceColumns& lists = def.Info().Columns;
    EXPECT_EQ(def.Columns().Items(2).Width(), 100u);
    EXPECT_EQ(lists.FieldNames, " | | ");
    EXPECT_EQ(lists.Widths, "100|100|100");
    // With neither field name nor caption the display name is a placeholder. It then falls back to
    // the field name, and once set, the caption wins.
    EXPECT_EQ(def.Columns().Items(1).GetDisplayName(), "(Untitled column)");

    TRoCustomDataSourceColumnDef& middle = def.Columns().Items(1);
    middle.SetFieldName("acName");
    EXPECT_EQ(middle.GetDisplayName(), "acName");
    middle.SetDisplayName("Name");
    middle.SetWidth(250);
    middle.SetDisplayFormat("@");
    middle.SetNullValue("-");
    EXPECT_EQ(middle.GetDisplayName(), "Name");
    EXPECT_EQ(lists.FieldNames, " |acName| ");
    EXPECT_EQ(lists.DisplayNames, " |Name| ");
    EXPECT_EQ(lists.Widths, "100|250|100");
    EXPECT_EQ(lists.DisplayFormats, " |@| ");
    EXPECT_EQ(lists.NullValues, " |-| ");
}

TEST(RoCustomDataSourceColumnDefs, DeletingAColumnTakesItsItemsOutOfTheLists)
{
    TRoCustomDataSourceDefs defs(nullptr);
    TRoCustomDataSourceDef& def = defs.Add();
    for (const char* field : {"acKey", "acName", "anQty"}) {
        TRoCustomDataSourceColumnDef& column = def.Columns().Add();
        column.SetFieldName(field);
        // Widths are ten per letter: acKey 50, acName 60, anQty 50.
        column.SetWidth(QString::fromUtf8(field).size() * 10);
    }
    def.Columns().Delete(1);
    ASSERT_EQ(def.Columns().Count(), 2);
    EXPECT_EQ(def.Columns().Items(1).FieldName(), "anQty");
    EXPECT_EQ(def.Columns().Items(1).Width(), 50u);
    EXPECT_EQ(def.Info().Columns.FieldNames, "acKey|anQty");
    // Removing index 1 drops acName's 60 from the widths as well as its name, leaving "50|50".
    EXPECT_EQ(def.Info().Columns.Widths, "50|50");
    def.Columns().Delete(1);
    def.Columns().Delete(0);
    // Deleting the last columns leaves the lists equal to a default record's empty lists, not
    // blank-padded.
    EXPECT_TRUE(SameColumns(def.Info().Columns, TRoDataSourceColumns()));
}

TEST(RoCustomDataSourceDefs, AssignCopiesTheDefinitionButNotMappingsOrEvents)
{
    TRoCustomDataSourceDefs source(nullptr);
    TRoCustomDataSourceDef& from = source.Add();
    EmptyDataSet dataSet;
    from.SetName("Items");
    from.SetSearchFields("acName");
    from.SetKeyFields("acKey");
    from.SetResultField("acKey");
    from.SetDisplayValue("[acName]");
    from.SetSQL("SELECT acKey, acName FROM t");
    from.SetSQLFieldMappings("acKey=acKeyView");
    from.SetDataSet(&dataSet);
    from.SetHiddenButtons(TRoLookupButton::btCustom);
    from.SetFreeEntryModes(TRoFreeEntryMode::feBound);
    from.SetOnSQLFieldMapping([](const QString&, const QString&, Variant&) {});
    TRoCustomDataSourceColumnDef& column = from.Columns().Add();
    column.SetFieldName("acName");
    column.SetDisplayName("Name");
    column.SetWidth(180);

    TRoCustomDataSourceDefs target(nullptr);
    target.Add().SetName("Old");
    // The target's own "Old" definition is replaced, not kept alongside the copy.
    target.Assign(source);
    ASSERT_EQ(target.Count(), 1);
    const TRoCustomDataSourceDef& to = target.Items(0);
    EXPECT_EQ(to.Name(), "Items");
    EXPECT_EQ(to.DataSet(), &dataSet);
    EXPECT_EQ(to.SQLFieldMappings(), "");
    EXPECT_FALSE(to.OnSQLFieldMapping());
    TRoDataSourceInfo expected = from.Info();
    expected.SQLFieldMappings.clear();
    // The copy matches the source in every compared field once the source's mappings are cleared.
    // SameDataSourceInfo ignores the mapping handler, hence the separate check above.
    EXPECT_TRUE(SameDataSourceInfo(to.Info(), expected));
    EXPECT_EQ(to.Info().Columns.Widths, "180");
}

} // namespace
} // namespace kestrin
