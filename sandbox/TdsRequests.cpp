/*
 * Turns the payloads of client TDS messages (prelogin, login, SQL batch, RPC and
 * transaction-manager requests) into request structs, and throws ProtocolError on any malformed
 * field. Each parser walks its payload with a bounds-checked Reader that consumes little-endian
 * fields in order, so every read depends on the earlier reads having consumed exactly their bytes.
 * Batch, RPC and transaction payloads begin with ALL_HEADERS, from which ReadAllHeaders takes the
 * transaction id. RPC parameters go through ReadTypedValue, which maps each wire type to an
 * SqlType and decodes the value, leaving the value untouched for a null.
 */
#include "sandbox/TdsRequests.h"

#include "sandbox/Temporal.h"

#include <QtEndian>

namespace kestrin::sandbox {

namespace {

using tds::WireType;

// Reads little-endian fields from a payload; running past its end is a ProtocolError.
class Reader
{
public:
    // The view does not own its bytes, so the payload must outlive the Reader and every view that
    // Take returns.
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype Position() const { return m_position; }
    qsizetype Remaining() const { return m_bytes.size() - m_position; }
    bool AtEnd() const { return Remaining() == 0; }

    // Every typed read goes through Take, so this single bound check covers each field, and an
    // out-of-range count becomes a ProtocolError instead of a bad slice.
    QByteArrayView Take(qsizetype count)
    {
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
    // Assembles size bytes as little-endian by walking from the last byte down, so bytes 01 02 03
    // give 0x030201; any size up to 8 fits in a uint64_t.
    uint64_t UIntN(int size)
    {
        const QByteArrayView bytes = Take(size);
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | uint8_t(bytes[i]);
        }
        return value;
    }
    // The count is in UTF-16 code units of two bytes each; each unit becomes one QChar as it
    // stands.
    QString Ucs2(qsizetype characters)
    {
        const QByteArrayView bytes = Take(characters * 2);
        QString text(characters, Qt::Uninitialized);
        for (qsizetype i = 0; i < characters; ++i) {
            text[i] = QChar(qFromLittleEndian<uint16_t>(bytes.data() + 2 * i));
        }
        return text;
    }
    // A one-byte character count followed by that many UCS-2 units, so the text holds at most 255
    // characters.
    QString BVarChar() { return Ucs2(Byte()); }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

// Rejects an odd byte count before decoding, because Ucs2 over size / 2 units would otherwise drop
// the last byte silently.
QString Utf16(QByteArrayView bytes)
{
    if (bytes.size() % 2 != 0) {
        throw ProtocolError("odd byte count in a UCS-2 value");
    }
    return Reader(bytes).Ucs2(bytes.size() / 2);
}

// The block starts with a uint32 total that counts its own four bytes. Each header inside carries
// a uint32 length that also counts itself, followed by a uint16 type. The result is the uint64 of
// a type-2 header, taking the last one if there are several, or 0 if there is none.
uint64_t ReadAllHeaders(Reader& reader)
{
    const uint32_t total = reader.UInt32();
    if (total < 4) {
        throw ProtocolError("ALL_HEADERS too short");
    }
    // Reading the block through a sub-reader stops a header from running past it and leaves the
    // outer reader just after it, even though unknown header types are skipped.
    Reader headers(reader.Take(total - 4));
    uint64_t transaction = 0;
    while (!headers.AtEnd()) {
        const uint32_t length = headers.UInt32();
        // Six covers the length field plus the type. For example, length 18 leaves a 14-byte body:
        // type 2, then the 8-byte transaction id, and any further bytes are ignored.
        if (length < 6) {
            throw ProtocolError("header too short");
        }
        Reader header(headers.Take(length - 4));
        if (header.UInt16() == 2) {
            transaction = header.UInt64();
        }
    }
    return transaction;
}

// A PLP value: total length, chunks, terminator. The total is not trusted.
QByteArray ReadPlp(Reader& reader, bool& isNull)
{
    // An all-ones total marks null. The value one below all-ones skips the final length check. Any
    // other total must equal the sum of the chunk sizes.
    const uint64_t total = reader.UInt64();
    isNull = total == ~uint64_t(0);
    QByteArray bytes;
    if (isNull) {
        return bytes;
    }
    // Each chunk has a uint32 length prefix and the list ends at a zero length; a missing
    // terminator runs into Take's bound and throws.
    for (;;) {
        const uint32_t chunk = reader.UInt32();
        if (chunk == 0) {
            break;
        }
        const QByteArrayView data = reader.Take(chunk);
        bytes.append(data.data(), data.size());
    }
    if (total != ~uint64_t(0) - 1 && total != uint64_t(bytes.size())) {
        throw ProtocolError("PLP length differs from its chunks");
    }
    return bytes;
}

// The collation is chosen from the code page of the 5-byte wire collation: page 1250 gives the
// default collation, 1251 gives Cyrillic_General_CI_AS, and any other page gives
// Latin1_General_CI_AS. Wire types not named in the switch, such as BigVarChar and Text, become
// VarChar.
SqlType TextTypeFor(WireType wire, int length, QByteArrayView collation)
{
    const CodePage& page = Collation::CodePageOfWire(collation);
    const Collation* withPage = page.Number() == 1250 ? &Collation::Default()
                                : page.Number() == 1251
                                    ? Collation::Find(QStringLiteral("Cyrillic_General_CI_AS"))
                                    : Collation::Find(QStringLiteral("Latin1_General_CI_AS"));
    TypeKind kind = TypeKind::VarChar;
    switch (wire) {
    case WireType::BigChar:
        kind = TypeKind::Char;
        break;
    case WireType::NVarChar:
    case WireType::NText:
        kind = TypeKind::NVarChar;
        break;
    case WireType::NChar:
        kind = TypeKind::NChar;
        break;
    default:
        break;
    }
    return SqlType::Text(kind, length, withPage);
}

// Unicode types decode as UTF-16; other types go through the code page of the type's collation, so
// a non-Unicode type must carry one.
SqlValue TextValue(const SqlType& type, QByteArrayView bytes)
{
    if (type.IsUnicode()) {
        return Utf16(bytes);
    }
    return type.collation->Page().Decode(bytes);
}

// Reads a size-byte little-endian count at the given scale and multiplies it by ten once for each
// digit below seven, so scale 3 and 1500 give 15000000. A result reaching kTicksPerDay is
// rejected.
Timestamp ReadTime(Reader& reader, int scale, int size)
{
    uint64_t units = reader.UIntN(size);
    for (int i = scale; i < 7; ++i) {
        units *= 10;
    }
    if (units >= uint64_t(Timestamp::kTicksPerDay)) {
        throw ProtocolError("time of day out of range");
    }
    return Timestamp{0, int64_t(units)};
}

// Byte width of the time part: scales 0 to 2 take 3 bytes, 3 and 4 take 4, and 5 to 7 take 5.
int TimeSize(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// The scale is one byte, and only 0 to 7 are accepted.
void ReadScale(Reader& reader, SqlType& type)
{
    type.scale = reader.Byte();
    if (type.scale > 7) {
        throw ProtocolError("time scale above 7");
    }
}

// TYPE_INFO followed by the value, as RPC parameters carry them.
void ReadTypedValue(Reader& reader, RpcParameter& parameter)
{
    const auto wire = WireType(reader.Byte());
    SqlType& type = parameter.type;
    SqlValue& value = parameter.value;
    // Reads size bytes and sign-extends the 2-, 4- and 8-byte forms, so FF FF gives -1. A single
    // byte stays unsigned, so 0xFF gives 255 for TinyInt.
    const auto fixedInteger = [&](TypeKind kind, int size) {
        type = SqlType::Of(kind);
        const uint64_t raw = reader.UIntN(size);
        value = size == 8   ? int64_t(raw)
                : size == 4 ? int64_t(int32_t(uint32_t(raw)))
                : size == 2 ? int64_t(int16_t(uint16_t(raw)))
                            : int64_t(raw);
    };
    switch (wire) {
    // Nothing follows this type byte: the parameter is typed Int and its value is left as it is.
    case WireType::Null:
        type = SqlType::Of(TypeKind::Int);
        return;
    case WireType::Int1:
        return fixedInteger(TypeKind::TinyInt, 1);
    case WireType::Bit:
        return fixedInteger(TypeKind::Bit, 1);
    case WireType::Int2:
        return fixedInteger(TypeKind::SmallInt, 2);
    case WireType::Int4:
        return fixedInteger(TypeKind::Int, 4);
    case WireType::Int8:
        return fixedInteger(TypeKind::BigInt, 8);
    case WireType::IntN:
    case WireType::BitN: {
        // IntN and BitN carry a declared size, then an actual length. An actual length of 0 means
        // null; any other length must equal the declared size.
        const int size = reader.Byte();
        if (wire == WireType::BitN ? size != 1
                                   : (size != 1 && size != 2 && size != 4 && size != 8)) {
            throw ProtocolError("bad integer size");
        }
        const TypeKind kind = wire == WireType::BitN ? TypeKind::Bit
                              : size == 1            ? TypeKind::TinyInt
                              : size == 2            ? TypeKind::SmallInt
                              : size == 4            ? TypeKind::Int
                                                     : TypeKind::BigInt;
        type = SqlType::Of(kind);
        const int actual = reader.Byte();
        if (actual == 0) {
            return;
        }
        if (actual != size) {
            throw ProtocolError("integer value of the wrong size");
        }
        return fixedInteger(kind, size);
    }
    case WireType::Real:
    case WireType::Float:
    case WireType::FloatN: {
        // Real and Float are fixed at 4 and 8 bytes, while FloatN reads a size and a length like
        // IntN. The type is set before the null return, so a null FloatN still reports Real or
        // Float.
        int size = wire == WireType::Real ? 4 : 8;
        if (wire == WireType::FloatN) {
            size = reader.Byte();
            if (size != 4 && size != 8) {
                throw ProtocolError("bad float size");
            }
            const int actual = reader.Byte();
            type = SqlType::Of(size == 4 ? TypeKind::Real : TypeKind::Float);
            if (actual == 0) {
                return;
            }
            if (actual != size) {
                throw ProtocolError("float value of the wrong size");
            }
        }
        type = SqlType::Of(size == 4 ? TypeKind::Real : TypeKind::Float);
        if (size == 4) {
            value = double(qFromLittleEndian<float>(reader.Take(4).data()));
        } else {
            value = qFromLittleEndian<double>(reader.Take(8).data());
        }
        return;
    }
    case WireType::Money:
    case WireType::Money4:
    case WireType::MoneyN: {
        // Money is a signed count of ten-thousandths. The 8-byte form sends the high 32 bits
        // first, so high 0 and low 123450000 give 12345.0.
        int size = wire == WireType::Money4 ? 4 : 8;
        type = SqlType::Of(TypeKind::Money);
        if (wire == WireType::MoneyN) {
            size = reader.Byte();
            if (size != 4 && size != 8) {
                throw ProtocolError("bad money size");
            }
            const int actual = reader.Byte();
            if (actual == 0) {
                return;
            }
            if (actual != size) {
                throw ProtocolError("money value of the wrong size");
            }
        }
        int64_t scaled = 0;
        if (size == 4) {
            scaled = int32_t(reader.UInt32());
        } else {
            const uint64_t high = reader.UInt32();
            const uint64_t low = reader.UInt32();
            scaled = int64_t(high << 32 | low);
        }
        value = double(scaled) / 10000.0;
        return;
    }
    case WireType::DecimalN:
    case WireType::NumericN: {
        // The size covers one sign byte plus up to 16 magnitude bytes, hence 5 to 17; the scale
        // may not exceed the precision.
        const int size = reader.Byte();
        const int precision = reader.Byte();
        const int scale = reader.Byte();
        if (size < 5 || size > 17 || precision < 1 || precision > 38 || scale > precision) {
            throw ProtocolError("bad decimal type");
        }
        type = SqlType::Decimal(precision, scale);
        const int actual = reader.Byte();
        if (actual == 0) {
            return;
        }
        if (actual < 2 || actual > size) {
            throw ProtocolError("decimal value of the wrong size");
        }
        // The first value byte is the sign, with 1 meaning positive. The magnitude is
        // little-endian, folded into a double from its last byte and then divided by ten for each
        // scale digit: magnitude 39 30 at scale 2 is 12345, then 123.45.
        const bool positive = reader.Byte() == 1;
        const QByteArrayView magnitude = reader.Take(actual - 1);
        double number = 0;
        for (qsizetype i = magnitude.size() - 1; i >= 0; --i) {
            number = number * 256.0 + uint8_t(magnitude[i]);
        }
        for (int i = 0; i < scale; ++i) {
            number /= 10.0;
        }
        value = positive ? number : -number;
        return;
    }
    case WireType::DateTime:
    case WireType::DateTime4:
    case WireType::DateTimeN: {
        // SmallDateTime is two uint16s, days and minutes, from the 1900 base. DateTime is signed
        // days plus a count of three-hundredths of a second, so 300 units make one second of
        // ticks.
        int size = wire == WireType::DateTime4 ? 4 : 8;
        if (wire == WireType::DateTimeN) {
            size = reader.Byte();
            if (size != 4 && size != 8) {
                throw ProtocolError("bad datetime size");
            }
        }
        type = SqlType::Of(size == 4 ? TypeKind::SmallDateTime : TypeKind::DateTime);
        if (wire == WireType::DateTimeN) {
            const int actual = reader.Byte();
            if (actual == 0) {
                return;
            }
            if (actual != size) {
                throw ProtocolError("datetime value of the wrong size");
            }
        }
        Timestamp stamp;
        if (size == 4) {
            const int64_t days = reader.UInt16();
            const int64_t minutes = reader.UInt16();
            stamp = Timestamp::FromDays1900(days, minutes * 60 * Timestamp::kTicksPerSecond);
        } else {
            const int64_t days = int32_t(reader.UInt32());
            const int64_t units = reader.UInt32();
            stamp = Timestamp::FromDays1900(days, units * Timestamp::kTicksPerSecond / 300);
        }
        // Days before the base, or a time of day reaching kTicksPerDay, are rejected rather than
        // normalised.
        if (stamp.days < 0 || stamp.ticks >= Timestamp::kTicksPerDay) {
            throw ProtocolError("datetime out of range");
        }
        value = stamp.Canonical();
        return;
    }
    case WireType::DateN: {
        type = SqlType::Of(TypeKind::Date);
        const int actual = reader.Byte();
        if (actual == 0) {
            return;
        }
        if (actual != 3) {
            throw ProtocolError("date value of the wrong size");
        }
        // A date is a three-byte little-endian day count from the Timestamp base, shown as the
        // first ten characters of the canonical form.
        value = Timestamp{int64_t(reader.UIntN(3)), 0}.Canonical().left(10);
        return;
    }
    case WireType::TimeN:
    case WireType::DateTime2N:
    case WireType::DateTimeOffsetN: {
        // TimeN maps to Time, while DateTime2N and DateTimeOffsetN both map to DateTime2.
        type = SqlType::Of(wire == WireType::TimeN ? TypeKind::Time : TypeKind::DateTime2);
        ReadScale(reader, type);
        const int actual = reader.Byte();
        if (actual == 0) {
            return;
        }
        const int timeSize = TimeSize(type.scale);
        // The expected length adds 3 date bytes for DateTime2N, or 5 for DateTimeOffsetN (date
        // plus a 2-byte offset). For example, DateTime2N at scale 7 must send 5 + 3 = 8 bytes.
        const int expected = timeSize + (wire == WireType::TimeN        ? 0
                                         : wire == WireType::DateTime2N ? 3
                                                                        : 5);
        if (actual != expected) {
            throw ProtocolError("time value of the wrong size");
        }
        Timestamp stamp = ReadTime(reader, type.scale, timeSize);
        if (wire == WireType::TimeN) {
            // A bare time keeps the canonical form from character 11 on, dropping the date part in
            // front of it.
            value = stamp.Canonical().mid(11);
            return;
        }
        // The date bytes follow the time bytes, so the days are read only after ReadTime.
        stamp.days = int64_t(reader.UIntN(3));
        if (wire == WireType::DateTimeOffsetN) {
            reader.Skip(2); // the offset: the value is taken as the local time it names
        }
        value = stamp.Canonical();
        return;
    }
    case WireType::Guid: {
        // A uniqueidentifier is handed on as text: a 36-character VarChar with no collation.
        const int size = reader.Byte();
        if (size != 16) {
            throw ProtocolError("bad uniqueidentifier size");
        }
        type = SqlType::Text(TypeKind::VarChar, 36, nullptr);
        const int actual = reader.Byte();
        if (actual == 0) {
            return;
        }
        if (actual != 16) {
            throw ProtocolError("uniqueidentifier value of the wrong size");
        }
        const QByteArrayView bytes = reader.Take(16);
        const auto hex = [&](std::initializer_list<int> order) {
            QString text;
            for (const int i : order) {
                text += QStringLiteral("%1").arg(uint8_t(bytes[i]), 2, 16, QLatin1Char('0'));
            }
            return text.toUpper();
        };
        // The first three groups are byte-reversed and the last two are kept in order, so bytes 00
        // 01 … 0F print as 03020100-0504-0706-0809-0A0B0C0D0E0F.
        value = hex({3, 2, 1, 0}) + QLatin1Char('-') + hex({5, 4}) + QLatin1Char('-') +
                hex({7, 6}) + QLatin1Char('-') + hex({8, 9}) + QLatin1Char('-') +
                hex({10, 11, 12, 13, 14, 15});
        return;
    }
    case WireType::BigVarChar:
    case WireType::BigChar:
    case WireType::NVarChar:
    case WireType::NChar:
    case WireType::BigVarBinary:
    case WireType::BigBinary: {
        // The maximum length is a uint16 in bytes; character types then carry a 5-byte collation
        // and binary types none. A maximum of 0xFFFF marks a PLP long value, which is allowed only
        // for the variable-length types.
        const uint16_t maxLength = reader.UInt16();
        const bool binary = wire == WireType::BigVarBinary || wire == WireType::BigBinary;
        const bool unicode = wire == WireType::NVarChar || wire == WireType::NChar;
        const QByteArrayView collation = binary ? QByteArrayView() : reader.Take(5);
        const bool plp = maxLength == 0xFFFF;
        if (plp &&
            (wire == WireType::BigChar || wire == WireType::NChar || wire == WireType::BigBinary)) {
            throw ProtocolError("fixed-length type sent as a long value");
        }
        // Unicode maxima are halved to characters, so 100 bytes for NVarChar gives length 50; a
        // zero maximum is later raised to 1.
        const int length = plp ? SqlType::kMax : (unicode ? maxLength / 2 : maxLength);
        if (binary) {
            type =
                SqlType::Of(wire == WireType::BigBinary ? TypeKind::Binary : TypeKind::VarBinary);
            type.length = std::max(length, 1);
        } else {
            type = TextTypeFor(wire, std::max(length, 1), collation);
            if (plp) {
                type.length = SqlType::kMax;
            }
        }
        QByteArray bytes;
        if (plp) {
            bool isNull = false;
            bytes = ReadPlp(reader, isNull);
            if (isNull) {
                return;
            }
        } else {
            // Other values carry a uint16 byte count, where 0xFFFF means null; a count above the
            // declared maximum is rejected.
            const uint16_t actual = reader.UInt16();
            if (actual == 0xFFFF) {
                return;
            }
            if (actual > maxLength) {
                throw ProtocolError("value longer than its type");
            }
            const QByteArrayView data = reader.Take(actual);
            bytes = data.toByteArray();
        }
        value = binary ? SqlValue(bytes) : TextValue(type, bytes);
        return;
    }
    case WireType::Text:
    case WireType::NText:
    case WireType::Image: {
        // These types carry a uint32 maximum, a collation for the two text types, and then a
        // uint32 byte count, where all-ones means null. Their length is always kMax.
        reader.UInt32(); // the declared maximum, not needed
        const QByteArrayView collation =
            wire == WireType::Image ? QByteArrayView() : reader.Take(5);
        if (wire == WireType::Image) {
            type = SqlType::Of(TypeKind::VarBinary);
            type.length = SqlType::kMax;
        } else {
            type = TextTypeFor(wire, SqlType::kMax, collation);
            type.length = SqlType::kMax;
        }
        const uint32_t actual = reader.UInt32();
        if (actual == 0xFFFFFFFF) {
            return;
        }
        const QByteArrayView data = reader.Take(actual);
        value = wire == WireType::Image ? SqlValue(data.toByteArray()) : TextValue(type, data);
        return;
    }
    default:
        throw ProtocolError("unsupported parameter type");
    }
}

} // namespace

// Reads the option table: each entry is an option byte followed by a big-endian uint16 offset and
// length, counted from the start of the payload, until an 0xFF terminator. Every option must lie
// inside the payload. Only option 0x01 is used, with its first byte taken as the encryption
// setting; a table without a terminator throws.
PreloginRequest ParsePrelogin(QByteArrayView payload)
{
    PreloginRequest request;
    Reader table(payload);
    for (;;) {
        const uint8_t option = table.Byte();
        if (option == 0xFF) {
            break;
        }
        const QByteArrayView entry = table.Take(4);
        const uint16_t offset = qFromBigEndian<uint16_t>(entry.data());
        const uint16_t length = qFromBigEndian<uint16_t>(entry.data() + 2);
        // The sum is done in qsizetype, so offset plus length cannot wrap around in uint16.
        if (qsizetype(offset) + length > payload.size()) {
            throw ProtocolError("prelogin option outside the message");
        }
        if (option == 0x01 && length >= 1) {
            request.encryption = uint8_t(payload[offset]);
        }
    }
    return request;
}

// The login record starts with a uint32 length that must be at least 94 and no more than the
// payload. String fields are then bounded by that length, not by the payload's size.
LoginRequest ParseLogin(QByteArrayView payload)
{
    Reader reader(payload);
    const uint32_t length = reader.UInt32();
    if (length > uint32_t(payload.size()) || length < 94) {
        throw ProtocolError("login length does not match the message");
    }
    LoginRequest login;
    login.tdsVersion = reader.UInt32();
    login.packetSize = reader.UInt32();
    reader.Skip(4 + 4 + 4 + 4 + 4 + 4); // version, pid, connection id, flags, time zone, lcid
    // Strings are an offset from the payload start plus a character count; a zero count yields a
    // null QString without checking the offset.
    const auto text = [&](uint16_t offset, uint16_t characters) {
        if (characters == 0) {
            return QString();
        }
        if (qsizetype(offset) + 2 * qsizetype(characters) > qsizetype(length)) {
            throw ProtocolError("login string outside the message");
        }
        Reader field(payload.sliced(offset, 2 * qsizetype(characters)));
        return field.Ucs2(characters);
    };
    const auto next = [&]() {
        const uint16_t offset = reader.UInt16();
        const uint16_t characters = reader.UInt16();
        return std::pair{offset, characters};
    };
    // The offset/length pairs are read in a fixed order, so every next() call, including the
    // ignored ones, must stay to keep the later fields aligned.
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
        // Undoes the scramble in reverse order, XOR first and then the nibble swap: a sent 0x84
        // becomes 0x21, then 0x12.
        for (char& c : bytes) {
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

// Everything after ALL_HEADERS is the batch text in UTF-16, and an odd remainder is a
// ProtocolError.
BatchRequest ParseBatch(QByteArrayView payload)
{
    Reader reader(payload);
    BatchRequest batch;
    batch.transaction = ReadAllHeaders(reader);
    batch.text = Utf16(reader.Take(reader.Remaining()));
    return batch;
}

// Each call starts with a name length: 0xFFFF is followed by a procedure id, any other value by
// that many UCS-2 characters. Two flag bytes come next, then parameters until the payload ends or
// a 0xFF or 0xFE separator, which is consumed before the next call starts.
RpcRequest ParseRpc(QByteArrayView payload)
{
    Reader reader(payload);
    RpcRequest request;
    request.transaction = ReadAllHeaders(reader);
    while (!reader.AtEnd()) {
        RpcCall call;
        const uint16_t nameLength = reader.UInt16();
        if (nameLength == 0xFFFF) {
            call.procId = reader.UInt16();
        } else {
            call.procName = reader.Ucs2(nameLength);
        }
        reader.UInt16(); // option flags
        while (!reader.AtEnd()) {
            const auto next = uint8_t(reader.Take(1)[0]);
            if (next == 0xFF || next == 0xFE) { // the next call of a batch of calls
                break;
            }
            RpcParameter parameter;
            // A parameter is a one-byte name length and the name, then a status byte whose bit 0
            // marks output, then TYPE_INFO and the value.
            parameter.name = reader.Ucs2(next);
            parameter.output = (reader.Byte() & 0x01) != 0;
            ReadTypedValue(reader, parameter);
            call.parameters.push_back(std::move(parameter));
        }
        request.calls.push_back(std::move(call));
    }
    // A payload with nothing after the headers is refused, so a returned request always holds at
    // least one call.
    if (request.calls.empty()) {
        throw ProtocolError("RPC without a call");
    }
    return request;
}

// After ALL_HEADERS comes a uint16 request type, and only Begin, Commit, Rollback and Save are
// accepted. The isolation level and the name are read and discarded. Commit and Rollback may end
// with a flags byte whose bit 0 sets beginAfter; without that byte, beginAfter keeps its default.
TransactionRequest ParseTransaction(QByteArrayView payload)
{
    Reader reader(payload);
    TransactionRequest request;
    request.transaction = ReadAllHeaders(reader);
    request.type = tds::TmRequest(reader.UInt16());
    switch (request.type) {
    case tds::TmRequest::Begin:
        reader.Byte(); // isolation level
        reader.BVarChar();
        break;
    case tds::TmRequest::Commit:
    case tds::TmRequest::Rollback:
        reader.BVarChar();
        if (!reader.AtEnd()) {
            request.beginAfter = (reader.Byte() & 0x01) != 0;
        }
        break;
    case tds::TmRequest::Save:
        reader.BVarChar();
        break;
    default:
        throw ProtocolError("unsupported transaction request");
    }
    return request;
}

} // namespace kestrin::sandbox
