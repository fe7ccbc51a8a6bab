#pragma once

#include "platform/data/DataSet.h"

#include <QStringList>

#include <vector>

namespace kestrin {

enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };

// An in-memory table: its columns are the field definitions the program gives before opening,
// its rows the records appended while it is open. It forgets the rows when it closes.
class TVirtualTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TVirtualTable(QObject* owner = nullptr) : TDataSet(owner) {}

    // Removes every record and stays open.
    void Clear();
    // Makes the first record whose key fields (names separated by ";") hold the values current;
    // false, with the current record unchanged, when none does. options: TLocateOption flags.
    bool Locate(const QString& keyFields, const std::vector<Variant>& values, int options = 0);
    // The record number of that record, or 0; the current record stays.
    int FindRecNo(const QString& keyFields, const std::vector<Variant>& values,
                  int options = 0) const;

protected:
    void InternalOpen() override;
    void InternalClose() override {}

private:
    bool RowMatches(int row, const std::vector<int>& columns, const std::vector<Variant>& values,
                    int options) const;
};

} // namespace kestrin
