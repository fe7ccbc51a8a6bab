/*
 * Keeps one process-wide list of dataset pointers, made on first use, which the three functions
 * copy out, append to and remove from.
 */
#include "platform/data/ReportDataSet.h"

#include "platform/core/LockedList.h"

namespace kestrin {

namespace {

LockedList<TDataSet*>& List()
{
    static LockedList<TDataSet*> list;
    return list;
}

} // namespace

QList<TDataSet*> ReportDataSets()
{
    return List().Items();
}

void RegisterReportDataSet(TDataSet* dataSet)
{
    List().Append(dataSet);
}

void UnregisterReportDataSet(TDataSet* dataSet)
{
    List().Remove(dataSet);
}

} // namespace kestrin
