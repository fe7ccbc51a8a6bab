#include "platform/odbc/PreloginProbe.h"

#include <QTcpSocket>
#include <QtEndian>

namespace kestrin {

namespace {

constexpr uint8_t kPrelogin = 0x12;
constexpr uint8_t kEncryptionOption = 0x01;
constexpr uint8_t kEncryptNotSupported = 0x02;
constexpr int kHeaderSize = 8;

// VERSION and ENCRYPTION (ON), as a client that requires encryption sends them.
QByteArray PreloginRequest()
{
    const char payload[] = {0x00, 0x00,       0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00,
                            0x01, char(0xFF), 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    QByteArray packet(kHeaderSize, '\0');
    packet[0] = char(kPrelogin);
    packet[1] = 0x01; // end of message
    qToBigEndian<uint16_t>(uint16_t(kHeaderSize + sizeof payload), packet.data() + 2);
    return packet + QByteArray(payload, sizeof payload);
}

// Byte by byte: read as a word through constData(), the sanitizer build's bounds check takes the
// empty array's one-byte buffer for the source and fails the build.
uint16_t BigEndian16(const QByteArray& bytes, qsizetype at)
{
    return uint16_t((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1]));
}

} // namespace

std::optional<ServerEncryptionOffer> ProbeServerEncryption(const QString& host, int port,
                                                           int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, quint16(port));
    if (!socket.waitForConnected(timeoutMs))
        return std::nullopt;
    socket.write(PreloginRequest());
    QByteArray reply;
    while (reply.size() < kHeaderSize || reply.size() < BigEndian16(reply, 2)) {
        if (!socket.waitForReadyRead(timeoutMs))
            return std::nullopt;
        reply += socket.readAll();
    }
    const QByteArray payload = reply.mid(kHeaderSize, BigEndian16(reply, 2) - kHeaderSize);
    // The option table: token, offset and length (big-endian), up to 0xFF.
    for (qsizetype entry = 0; entry + 5 <= payload.size() && uint8_t(payload[entry]) != 0xFF;
         entry += 5) {
        const uint16_t offset = BigEndian16(payload, entry + 1);
        const uint16_t length = BigEndian16(payload, entry + 3);
        if (uint8_t(payload[entry]) == kEncryptionOption && length >= 1 && offset < payload.size())
            return uint8_t(payload[offset]) == kEncryptNotSupported
                       ? ServerEncryptionOffer::None
                       : ServerEncryptionOffer::Offered;
    }
    return std::nullopt;
}

} // namespace kestrin
