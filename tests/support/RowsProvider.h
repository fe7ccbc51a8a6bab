/*
 * Presents a RowsDataSet through the read-only provider and record interfaces. `arrived` simulates
 * fetching: the record count, HasRecords and SeekRecNo admit only the first `arrived` rows, while
 * data holds them all. The record reads use data's current row, which only SeekRecNo moves. The
 * other members give fixed answers.
 */
#pragma once

#include "provider/RoDataProvider.h"
#include "tests/support/RowsDataSet.h"

namespace kestrin::test {

// A data provider over rows in memory, of which the first `arrived` have come; everything a
// grid does not need answers "nothing".
class RowsProvider : public IRoDataProviderEx, public IRoRecord
{
public:
    virtual ~RowsProvider() = default;

    RowsDataSet data;
    int arrived = 0;

    // Record numbers start at 1. With arrived 3, SeekRecNo(4) returns 0 and leaves the position;
    // SeekRecNo(3) moves to it and returns 3.
    int SeekRecNo(int recNo) override
    {
        if (recNo < 1 || recNo > arrived)
            return 0;
        data.SetRecNo(recNo);
        return recNo;
    }
    // Returns 1 without opening data; fields come from data only as the test has opened it.
    quint64 Open(const TRoDataProviderOpenParams&) override { return 1; }
    TRoSQLOrderBy GetOrderBy() const override { return {}; }
    bool GetActive() const override { return true; }
    bool IsEditing() const override { return false; }
    bool GetFetching() const override { return false; }
    bool GetFrozen() const override { return false; }
    TField* GetField(int index) const override { return data.Fields(index); }
    int GetFieldCount() const override { return data.FieldCount(); }
    int GetRecordCount() const override { return arrived; }
    // Always 0, while GetRecNo reports data's actual position.
    int GetCurrentRecNo() const override { return 0; }
    Variant GetCurrentFieldValue(int) override { return {}; }
    void GoToRecord(int) override {}
    TField* FieldByName(const QString& name) const override { return data.FindField(name); }
    TField* FindField(const QString& name) const override { return data.FindField(name); }
    Variant GetResultValue(int) override { return {}; }
    QString GetDisplayText(int) override { return {}; }
    bool Locate(const QStringList&, const std::vector<Variant>&, int) override { return false; }
    std::vector<Variant> GetRowValues() const override { return {}; }
    // True for any count up to arrived, including 0.
    bool HasRecords(int count) const override { return count <= arrived; }
    void Close() override {}
    void Freeze(int) override {}
    void Refresh() override {}
    void Reopen(const TRoSQLOrderBy&) override {}
    void Edit() override {}
    void Post() override {}
    void Cancel() override {}

    // Reads the row that SeekRecNo last selected.
    Variant GetFieldValue(int index) const override { return data.Fields(index)->Value(); }
    QString GetFieldName(int index) const override { return data.Fields(index)->FieldName(); }
    int GetRecNo() const override { return data.RecNo(); }
    Variant GetFieldValueByName(const QString& name) const override
    {
        return data.FindField(name)->Value();
    }
    // The interface is const but hands out a mutable dataset, hence the const_cast.
    TDataSet* GetDataSet() const override { return const_cast<RowsDataSet*>(&data); }
};

} // namespace kestrin::test
