#pragma once

// Packet framing: client messages are reassembled from packets, replies are cut into packets.

#include "sandbox/tds/TdsProtocol.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>

namespace kestrin::sandbox {

struct ClientMessage
{
    enum class Reset { None, Session, SessionKeepingTransaction };

    tds::PacketType type;
    QByteArray payload;
    bool ignore = false;       // the client withdrew it: answered, never run
    Reset reset = Reset::None; // the session is reset before the message runs
};

// Reassembles client messages from the byte stream of one connection. A malformed stream
// (a bad header, an unknown type, a message above the size limit) raises ProtocolError.
class MessageAssembler
{
public:
    explicit MessageAssembler(qsizetype maxMessageSize) : m_maxMessageSize(maxMessageSize) {}

    void SetMaxMessageSize(qsizetype size) { m_maxMessageSize = size; }
    void Append(QByteArrayView bytes) { m_input.append(bytes.data(), bytes.size()); }
    // The next complete message, or nullopt when more bytes are needed. An ATTENTION discards
    // any partly received message before it.
    std::optional<ClientMessage> Next();
    // Whether an ATTENTION packet is waiting among the received bytes (it stays there).
    bool AttentionPending() const;

private:
    qsizetype m_maxMessageSize;
    QByteArray m_input;
    std::optional<tds::PacketType> m_partialType;
    uint8_t m_partialStatus = 0; // of the message's first packet
    QByteArray m_partial;
};

// Cuts a reply's tokens into packets of the negotiated size and hands them to the transport.
class ReplyStream
{
public:
    // endOfMessage: the packets end the reply.
    using Transport = std::function<void(const QByteArray& packets, bool endOfMessage)>;

    ReplyStream(int packetSize, uint16_t spid, Transport transport);

    // Where the tokens of the reply are written.
    std::string& Buffer() { return m_buffer; }
    // Whether any of the current reply was written or sent.
    bool Started() const { return m_sentPackets || !m_buffer.empty(); }
    void SetPacketSize(int packetSize) { m_packetSize = packetSize; }
    // Sends the full packets the buffer holds, once there are enough of them to be worth a
    // write (or always, when forced).
    void SendFullPackets(bool force = false);
    // Sends the rest as the last packet of the reply (of the TLS handshake: type Prelogin).
    void End(tds::PacketType type = tds::PacketType::Reply);

private:
    void Send(size_t size, bool endOfMessage, tds::PacketType type = tds::PacketType::Reply);

    int m_packetSize;
    uint16_t m_spid;
    Transport m_transport;
    std::string m_buffer;
    uint8_t m_packetId = 1;
    bool m_sentPackets = false; // of the current reply
};

} // namespace kestrin::sandbox
