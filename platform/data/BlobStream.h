#pragma once

#include "platform/data/DataSet.h"

#include <QBuffer>

namespace kestrin {

// The contents of one field as a stream. Opened for reading it delivers the field's bytes; opened
// for writing it collects bytes (bmWrite starts empty, bmReadWrite with the current contents) and
// stores them in the field when it is closed or destroyed.
class TBlobStream : public QBuffer
{
    Q_OBJECT
public:
    TBlobStream(TField* field, TBlobStreamMode mode);
    ~TBlobStream() override;

    void close() override;

private:
    TField* m_field;
    TBlobStreamMode m_mode;
    QByteArray m_data;
};

} // namespace kestrin
