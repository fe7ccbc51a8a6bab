/*
 * Parses the payloads of client messages into request structures. PRELOGIN is a big-endian option
 * table, and LOGIN7 is a fixed part with offset and length pairs pointing into the same message.
 * SQL batch, RPC and transaction manager payloads each start with ALL_HEADERS, from which the
 * transaction descriptor is taken. Every read goes through PayloadReader, so a truncated or
 * inconsistent message raises ProtocolError.
 */
#include "sandbox/tds/TdsRequests.h"

#include "sandbox/tds/TypedValueReader.h"

#include <QtEndian>

namespace kestrin::sandbox {

namespace {

uint64_t ReadAllHeaders(PayloadReader& reader)
{
    // The total counts its own four bytes, and each header's length counts its own length field. A
    // length under 6 leaves no room for the two-byte type.
    const uint32_t total = reader.UInt32();
    if (total < 4) {
        throw ProtocolError("ALL_HEADERS too short");
    }
    PayloadReader headers(reader.Take(total - 4));
    uint64_t transaction = 0;
    while (!headers.AtEnd()) {
        const uint32_t length = headers.UInt32();
        if (length < 6) {
            throw ProtocolError("header too short");
        }
        // Each header gets its own reader, so any bytes of a header left unread are skipped. Type
        // 2 gives the eight-byte transaction descriptor; the last one found wins, and the result
        // is 0 when there is none.
        PayloadReader header(headers.Take(length - 4));
        if (header.UInt16() == 2) {
            transaction = header.UInt64();
        }
    }
    return transaction;
}

} // namespace

PreloginRequest ParsePrelogin(QByteArrayView payload)
{
    PreloginRequest request;
    PayloadReader table(payload);
    // Each entry is an option byte followed by a big-endian offset and length from the payload's
    // start. The table ends at 0xFF, and a table without it runs out of bytes and raises
    // ProtocolError.
    for (;;) {
        const uint8_t option = table.Byte();
        if (option == 0xFF) {
            break;
        }
        const QByteArrayView entry = table.Take(4);
        const uint16_t offset = qFromBigEndian<uint16_t>(entry.data());
        const uint16_t length = qFromBigEndian<uint16_t>(entry.data() + 2);
        // This bounds check makes payload[offset] below safe whenever length is at least 1.
        if (qsizetype(offset) + length > payload.size()) {
            throw ProtocolError("prelogin option outside the message");
        }
        // Option 0x01 is the encryption choice; every other option is skipped.
        if (option == 0x01 && length >= 1) {
            request.encryption = uint8_t(payload[offset]);
        }
    }
    return request;
}

LoginRequest ParseLogin(QByteArrayView payload)
{
    PayloadReader reader(payload);
    const uint32_t length = reader.UInt32();
    // The declared length must fit within the payload and cover the 94-byte fixed part, which
    // holds every field read below.
    if (length > uint32_t(payload.size()) || length < 94) {
        throw ProtocolError("login length does not match the message");
    }
    LoginRequest login;
    login.tdsVersion = reader.UInt32();
    login.packetSize = reader.UInt32();
    reader.Skip(4 + 4 + 4 + 4 + 4 + 4); // version, pid, connection id, flags, time zone, lcid
    // Offsets count from the start of the login and lengths are in UTF-16 characters; both are
    // checked against the declared length.
    const auto text = [&](uint16_t offset, uint16_t characters) {
        if (characters == 0) {
            return QString();
        }
        if (qsizetype(offset) + 2 * qsizetype(characters) > qsizetype(length)) {
            throw ProtocolError("login string outside the message");
        }
        PayloadReader field(payload.sliced(offset, 2 * qsizetype(characters)));
        return field.Ucs2(characters);
    };
    // Reads the offset and length pairs in their fixed order, so every call must stay in place,
    // even for the fields that are ignored.
    const auto next = [&]() {
        const uint16_t offset = reader.UInt16();
        const uint16_t characters = reader.UInt16();
        return std::pair{offset, characters};
    };
    auto [hostOffset, hostLength] = next();
    login.hostName = text(hostOffset, hostLength);
    auto [userOffset, userLength] = next();
    login.userName = text(userOffset, userLength);
    auto [passwordOffset, passwordLength] = next();
    // The client scrambles each byte: nibbles swapped, then XOR 0xA5.
    if (passwordLength > 0) {
        if (qsizetype(passwordOffset) + 2 * qsizetype(passwordLength) > qsizetype(length)) {
            throw ProtocolError("login string outside the message");
        }
        QByteArray bytes =
            payload.sliced(passwordOffset, 2 * qsizetype(passwordLength)).toByteArray();
        for (char& c : bytes) {
            // Undoes the scramble in reverse order, XOR first and then the nibble swap, so 0xB3
            // becomes 0x16 and then 0x61.
            const auto b = uint8_t(uint8_t(c) ^ 0xA5);
            c = char(uint8_t(b << 4 | b >> 4));
        }
        login.password = Utf16(bytes);
    }
    auto [appOffset, appLength] = next();
    login.appName = text(appOffset, appLength);
    auto [serverOffset, serverLength] = next();
    login.serverName = text(serverOffset, serverLength);
    next(); // extension
    next(); // client interface name
    auto [languageOffset, languageLength] = next();
    login.language = text(languageOffset, languageLength);
    auto [databaseOffset, databaseLength] = next();
    login.database = text(databaseOffset, databaseLength);
    return login;
}

BatchRequest ParseBatch(QByteArrayView payload)
{
    PayloadReader reader(payload);
    BatchRequest batch;
    batch.transaction = ReadAllHeaders(reader);
    // Everything after the headers is the batch text; an odd byte count is a ProtocolError.
    batch.text = Utf16(reader.Take(reader.Remaining()));
    return batch;
}

RpcRequest ParseRpc(QByteArrayView payload)
{
    PayloadReader reader(payload);
    RpcRequest request;
    request.transaction = ReadAllHeaders(reader);
    while (!reader.AtEnd()) {
        RpcCall call;
        const uint16_t nameLength = reader.UInt16();
        // 0xFFFF marks a system procedure given by number instead of by name.
        if (nameLength == 0xFFFF) {
            call.procId = reader.UInt16();
        } else {
            call.procName = reader.Ucs2(nameLength);
        }
        reader.UInt16(); // option flags
        while (!reader.AtEnd()) {
            // A 0xFF or 0xFE separator is consumed here, so the outer loop goes on to read the
            // next call's name.
            const auto next = uint8_t(reader.Take(1)[0]);
            if (next == 0xFF || next == 0xFE) { // the next call of a batch of calls
                break;
            }
            RpcParameter parameter;
            // The name length counts characters; 0 gives an unnamed parameter.
            parameter.name = reader.Ucs2(next);
            parameter.output = (reader.Byte() & 0x01) != 0;
            try {
                TypedValue typed = ReadTypedValue(reader);
                parameter.type = typed.type;
                parameter.value = std::move(typed.value);
            } catch (const InvalidValue& invalid) {
                parameter.invalidType = invalid.typeName;
            }
            call.parameters.push_back(std::move(parameter));
        }
        request.calls.push_back(std::move(call));
    }
    // An RPC that holds only headers is malformed.
    if (request.calls.empty()) {
        throw ProtocolError("RPC without a call");
    }
    return request;
}

TransactionRequest ParseTransaction(QByteArrayView payload)
{
    PayloadReader reader(payload);
    TransactionRequest request;
    request.transaction = ReadAllHeaders(reader);
    request.type = tds::TmRequest(reader.UInt16());
    // Drivers give the length of a name in bytes, not in characters.
    const auto name = [&] { return Utf16(reader.Take(reader.Byte())); };
    switch (request.type) {
    case tds::TmRequest::Begin:
        // The isolation level byte is read and ignored.
        reader.Byte(); // isolation level
        request.name = name();
        break;
    case tds::TmRequest::Commit:
    case tds::TmRequest::Rollback:
        request.name = name();
        if (!reader.AtEnd()) {
            // Bit 0x01 of the optional flag byte asks for a new transaction to begin after the
            // commit or rollback.
            request.beginAfter = (reader.Byte() & 0x01) != 0;
        }
        break;
    case tds::TmRequest::Save:
        request.name = name();
        break;
    default:
        // Any other request type is refused as malformed.
        throw ProtocolError("unsupported transaction request");
    }
    return request;
}

} // namespace kestrin::sandbox
