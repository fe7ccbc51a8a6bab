#pragma once

#include "platform/core/Component.h"
#include "platform/data/DataSet.h"

#include <QPointer>

namespace kestrin {

// Links data-aware controls to a dataset: the controls name the source, the source names the
// dataset, so the dataset can be swapped under them.
class TDataSource : public TComponent
{
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr);

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);

Q_SIGNALS:
    // Another dataset was set, or the dataset went away.
    void DataSetChanged();

private:
    QPointer<TDataSet> m_dataSet;
    QMetaObject::Connection m_destroyed;
};

} // namespace kestrin
