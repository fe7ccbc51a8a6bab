/*
 * Makes the provider's queries hand over their records one by one and report each to a tracker.
 * InternalOpen resets the counters and works out how ReadRow copies each column. ReadRow then
 * copies one held row's stored bytes into a reusable TRoRowData, trimming text where the query's
 * options ask for it. MoveForward walks the held rows and tells the tracker of each; when they run
 * out it recycles them and fetches the next block between the tracker's BeginServerFetch and
 * EndServerFetch. CreateQuery sets up the query for the kind of connection.
 */
#include "provider/RoQuery.h"

#include <QScopeGuard>

#include <cstring>

namespace kestrin {

namespace {

template <typename T> void Put(TRoRowBuffer& buffer, const T& value)
{
    // The buffer grows to fit but never shrinks, so a reused row keeps its room; Size tells how
    // many bytes count.
    if (buffer.Buffer.size() < sizeof value)
        buffer.Buffer.resize(sizeof value);
    std::memcpy(buffer.Buffer.data(), &value, sizeof value);
    buffer.Size = sizeof value;
}

void Put(TRoRowBuffer& buffer, QByteArrayView data)
{
    if (buffer.Buffer.size() < size_t(data.size()))
        buffer.Buffer.resize(size_t(data.size()));
    // memcpy is skipped for empty data, whose pointer may be null; Size then becomes 0.
    if (!data.isEmpty())
        std::memcpy(buffer.Buffer.data(), data.data(), size_t(data.size()));
    buffer.Size = uint32_t(data.size());
}

QByteArrayView TrimmedText(QByteArrayView data, StorageKind kind)
{
    // Text8 drops trailing space bytes. Text16 drops trailing UTF-16 spaces two bytes at a time,
    // so "ab  " keeps 2 of 4 bytes as Text8 and 4 of 8 bytes as Text16.
    if (kind == StorageKind::Text8) {
        while (!data.isEmpty() && data.back() == ' ')
            data.chop(1);
        return data;
    }
    const auto lastUnit = [&data] {
        char16_t unit;
        // memcpy reads the last code unit whatever the data's alignment.
        std::memcpy(&unit, data.data() + data.size() - 2, sizeof unit);
        return unit;
    };
    while (data.size() >= 2 && lastUnit() == u' ')
        data.chop(2);
    return data;
}

} // namespace

template <typename Query> void TRoTrackedQuery<Query>::SetRecordTracker(IRoRecordTracker* tracker)
{
    m_tracker = tracker;
    // A tracker set on an open query counts the rows up to the current one as reported. m_passed
    // only grows, so setting a tracker again never lowers it.
    m_reported = this->Active() ? std::max(this->RecNo(), 0) : 0;
    m_passed = std::max(m_passed, m_reported);
}

template <typename Query> void TRoTrackedQuery<Query>::InternalOpen()
{
    // The counters are reset before the open. m_copies is rebuilt after it, once the columns'
    // storage kinds and field types are known.
    m_reported = 0;
    m_passed = 0;
    Query::InternalOpen();
    m_copies.clear();
    for (int c = 0; c < this->Records().ColumnCount(); ++c)
        m_copies.push_back({this->Records().Kind(c), Trimmed(c)});
}

template <typename Query> void TRoTrackedQuery<Query>::StatementChanged(void* nativeStatement)
{
    if (m_tracker)
        m_tracker->StatementChanged(nativeStatement);
}

template <typename Query> bool TRoTrackedQuery<Query>::Trimmed(int column) const
{
    const TFieldType type = this->FieldDefs()[column].DataType;
    // Fixed-length text follows TrimFixedChar and other string types follow TrimVarChar; anything
    // else is never trimmed.
    if (type == TFieldType::ftFixedChar || type == TFieldType::ftFixedWideChar)
        return this->Options.TrimFixedChar;
    return IsStringFieldType(type) && this->Options.TrimVarChar;
}

template <typename Query> void TRoTrackedQuery<Query>::ReadRow(int row, TRoRowData& into) const
{
    const RecordStore& records = this->Records();
    const int count = int(m_copies.size());
    into.Flat = true;
    into.Values.clear();
    // Buffers are rebuilt only when the column count changes, so they keep their room from row to
    // row. Values is emptied because the row is flat.
    if (into.FieldCount != count) {
        into.Buffers.assign(size_t(count), TRoRowBuffer());
        into.FieldCount = count;
    }
    for (int c = 0; c < count; ++c) {
        TRoRowBuffer& buffer = into.Buffers[size_t(c)];
        buffer.IsNull = records.IsNull(row, c);
        if (buffer.IsNull) {
            // Size is set to 0 for a null so that no length from an earlier row remains.
            buffer.Size = 0;
            continue;
        }
        const ColumnCopy copy = m_copies[size_t(c)];
        switch (copy.Kind) {
        case StorageKind::Int32:
            Put(buffer, records.Int32(row, c));
            break;
        case StorageKind::Int64:
        case StorageKind::Currency:
        case StorageKind::DateTime:
            Put(buffer, records.Int64(row, c));
            break;
        case StorageKind::Double:
            Put(buffer, records.Double(row, c));
            break;
        case StorageKind::Boolean:
            Put(buffer, char(records.Boolean(row, c) ? 1 : 0));
            break;
        case StorageKind::Text8:
        case StorageKind::Text16:
            Put(buffer,
                copy.Trimmed ? TrimmedText(records.Data(row, c), copy.Kind) : records.Data(row, c));
            break;
        case StorageKind::Bytes:
            Put(buffer, records.Data(row, c));
            break;
        }
    }
}

template <typename Query> int TRoTrackedQuery<Query>::MoveForward(int count)
{
    int moved = 0;
    while (moved < count) {
        // Once all held rows are reported, the move stops if the server has no more rows.
        // Otherwise the held rows are dropped, m_reported restarts at 0 and the next block is
        // fetched; a false result from BeginServerFetch or FetchMore ends the move.
        if (m_reported == this->Records().RowCount()) {
            if (this->AllRowsFetched())
                break;
            // The rows behind are handed over; only the next block is kept.
            this->Records().RecycleRows();
            m_reported = 0;
            if (!FetchMoreTracked())
                break;
            continue;
        }
        // row is an index among the rows held now, while m_passed keeps the total since the open.
        // Example: with 3 held rows and none reported, count 5 passes rows 0, 1 and 2, fetches a
        // block, passes its rows 0 and 1, and returns 5.
        const int row = m_reported++;
        ++m_passed;
        ++moved;
        if (m_tracker)
            m_tracker->RecordFetched(*this, row);
    }
    return moved;
}

template <typename Query> bool TRoTrackedQuery<Query>::FetchMoreTracked()
{
    if (!m_tracker)
        return Query::FetchMore();
    if (!m_tracker->BeginServerFetch())
        return false;
    // The guard calls EndServerFetch even if FetchMore throws. It runs only after BeginServerFetch
    // has agreed.
    const auto ended = qScopeGuard([tracker = m_tracker] { tracker->EndServerFetch(); });
    return Query::FetchMore();
}

template <typename Query> bool TRoTrackedQuery<Query>::EndOfRows() const
{
    // A closed query counts as being at its end.
    return !this->Active() || (m_reported == this->Records().RowCount() && this->AllRowsFetched());
}

// The template members are defined only in this file, so both query kinds are instantiated here
// for other files to link against.
template class TRoTrackedQuery<TMSQuery>;
template class TRoTrackedQuery<TOraQuery>;

std::unique_ptr<TCustomDADataSet> CreateQuery(TCustomDAConnection& connection)
{
    std::unique_ptr<TCustomDADataSet> query;
    // Only SQL Server queries, meaning any connection that is not an Oracle session, trim
    // variable-length text. Both kinds trim fixed-length text, which ReadRow applies through
    // Trimmed.
    if (qobject_cast<TOraSession*>(&connection)) {
        query = std::make_unique<TRoOraQuery>();
    } else {
        query = std::make_unique<TRoMSQuery>();
        query->Options.TrimVarChar = true;
    }
    query->Options.FlatBuffers = true;
    query->Options.TrimFixedChar = true;
    query->UniDirectional = true;
    query->ReadOnly = true;
    query->SetConnection(&connection);
    return query;
}

} // namespace kestrin
