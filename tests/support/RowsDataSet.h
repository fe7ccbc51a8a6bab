/*
 * Builds field definitions and record storage anew from the public defs and rows on every open,
 * and counts those opens. Store converts each Variant into the storage form of its column's kind.
 * A test fills defs and rows, opens the dataset, and may change them before a refresh.
 */
#pragma once

// A dataset over rows a test writes down: its columns and values, read again on every open and
// refresh (so a test can change them in between and see what a refresh brings).
#include "platform/data/DataSet.h"

#include <vector>

namespace kestrin::test {

class RowsDataSet : public TDataSet
{
public:
    explicit RowsDataSet(QObject* owner = nullptr) : TDataSet(owner) {}

    std::vector<TFieldDef> defs;
    std::vector<std::vector<Variant>> rows;
    // Lets a test tell whether a refresh opened the data again.
    int opens = 0;

protected:
    void InternalOpen() override
    {
        ++opens;
        std::vector<StorageKind> kinds;
        // Cleared first so that a reopen does not add the definitions a second time.
        FieldDefs().Clear();
        for (const TFieldDef& def : defs) {
            FieldDefs().Add(def);
            // kinds runs parallel to defs, so value c of a row goes to column c.
            kinds.push_back(StorageKindOf(def.DataType));
        }
        Records().Reset(kinds);
        for (const std::vector<Variant>& values : rows) {
            // A row with fewer values than defs leaves its trailing columns as AppendRows left
            // them.
            const int row = Records().AppendRows(1);
            for (int c = 0; c < int(values.size()); ++c)
                Store(row, c, values[c]);
        }
    }
    void InternalClose() override {}

private:
    void Store(int row, int column, const Variant& value)
    {
        // An empty Variant writes nothing, so the cell keeps its state after AppendRows.
        if (value.IsEmpty())
            return;
        RecordStore& store = Records();
        switch (store.Kind(column)) {
        case StorageKind::Int32:
            store.SetInt32(row, column, value.AsInteger());
            break;
        case StorageKind::Int64:
            store.SetInt64(row, column, value.AsInt64());
            break;
        case StorageKind::Currency:
            // Currency is stored as its scaled integer and DateTime as milliseconds since the
            // epoch, both in an Int64 slot.
            store.SetInt64(row, column, value.AsCurrency().scaled);
            break;
        case StorageKind::DateTime:
            store.SetInt64(row, column, value.AsDateTime().toMSecsSinceEpoch());
            break;
        case StorageKind::Boolean:
            store.SetBoolean(row, column, value.AsBoolean());
            break;
        case StorageKind::Text8:
            store.SetData(row, column, value.AsString().toLatin1());
            break;
        case StorageKind::Text16: {
            const QString text = value.AsString();
            // Raw UTF-16 code units at two bytes each, so "ab" takes 4 bytes.
            store.SetData(
                row, column,
                QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
            break;
        }
        case StorageKind::Bytes:
            store.SetData(row, column, value.AsBytes());
            break;
        case StorageKind::Double:
            store.SetDouble(row, column, value.AsFloat());
            break;
        }
    }
};

} // namespace kestrin::test
