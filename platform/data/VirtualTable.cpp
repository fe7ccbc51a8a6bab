#include "platform/data/VirtualTable.h"

#include "platform/core/Exceptions.h"

namespace kestrin {

void TVirtualTable::InternalOpen()
{
    std::vector<StorageKind> kinds;
    for (int i = 0; i < FieldDefs().Count(); ++i)
        kinds.push_back(StorageKindOf(FieldDefs()[i].DataType));
    Records().Reset(std::move(kinds));
}

void TVirtualTable::Clear()
{
    CheckActive();
    Cancel();
    Records().ClearRows();
    First();
}

bool TVirtualTable::RowMatches(int row, const std::vector<int>& columns,
                               const std::vector<Variant>& values, int options) const
{
    const bool caseInsensitive = options & int(TLocateOption::loCaseInsensitive);
    const bool partial = options & int(TLocateOption::loPartialKey);
    for (size_t i = 0; i < columns.size(); ++i) {
        const Variant stored = StoredValue(row, columns[i]);
        const Variant& wanted = values[i];
        if (stored.IsEmpty() || wanted.IsEmpty()) {
            if (stored.IsEmpty() != wanted.IsEmpty())
                return false;
            continue;
        }
        const StorageKind kind = Records().Kind(columns[i]);
        if (kind == StorageKind::Text8 || kind == StorageKind::Text16) {
            const QString text = stored.AsString();
            const QString key = wanted.AsString();
            const Qt::CaseSensitivity cs =
                caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (partial ? !text.startsWith(key, cs) : text.compare(key, cs) != 0)
                return false;
            continue;
        }
        if (!ValuesEqual(stored, wanted))
            return false;
    }
    return true;
}

int TVirtualTable::FindRecNo(const QString& keyFields, const std::vector<Variant>& values,
                             int options) const
{
    CheckActive();
    const QStringList names = keyFields.split(QLatin1Char(';'));
    if (names.size() != qsizetype(values.size()))
        throw EDatabaseError(QStringLiteral("The number of key fields and values differs"));
    std::vector<int> columns;
    for (const QString& name : names) {
        const int column = FieldByName(name.trimmed())->FieldNo();
        if (column < 0)
            return 0;
        columns.push_back(column);
    }
    for (int row = 0; row < Records().RowCount(); ++row) {
        if (RowMatches(row, columns, values, options))
            return row + 1;
    }
    return 0;
}

bool TVirtualTable::Locate(const QString& keyFields, const std::vector<Variant>& values,
                           int options)
{
    const int recNo = FindRecNo(keyFields, values, options);
    if (recNo > 0)
        SetRecNo(recNo);
    return recNo > 0;
}

} // namespace kestrin
