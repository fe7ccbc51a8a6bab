#include "platform/data/RecordStore.h"

#include <QByteArray>

#include <algorithm>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(RecordStoreTest, EveryKindKeepsItsValuesAndNulls)
{
    RecordStore store;
    store.Reset({StorageKind::Int32, StorageKind::Int64, StorageKind::Double, StorageKind::Boolean,
                 StorageKind::Text8, StorageKind::Bytes});
    EXPECT_EQ(store.AppendRows(3), 0);
    store.SetInt32(0, 0, -7);
    store.SetInt64(0, 1, int64_t(1) << 40);
    store.SetDouble(0, 2, 2.5);
    store.SetBoolean(0, 3, true);
    store.SetData(0, 4, "abc");
    store.SetData(0, 5, QByteArray("\0\xff", 2));
    store.SetData(1, 4, "");

    EXPECT_EQ(store.Int32(0, 0), -7);
    EXPECT_EQ(store.Int64(0, 1), int64_t(1) << 40);
    EXPECT_EQ(store.Double(0, 2), 2.5);
    EXPECT_TRUE(store.Boolean(0, 3));
    EXPECT_EQ(store.Data(0, 4), "abc");
    EXPECT_EQ(store.Data(0, 5), QByteArray("\0\xff", 2));
    // An empty text is a value, not null; untouched cells are null.
    EXPECT_FALSE(store.IsNull(1, 4));
    EXPECT_EQ(store.Data(1, 4).size(), 0);
    for (int column = 0; column < store.ColumnCount(); ++column)
        EXPECT_TRUE(store.IsNull(2, column)) << column;
    store.SetNull(0, 0);
    EXPECT_TRUE(store.IsNull(0, 0));
}

TEST(RecordStoreTest, RewrittenTextKeepsNeighboursIntact)
{
    RecordStore store;
    store.Reset({StorageKind::Text8});
    store.AppendRows(2);
    store.SetData(0, 0, "first");
    store.SetData(1, 0, "second");
    store.SetData(0, 0, "1st");             // shorter: in place
    store.SetData(1, 0, "a longer second"); // longer: moves
    EXPECT_EQ(store.Data(0, 0), "1st");
    EXPECT_EQ(store.Data(1, 0), "a longer second");
}

TEST(RecordStoreTest, InsertAndDeleteShiftRows)
{
    RecordStore store;
    store.Reset({StorageKind::Int32, StorageKind::Text16});
    store.AppendRows(2);
    store.SetInt32(0, 0, 1);
    store.SetInt32(1, 0, 3);
    store.InsertRow(1);
    store.SetInt32(1, 0, 2);
    ASSERT_EQ(store.RowCount(), 3);
    EXPECT_EQ(store.Int32(0, 0), 1);
    EXPECT_EQ(store.Int32(1, 0), 2);
    EXPECT_EQ(store.Int32(2, 0), 3);
    EXPECT_TRUE(store.IsNull(1, 1));
    store.DeleteRow(0);
    EXPECT_EQ(store.RowCount(), 2);
    EXPECT_EQ(store.Int32(0, 0), 2);
}

// Thousands of rows span several of the store's chunks and arena blocks; values of every size,
// from empty to larger than a block, must come back intact, also after rows move.
TEST(RecordStoreTest, ManyRowsAndLargeValuesSurviveGrowthInsertAndDelete)
{
    const auto text = [](int row) {
        // Mostly short values, now and then one far larger than an arena block.
        const int size = row % 997 == 0 ? (3 << 20) : row % 7;
        return QByteArray(size, char('a' + row % 26));
    };
    RecordStore store;
    store.Reset({StorageKind::Int32, StorageKind::Bytes});
    constexpr int Rows = 5000;
    size_t bytes = 0;
    for (int first = 0; first < Rows; first += 300) {
        const int count = std::min(300, Rows - first);
        ASSERT_EQ(store.AppendRows(count), first);
        for (int row = first; row < first + count; ++row) {
            store.SetInt32(row, 0, row);
            if (row % 5 != 0) {
                store.SetData(row, 1, text(row));
                bytes += size_t(text(row).size());
            }
        }
    }
    store.ShrinkToFit();
    store.InsertRow(1500);
    store.DeleteRow(10);
    ASSERT_EQ(store.RowCount(), Rows);
    for (int row = 0; row < Rows; ++row) {
        if (row == 1499) {
            EXPECT_TRUE(store.IsNull(row, 0));
            EXPECT_TRUE(store.IsNull(row, 1));
            continue;
        }
        // Rows before the deleted one stay; those after it moved down, and past the inserted
        // one back up again.
        const int original = row < 10 ? row : row < 1499 ? row + 1 : row;
        ASSERT_EQ(store.Int32(row, 0), original) << row;
        ASSERT_EQ(store.IsNull(row, 1), original % 5 == 0) << row;
        if (original % 5 != 0) {
            ASSERT_EQ(store.Data(row, 1), text(original)) << row;
        }
    }
    // The values are held once, with little room to spare besides the cells.
    EXPECT_LT(store.MemoryUsage(), bytes + bytes / 4 + size_t(Rows) * 40);
}

// A forward-only query refills one store block after block: each block's rows read back as
// written, and the room kept from block to block does not pile up.
TEST(RecordStoreTest, RecycledRowsAreRefilledInTheRoomKept)
{
    RecordStore store;
    store.Reset({StorageKind::Int32, StorageKind::Text8});
    size_t firstBlockUsage = 0;
    for (int block = 0; block < 50; ++block) {
        store.RecycleRows();
        ASSERT_EQ(store.RowCount(), 0);
        ASSERT_EQ(store.AppendRows(80), 0);
        for (int row = 0; row < 80; ++row) {
            EXPECT_TRUE(store.IsNull(row, 0));
            EXPECT_TRUE(store.IsNull(row, 1));
            store.SetInt32(row, 0, block * 80 + row);
            if (row % 7 != 0)
                store.SetData(row, 1, QByteArray::number(block) + QByteArray(row % 40, 'x'));
        }
        for (int row = 0; row < 80; ++row) {
            ASSERT_EQ(store.Int32(row, 0), block * 80 + row);
            ASSERT_EQ(store.IsNull(row, 1), row % 7 == 0) << block << " " << row;
            if (row % 7 != 0) {
                ASSERT_EQ(store.Data(row, 1),
                          QByteArray::number(block) + QByteArray(row % 40, 'x'));
            }
        }
        if (block == 0)
            firstBlockUsage = store.MemoryUsage();
    }
    EXPECT_LE(store.MemoryUsage(), 2 * firstBlockUsage);
}

} // namespace
} // namespace kestrin
