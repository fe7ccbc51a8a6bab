/*
 * Gives the in-memory table its storage and its clearing, and implements Locate for any dataset.
 * Opening turns each field definition into a storage kind for the record store. Locate walks the
 * dataset from its first record, testing each key field with Matches.
 */
#include "platform/data/VirtualTable.h"

#include "platform/core/Exceptions.h"

namespace kestrin {

void TVirtualTable::InternalOpen()
{
    // One storage kind per field definition, in the same order, so column i of the store holds
    // field i.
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

namespace {

bool Matches(const TField& field, const Variant& wanted, int options)
{
    const Variant stored = field.Value();
    // Null against null matches; null against a value never does.
    if (stored.IsEmpty() || wanted.IsEmpty())
        return stored.IsEmpty() == wanted.IsEmpty();
    if (IsStringFieldType(field.DataType())) {
        const Qt::CaseSensitivity cs = options & int(TLocateOption::loCaseInsensitive)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
        const QString text = stored.AsString();
        // With loPartialKey, "Sm" matches "Smith".
        return options & int(TLocateOption::loPartialKey)
                   ? text.startsWith(wanted.AsString(), cs)
                   : text.compare(wanted.AsString(), cs) == 0;
    }
    return ValuesEqual(stored, wanted);
}

} // namespace

bool Locate(TDataSet& dataSet, const QString& keyFields, const std::vector<Variant>& values,
            int options)
{
    std::vector<TField*> fields;
    for (const QString& name : keyFields.split(QLatin1Char(';')))
        fields.push_back(dataSet.FieldByName(name.trimmed()));
    if (fields.size() != values.size())
        throw EDatabaseError(QStringLiteral("The number of key fields and values differs"));
    // Remembered so that a failed search can return to it; only a positive record number is
    // restored.
    const int start = dataSet.RecNo();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        bool all = true;
        for (size_t i = 0; i < fields.size() && all; ++i)
            all = Matches(*fields[i], values[i], options);
        if (all)
            return true;
    }
    if (start > 0)
        dataSet.SetRecNo(start);
    return false;
}

} // namespace kestrin
