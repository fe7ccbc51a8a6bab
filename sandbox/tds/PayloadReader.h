/*
 * Reads little-endian protocol fields in order from a view that does not own its bytes. Every read
 * goes through Take, which throws ProtocolError instead of passing the end, so a short or
 * inconsistent message ends the connection and is never read beyond its bytes.
 */
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <stdexcept>

namespace kestrin::sandbox {

// A malformed message: the session answers it by closing the connection.
class ProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads little-endian fields from a payload; running past its end is a ProtocolError.
class PayloadReader
{
public:
    // Only a view is kept, so the bytes must outlive the reader and every view that Take returns.
    explicit PayloadReader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype Position() const { return m_position; }
    qsizetype Remaining() const { return m_bytes.size() - m_position; }
    bool AtEnd() const { return Remaining() == 0; }

    QByteArrayView Take(qsizetype count)
    {
        // The check comes before the move, so a failed read leaves the position unchanged. A
        // negative count from a bad length is refused as well.
        if (count < 0 || count > Remaining()) {
            throw ProtocolError("message shorter than its fields say");
        }
        const QByteArrayView part = m_bytes.sliced(m_position, count);
        m_position += count;
        return part;
    }
    void Skip(qsizetype count) { Take(count); }
    uint8_t Byte() { return uint8_t(Take(1)[0]); }
    uint16_t UInt16() { return qFromLittleEndian<uint16_t>(Take(2).data()); }
    uint32_t UInt32() { return qFromLittleEndian<uint32_t>(Take(4).data()); }
    uint64_t UInt64() { return qFromLittleEndian<uint64_t>(Take(8).data()); }
    uint64_t UIntN(int size)
    {
        const QByteArrayView bytes = Take(size);
        uint64_t value = 0;
        // Reads size bytes, least significant first: 0x34 0x12 with size 2 gives 0x1234.
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | uint8_t(bytes[i]);
        }
        return value;
    }
    QString Ucs2(qsizetype characters)
    {
        // The bytes are taken before the string is allocated, so a huge length fails in Take
        // first.
        const QByteArrayView bytes = Take(characters * 2);
        QString text(characters, Qt::Uninitialized);
        for (qsizetype i = 0; i < characters; ++i) {
            text[i] = QChar(qFromLittleEndian<uint16_t>(bytes.data() + 2 * i));
        }
        return text;
    }
    // The length byte counts characters, not bytes.
    QString BVarChar() { return Ucs2(Byte()); }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

// UCS-2 text of a whole field.
QString Utf16(QByteArrayView bytes);

} // namespace kestrin::sandbox
