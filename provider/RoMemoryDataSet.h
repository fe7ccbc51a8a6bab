#pragma once

#include "platform/data/VirtualTable.h"
#include "platform/odbc/CodePage.h"
#include "provider/RoParams.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kestrin {

// One field of a row in transit: its stored bytes as the record store keeps them (the cell of
// a number or date, the text or bytes of the rest).
struct TRoRowBuffer
{
    bool IsNull = true;
    uint32_t Size = 0;
    std::vector<char> Buffer; // keeps its room when the row is reused
};

// One fetched row on its way from a query to the provider's memory table.
struct TRoRowData
{
    TRoRowData* Next = nullptr;
    bool Flat = true; // Buffers hold the row; else Values do
    int FieldCount = 0;
    std::vector<Variant> Values;
    std::vector<TRoRowBuffer> Buffers;
};

// The texts shown for null values, one per field.
using TRoNullValues = QStringList;

// The provider's rows: a memory table that takes whole rows of stored bytes at once, and knows
// which of its rows the lookup is to open at.
class TRoMemoryDataSet : public TVirtualTable
{
    Q_OBJECT
public:
    explicit TRoMemoryDataSet(QObject* owner = nullptr) : TVirtualTable(owner) {}

    TRoNullValues NullValues;
    // The key values of the row the lookup opens at.
    const std::unique_ptr<TRoParamsEx> LocateParams = std::make_unique<TRoParamsEx>();
    int LocatedRecNo = 0;  // 0 not tried, -1 not found, else the found record
    int LocatedMarked = 0; // 1 once the found row was reported to the grid
    int LocateMode = 0;    // the lookup mode of the open
    bool TrimValues = false;

    // 8-bit text is read and written in the code page of the connection the rows came from.
    void SetTextCodec(const TextCodec& codec) { m_codec = codec; }

    // Appends the row as a new record; raises when a field's bytes do not fit its column.
    void AppendRow(const TRoRowData& row);
    // Appends the current record of source: as stored bytes when source is one of the
    // provider's queries, else field by field.
    void AppendFromDataSet(TDataSet& source);

    // Finds the row of LocateParams (lookup mode 1) among the rows held, or takes the first row
    // (mode 2); true when found, and LocatedRecNo tells which.
    bool LocateByParams();
    // The text shown for a null value of field.
    QString NullText(const TField& field) const;

    QString DecodeText8(QByteArrayView bytes) const override;
    QByteArray EncodeText8(const QString& text, const QString& columnName) const override;

private:
    TRoRowData m_row; // reused by AppendFromDataSet
    std::optional<TextCodec> m_codec;
};

} // namespace kestrin
