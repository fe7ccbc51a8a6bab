// The provider over a ready dataset (no server): its life cycle, current record, display
// texts, locating and freezing, driven as a lookup control drives it, with a recording grid.
#include "provider/RoDataProvider.h"
#include "tests/provider/RecordingGrid.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using test::RecordingGrid;

// Ten documents: anQId 1..10, acKey "26-0001".., acName, and acNote null on even rows.
class Documents : public TVirtualTable
{
public:
    // Builds four field definitions, opens the table and appends ten rows, so each test starts
    // from the same known content.
    Documents()
    {
        FieldDefs().Add({QStringLiteral("anQId"), TFieldType::ftInteger});
        FieldDefs().Add({QStringLiteral("acKey"), TFieldType::ftString, 13});
        FieldDefs().Add({QStringLiteral("acName"), TFieldType::ftWideString, 60});
        FieldDefs().Add({QStringLiteral("acNote"), TFieldType::ftString, 20});
        Open();
        for (int i = 1; i <= 10; ++i) {
            Append();
            FieldByName("anQId")->SetAsInteger(i);
            // Width 4, base 10, padded with '0': i = 7 gives "26-0007" and i = 10 gives "26-0010",
            // the key the text-search test expects on its second row.
            FieldByName("acKey")->SetAsString(QStringLiteral("26-%1").arg(i, 4, 10, QChar('0')));
            FieldByName("acName")->SetAsString(QStringLiteral("Račun %1").arg(i));
            // Only odd i get a note. Rows 2, 4, ... keep acNote null, which lets the display test
            // see the "(none)" null text on row 4.
            if (i % 2)
                FieldByName("acNote")->SetAsString(QStringLiteral("note %1").arg(i));
            Post();
        }
        // Leaves the dataset on its first row, as a freshly opened table would be, before any
        // provider sees it.
        First();
    }
};

// Each test gets a fresh dataset, grid, provider and parameter set. Tests change single parameters
// and then call Open.
class RoDataProviderTest : public ::testing::Test
{
protected:
    RoDataProviderTest()
    {
        // The grid is attached before any Open, so its call log starts with the provider's first
        // call.
        provider.SetGrid(&grid);
        // Parameters are reset to their defaults and then pointed at the in-memory dataset rather
        // than at an SQL source.
        ResetOpenParams(params);
        params.DataSource.Name = "Documents";
        params.DataSource.Source = TRoDataSource::dsDataSet;
        params.DataSource.DataSet = &documents;
        // Text searches look at acKey and acName. When no DisplayValue template is set, the first
        // of these also gives the display text (see the display test).
        params.DataSource.SearchFields = "acKey|acName";
        params.DataSource.KeyFields = "acKey";
        params.DataSource.Columns.FieldNames = "acKey|acName|acNote";
        // Null texts pair with the column list by position: acKey and acName show a blank, acNote
        // shows "(none)".
        params.DataSource.Columns.NullValues = " | |(none)";
        // 25 is more than the ten rows, so unfiltered opens hold every row. The zero-limit test
        // shows that 0 gives no rows at all.
        params.RecordLimit = 25;
    }

    // Members are destroyed in reverse order, so the provider goes before the grid and the dataset
    // it points to.
    Documents documents;
    RecordingGrid grid;
    TRoDataProvider provider;
    TRoDataProviderOpenParams params;
};

// The exact sequence of grid calls is compared, so adding, dropping or reordering a grid call
// during Open breaks this test.
TEST_F(RoDataProviderTest, ATextSearchHoldsTheMatchingRowsAndMakesTheFirstCurrent)
{
    // The lower-case search value still matches "Račun 1" and "Račun 10". The match therefore
    // ignores case and does not need the whole name.
    params.SearchValue = QStringLiteral("račun 1");
    provider.Open(params);
    EXPECT_TRUE(provider.GetActive());
    EXPECT_FALSE(provider.GetFetching());
    ASSERT_EQ(provider.GetRecordCount(), 2); // "Račun 1" and "Račun 10"
    EXPECT_EQ(provider.GetCurrentRecNo(), 1);
    // Record numbers count from 1: record 2 is "Račun 10", and its result field acKey reads
    // "26-0010".
    EXPECT_EQ(provider.GetResultValue(2), Variant(QStringLiteral("26-0010")));
    EXPECT_EQ(grid.calls, (QStringList{"Clear", "SetRowCount(2, 2, true)", "BindColumns",
                                       "MarkFetched(1, 2, false)", "TruncateRows(2)"}));
}

