#pragma once

#include "platform/data/DataSet.h"

#include <QStringList>

#include <vector>

namespace kestrin {

// An in-memory table: its columns are the field definitions the program gives before opening,
// its rows the records appended while it is open. It forgets the rows when it closes.
class TVirtualTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TVirtualTable(QObject* owner = nullptr) : TDataSet(owner) {}

    // Removes every record and stays open.
    void Clear();

protected:
    void InternalOpen() override;
    void InternalClose() override {}
};

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

// Makes the first record of dataSet whose fields (names separated by ";") hold the values
// current; false, with the current record unchanged, when none does. Texts compare as texts
// (options: TLocateOption flags), other values by the framework's value equality; null matches
// only null. Raises for an unknown field or a count of values that differs.
bool Locate(TDataSet& dataSet, const QString& keyFields, const std::vector<Variant>& values,
            int options = 0);

} // namespace kestrin
