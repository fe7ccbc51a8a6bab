#include "platform/data/BlobStream.h"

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

} // namespace kestrin
