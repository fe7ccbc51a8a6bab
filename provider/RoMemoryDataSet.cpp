/*
 * Fills the provider's memory table from fetched rows. AppendRow writes a flat row's stored bytes
 * into the record store cell by cell, by each column's storage kind, or sets field values for a
 * row that is not flat; on any error it undoes the half-made record. AppendFromDataSet takes the
 * flat path when the source is one of the provider's tracked queries. LocateByParams picks the row
 * a lookup opens at from LocateMode and LocateParams, and 8-bit text goes through the connection's
 * codec once SetTextCodec has been called.
 */
#include "provider/RoMemoryDataSet.h"

#include "provider/RoQuery.h"

#include <cstring>

namespace kestrin {

namespace {

// The buffer must hold exactly the bytes of T: a 4-byte buffer read as int64_t raises instead of
// reading past its end.
template <typename T> T Read(const TRoRowBuffer& buffer)
{
    T value;
    if (buffer.Size != sizeof value)
        throw EDatabaseError(QStringLiteral("A fetched value does not fit its field"));
    std::memcpy(&value, buffer.Buffer.data(), sizeof value);
    return value;
}

} // namespace

void TRoMemoryDataSet::AppendRow(const TRoRowData& row)
{
    // Non-flat rows go through the dataset's insert and post. Fields are paired by index, so extra
    // values or extra fields are ignored, and a failing SetValue or Post cancels the insert before
    // the error passes on.
    if (!row.Flat) {
        Append();
        try {
            for (int i = 0; i < row.FieldCount && i < FieldCount(); ++i)
                Fields(i)->SetValue(row.Values[size_t(i)]);
            Post();
        } catch (...) {
            Cancel();
            throw;
        }
        return;
    }
    CheckActive();
    RecordStore& records = Records();
    // The flat path writes by column index, so the row must have exactly the table's column count;
    // unlike the other path, a mismatch raises.
    if (row.FieldCount != records.ColumnCount())
        throw EDatabaseError(QStringLiteral("A fetched row does not have the table's fields"));
    const int r = records.AppendRows(1);
    try {
        for (int c = 0; c < row.FieldCount; ++c) {
            const TRoRowBuffer& buffer = row.Buffers[size_t(c)];
            // A null buffer writes nothing and leaves the cell as AppendRows created it.
            if (buffer.IsNull)
                continue;
            switch (records.Kind(c)) {
            case StorageKind::Int32:
                records.SetInt32(r, c, Read<int32_t>(buffer));
                break;
            case StorageKind::Int64:
            case StorageKind::Currency:
            case StorageKind::DateTime:
                records.SetInt64(r, c, Read<int64_t>(buffer));
                break;
            case StorageKind::Double:
                records.SetDouble(r, c, Read<double>(buffer));
                break;
            case StorageKind::Boolean:
                // One byte; any nonzero value reads as true.
                records.SetBoolean(r, c, Read<char>(buffer) != 0);
                break;
            case StorageKind::Text8:
            case StorageKind::Text16:
            case StorageKind::Bytes:
                // Only Size bytes are copied; Buffer may be longer because it keeps its room from
                // earlier, longer values.
                records.SetData(r, c, QByteArrayView(buffer.Buffer.data(), buffer.Size));
                break;
            }
        }
    } catch (...) {
        // A failed Read or store call removes the appended row, so no half-written record stays
        // behind.
        records.DeleteRow(r);
        throw;
    }
}

void TRoMemoryDataSet::AppendFromDataSet(TDataSet& source)
{
    if (auto* query = dynamic_cast<IRoTrackedQuery*>(&source)) {
        // RecNo is 1-based and ReadRow takes a 0-based row. m_row is reused, so its buffers keep
        // their room from row to row.
        query->ReadRow(source.RecNo() - 1, m_row);
        AppendRow(m_row);
        return;
    }
    Append();
    try {
        for (int i = 0; i < FieldCount() && i < source.FieldCount(); ++i)
            Fields(i)->SetValue(source.Fields(i)->Value());
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

bool TRoMemoryDataSet::LocateByParams()
{
    // Mode 2 opens at the first record without searching. Any mode other than 1 or 2 reports not
    // found and leaves LocatedRecNo as it was.
    if (LocateMode == 2) {
        LocatedRecNo = 1;
        LocatedMarked = 1;
        return true;
    }
    if (LocateMode != 1)
        return false;
    // Every key field must be a field of the rows; the key of several fields is found too.
    const QString fieldNames = LocateParams->FieldNames();
    if (LocateParams->Count() == 0)
        return false;
    // Names joined with ";" are checked one by one, so a single unknown name fails the locate
    // before Locate is called.
    for (const QString& name : fieldNames.split(QLatin1Char(';'))) {
        if (!FindField(name))
            return false;
    }
    try {
        const bool found =
            Locate(*this, fieldNames,
                   TrimValues ? LocateParams->GetValues() : LocateParams->GetTrimmedValues());
        if (!found) {
            LocatedRecNo = -1;
            return false;
        }
        LocatedMarked = 1;
        LocatedRecNo = RecNo();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString TRoMemoryDataSet::NullText(const TField& field) const
{
    // The field is matched by address to its index in NullValues. A field with no entry, or one
    // not of this table, gets an empty text.
    for (int i = 0; i < FieldCount(); ++i) {
        if (Fields(i) == &field)
            return NullValues.value(i);
    }
    return QString();
}

QString TRoMemoryDataSet::DecodeText8(QByteArrayView bytes) const
{
    // Without a codec set by SetTextCodec, the table's own 8-bit conversion is used.
    return m_codec ? m_codec->Decode(bytes) : TVirtualTable::DecodeText8(bytes);
}

QByteArray TRoMemoryDataSet::EncodeText8(const QString& text, const QString& columnName) const
{
    return m_codec ? m_codec->Encode(text, QStringLiteral("column '%1'").arg(columnName))
                   : TVirtualTable::EncodeText8(text, columnName);
}

} // namespace kestrin
