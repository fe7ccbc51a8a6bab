/*
 * Points a data source at a dataset and emits DataSetChanged when it is reassigned or when that
 * dataset is destroyed.
 */
#include "platform/data/DataSource.h"

namespace kestrin {

TDataSource::TDataSource(QObject* owner) : TComponent(owner) {}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    disconnect(m_destroyed);
    m_dataSet = dataSet;
    if (dataSet)
        m_destroyed = connect(dataSet, &QObject::destroyed, this, &TDataSource::DataSetChanged);
    Q_EMIT DataSetChanged();
}

} // namespace kestrin
