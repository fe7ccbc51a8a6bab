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

// The rest of a stream in one array of exactly the size the stream reports. QIODevice::readAll
// rounds a large array up to the next power of two: a 16 MB value takes a 32 MB block, which the
// C library maps afresh for every value read. A stream that does not know its size is read with
// readAll.
QByteArray ReadToEnd(QIODevice& stream);

} // namespace kestrin