TEST_F(RoDataProviderTest, NoRecordLimitGivesTheColumnsWithoutRows)
{
    params.RecordLimit = 0;
    provider.Open(params);
    EXPECT_EQ(provider.GetRecordCount(), 0);
    // The count is four, not three: it covers every dataset field, including anQId, which is not
    // in the column list.
    EXPECT_EQ(provider.GetFieldCount(), 4);
    EXPECT_EQ(provider.GetCurrentRecNo(), 0);
    // With no rows, index 0 is out of range and raises the provider error.
    EXPECT_THROW(provider.GetResultValue(0), ERoDataProviderError);
}

TEST_F(RoDataProviderTest, TheRowOfAnExactValueIsTheOnlyRow)
{
    // Mode 2 keeps only the row whose key equals the search value.
    params.LookupMode = 2;
    params.SearchValue = QStringLiteral("26-0007");
    provider.Open(params);
    ASSERT_EQ(provider.GetRecordCount(), 1);
    EXPECT_EQ(provider.GetCurrentRecNo(), 1);
    // Field index 0 is the dataset's first field, anQId, not the first display column. Row
    // "26-0007" carries 7.
    EXPECT_EQ(provider.GetCurrentFieldValue(0), Variant(7));
    EXPECT_TRUE(grid.calls.contains("MarkFetched(0, 1, true)"));

    // Reopening with a key that no row has gives an empty result and no current record. The
    // previous row is not kept.
    params.SearchValue = QStringLiteral("26-0099");
    provider.Open(params);
    EXPECT_EQ(provider.GetRecordCount(), 0);
    EXPECT_EQ(provider.GetCurrentRecNo(), 0);
}

TEST_F(RoDataProviderTest, RowsAroundAValueOpenAtItsRow)
{
    // Mode 1 keeps the full result (ten rows, within the limit of 25) and positions on the row
    // holding the key.
    params.LookupMode = 1;
    params.SearchValue = QStringLiteral("26-0004");
    provider.Open(params);
    EXPECT_EQ(provider.GetRecordCount(), 10);
    EXPECT_EQ(provider.GetCurrentRecNo(), 4);
    // The located position is also recorded on the provider's data, not only as the current
    // record.
    EXPECT_EQ(provider.Data()->LocatedRecNo, 4);
}

TEST_F(RoDataProviderTest, ADisplayTemplateIsFilledInOnePass)
{
    // Given a name that holds another field's token
    documents.SetRecNo(3);
    documents.Edit();
    // The new name looks like tokens. The expected output shows it is copied verbatim and not
    // expanded a second time.
    documents.FieldByName("acName")->SetAsString("[acKey] and [acNote]");
    documents.Post();
    params.DataSource.DisplayValue = "[acKey]: [acName] ([acNote]) [acMissing]";
    provider.Open(params);

    // [acMissing] names no field, so it stays in the text unchanged.
    EXPECT_EQ(provider.GetDisplayText(3), "26-0003: [acKey] and [acNote] (note 3) [acMissing]");
    // Row 4's acNote is null, so the column's null text "(none)" fills the token.
    EXPECT_EQ(provider.GetDisplayText(4), "26-0004: Račun 4 ((none)) [acMissing]");
    params.DataSource.DisplayValue.clear();
    // Without a template, the display text falls back to the first search field, acKey.
    provider.Open(params);
    EXPECT_EQ(provider.GetDisplayText(2), "26-0002"); // the first search field
}

TEST_F(RoDataProviderTest, OperationsOnAClosedProviderRaiseOrAnswerClosed)
{
    provider.GoToRecord(0); // needs no open provider
    EXPECT_EQ(provider.GetCurrentRecNo(), 0);
    // The count is -1, not 0, which tells a closed provider apart from an open one with no rows
    // (compare the zero-limit test).
    EXPECT_EQ(provider.GetRecordCount(), -1);
    EXPECT_TRUE(provider.GetCurrentFieldValue(0).IsNull());
    EXPECT_FALSE(provider.Locate({"acKey"}, {QStringLiteral("26-0001")}, 0));
    // Each operation runs in turn. One that returns without raising is reported, and each must
    // raise the same closed-dataset message.
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { provider.GoToRecord(1); }, [&] { provider.GetResultValue(0); },
             [&] { provider.GetDisplayText(0); }, [&] { provider.Edit(); },
             [&] { provider.Refresh(); }}) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const ERoDataProviderError& e) {
            EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
        }
    }
}

