/*
 * Speaks TDS by hand over one QTcpSocket, so tests can send exactly the bytes they choose and read
 * replies without a driver in between. SendMessage cuts a payload into packets, each with an
 * 8-byte header, and SendRaw writes bytes unchanged. ReadReply and DrainReply rebuild one reply
 * from those packets and keep any surplus bytes in m_input for the next call. Login chains a
 * prelogin and a login built by LoginPayload. Tokens splits a reply into ReplyToken entries, whose
 * accessors read fields at fixed little-endian offsets. Every wait blocks up to a time limit;
 * Connect must succeed before anything is sent.
 */
#include "tests/sandbox/RawTdsClient.h"

#include <QDeadlineTimer>
#include <QtEndian>

namespace kestrin::test {

namespace {

// Message types go into the first header byte of each packet; kLoginAck is the byte Login searches
// the login reply for.
constexpr uint8_t kPrelogin = 0x12;
constexpr uint8_t kLogin7 = 0x10;
constexpr uint8_t kBatch = 0x01;
constexpr uint8_t kLoginAck = 0xAD;

QByteArray Ucs2(const QString& text)
{
    // Copies the UTF-16 code units in host byte order, two bytes each, with no terminator; a
    // surrogate pair counts as two units.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

void Append16(QByteArray& bytes, uint16_t value)
{
    // Writes little-endian whatever the host order, as every length and offset in the payloads is
    // stored.
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void Append32(QByteArray& bytes, uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

} // namespace

bool RawTdsClient::Connect(int port)
{
    // Always loopback; the port is narrowed to quint16, so values outside 0..65535 wrap.
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return m_socket.waitForConnected(5000);
}

void RawTdsClient::SendRaw(const QByteArray& bytes)
{
    // The wait's result is not returned; a dropped connection shows up on the next read instead.
    m_socket.write(bytes);
    m_socket.waitForBytesWritten(5000);
}

void RawTdsClient::SendMessage(uint8_t type, const QByteArray& payload, int packetSize,
                               uint8_t status)
{
    // Each packet carries packetSize - 8 payload bytes, so packetSize must exceed 8. Example:
    // 10000 bytes at 4096 go out as 4088, 4088 and 1824 bytes, and only the third has the end bit.
    // The do-while still sends one header-only packet, with the end bit, for an empty payload.
    const int chunk = packetSize - 8;
    qsizetype offset = 0;
    do {
        const QByteArray part = payload.mid(offset, chunk);
        offset += part.size();
        QByteArray packet(8, '\0');
        packet[0] = char(type);
        // The end-of-message bit is set once this part reaches the end of the payload; the
        // caller's status bits go on every packet.
        packet[1] = char((offset >= payload.size() ? 0x01 : 0x00) | status);
        // The big-endian length includes the 8-byte header, so 8 plus the part size must fit in 16
        // bits.
        qToBigEndian<uint16_t>(uint16_t(8 + part.size()), packet.data() + 2);
        packet[6] = 1;
        m_socket.write(packet + part);
        // Waits only once more than 1 MiB is queued. If that wait fails, the rest of the message
        // is not sent and nothing is reported.
        if (m_socket.bytesToWrite() > 1 << 20 && !m_socket.waitForBytesWritten(5000)) {
            return;
        }
    } while (offset < payload.size());
    m_socket.waitForBytesWritten(5000);
}

void RawTdsClient::SendAttention()
{
    // Goes through SendRaw rather than SendMessage, so it can follow an unanswered batch at any
    // moment.
    SendRaw(QByteArray::fromHex("0601000800000100"));
}

QByteArray RawTdsClient::LoginPayload(const QString& user, const QString& password,
                                      const QString& database)
{
    // Each byte of the UCS-2 password has its two nibbles swapped and is then XORed with 0xA5,
    // e.g. 0x61 becomes 0x16 ^ 0xA5 = 0xB3.
    QByteArray scrambled = Ucs2(password);
    for (char& c : scrambled) {
        const auto b = uint8_t(c);
        c = char(uint8_t((b << 4 | b >> 4) ^ 0xA5));
    }
    // This order fixes the order of the offset/length pairs in the fixed part; the two empty
    // entries still get a pair, with length zero.
    const QList<QByteArray> strings = {Ucs2(QStringLiteral("host")),
                                       Ucs2(user),
                                       scrambled,
                                       Ucs2(QStringLiteral("raw")),
                                       Ucs2(QStringLiteral("127.0.0.1")),
                                       QByteArray(),
                                       QByteArray(),
                                       Ucs2(QStringLiteral("us_english")),
                                       Ucs2(database)};
    QByteArray fixed;
    Append32(fixed, 0); // length, set below
    Append32(fixed, 0x74000004);
    Append32(fixed, 4096);
    Append32(fixed, 0x07000000);
    Append32(fixed, 1234);
    Append32(fixed, 0);
    fixed.append(char(0xE0)).append(char(0x03)).append(char(0x00)).append(char(0x00));
    Append32(fixed, 0);
    Append32(fixed, 0x0409);
    QByteArray data;
    // The fixed part is 94 bytes: 36 of fields, nine pairs of 4, 6 of client id, three more pairs
    // of 4, and a final 4. So the first string starts at offset 94, counted from the start of the
    // payload.
    uint16_t offset = 94;
    for (const QByteArray& text : strings) {
        Append16(fixed, offset);
        // Lengths count characters, while offsets advance in bytes. Example: user "sa" gives
        // length 2 and moves the offset by 4.
        Append16(fixed, uint16_t(text.size() / 2));
        data.append(text);
        offset = uint16_t(offset + text.size());
    }
    fixed.append(QByteArray(6, '\0')); // client id
    for (int i = 0; i < 3; ++i) {      // SSPI, attach file, change password
        // The three trailing pairs all point at the end of the strings, with zero length.
        Append16(fixed, offset);
        Append16(fixed, 0);
    }
    Append32(fixed, 0);
    QByteArray payload = fixed + data;
    // The total size is known only after the strings are appended, so it overwrites the
    // placeholder in the first four bytes.
    qToLittleEndian<uint32_t>(uint32_t(payload.size()), payload.data());
    return payload;
}

QByteArray RawTdsClient::BatchPayload(const QString& sql)
{
    QByteArray payload;
    // A block of 22 bytes with one entry of 18 (2 + 8 + 4 after its own 4-byte length), followed
    // by the text; an empty sql leaves just these 22 bytes.
    Append32(payload, 22);
    Append32(payload, 18);
    Append16(payload, 2);
    payload.append(QByteArray(8, '\0'));
    Append32(payload, 1);
    return payload + Ucs2(sql);
}

QByteArray RawTdsClient::TransactionPayload(uint16_t request, const QByteArray& fields)
{
    // Reuses the 22-byte block of an empty batch, then appends the 16-bit request type and the
    // fields unchanged.
    QByteArray payload = BatchPayload(QString());
    Append16(payload, request);
    return payload + fields;
}

bool RawTdsClient::Login(const QString& user, const QString& password, const QString& database)
{
    // Sent unchanged; the reply to it is only checked for being non-empty.
    static const char prelogin[] = {0x00, 0x00,       0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00,
                                    0x01, char(0xFF), 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    SendMessage(kPrelogin, QByteArray(prelogin, sizeof(prelogin)));
    if (ReadReply().isEmpty()) {
        return false;
    }
    SendMessage(kLogin7, LoginPayload(user, password, database));
    // Success is any byte equal to kLoginAck anywhere in the reply bytes; the tokens are not
    // parsed.
    return ReadReply().contains(char(kLoginAck));
}

void RawTdsClient::SendBatch(const QString& sql)
{
    // Does not read; the caller must read the reply before the next request.
    SendMessage(kBatch, BatchPayload(sql));
}

QByteArray RawTdsClient::ReadReply(int timeoutMs)
{
    // Consumes whole packets from m_input, collecting their payloads, and returns at the packet
    // with the end bit. Bytes after it stay in m_input. On a timeout or a closed connection it
    // returns empty and drops what it collected, and a reply of header-only packets also comes
    // back empty.
    QByteArray tokens;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (m_input.size() >= 8) {
            const uint16_t length = qFromBigEndian<uint16_t>(m_input.constData() + 2);
            // A header claiming under 8 bytes is never consumed, so such input ends the call by
            // timeout.
            if (length < 8 || m_input.size() < length) {
                break;
            }
            tokens.append(m_input.mid(8, length - 8));
            const bool last = (uint8_t(m_input[1]) & 0x01) != 0;
            m_input.remove(0, length);
            if (last) {
                return tokens;
            }
        }
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return QByteArray();
        }
        m_input.append(m_socket.readAll());
    }
}

qint64 RawTdsClient::DrainReply(int timeoutMs)
{
    // Same framing as ReadReply, but payloads are discarded and headers are counted: packets of
    // 4096 and 100 bytes give 4196.
    qint64 total = 0;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (m_input.size() >= 8) {
            const uint16_t length = qFromBigEndian<uint16_t>(m_input.constData() + 2);
            if (length < 8 || m_input.size() < length) {
                break;
            }
            total += length;
            const bool last = (uint8_t(m_input[1]) & 0x01) != 0;
            m_input.remove(0, length);
            if (last) {
                return total;
            }
        }
        if (deadline.hasExpired() || !m_socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return -1;
        }
        m_input.append(m_socket.readAll());
    }
}

bool RawTdsClient::ClosedWithin(int timeoutMs)
{
    // Polls in slices of at most 100 ms until the socket is unconnected or reports that the remote
    // host closed it.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        if (!m_socket.waitForReadyRead(int(std::min<qint64>(100, deadline.remainingTime())))) {
            if (m_socket.state() == QAbstractSocket::UnconnectedState ||
                m_socket.error() == QAbstractSocket::RemoteHostClosedError) {
                return true;
            }
        }
        // Incoming data is dropped, not added to m_input, so a later ReadReply never sees it.
        m_socket.readAll();
    }
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

std::vector<ReplyToken> RawTdsClient::Tokens(const QByteArray& reply)
{
    // Each token is a type byte followed by a fixed size or a 16-bit little-endian length.
    // Example: the 13 bytes "fd" plus 12 give one token with 12 data bytes. An unknown type or a
    // truncated token ends the walk with the tokens parsed so far.
    std::vector<ReplyToken> tokens;
    qsizetype position = 0;
    while (position < reply.size()) {
        const auto type = uint8_t(reply[position]);
        qsizetype size = 0;
        qsizetype start = position + 1;
        switch (type) {
        case 0xFD: // DONE
        case 0xFE: // DONEPROC
        case 0xFF: // DONEINPROC
            size = 12;
            break;
        case 0x79: // RETURNSTATUS
            size = 4;
            break;
        case 0xAA: // ERROR
        case 0xAB: // INFO
        case 0xAC: // RETURNVALUE
        case 0xAD: // LOGINACK
        case 0xE3: // ENVCHANGE
            if (reply.size() - start < 2) {
                return tokens;
            }
            size = qFromLittleEndian<uint16_t>(reply.constData() + start);
            start += 2;
            break;
        default:
            return tokens;
        }
        if (reply.size() - start < size) {
            return tokens;
        }
        tokens.push_back({type, reply.mid(start, size)});
        position = start + size;
    }
    return tokens;
}

namespace {

// Little-endian fields of a token; 0 where the token is too short for them.
template <typename T> T FieldAt(const QByteArray& data, qsizetype position)
{
    // A negative position arises when MessageLine is called on data shorter than 4 bytes.
    if (position < 0 || data.size() - position < qsizetype(sizeof(T))) {
        return 0;
    }
    return qFromLittleEndian<T>(data.mid(position, sizeof(T)).constData());
}

QString Ucs2At(const QByteArray& data, qsizetype position, qsizetype characters)
{
    // mid stops at the end of the data, so short data gives a shorter string, and an odd trailing
    // byte is dropped.
    const QByteArray bytes = data.mid(position, 2 * characters);
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

} // namespace

uint16_t ReplyToken::DoneStatus() const
{
    return FieldAt<uint16_t>(data, 0);
}

int ReplyToken::MessageNumber() const
{
    return FieldAt<int32_t>(data, 0);
}

QString ReplyToken::MessageText() const
{
    // The character count is at offset 6 and the text starts at 8; bytes 4 and 5 are skipped.
    return Ucs2At(data, 8, FieldAt<uint16_t>(data, 6));
}

QString ReplyToken::ProcedureName() const
{
    // Skips the message text, then a server name counted in one byte. Example: a 5-character
    // message and a 3-character server put the procedure's count at 8 + 10 + 1 + 6 = 25 and its
    // text at 26.
    qsizetype position = 8 + 2 * FieldAt<uint16_t>(data, 6);
    position += 1 + 2 * FieldAt<uint8_t>(data, position); // server name
    return Ucs2At(data, position + 1, FieldAt<uint8_t>(data, position));
}

int ReplyToken::MessageLine() const
{
    // Read from the last four bytes, so this does not depend on the lengths of the strings before
    // it.
    return FieldAt<int32_t>(data, data.size() - 4);
}

} // namespace kestrin::test
