#include "platform/data/ReportDataSet.h"

#include <algorithm>

namespace kestrin {

namespace {

std::vector<TDataSet*>& List()
{
    static std::vector<TDataSet*> list;
    return list;
}

} // namespace

const std::vector<TDataSet*>& ReportDataSets()
{
    return List();
}

void RegisterReportDataSet(TDataSet* dataSet)
{
    List().push_back(dataSet);
}

void UnregisterReportDataSet(TDataSet* dataSet)
{
    std::erase(List(), dataSet);
}

} // namespace kestrin
