/*
 * Frames TDS traffic. MessageAssembler buffers a connection's raw bytes and splits them on the
 * 8-byte packet header (type, status, big-endian length), joining packets until one carries
 * end-of-message. ReplyStream cuts its token buffer into packets of the negotiated size, numbers
 * them within a reply and passes them to the transport. AttentionPending only looks at the buffer
 * without consuming it, so a session can notice a cancel while a request still runs.
 */
#include "sandbox/tds/TdsPackets.h"

#include "sandbox/tds/TdsRequests.h"

#include <QtEndian>

#include <cstring>

namespace kestrin::sandbox {

namespace {

// Only the six request types a client sends are accepted; a Reply or any other byte from the
// client is a protocol error.
bool KnownType(uint8_t type)
{
    switch (tds::PacketType(type)) {
    case tds::PacketType::SqlBatch:
    case tds::PacketType::Rpc:
    case tds::PacketType::Attention:
    case tds::PacketType::TransactionManager:
    case tds::PacketType::Login7:
    case tds::PacketType::Prelogin:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<ClientMessage> MessageAssembler::Next()
{
    while (m_input.size() >= tds::kHeaderSize) {
        const auto type = uint8_t(m_input[0]);
        const auto status = uint8_t(m_input[1]);
        // The length covers the header and the payload together.
        const uint16_t length = qFromBigEndian<uint16_t>(m_input.constData() + 2);
        if (!KnownType(type)) {
            throw ProtocolError("unknown packet type");
        }
        if (length < tds::kHeaderSize) {
            throw ProtocolError("packet shorter than its header");
        }
        // A packet that has not fully arrived waits for more bytes. Nothing has been consumed, so
        // the next call starts over on the same header.
        if (m_input.size() < length) {
            return std::nullopt;
        }
        const QByteArray payload = m_input.mid(tds::kHeaderSize, length - tds::kHeaderSize);
        m_input.remove(0, length);
        const auto packetType = tds::PacketType(type);
        // An ATTENTION is returned as its own message at once, and the message being assembled is
        // dropped.
        if (packetType == tds::PacketType::Attention) {
            m_partialType.reset();
            m_partial.clear();
            return ClientMessage{packetType, QByteArray()};
        }
        if (m_partialType && *m_partialType != packetType) {
            throw ProtocolError("packet type changed inside a message");
        }
        if (!m_partialType) {
            // Reset flags count only on a message's first packet, while ignore is taken from the
            // last packet below.
            m_partialStatus = status;
        }
        m_partialType = packetType;
        // The size is checked before appending, so the limit bounds what a client can make the
        // session hold.
        if (m_partial.size() + payload.size() > m_maxMessageSize) {
            throw ProtocolError("message above the size limit");
        }
        m_partial.append(payload);
        if ((status & tds::kStatusEndOfMessage) != 0) {
            ClientMessage message{packetType, std::move(m_partial)};
            message.ignore = (status & tds::kStatusIgnore) != 0;
            if ((m_partialStatus & tds::kStatusResetConnection) != 0) {
                message.reset = ClientMessage::Reset::Session;
            } else if ((m_partialStatus & tds::kStatusResetConnectionKeepTransaction) != 0) {
                message.reset = ClientMessage::Reset::SessionKeepingTransaction;
            }
            // The moved-from array is assigned afresh, so the next message starts from a known
            // empty buffer.
            m_partial = QByteArray();
            m_partialType.reset();
            return message;
        }
    }
    return std::nullopt;
}

bool MessageAssembler::AttentionPending() const
{
    qsizetype position = 0;
    // Walks the packet headers without consuming them; a packet at the end counts as soon as its
    // header has arrived.
    while (m_input.size() - position >= tds::kHeaderSize) {
        if (tds::PacketType(uint8_t(m_input[position])) == tds::PacketType::Attention) {
            return true;
        }
        const uint16_t length = qFromBigEndian<uint16_t>(m_input.constData() + position + 2);
        // A length of 0 would stall the walk, and a short one would misalign it. Next raises the
        // error for it, so here the search only ends.
        if (length < tds::kHeaderSize) {
            return false;
        }
        position += length;
    }
    return false;
}

ReplyStream::ReplyStream(int packetSize, uint16_t spid, Transport transport)
    : m_packetSize(packetSize), m_spid(spid), m_transport(std::move(transport))
{}

// Cuts the first size bytes of the buffer into packets and hands them over in one write.
void ReplyStream::Send(size_t size, bool endOfMessage, tds::PacketType type)
{
    const size_t payload = size_t(m_packetSize - tds::kHeaderSize);
    // The packet count is rounded up, with at least one so that an empty end still sends a header.
    // With 4096-byte packets (4088 bytes of payload), 10000 bytes go as 4088, 4088 and 1824.
    const size_t packets = std::max<size_t>(1, (size + payload - 1) / payload);
    QByteArray chunk(qsizetype(size + packets * tds::kHeaderSize), Qt::Uninitialized);
    char* out = chunk.data();
    size_t offset = 0;
    do {
        const size_t part = std::min(payload, size - offset);
        const bool last = offset + part >= size;
        out[0] = char(type);
        // Only the last packet of a finished reply carries end-of-message.
        out[1] = char(last && endOfMessage ? tds::kStatusEndOfMessage : 0);
        qToBigEndian<uint16_t>(uint16_t(tds::kHeaderSize + part), out + 2);
        qToBigEndian<uint16_t>(m_spid, out + 4);
        // The id counts packets within a reply and wraps at 256; End sets it back to 1.
        out[6] = char(m_packetId++);
        out[7] = 0;
        std::memcpy(out + tds::kHeaderSize, m_buffer.data() + offset, part);
        out += tds::kHeaderSize + part;
        offset += part;
    } while (offset < size);
    m_buffer.erase(0, size);
    // After part of a reply has been sent, Started stays true even though the buffer is empty.
    m_sentPackets = !endOfMessage;
    m_transport(chunk, endOfMessage);
}

void ReplyStream::SendFullPackets(bool force)
{
    // Eight packets at a time keep the writes few without holding much back.
    const size_t payload = size_t(m_packetSize - tds::kHeaderSize);
    const size_t threshold = force ? payload : 8 * payload;
    if (m_buffer.size() > threshold) {
        // At least one byte is always held back for End. With 4088 bytes of payload, 32705
        // buffered bytes send 32704, and exactly 36792 send eight packets and keep the ninth, so
        // the final packet is never empty.
        Send((m_buffer.size() - 1) / payload * payload, false);
    }
}

void ReplyStream::End(tds::PacketType type)
{
    Send(m_buffer.size(), true, type);
    m_packetId = 1;
}

} // namespace kestrin::sandbox
