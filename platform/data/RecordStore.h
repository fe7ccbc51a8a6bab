#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestrin {

// How one column keeps its values: fixed-width cells, or a slice of the column's byte arena.
enum class StorageKind : uint8_t {
    Int32,
    Int64,
    Double,
    Currency, // scaled by 10,000 in an Int64 slot
    DateTime, // milliseconds since 1970-01-01T00:00 of the wall clock, in an Int64 slot
    Boolean,
    Text8,  // 8-bit text in the connection's code page
    Text16, // UTF-16 text
    Bytes,
};

// The rows of a dataset, held column by column: each column has fixed-width cells and one null
// flag per row, and for text and bytes an arena the cells point into. Values become
// Variants only when a field is read.
class RecordStore
{
public:
    void Reset(std::vector<StorageKind> kinds);
    void ClearRows();
    // Drops every row but keeps the first chunk of cells and the open arena block, for a store
    // refilled a block of rows at a time.
    void RecycleRows();

    int ColumnCount() const { return int(m_columns.size()); }
    int RowCount() const { return m_rowCount; }
    StorageKind Kind(int column) const { return m_columns[column].kind; }

    // Adds rows whose cells are all null; returns the index of the first.
    int AppendRows(int count);
    void InsertRow(int at);
    void DeleteRow(int row);

    bool IsNull(int row, int column) const { return *m_columns[column].NullFlag(row) != 0; }
    void SetNull(int row, int column);

    int32_t Int32(int row, int column) const;
    int64_t Int64(int row, int column) const; // Int64, Currency and DateTime
    double Double(int row, int column) const;
    bool Boolean(int row, int column) const;
    QByteArrayView Data(int row, int column) const; // Text8, Text16 and Bytes

    void SetInt32(int row, int column, int32_t value) { Put(row, column, value); }
    void SetInt64(int row, int column, int64_t value) { Put(row, column, value); }
    void SetDouble(int row, int column, double value) { Put(row, column, value); }
    void SetBoolean(int row, int column, bool value) { Put(row, column, char(value ? 1 : 0)); }
    void SetData(int row, int column, QByteArrayView data);

    // Gives back the room kept for more rows (once the last row is in).
    void ShrinkToFit();
    // Bytes held for the rows, cells, null flags and arenas together.
    size_t MemoryUsage() const;

private:
    static constexpr int ChunkShift = 10;
    static constexpr int ChunkRows = 1 << ChunkShift;

    // Where a text or bytes value lies in its column's arena.
    struct Slice
    {
        uint32_t block;
        uint32_t offset;
        uint32_t length;
    };
    // Bytes kept in blocks that never move, so that adding values never copies those held.
    class Arena
    {
    public:
        Slice Append(QByteArrayView data)
        {
            if (m_open >= 0) {
                Block& block = m_blocks[size_t(m_open)];
                const size_t size = size_t(data.size());
                if (block.size - block.used >= size) {
                    const Slice slice{uint32_t(m_open), uint32_t(block.used), uint32_t(size)};
                    if (size > 0)
                        std::memcpy(block.bytes.get() + block.used, data.data(), size);
                    block.used += size;
                    return slice;
                }
            }
            return AppendToNewBlock(data);
        }
        char* At(const Slice& slice) { return m_blocks[slice.block].bytes.get() + slice.offset; }
        const char* At(const Slice& slice) const
        {
            return m_blocks[slice.block].bytes.get() + slice.offset;
        }
        // Forgets every value; the open block stays to take the next ones.
        void Recycle();
        void ShrinkToFit();
        size_t Capacity() const;

    private:
        Slice AppendToNewBlock(QByteArrayView data);

        struct Block
        {
            std::unique_ptr<char[]> bytes;
            size_t size;
            size_t used;
        };
        std::vector<Block> m_blocks;
        int m_open = -1;          // the block small values are added to
        size_t m_nextSize = 4096; // blocks double up to a limit, so small results stay small
    };
    // Rows are kept in chunks of a fixed number of rows that never move, so that adding rows
    // never copies those held. A chunk holds the cells of its rows, then their null flags.
    struct Column
    {
        StorageKind kind;
        int width;
        std::vector<std::unique_ptr<char[]>> chunks;
        Arena arena;

        char* Cell(int row) const
        {
            return chunks[size_t(row >> ChunkShift)].get() + size_t(row & (ChunkRows - 1)) * width;
        }
        char* NullFlag(int row) const
        {
            return chunks[size_t(row >> ChunkShift)].get() + size_t(ChunkRows) * width +
                   (row & (ChunkRows - 1));
        }
    };

    char* Slot(int row, int column) { return m_columns[column].Cell(row); }
    const char* Slot(int row, int column) const { return m_columns[column].Cell(row); }
    template <typename T> void Put(int row, int column, const T& value)
    {
        Column& c = m_columns[column];
        // Each setter serves the kinds whose cells have its size; any other would write past
        // the cell.
        if (sizeof value != size_t(c.width))
            throw std::logic_error("RecordStore: a value of another size than the column's cells");
        std::memcpy(c.Cell(row), &value, sizeof value);
        *c.NullFlag(row) = 0;
    }
    // Moves the cells and null flags of one row to another.
    void CopyRow(int from, int to);
    // SetData for a cell that holds a value already, or of a fixed-width column (which raises).
    void ReplaceData(int row, int column, QByteArrayView data);

    std::vector<Column> m_columns;
    int m_rowCount = 0;
};

// Read for every field of every row, so kept inline.
inline int32_t RecordStore::Int32(int row, int column) const
{
    int32_t v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

inline int64_t RecordStore::Int64(int row, int column) const
{
    int64_t v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

inline double RecordStore::Double(int row, int column) const
{
    double v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

inline bool RecordStore::Boolean(int row, int column) const
{
    return *Slot(row, column) != 0;
}

// Called for every text of every row fetched, so the usual case, a new row's cell, is inline.
inline void RecordStore::SetData(int row, int column, QByteArrayView data)
{
    Column& c = m_columns[column];
    char* const isNull = c.NullFlag(row);
    if (!*isNull || c.width != int(sizeof(Slice)))
        return ReplaceData(row, column, data);
    const Slice s = c.arena.Append(data);
    std::memcpy(c.Cell(row), &s, sizeof s);
    *isNull = 0;
}

inline QByteArrayView RecordStore::Data(int row, int column) const
{
    Slice s;
    std::memcpy(&s, Slot(row, column), sizeof s);
    return QByteArrayView(m_columns[column].arena.At(s), qsizetype(s.length));
}

} // namespace kestrin
