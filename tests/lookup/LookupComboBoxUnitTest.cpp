// The lookup combo box's parts that need no server.
#include "lookup/RoLookupComboBox.h"
#include "provider/RoConnectionPool.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(LookupRecordLimitTest, AsManyRowsAsTheGridShowsAndOneMore)
{
    struct Case
    {
        bool hasWindow;
        int gridHeight;
        int rowHeight;
        int limit;
    };
    const Case cases[] = {
        {true, 200, 18, 12},
        {true, 17, 18, 1},
        {false, 200, 18, 25},
        // A grid without a row height yet must not divide by zero.
        {true, 200, 0, 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupRecordLimit(c.hasWindow, c.gridHeight, c.rowHeight), c.limit)
            << c.gridHeight << " " << c.rowHeight;
}

// The value a lookup searches for, with the pool's server kind, read from the provider after an
// open that cannot reach a server.
class SearchValueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TRoDataSourceInfo info;
        info.Name = QStringLiteral("Offline");
        info.SQL = QStringLiteral("SELECT acKey, acName FROM tLookupDocuments");
        info.SearchFields = QStringLiteral("acKey");
        info.Columns.FieldNames = QStringLiteral("acKey|acName");
        RegisterDataSource(info);
    }
    void TearDown() override
    {
        UnregisterDataSource(QStringLiteral("Offline"));
        SetLookupConnectionPool(nullptr);
    }

    TRoDataProviderOpenParams Assign(TRoProviderKind kind, const Variant& value)
    {
        auto pool = std::make_unique<TRoConnectionPool>();
        pool->ProviderKind = kind;
        pool->OnCreateConnection = [](TRoConnection*) {
            throw ERoError(QStringLiteral("no server here"));
        };
        SetLookupConnectionPool(std::move(pool));
        TRoLookupComboBox box;
        box.Lookup().SetDataSource(QStringLiteral("Offline"));
        try {
            box.SetEditValue(value);
            ADD_FAILURE() << "the lookup reached no server and still passed";
        } catch (const ERoError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("no server here"));
        }
        EXPECT_TRUE(box.EditValue().IsUnassigned());
        return box.Lookup().DataProvider().OpenParams();
    }
};

TEST_F(SearchValueTest, UnderOracleOneBlankIsLookedUpAsEmpty)
{
    const TRoDataProviderOpenParams oracle = Assign(TRoProviderKind::pkOracle, QStringLiteral(" "));
    EXPECT_EQ(oracle.SearchValue, Variant(QString()));
    EXPECT_EQ(oracle.LookupMode, 0);
    const TRoDataProviderOpenParams sqlServer =
        Assign(TRoProviderKind::pkSQLServer, QStringLiteral(" "));
    EXPECT_EQ(sqlServer.SearchValue, Variant(QStringLiteral(" ")));
    EXPECT_EQ(sqlServer.LookupMode, 2);
    const TRoDataProviderOpenParams twoBlanks =
        Assign(TRoProviderKind::pkOracle, QStringLiteral("  "));
    EXPECT_EQ(twoBlanks.SearchValue, Variant(QStringLiteral("  ")));
    EXPECT_EQ(twoBlanks.LookupMode, 2);
}

TEST_F(SearchValueTest, WithoutAPoolTheProviderSaysSo)
{
    TRoLookupComboBox box;
    box.Lookup().SetDataSource(QStringLiteral("Offline"));
    try {
        box.SetEditValue(QStringLiteral("95-0001"));
        FAIL() << "a lookup ran without a pool";
    } catch (const ERoError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Bazen povezav ni inicializiran!"));
    }
}

} // namespace
} // namespace kestrin
