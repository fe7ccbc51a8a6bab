#include "platform/data/RecordStore.h"

#include "platform/core/Exceptions.h"

#include <cstring>
#include <limits>

namespace kestrin {

namespace {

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
    case StorageKind::Text8:
    case StorageKind::Text16:
    case StorageKind::Bytes:
        return 8;
    }
    return 8;
}

} // namespace

void RecordStore::Reset(std::vector<StorageKind> kinds)
{
    m_columns.clear();
    m_rowCount = 0;
    for (StorageKind kind : kinds)
        m_columns.push_back(Column{kind, SlotWidth(kind), {}, {}, {}});
}

void RecordStore::ClearRows()
{
    for (Column& c : m_columns) {
        c.cells = {};
        c.nulls = {};
        c.arena = {};
    }
    m_rowCount = 0;
}

int RecordStore::AppendRows(int count)
{
    const int first = m_rowCount;
    m_rowCount += count;
    for (Column& c : m_columns) {
        c.cells.resize(size_t(m_rowCount) * c.width);
        c.nulls.resize(m_rowCount, 1);
    }
    return first;
}

void RecordStore::InsertRow(int at)
{
    for (Column& c : m_columns) {
        c.cells.insert(c.cells.begin() + ptrdiff_t(at) * c.width, c.width, 0);
        c.nulls.insert(c.nulls.begin() + at, 1);
    }
    ++m_rowCount;
}

void RecordStore::DeleteRow(int row)
{
    for (Column& c : m_columns) {
        const auto begin = c.cells.begin() + ptrdiff_t(row) * c.width;
        c.cells.erase(begin, begin + c.width);
        c.nulls.erase(c.nulls.begin() + row);
    }
    --m_rowCount;
}

char* RecordStore::Slot(int row, int column)
{
    Column& c = m_columns[column];
    return c.cells.data() + size_t(row) * c.width;
}

const char* RecordStore::Slot(int row, int column) const
{
    const Column& c = m_columns[column];
    return c.cells.data() + size_t(row) * c.width;
}

void RecordStore::SetNull(int row, int column)
{
    m_columns[column].nulls[row] = 1;
}

void RecordStore::Assign(int row, int column, const void* value)
{
    Column& c = m_columns[column];
    std::memcpy(Slot(row, column), value, c.width);
    c.nulls[row] = 0;
}

int32_t RecordStore::Int32(int row, int column) const
{
    int32_t v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

int64_t RecordStore::Int64(int row, int column) const
{
    int64_t v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

double RecordStore::Double(int row, int column) const
{
    double v;
    std::memcpy(&v, Slot(row, column), sizeof v);
    return v;
}

bool RecordStore::Boolean(int row, int column) const
{
    return *Slot(row, column) != 0;
}

QByteArrayView RecordStore::Data(int row, int column) const
{
    Slice s;
    std::memcpy(&s, Slot(row, column), sizeof s);
    return QByteArrayView(m_columns[column].arena.data() + s.offset, qsizetype(s.length));
}

void RecordStore::SetInt32(int row, int column, int32_t value)
{
    Assign(row, column, &value);
}

void RecordStore::SetInt64(int row, int column, int64_t value)
{
    Assign(row, column, &value);
}

void RecordStore::SetDouble(int row, int column, double value)
{
    Assign(row, column, &value);
}

void RecordStore::SetBoolean(int row, int column, bool value)
{
    const char v = value ? 1 : 0;
    Assign(row, column, &v);
}

void RecordStore::SetData(int row, int column, QByteArrayView data)
{
    Column& c = m_columns[column];
    Slice s{0, uint32_t(data.size())};
    if (!c.nulls[row]) {
        std::memcpy(&s, Slot(row, column), sizeof s);
        // A value that fits where the old one was is written over it; a longer one goes to the
        // end of the arena.
        if (size_t(data.size()) > s.length)
            s.offset = uint32_t(c.arena.size());
        s.length = uint32_t(data.size());
    } else {
        s.offset = uint32_t(c.arena.size());
    }
    if (s.offset == c.arena.size()) {
        if (c.arena.size() + size_t(data.size()) > std::numeric_limits<uint32_t>::max())
            throw EDatabaseError(QStringLiteral("Too much data in one column of the result"));
        c.arena.insert(c.arena.end(), data.data(), data.data() + data.size());
    } else if (!data.isEmpty()) {
        std::memcpy(c.arena.data() + s.offset, data.data(), size_t(data.size()));
    }
    Assign(row, column, &s);
}

void RecordStore::ShrinkToFit()
{
    for (Column& c : m_columns) {
        c.cells.shrink_to_fit();
        c.nulls.shrink_to_fit();
        c.arena.shrink_to_fit();
    }
}

size_t RecordStore::MemoryUsage() const
{
    size_t total = 0;
    for (const Column& c : m_columns)
        total += c.cells.capacity() + c.nulls.capacity() + c.arena.capacity();
    return total;
}

} // namespace kestrin
