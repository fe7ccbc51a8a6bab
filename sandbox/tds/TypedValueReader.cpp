/*
 * Decodes one RPC parameter from a TDS payload. ReadTypedValue reads the wire type byte and hands
 * the PayloadReader to a reader for that type family, which reads the type information (sizes,
 * precision, scale, collation) and then the value, leaving the reader just past the parameter.
 * Every reader sets the result's type and leaves its value default-constructed for NULL. Values
 * are kept in the sandbox's forms: integers as int64, float and money as double, decimals and
 * GUIDs as storage bytes, temporal values as canonical text, and text as QString. Bad framing
 * raises ProtocolError, and a well-framed value outside its type's domain raises InvalidValue.
 */
#include "sandbox/tds/TypedValueReader.h"

#include "sandbox/tds/TdsProtocol.h"
#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/Temporal.h"
#include "sandbox/tsql/UniqueIdentifier.h"

#include <cmath>

namespace kestrin::sandbox {

namespace {

using tds::WireType;

// 9999-12-31, the last day any date type holds, in days since 0001-01-01.
constexpr int64_t kLastDay = 3'652'058;

// The size byte of a nullable fixed-size value: false for NULL.
bool ReadPresence(PayloadReader& reader, int size, const char* what)
{
    // Nullable fixed-size types send their length twice: once in the type info, which the caller
    // has already read, and again before the value. Only 0 (NULL) or that same length is accepted,
    // so an IntN of size 4 whose value length is 2 is rejected.
    const int actual = reader.Byte();
    if (actual == 0) {
        return false;
    }
    if (actual != size) {
        throw ProtocolError(what);
    }
    return true;
}

// Sign-extends 2-, 4- and 8-byte values. A 1-byte value stays unsigned, which keeps tinyint at
// 0-255 and bit at 0 or 1. Example: size 2 with raw 0xFFFE gives -2.
int64_t SignedOfSize(uint64_t raw, int size)
{
    return size == 8   ? int64_t(raw)
           : size == 4 ? int64_t(int32_t(uint32_t(raw)))
           : size == 2 ? int64_t(int16_t(uint16_t(raw)))
                       : int64_t(raw);
}

// Any size other than 1, 2 or 4 maps to bigint. By this point ReadInteger has already limited size
// to 1, 2, 4 or 8.
TypeKind IntegerKind(int size)
{
    return size == 1   ? TypeKind::TinyInt
           : size == 2 ? TypeKind::SmallInt
           : size == 4 ? TypeKind::Int
                       : TypeKind::BigInt;
}

// The fixed types imply their size. IntN and BitN read a size byte from the type info, and then a
// presence byte before the value.
TypedValue ReadInteger(PayloadReader& reader, WireType wire)
{
    TypedValue result;
    int size = 0;
    switch (wire) {
    case WireType::Int1:
    case WireType::Bit:
        size = 1;
        break;
    case WireType::Int2:
        size = 2;
        break;
    case WireType::Int4:
        size = 4;
        break;
    case WireType::Int8:
        size = 8;
        break;
    // BitN accepts only size 1, while IntN accepts 1, 2, 4 or 8.
    default: // IntN, BitN
        size = reader.Byte();
        if (wire == WireType::BitN ? size != 1
                                   : (size != 1 && size != 2 && size != 4 && size != 8)) {
            throw ProtocolError("bad integer size");
        }
        break;
    }
    const bool bit = wire == WireType::Bit || wire == WireType::BitN;
    // The bit kind is chosen by wire type alone. The integer kinds follow the size.
    result.type = SqlType::Of(bit ? TypeKind::Bit : IntegerKind(size));
    const bool nullable = wire == WireType::IntN || wire == WireType::BitN;
    // Only the N forms carry a presence byte. The fixed forms go straight to the value bytes.
    if (nullable && !ReadPresence(reader, size, "integer value of the wrong size")) {
        return result;
    }
    result.value = SignedOfSize(reader.UIntN(size), size);
    return result;
}

TypedValue ReadFloat(PayloadReader& reader, WireType wire)
{
    // Real is fixed at 4 bytes and Float at 8. FloatN reads its size from the type info.
    int size = wire == WireType::Real ? 4 : 8;
    if (wire == WireType::FloatN) {
        size = reader.Byte();
        if (size != 4 && size != 8) {
            throw ProtocolError("bad float size");
        }
    }
    // The size picks the kind, so a FloatN of size 4 is typed real.
    TypedValue result{{}, SqlType::Of(size == 4 ? TypeKind::Real : TypeKind::Float)};
    if (wire == WireType::FloatN && !ReadPresence(reader, size, "float value of the wrong size")) {
        return result;
    }
    // A 4-byte value is widened to double, which is exact.
    const double value = size == 4 ? double(qFromLittleEndian<float>(reader.Take(4).data()))
                                   : qFromLittleEndian<double>(reader.Take(8).data());
    // NaN and infinities are framed correctly but are no value of the type, so they raise
    // InvalidValue instead of ProtocolError.
    if (!std::isfinite(value)) {
        throw InvalidValue{size == 4 ? QStringLiteral("real") : QStringLiteral("float")};
    }
    result.value = value;
    return result;
}

TypedValue ReadMoney(PayloadReader& reader, WireType wire)
{
    int size = wire == WireType::Money4 ? 4 : 8;
    // Both money sizes are typed money.
    TypedValue result{{}, SqlType::Of(TypeKind::Money)};
    if (wire == WireType::MoneyN) {
        size = reader.Byte();
        if (size != 4 && size != 8) {
            throw ProtocolError("bad money size");
        }
        if (!ReadPresence(reader, size, "money value of the wrong size")) {
            return result;
        }
    }
    int64_t scaled = 0;
    // The 4-byte form is a signed 32-bit count of ten-thousandths. The 8-byte form sends the high
    // 32 bits first, then the low 32 bits. Example: 4-byte raw 12345 gives 1.2345.
    if (size == 4) {
        scaled = int32_t(reader.UInt32());
    } else {
        const uint64_t high = reader.UInt32();
        const uint64_t low = reader.UInt32();
        // Joins the two halves and reinterprets them as signed, so a high half of 0xFFFFFFFF
        // yields a negative amount.
        scaled = int64_t(high << 32 | low);
    }
    result.value = double(scaled) / 10000.0;
    return result;
}

TypedValue ReadDecimal(PayloadReader& reader)
{
    // The type info holds the maximum byte size, the precision and the scale.
    const int size = reader.Byte();
    const int precision = reader.Byte();
    const int scale = reader.Byte();
    // A client may size the type for its precision (2 bytes for two digits), not only 5 to 17.
    if (size < 2 || size > 17 || precision < 1 || precision > 38 || scale > precision) {
        throw ProtocolError("bad decimal type");
    }
    TypedValue result{{}, SqlType::Decimal(precision, scale)};
    // The value length is 0 for NULL. Otherwise it counts one sign byte plus the magnitude bytes,
    // and may not exceed the declared size.
    const int actual = reader.Byte();
    if (actual == 0) {
        return result;
    }
    if (actual < 2 || actual > size) {
        throw ProtocolError("decimal value of the wrong size");
    }
    // A sign byte of 1 means positive, and any other value means negative.
    const bool positive = reader.Byte() == 1;
    const QByteArrayView bytes = reader.Take(actual - 1);
    __extension__ using UInt128 = unsigned __int128;
    UInt128 magnitude = 0;
    // The magnitude is little-endian, so the loop starts at the last byte. Example: bytes 0x39
    // 0x30 give 0x3039 = 12345, which is 123.45 at scale 2. A size of at most 17 allows 16
    // magnitude bytes, which fit in 128 bits.
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        magnitude = magnitude << 8 | uint8_t(bytes[i]);
    }
    // limit is 10^precision. Even 10^38 fits in an unsigned 128-bit integer.
    UInt128 limit = 1;
    for (int i = 0; i < precision; ++i) {
        limit *= 10;
    }
    // More digits than the declared precision: no value of the type.
    if (magnitude >= limit) {
        throw InvalidValue{QStringLiteral("decimal")};
    }
    // The unscaled magnitude takes the declared scale. The sign is applied afterwards.
    const Decimal decimal = Decimal::FromUnscaled(Int128(magnitude), scale);
    result.value = (positive ? decimal : decimal.Negated()).Storage();
    return result;
}

TypedValue ReadDateTime(PayloadReader& reader, WireType wire)
{
    int size = wire == WireType::DateTime4 ? 4 : 8;
    if (wire == WireType::DateTimeN) {
        size = reader.Byte();
        if (size != 4 && size != 8) {
            throw ProtocolError("bad datetime size");
        }
    }
    // A size of 4 means smalldatetime and a size of 8 means datetime, whether fixed or DateTimeN.
    TypedValue result{{}, SqlType::Of(size == 4 ? TypeKind::SmallDateTime : TypeKind::DateTime)};
    if (wire == WireType::DateTimeN &&
        !ReadPresence(reader, size, "datetime value of the wrong size")) {
        return result;
    }
    Timestamp stamp;
    // smalldatetime sends unsigned 16-bit days since 1900-01-01, then minutes since midnight.
    if (size == 4) {
        const int64_t days = reader.UInt16();
        const int64_t minutes = reader.UInt16();
        stamp = Timestamp::FromDays1900(days, minutes * 60 * Timestamp::kTicksPerSecond);
    } else {
        // datetime sends signed 32-bit days since 1900-01-01, then time in 1/300-second units.
        // Example: 300 units is one second's worth of ticks.
        const int64_t days = int32_t(reader.UInt32());
        const int64_t units = reader.UInt32();
        stamp = Timestamp::FromDays1900(days, units * Timestamp::kTicksPerSecond / 300);
    }
    // Timestamp days count from 0001-01-01, the same origin as kLastDay, so the date must fall
    // within 0..kLastDay. Time of a full day or more, for example 1440 smalldatetime minutes, is
    // rejected.
    if (stamp.days < 0 || stamp.days > kLastDay || stamp.ticks >= Timestamp::kTicksPerDay) {
        // The error names the type by the part of its name before any '('.
        throw InvalidValue{result.type.Name().section(QLatin1Char('('), 0, 0)};
    }
    result.value = stamp.Canonical();
    return result;
}

TypedValue ReadDate(PayloadReader& reader)
{
    // DateN has no type info, only the length byte, which must be 0 or 3.
    TypedValue result{{}, SqlType::Of(TypeKind::Date)};
    if (ReadPresence(reader, 3, "date value of the wrong size")) {
        // Three unsigned bytes of days since 0001-01-01. They cannot be negative, so only the
        // upper bound is checked.
        const auto days = int64_t(reader.UIntN(3));
        if (days > kLastDay) {
            throw InvalidValue{QStringLiteral("date")};
        }
        // The date's storage form is the first ten characters of the canonical text.
        result.value = Timestamp{days, 0}.Canonical().left(10);
    }
    return result;
}

// Bytes of the time part for a scale: scales 0-2 use 3, 3-4 use 4, and 5-7 use 5.
int TimeSize(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// time, datetime2 and datetimeoffset: a time of day in 10^-scale seconds, then the date.
TypedValue ReadTimeOfDay(PayloadReader& reader, WireType wire)
{
    // time is typed Time. datetime2 and datetimeoffset are both typed DateTime2.
    TypedValue result{{},
                      SqlType::Of(wire == WireType::TimeN ? TypeKind::Time : TypeKind::DateTime2)};
    SqlType& type = result.type;
    type.scale = reader.Byte();
    if (type.scale > 7) {
        throw ProtocolError("time scale above 7");
    }
    // The value length comes after the scale. A length of 0 is NULL and has no value bytes.
    const int actual = reader.Byte();
    if (actual == 0) {
        return result;
    }
    const int timeSize = TimeSize(type.scale);
    // The date part adds 3 bytes and the offset 2 more. Example: datetime2(7) expects 5+3 = 8
    // bytes, and datetimeoffset(7) expects 10.
    const int expected = timeSize + (wire == WireType::TimeN        ? 0
                                     : wire == WireType::DateTime2N ? 3
                                                                    : 5);
    if (actual != expected) {
        throw ProtocolError("time value of the wrong size");
    }
    uint64_t units = reader.UIntN(timeSize);
    // Brings the count to 10^-7 seconds, which is then used directly as Timestamp ticks. Example:
    // scale 3 with value 1500 becomes 15,000,000, which is 1.5 seconds.
    for (int i = type.scale; i < 7; ++i) {
        units *= 10;
    }
    Timestamp stamp{0, int64_t(units)};
    if (wire != WireType::TimeN) {
        stamp.days = int64_t(reader.UIntN(3));
    }
    if (wire == WireType::DateTimeOffsetN) {
        reader.Skip(2); // the offset: the value is taken as the local time it names
    }
    // The checks come after scaling, so a scale-0 count of 86400 seconds or more is rejected the
    // same way as a scale-7 count.
    if (units >= uint64_t(Timestamp::kTicksPerDay) || stamp.days > kLastDay) {
        throw InvalidValue{type.Name().section(QLatin1Char('('), 0, 0)};
    }
    // For time, only the text after the first eleven characters of the canonical form (the date
    // and its separator) is kept.
    result.value = wire == WireType::TimeN ? stamp.Canonical().mid(11) : stamp.Canonical();
    return result;
}

TypedValue ReadGuid(PayloadReader& reader)
{
    // The type info size must be 16, and the value length must then be 0 or 16.
    const int size = reader.Byte();
    if (size != 16) {
        throw ProtocolError("bad uniqueidentifier size");
    }
    TypedValue result{{}, SqlType::Of(TypeKind::UniqueIdentifier)};
    if (!ReadPresence(reader, 16, "uniqueidentifier value of the wrong size")) {
        return result;
    }
    result.value = UniqueIdentifier::FromWire(reader.Take(16))->Storage();
    return result;
}

// A PLP value: total length, chunks, terminator. The total is not trusted.
QByteArray ReadPlp(PayloadReader& reader, bool& isNull)
{
    // A total of all ones means NULL. All ones minus one is the unknown-length marker, for which
    // the total is not compared.
    const uint64_t total = reader.UInt64();
    isNull = total == ~uint64_t(0);
    QByteArray bytes;
    if (isNull) {
        return bytes;
    }
    // Each chunk has a 4-byte length, and a zero length ends the value. Every Take advances the
    // reader, so the chunks are read in order.
    for (;;) {
        const uint32_t chunk = reader.UInt32();
        if (chunk == 0) {
            break;
        }
        const QByteArrayView data = reader.Take(chunk);
        bytes.append(data.data(), data.size());
    }
    // Any other total must equal the summed chunk sizes.
    if (total != ~uint64_t(0) - 1 && total != uint64_t(bytes.size())) {
        throw ProtocolError("PLP length differs from its chunks");
    }
    return bytes;
}

SqlType TextTypeFor(WireType wire, int length, QByteArrayView collation)
{
    // Only the code page is taken from the client's five collation bytes.
    const CodePage& page = Collation::CodePageOfWire(collation);
    // The value's collation is picked by code page alone: 1250 gets the server default, 1251 gets
    // Cyrillic_General_CI_AS, and anything else gets Latin1_General_CI_AS. The client's case and
    // accent settings are not carried over.
    const Collation* withPage = page.Number() == 1250 ? &Collation::Default()
                                : page.Number() == 1251
                                    ? Collation::Find(QStringLiteral("Cyrillic_General_CI_AS"))
                                    : Collation::Find(QStringLiteral("Latin1_General_CI_AS"));
    // VarChar covers BigVarChar and Text, which fall to the default case.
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

SqlValue TextValue(const SqlType& type, QByteArrayView bytes)
{
    // Unicode types hold UTF-16 bytes. Others are decoded through their collation's code page.
    if (type.IsUnicode()) {
        return Utf16(bytes);
    }
    return type.collation->Page().Decode(bytes);
}

// Text and binary with a 2-byte maximum length, or PLP for (max).
TypedValue ReadCharacters(PayloadReader& reader, WireType wire)
{
    // For nchar and nvarchar this is a byte count, twice the character length.
    const uint16_t maxLength = reader.UInt16();
    const bool binary = wire == WireType::BigVarBinary || wire == WireType::BigBinary;
    const bool unicode = wire == WireType::NVarChar || wire == WireType::NChar;
    // Only text types carry five collation bytes. They are read before the PLP check so that the
    // reader stays aligned.
    const QByteArrayView collation = binary ? QByteArrayView() : reader.Take(5);
    // A maximum length of 0xFFFF marks a (max) type, whose value follows in PLP form.
    const bool plp = maxLength == 0xFFFF;
    if (plp &&
        (wire == WireType::BigChar || wire == WireType::NChar || wire == WireType::BigBinary)) {
        throw ProtocolError("fixed-length type sent as a long value");
    }
    // Example: nvarchar(50) sends 100, which gives length 50.
    const int length = plp ? SqlType::kMax : (unicode ? maxLength / 2 : maxLength);
    TypedValue result;
    SqlType& type = result.type;
    if (binary) {
        type = SqlType::Of(wire == WireType::BigBinary ? TypeKind::Binary : TypeKind::VarBinary);
        // A declared length of 0 becomes 1.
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
            return result;
        }
    } else {
        // A 2-byte value length follows, where 0xFFFF means NULL.
        const uint16_t actual = reader.UInt16();
        if (actual == 0xFFFF) {
            return result;
        }
        // The comparison is in bytes on both sides, so it also holds for Unicode types.
        if (actual > maxLength) {
            throw ProtocolError("value longer than its type");
        }
        // Copies the bytes out of the reader's view so the value owns them.
        bytes = reader.Take(actual).toByteArray();
    }
    result.value = binary ? SqlValue(bytes) : TextValue(type, bytes);
    return result;
}

// text, ntext and image: a 4-byte length.
TypedValue ReadLegacyLob(PayloadReader& reader, WireType wire)
{
    reader.UInt32(); // the declared maximum, not needed
    // text and ntext carry collation bytes, but image does not.
    const QByteArrayView collation = wire == WireType::Image ? QByteArrayView() : reader.Take(5);
    TypedValue result;
    // image becomes varbinary(max), and text and ntext become varchar(max) and nvarchar(max)
    // through TextTypeFor.
    result.type = wire == WireType::Image ? SqlType::Of(TypeKind::VarBinary)
                                          : TextTypeFor(wire, SqlType::kMax, collation);
    result.type.length = SqlType::kMax;
    // A 4-byte value length follows, where all ones means NULL. It is not compared with the
    // declared maximum.
    const uint32_t actual = reader.UInt32();
    if (actual == 0xFFFFFFFF) {
        return result;
    }
    const QByteArrayView data = reader.Take(actual);
    result.value =
        wire == WireType::Image ? SqlValue(data.toByteArray()) : TextValue(result.type, data);
    return result;
}

} // namespace

// Reads the wire type byte, and then lets the selected reader consume everything else of the
// parameter.
TypedValue ReadTypedValue(PayloadReader& reader)
{
    const auto wire = WireType(reader.Byte());
    switch (wire) {
    case WireType::Null:
        // An untyped NULL has no further bytes and is typed int.
        return TypedValue{{}, SqlType::Of(TypeKind::Int)};
    case WireType::Int1:
    case WireType::Bit:
    case WireType::Int2:
    case WireType::Int4:
    case WireType::Int8:
    case WireType::IntN:
    case WireType::BitN:
        return ReadInteger(reader, wire);
    case WireType::Real:
    case WireType::Float:
    case WireType::FloatN:
        return ReadFloat(reader, wire);
    case WireType::Money:
    case WireType::Money4:
    case WireType::MoneyN:
        return ReadMoney(reader, wire);
    case WireType::DecimalN:
    case WireType::NumericN:
        return ReadDecimal(reader);
    case WireType::DateTime:
    case WireType::DateTime4:
    case WireType::DateTimeN:
        return ReadDateTime(reader, wire);
    case WireType::DateN:
        return ReadDate(reader);
    case WireType::TimeN:
    case WireType::DateTime2N:
    case WireType::DateTimeOffsetN:
        return ReadTimeOfDay(reader, wire);
    case WireType::Guid:
        return ReadGuid(reader);
    case WireType::BigVarChar:
    case WireType::BigChar:
    case WireType::NVarChar:
    case WireType::NChar:
    case WireType::BigVarBinary:
    case WireType::BigBinary:
        return ReadCharacters(reader, wire);
    case WireType::Text:
    case WireType::NText:
    case WireType::Image:
        return ReadLegacyLob(reader, wire);
    // Any other wire type fails the whole message as malformed.
    default:
        throw ProtocolError("unsupported parameter type");
    }
}

} // namespace kestrin::sandbox
