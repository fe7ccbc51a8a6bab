/*
 * Implements the column store: each column keeps its cells in chunks of 1024 rows, with each
 * chunk's null-flag bytes after its cells, and text or bytes cells hold a Slice into the column's
 * arena. Reset must come before any rows are added, as it sets each column's kind and width.
 * Inserting or deleting rows copies cells, so slices move between rows while the arena bytes they
 * point to stay in place.
 */
#include "platform/data/RecordStore.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrin {

namespace {

// The width must equal the size of the setter's type for the kind, which Put checks; a Slice is
// three 32-bit fields.
int SlotWidth(StorageKind kind)
{
    switch (kind) {
    case StorageKind::Int32:
        return 4;
    case StorageKind::Boolean:
        return 1;
    case StorageKind::Int64:
    case StorageKind::Double:
    case StorageKind::Currency:
    case StorageKind::DateTime:
        return 8;
    case StorageKind::Text8:
    case StorageKind::Text16:
    case StorageKind::Bytes:
        return 12; // a Slice
    }
    return 8;
}

// Blocks grow from 4096 bytes by doubling and reach this 1 MiB cap after eight doublings.
constexpr size_t MaxArenaBlock = 1 << 20;

} // namespace

void RecordStore::Reset(std::vector<StorageKind> kinds)
{
    m_columns.clear();
    m_rowCount = 0;
    m_columns.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        m_columns[i].kind = kinds[i];
        m_columns[i].width = SlotWidth(kinds[i]);
    }
}

void RecordStore::ClearRows()
{
    for (Column& c : m_columns) {
        c.chunks.clear();
        c.arena = Arena();
    }
    m_rowCount = 0;
}

void RecordStore::RecycleRows()
{
    for (Column& c : m_columns) {
        c.chunks.resize(std::min<size_t>(c.chunks.size(), 1));
        c.arena.Recycle();
    }
    m_rowCount = 0;
}

int RecordStore::AppendRows(int count)
{
    const int first = m_rowCount;
    m_rowCount += count;
    // Rounds up: 1500 rows need (1500 + 1023) >> 10 = 2 chunks. An Int32 chunk is 1024 × 5 = 5120
    // bytes, with its flags from byte 4096; cells are left uninitialised, so only the null flags
    // are set.
    const size_t chunksNeeded = size_t(m_rowCount + ChunkRows - 1) >> ChunkShift;
    for (Column& c : m_columns) {
        while (c.chunks.size() < chunksNeeded) {
            const size_t bytes = size_t(ChunkRows) * size_t(c.width + 1);
            c.chunks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
        }
        for (int row = first; row < m_rowCount; ++row)
            *c.NullFlag(row) = 1;
    }
    return first;
}

void RecordStore::CopyRow(int from, int to)
{
    for (Column& c : m_columns) {
        std::memcpy(c.Cell(to), c.Cell(from), size_t(c.width));
        *c.NullFlag(to) = *c.NullFlag(from);
    }
}

void RecordStore::InsertRow(int at)
{
    AppendRows(1);
    for (int row = m_rowCount - 1; row > at; --row)
        CopyRow(row - 1, row);
    // Setting the null flag makes the next SetData append new bytes rather than write over the
    // slice now copied to the next row.
    for (Column& c : m_columns) {
        std::memset(c.Cell(at), 0, size_t(c.width));
        *c.NullFlag(at) = 1;
    }
}

void RecordStore::DeleteRow(int row)
{
    for (int r = row; r + 1 < m_rowCount; ++r)
        CopyRow(r + 1, r);
    --m_rowCount;
    const size_t chunksNeeded = size_t(m_rowCount + ChunkRows - 1) >> ChunkShift;
    for (Column& c : m_columns)
        c.chunks.resize(chunksNeeded);
}

void RecordStore::SetNull(int row, int column)
{
    *m_columns[column].NullFlag(row) = 1;
}

void RecordStore::ReplaceData(int row, int column, QByteArrayView data)
{
    Column& c = m_columns[column];
    Slice s;
    const bool held = !*c.NullFlag(row);
    if (held)
        std::memcpy(&s, c.Cell(row), sizeof s);
    // A value that fits where the old one was is written over it; any other is added.
    if (held && size_t(data.size()) <= s.length) {
        if (!data.isEmpty())
            std::memcpy(c.arena.At(s), data.data(), size_t(data.size()));
        s.length = uint32_t(data.size());
    } else {
        s = c.arena.Append(data);
    }
    Put(row, column, s);
}

void RecordStore::ShrinkToFit()
{
    for (Column& c : m_columns)
        c.arena.ShrinkToFit();
}

RecordStore::Slice RecordStore::Arena::AppendToNewBlock(QByteArrayView data)
{
    const size_t size = size_t(data.size());
    if (size > std::numeric_limits<uint32_t>::max())
        throw EDatabaseError(QStringLiteral("Too much data in one value of the result"));
    // A large value gets a block of its own, so that the open block is not left half used.
    const bool own = size > m_nextSize / 4;
    const size_t blockSize = own ? size : m_nextSize;
    m_blocks.push_back(
        Block{std::make_unique_for_overwrite<char[]>(blockSize), blockSize, own ? size : 0});
    if (own) {
        std::memcpy(m_blocks.back().bytes.get(), data.data(), size);
        return Slice{uint32_t(m_blocks.size() - 1), 0, uint32_t(size)};
    }
    m_open = int(m_blocks.size() - 1);
    m_nextSize = std::min(m_nextSize * 2, MaxArenaBlock);
    return Append(data);
}

void RecordStore::Arena::Recycle()
{
    if (m_open < 0) {
        m_blocks.clear();
        return;
    }
    // The open block, emptied, is kept as block 0; when no block is open, every block is freed.
    Block open = std::move(m_blocks[size_t(m_open)]);
    open.used = 0;
    m_blocks.clear();
    m_blocks.push_back(std::move(open));
    m_open = 0;
}

void RecordStore::Arena::ShrinkToFit()
{
    if (m_open < 0)
        return;
    Block& block = m_blocks[m_open];
    if (block.used == block.size)
        return;
    // Only the open block is cut to its used size, at least one byte; slices keep their block and
    // offset, but views taken into that block before this call become invalid.
    auto bytes = std::make_unique_for_overwrite<char[]>(std::max<size_t>(block.used, 1));
    std::memcpy(bytes.get(), block.bytes.get(), block.used);
    block.bytes = std::move(bytes);
    block.size = std::max<size_t>(block.used, 1);
}

size_t RecordStore::Arena::Capacity() const
{
    size_t total = 0;
    for (const Block& block : m_blocks)
        total += block.size;
    return total;
}

size_t RecordStore::MemoryUsage() const
{
    size_t total = 0;
    for (const Column& c : m_columns)
        total += c.chunks.size() * size_t(ChunkRows) * size_t(c.width + 1) + c.arena.Capacity();
    return total;
}

} // namespace kestrin
