// The lookup's grid and provider against a kestrin-sandbox's 200,000 documents: rows arrive in
// the background, the grid grows while they do, and a header click sorts on the server.
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBoxProperties.h"
#include "provider/RoConnectionPool.h"
#include "tests/provider/LookupSandbox.h"

namespace kestrin {
namespace {

class GridOnSandboxTest : public test::LookupSandboxTest
{
protected:
    void SetUp() override
    {
        LookupSandboxTest::SetUp();
        if (IsSkipped())
            return;
        ConfigurePool(pool);
        TRoDataSourceInfo info;
        info.Name = QStringLiteral("Documents");
        info.SQL = QStringLiteral("SELECT anQId, acKey, acName, adDate FROM tLookupDocuments");
        // These are '|'-separated lists; the grid shows acKey, acName and anQId, so column 2 holds
        // the numeric id that the sort test compares.
        info.SearchFields = QStringLiteral("acKey|acName");
        info.KeyFields = QStringLiteral("acKey");
        info.Columns.FieldNames = QStringLiteral("acKey|acName|anQId");
        info.Columns.Widths = QStringLiteral("80|200|60");
        // The properties are parented to owner and held by the fixture; TearDown drops them before
        // the fixture's members are destroyed.
        properties = std::make_unique<TRoLookupComboBoxProperties>(&owner);
        properties->Lookup().UseDefinition(info);
        ResetOpenParams(params);
        params.Pool = &pool;
        // The open parameters take the definition that UseDefinition installed, and RoAllRecords
        // sets no limit, so the fetch covers all LookupRows documents.
        params.DataSource = *properties->Lookup().CurrentDefinition();
        params.RecordLimit = RoAllRecords;
    }

    void TearDown() override { properties.reset(); }

    TRoGrid& Grid() { return *properties->Lookup().Grid(); }
    TRoDataProvider& Provider() { return properties->Lookup().DataProvider(); }

    QObject owner;
    TRoConnectionPool pool;
    std::unique_ptr<TRoLookupComboBoxProperties> properties;
    TRoDataProviderOpenParams params;
};

TEST_F(GridOnSandboxTest, RowsArriveInStepsAndEveryArrivedRowReadsItsCells)
{
    std::vector<int> rowCounts;
    // Each announcement records the grid's row count at that moment; the test requires at least
    // one while the background fetch runs.
    Grid().OnRowCountChange = [&](QObject*) { rowCounts.push_back(Grid().RowCount()); };
    Provider().Open(params);
    // Pumps events until the provider stops fetching, and fails after 180 seconds.
    ASSERT_TRUE(ProcessEventsUntil([this] { return !Provider().GetFetching(); }, 180000));
    EXPECT_EQ(Provider().GetRecordCount(), LookupRows);
    EXPECT_EQ(Grid().RowCount(), LookupRows);
    // Checks the first, second, a middle and the last row. Each must have arrived, show a
    // seven-character key, hold a positive id in column 2 and carry the record number row + 1.
    for (int row : {0, 1, 99999, LookupRows - 1}) {
        const TRoGridCell key = Grid().CellText(row, 0);
        EXPECT_FALSE(key.NotFetched) << row;
        EXPECT_EQ(key.Text.size(), 7) << row; // "95-0001"
        EXPECT_GT(Grid().CellValue(row, 2).AsInteger(), 0) << row;
        EXPECT_EQ(Grid().RecordNumberOf(row), row + 1);
    }
    EXPECT_FALSE(rowCounts.empty());
}

TEST_F(GridOnSandboxTest, HeaderClickSortsOnTheServer)
{
    Provider().Open(params);
    ASSERT_TRUE(ProcessEventsUntil([this] { return !Provider().GetFetching(); }, 180000));
    // Walks the first 50 rows: step 1 rejects any fall in the id and step -1 any rise. The final
    // check that the two ends differ keeps a run of equal ids from passing in either direction.
    const auto sortedBy = [this](int step) {
        for (int row = 0; row + 1 < 50; ++row) {
            const int a = Grid().CellValue(row, 2).AsInteger();
            const int b = Grid().CellValue(row + 1, 2).AsInteger();
            if (step * (b - a) < 0)
                return false;
        }
        return Grid().CellValue(0, 2).AsInteger() != Grid().CellValue(49, 2).AsInteger();
    };
    // A first click on a column sorts it ascending and a second click turns it round; each click
    // reopens on the server, so the test waits again for the refetch.
    Grid().HeaderClick(2, Qt::NoModifier); // anQId ascending
    ASSERT_TRUE(ProcessEventsUntil([this] { return !Provider().GetFetching(); }, 180000));
    EXPECT_TRUE(sortedBy(1));
    Grid().HeaderClick(2, Qt::NoModifier); // descending
    ASSERT_TRUE(ProcessEventsUntil([this] { return !Provider().GetFetching(); }, 180000));
    EXPECT_TRUE(sortedBy(-1));
    // After the re-sorted fetch the grid again holds every document.
    EXPECT_EQ(Grid().RowCount(), LookupRows);
}

} // namespace
} // namespace kestrin
