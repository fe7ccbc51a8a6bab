#pragma once

#include "platform/core/Component.h"

namespace kestrin {

class TDataSet;

// The report engine's view of a dataset: a named wrapper that reports bind to by name.
class TfrxDBDataset : public TComponent
{
    Q_OBJECT
public:
    explicit TfrxDBDataset(QObject* owner = nullptr) : TComponent(owner) {}

    TDataSet* DataSet = nullptr;
    // Whether a report opens the dataset itself before reading it.
    bool OpenDataSource = true;
};

// The datasets reports can reach, process-wide, in order of registration (a copy: datasets are
// made on other threads too).
QList<TDataSet*> ReportDataSets();
void RegisterReportDataSet(TDataSet* dataSet);
void UnregisterReportDataSet(TDataSet* dataSet);

} // namespace kestrin