TEST_F(RoDataProviderTest, LocateMakesTheFoundRowCurrent)
{
    provider.Open(params);
    EXPECT_TRUE(provider.Locate({"acKey"}, {QStringLiteral("26-0006")}, 0));
    EXPECT_EQ(provider.GetCurrentRecNo(), 6);
    // A failed locate returns false and leaves the current record where the last successful locate
    // put it.
    EXPECT_FALSE(provider.Locate({"acKey"}, {QStringLiteral("26-0066")}, 0));
    EXPECT_EQ(provider.GetCurrentRecNo(), 6);
    try {
        // Two field names with only one value raise the provider error instead of returning false.
        provider.Locate({"acKey", "anQId"}, {QStringLiteral("26-0006")}, 0);
        ADD_FAILURE() << "no error";
    } catch (const ERoDataProviderError& e) {
        EXPECT_EQ(e.Message(), "Neveljaven parameter za Locate.");
    }
}

TEST_F(RoDataProviderTest, FreezeKeepsOneRowAndTheCountBeforeIt)
{
    provider.Open(params);
    // The log is cleared so that only the calls made by Freeze are compared below.
    grid.calls.clear();
    // Freezing record 3 cuts the underlying data to that single row. GetRecordCount still reports
    // the ten rows held before.
    provider.Freeze(3);
    EXPECT_TRUE(provider.GetFrozen());
    EXPECT_TRUE(provider.GetActive());
    EXPECT_EQ(provider.GetRecordCount(), 10);
    EXPECT_EQ(provider.Data()->RecordCount(), 1);
    EXPECT_EQ(provider.GetCurrentRecNo(), 1);
    // Field 1 is acKey, which confirms that the kept row is the third document.
    EXPECT_EQ(provider.GetCurrentFieldValue(1), Variant(QStringLiteral("26-0003")));
    EXPECT_EQ(grid.calls, (QStringList{"Clear", "SetRowCount(1, 1, true)",
                                       "MarkFetched(0, 1, true)", "TruncateRows(1)"}));
    // A second Freeze while already frozen keeps row 3 and does not switch to row 5.
    provider.Freeze(5); // already frozen
    EXPECT_EQ(provider.GetCurrentFieldValue(1), Variant(QStringLiteral("26-0003")));

    // Going to another row refreshes and finds the kept row again
    provider.GoToRecord(2);
    // Moving to another record unfreezes the provider. It refreshes to the full ten rows and puts
    // the current record back on the kept row 3, not on the requested row 2.
    EXPECT_FALSE(provider.GetFrozen());
    EXPECT_EQ(provider.GetRecordCount(), 10);
    EXPECT_EQ(provider.GetCurrentRecNo(), 3);
}

// A dataset source with no dataset fails with the data-source error. Switching the same parameters
// to an SQL source gets past that check and fails with the provider error instead.
TEST_F(RoDataProviderTest, ADataSetSourceWithoutADataSetIsRefusedClearly)
{
    params.DataSource.DataSet = nullptr;
    try {
        provider.Open(params);
        ADD_FAILURE() << "no error";
    } catch (const ERoDataSourceError& e) {
        EXPECT_EQ(e.Message(), "Vir podatkov ni povezan z zunanjim virom.");
    }
    params.DataSource.Source = TRoDataSource::dsSQL;
    try {
        provider.Open(params);
        ADD_FAILURE() << "no error";
    } catch (const ERoDataProviderError& e) {
        EXPECT_EQ(e.Message(), "Bazen povezav ni inicializiran!");
    }
}

TEST_F(RoDataProviderTest, ExtractBracketTokensNestsAndSkipsStrayBrackets)
{
    // The stray "]" after "x" opens nothing, "[b [c]]" comes back as one token with its inner
    // brackets, and the second "[a]" is dropped. Tokens therefore appear once each, in first-seen
    // order.
    EXPECT_EQ(ExtractBracketTokens("[a] x] [b [c]] [a]"), (QStringList{"[a]", "[b [c]]"}));
    EXPECT_EQ(ExtractBracketTokens("no tokens ] here"), QStringList());
}

} // namespace
} // namespace kestrin
