#include "platform/data/BlobStream.h"

#include <algorithm>

namespace kestrin {

TBlobStream::TBlobStream(TField* field, TBlobStreamMode mode) : m_field(field), m_mode(mode)
{
    if (mode != TBlobStreamMode::bmWrite)
        m_data = field->AsBytes();
    setBuffer(&m_data);
    QBuffer::open(mode == TBlobStreamMode::bmRead ? QIODevice::ReadOnly : QIODevice::ReadWrite);
}

TBlobStream::~TBlobStream()
{
    // The dataset may have left edit mode since; then there is nothing to write to.
    try {
        close();
    } catch (const std::exception&) {
    }
}

void TBlobStream::close()
{
    if (!isOpen())
        return;
    QBuffer::close();
    if (m_mode != TBlobStreamMode::bmRead)
        m_field->SetAsBytes(m_data);
}

QByteArray ReadToEnd(QIODevice& stream)
{
    const qint64 left = stream.isSequential() ? 0 : stream.size() - stream.pos();
    if (left <= 0)
        return stream.readAll();
    QByteArray content(qsizetype(left), Qt::Uninitialized);
    const qint64 read = stream.read(content.data(), left);
    // A stream may deliver less than it announced (a damaged compressed blob delivered as it is
    // stored); the value then keeps no room it does not use.
    if (read < left) {
        content.truncate(qsizetype(std::max<qint64>(read, 0)));
        content.squeeze();
    }
    return content;
}

} // namespace kestrin
