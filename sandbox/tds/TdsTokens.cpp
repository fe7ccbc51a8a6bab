/*
 * Serializes the server's reply tokens into the caller's std::string, appending raw bytes. The
 * public token methods are built from private primitives: fixed-width integers (little-endian),
 * UCS-2 text and length-prefixed strings. ColMetadata describes each column through TypeInfo. Row
 * then encodes each cell through Value, which converts a cell whose kind does not fit its column
 * and hands text and binary to TextValue and Bytes. The reply buffer, the UTF-8 decoder and the
 * UTF-16 scratch vector are state shared by every call on one writer. Row rolls the buffer back
 * when a value throws.
 */
#include "sandbox/tds/TdsTokens.h"

#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/Temporal.h"
#include "sandbox/tsql/UniqueIdentifier.h"

#include <QSysInfo>
#include <QtEndian>

#include <cmath>

namespace kestrin::sandbox {

namespace {

using tds::WireType;

// Byte width of a time at a given fractional scale: scales up to 2 take 3 bytes, 3 and 4 take 4,
// and higher scales take 5. For example, scale 7 gives 5 bytes, so a datetime2(7) value is 5 + 3 =
// 8 bytes.
int TimeSize(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// The SQL type matching a cell's own storage kind, used as Convert's source type when the cell
// does not fit its column. Text, and any kind not listed, counts as nvarchar(max). Null cells
// never get here, because Value returns before calling this.
SqlType TypeOf(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Integer:
        return SqlType::Of(TypeKind::BigInt);
    case Cell::Kind::Real:
        return SqlType::Of(TypeKind::Float);
    case Cell::Kind::Blob:
        return SqlType::Text(TypeKind::VarBinary, SqlType::kMax, nullptr);
    default:
        return SqlType::Text(TypeKind::NVarChar, SqlType::kMax, nullptr);
    }
}

} // namespace

// Every multi-byte integer goes through these helpers in little-endian order. The exceptions are
// Money's two halves and LoginAck's build number, which put the high part first.
void TokenWriter::UInt16(uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    m_out.append(bytes, 2);
}

void TokenWriter::UInt32(uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    m_out.append(bytes, 4);
}

void TokenWriter::UInt64(uint64_t value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    m_out.append(bytes, 8);
}

// Writes each UTF-16 code unit as two bytes with no length. A character outside the BMP therefore
// counts as two units in every length computed from QString::size().
void TokenWriter::Ucs2(const QString& text)
{
    for (const QChar c : text) {
        UInt16(c.unicode());
    }
}

// One-byte character count, then the text. The text is clipped to 255 units so that the count
// fits: a 300-character name is sent as 255 characters, with count 0xFF and 510 bytes of text.
void TokenWriter::BVarChar(const QString& text)
{
    const QString clipped = text.left(255);
    UInt8(uint8_t(clipped.size()));
    Ucs2(clipped);
}

// Same as BVarChar with a two-byte count, so the text is clipped to 65535 units.
void TokenWriter::UsVarChar(const QString& text)
{
    const QString clipped = text.left(65535);
    UInt16(uint16_t(clipped.size()));
    Ucs2(clipped);
}

// The values are clipped here, before the total is computed, so that the declared length matches
// what BVarChar writes. The total is the type byte, plus one count byte and two bytes per
// character for each value. For example, new "master" with an empty old value gives 1 + 1 + 12 + 1
// + 0 = 15.
void TokenWriter::EnvChange(tds::EnvChange type, const QString& newValue, const QString& oldValue)
{
    const QString newClipped = newValue.left(255);
    const QString oldClipped = oldValue.left(255);
    UInt8(uint8_t(tds::Token::EnvChange));
    UInt16(uint16_t(1 + 1 + 2 * newClipped.size() + 1 + 2 * oldClipped.size()));
    UInt8(uint8_t(type));
    BVarChar(newClipped);
    BVarChar(oldClipped);
}

// Binary form of the token: the counts and the total are in bytes, and the values are copied as
// they are, without UCS-2 encoding.
void TokenWriter::EnvChangeBytes(tds::EnvChange type, QByteArrayView newValue,
                                 QByteArrayView oldValue)
{
    UInt8(uint8_t(tds::Token::EnvChange));
    UInt16(uint16_t(1 + 1 + newValue.size() + 1 + oldValue.size()));
    UInt8(uint8_t(type));
    UInt8(uint8_t(newValue.size()));
    m_out.append(newValue.data(), size_t(newValue.size()));
    UInt8(uint8_t(oldValue.size()));
    m_out.append(oldValue.data(), size_t(oldValue.size()));
}

// Body: number (4), state (1), severity (1), the message with a two-byte count, server and
// procedure names with one-byte counts, and the line (4). The clips keep the total below 65535, at
// most 4 + 1 + 1 + 2 + 8000 + 1 + 510 + 1 + 510 + 4 = 9034. For text "x", server "s" and no
// procedure, the length is 18.
void TokenWriter::Message(tds::Token token, int number, int state, int severity,
                          const QString& text, const QString& server, const QString& procedure,
                          int line)
{
    const QString message = text.left(4000);
    const QString serverName = server.left(255);
    const QString procedureName = procedure.left(255);
    UInt8(uint8_t(token));
    UInt16(uint16_t(4 + 1 + 1 + 2 + 2 * message.size() + 1 + 2 * serverName.size() + 1 +
                    2 * procedureName.size() + 4));
    UInt32(uint32_t(number));
    UInt8(uint8_t(state));
    UInt8(uint8_t(severity));
    UsVarChar(message);
    BVarChar(serverName);
    BVarChar(procedureName);
    UInt32(uint32_t(line));
}

// The fixed 10 bytes are the interface byte, the four bytes that follow, the name's count byte,
// and major, minor and the two build bytes. A 5-character program name gives 20. The build is
// written high byte first: 0x1234 is sent as 0x12, 0x34.
void TokenWriter::LoginAck(const QString& program, uint8_t major, uint8_t minor, uint16_t build)
{
    UInt8(uint8_t(tds::Token::LoginAck));
    // The client takes the name's length from this total, not from the name's own byte.
    UInt16(uint16_t(10 + 2 * program.size()));
    UInt8(1); // SQL interface
    m_out.append("\x74\x00\x00\x04", 4);
    BVarChar(program);
    UInt8(major);
    UInt8(minor);
    UInt8(uint8_t(build >> 8));
    UInt8(uint8_t(build & 0xFF));
}

// Writes the wire type byte and that type's parameters. Integer, float, money and datetime types
// use their nullable forms with a size byte. Decimal adds size, precision and scale. Character and
// binary types add a two-byte maximum length in bytes, 0xFFFF for max. Only character types add
// the collation, so they need a non-null type.collation. A kind not listed writes nothing.
void TokenWriter::TypeInfo(const SqlType& type)
{
    const auto collation = [&] {
        const QByteArray bytes = type.collation->WireBytes();
        m_out.append(bytes.constData(), size_t(bytes.size()));
    };
    switch (type.kind) {
    case TypeKind::Bit:
        UInt8(uint8_t(WireType::BitN));
        UInt8(1);
        return;
    case TypeKind::TinyInt:
    case TypeKind::SmallInt:
    case TypeKind::Int:
    case TypeKind::BigInt:
        UInt8(uint8_t(WireType::IntN));
        UInt8(type.kind == TypeKind::TinyInt    ? 1
              : type.kind == TypeKind::SmallInt ? 2
              : type.kind == TypeKind::Int      ? 4
                                                : 8);
        return;
    case TypeKind::Real:
    case TypeKind::Float:
        UInt8(uint8_t(WireType::FloatN));
        UInt8(type.kind == TypeKind::Real ? 4 : 8);
        return;
    case TypeKind::Decimal:
        UInt8(uint8_t(WireType::DecimalN));
        UInt8(uint8_t(DecimalWireSize(type.precision)));
        UInt8(uint8_t(type.precision));
        UInt8(uint8_t(type.scale));
        return;
    case TypeKind::Money:
        UInt8(uint8_t(WireType::MoneyN));
        UInt8(8);
        return;
    case TypeKind::Char:
    case TypeKind::VarChar:
        UInt8(uint8_t(type.kind == TypeKind::Char ? WireType::BigChar : WireType::BigVarChar));
        UInt16(type.IsMax() ? 0xFFFF : uint16_t(type.length));
        collation();
        return;
    case TypeKind::NChar:
    case TypeKind::NVarChar:
        UInt8(uint8_t(type.kind == TypeKind::NChar ? WireType::NChar : WireType::NVarChar));
        // The declared length is in bytes, so nvarchar(10) declares 20.
        UInt16(type.IsMax() ? 0xFFFF : uint16_t(2 * type.length));
        collation();
        return;
    case TypeKind::Binary:
    case TypeKind::VarBinary:
        UInt8(
            uint8_t(type.kind == TypeKind::Binary ? WireType::BigBinary : WireType::BigVarBinary));
        UInt16(type.IsMax() ? 0xFFFF : uint16_t(type.length));
        return;
    case TypeKind::Date:
        UInt8(uint8_t(WireType::DateN));
        return;
    case TypeKind::Time:
        UInt8(uint8_t(WireType::TimeN));
        UInt8(uint8_t(type.scale));
        return;
    case TypeKind::DateTime:
    case TypeKind::SmallDateTime:
        UInt8(uint8_t(WireType::DateTimeN));
        UInt8(type.kind == TypeKind::DateTime ? 8 : 4);
        return;
    case TypeKind::DateTime2:
        UInt8(uint8_t(WireType::DateTime2N));
        UInt8(uint8_t(type.scale));
        return;
    case TypeKind::UniqueIdentifier:
        UInt8(uint8_t(WireType::Guid));
        UInt8(uint8_t(UniqueIdentifier::kSize));
        return;
    }
}

// Column count, then for each column: user type 0, flags, type info and name. The flag bits are
// nullable 0x0001, updatable 0x0008 and identity 0x0010. A nullable identity column sends 0x0011.
void TokenWriter::ColMetadata(const std::vector<ResultColumn>& columns)
{
    UInt8(uint8_t(tds::Token::ColMetadata));
    UInt16(uint16_t(columns.size()));
    for (const ResultColumn& column : columns) {
        UInt32(0); // user type
        uint16_t flags = column.nullable ? 0x0001 : 0;
        flags |= column.updatable ? 0x0008 : 0;
        flags |= column.identity ? 0x0010 : 0;
        UInt16(flags);
        TypeInfo(column.type);
        BVarChar(column.name);
    }
}

// cells must hold one entry per column, in column order.
void TokenWriter::Row(const std::vector<ResultColumn>& columns, const Cell* cells)
{
    // A value that cannot be sent ends the result before its row: none of the row is left.
    const size_t start = m_out.size();
    // The token byte is written inside the try, so the rollback to start removes it together with
    // any values written before the failure.
    try {
        UInt8(uint8_t(tds::Token::Row));
        for (size_t i = 0; i < columns.size(); ++i) {
            Value(columns[i].type, cells[i]);
        }
    } catch (...) {
        m_out.resize(start);
        throw;
    }
}

// Max types go as a single-chunk PLP: 8-byte total, a 4-byte chunk length and the data, then a
// 4-byte zero terminator. Three bytes take 8 + 4 + 3 + 4 = 19 bytes on the wire. An empty value
// has no chunk, only the total of 0 and the terminator. A bounded value longer than its declared
// length throws before anything is written: varbinary(4) given 5 bytes raises Truncation.
void TokenWriter::Bytes(const SqlType& type, QByteArrayView bytes)
{
    if (type.IsMax()) {
        UInt64(uint64_t(bytes.size()));
        if (!bytes.isEmpty()) {
            UInt32(uint32_t(bytes.size()));
            m_out.append(bytes.data(), size_t(bytes.size()));
        }
        UInt32(0);
        return;
    }
    const qsizetype limit = type.IsUnicode() ? 2 * type.length : type.length;
    if (bytes.size() > limit) {
        throw SqlError::Truncation();
    }
    UInt16(uint16_t(bytes.size()));
    m_out.append(bytes.data(), size_t(bytes.size()));
}

void TokenWriter::TextValue(const SqlType& type, const Cell& cell)
{
    // The value is written straight into the reply, then its length goes in front of it.
    const size_t lengthAt = m_out.size();
    // Placeholder for the prefix: 12 bytes for max (the total plus one chunk length), otherwise 2.
    if (type.IsMax()) {
        m_out.append(8 + 4, '\0');
    } else {
        m_out.append(2, '\0');
    }
    const size_t start = m_out.size();
    if (type.IsUnicode()) {
        // UTF-8 never takes fewer bytes than UTF-16 takes code units.
        m_utf16.resize(size_t(cell.bytes.size()));
        QChar* const begin = reinterpret_cast<QChar*>(m_utf16.data());
        // appendToBuffer returns the end of the units it wrote, so the difference is the unit
        // count. The decoder is stateless, so each value decodes on its own.
        const size_t units = size_t(m_utf8.appendToBuffer(begin, cell.bytes) - begin);
        // On a little-endian host the decoded units are already in wire order and go out as one
        // block. Otherwise each unit is swapped through UInt16.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            m_out.append(reinterpret_cast<const char*>(m_utf16.data()), units * 2);
        } else {
            for (size_t i = 0; i < units; ++i) {
                UInt16(m_utf16[i]);
            }
        }
    } else {
        // Non-Unicode columns take their bytes from the code page of the column's collation.
        type.collation->Page().AppendUtf8(cell.bytes, m_out);
    }
    const size_t length = m_out.size() - start;
    char* prefix = m_out.data() + lengthAt;
    if (type.IsMax()) {
        // With a single chunk, the PLP total and the chunk length are the same number. "abc" in
        // nvarchar(max) gets 6 in both.
        qToLittleEndian<uint64_t>(length, prefix);
        qToLittleEndian<uint32_t>(uint32_t(length), prefix + 8);
        if (length == 0) {
            m_out.resize(lengthAt + 8); // an empty value has no chunk
        }
        UInt32(0);
        return;
    }
    const size_t limit = size_t(type.IsUnicode() ? 2 * type.length : type.length);
    // Both the text and its placeholder are removed before throwing. For example, nvarchar(3)
    // holding "abcd" is 8 bytes against a limit of 6, so it raises Truncation.
    if (length > limit) {
        m_out.resize(lengthAt);
        throw SqlError::Truncation();
    }
    qToLittleEndian<uint16_t>(uint16_t(length), prefix);
}

void TokenWriter::Value(const SqlType& type, const Cell& cell)
{
    // The null forms are an all-ones PLP total for max types, 0xFFFF for types with a two-byte
    // length, and a zero size byte for the rest.
    if (cell.kind == Cell::Kind::Null) {
        if (type.IsMax()) {
            UInt64(~uint64_t(0));
        } else if (type.IsText() || type.IsBinary()) {
            UInt16(0xFFFF);
        } else {
            UInt8(0);
        }
        return;
    }
    const StorageClass storage = type.Storage();
    // Integer cells are accepted as they are for real storage. Any other mismatch is converted to
    // the column's type, and the converted cell is encoded by the recursive call. scratch holds
    // that cell's bytes for the length of the call.
    const bool matches = (storage == StorageClass::Integer && cell.kind == Cell::Kind::Integer) ||
                         (storage == StorageClass::Real &&
                          (cell.kind == Cell::Kind::Real || cell.kind == Cell::Kind::Integer)) ||
                         (storage == StorageClass::Text && cell.kind == Cell::Kind::Text) ||
                         (storage == StorageClass::Blob && cell.kind == Cell::Kind::Blob);
    if (!matches) {
        QByteArray scratch;
        const SqlValue converted = Convert(cell.Value(), TypeOf(cell), type);
        Value(type, Cell::Of(converted, scratch));
        return;
    }
    switch (type.kind) {
    case TypeKind::Bit:
        UInt8(1);
        // Any nonzero integer is sent as 1.
        UInt8(cell.integer != 0 ? 1 : 0);
        return;
    case TypeKind::TinyInt:
        UInt8(1);
        // The integer passes through CheckedInteger for the column's type before it is narrowed to
        // the wire width.
        UInt8(uint8_t(CheckedInteger(cell.integer, type)));
        return;
    case TypeKind::SmallInt:
        UInt8(2);
        UInt16(uint16_t(CheckedInteger(cell.integer, type)));
        return;
    case TypeKind::Int:
        UInt8(4);
        UInt32(uint32_t(CheckedInteger(cell.integer, type)));
        return;
    case TypeKind::BigInt:
        UInt8(8);
        UInt64(uint64_t(cell.integer));
        return;
    case TypeKind::Decimal: {
        // Fitted yields nothing when the value does not fit the column's precision and scale, and
        // that becomes the overflow error. On the wire come the size, a sign byte (1 for zero or
        // positive, 0 for negative) and the unscaled magnitude, little-endian, in size - 1 bytes.
        // For example, -1.50 in decimal(5,2) has magnitude 150, so it is sent as 0x96 followed by
        // zero bytes.
        const std::optional<Decimal> decimal =
            StoredDecimal(cell.Value()).Fitted(type.precision, type.scale);
        if (!decimal) {
            throw SqlError::Overflow(QStringLiteral("numeric"), QStringLiteral("numeric"));
        }
        const int size = DecimalWireSize(type.precision);
        UInt8(uint8_t(size));
        UInt8(decimal->Sign() < 0 ? 0 : 1);
        const Int128 magnitude = decimal->Absolute().Unscaled();
        for (int i = 0; i < size - 1; ++i) {
            UInt8(uint8_t(magnitude >> (8 * i)));
        }
        return;
    }
    case TypeKind::Real:
    case TypeKind::Float:
    case TypeKind::Money: {
        // Integer cells widen to double for real, float and money.
        const double real = cell.kind == Cell::Kind::Integer ? double(cell.integer) : cell.real;
        if (type.kind == TypeKind::Real) {
            char bytes[4];
            qToLittleEndian(float(real), bytes);
            UInt8(4);
            m_out.append(bytes, 4);
        } else if (type.kind == TypeKind::Float) {
            char bytes[8];
            qToLittleEndian(real, bytes);
            UInt8(8);
            m_out.append(bytes, 8);
        } else if (type.kind == TypeKind::Money) {
            // Money is scaled by 10000 and rounded to the nearest unit, then sent high 32 bits
            // first. For example, 1.5 becomes 15000, sent as high 0 and low 15000.
            const auto scaled = int64_t(std::llround(real * 10000.0));
            UInt8(8);
            UInt32(uint32_t(uint64_t(scaled) >> 32));
            UInt32(uint32_t(uint64_t(scaled) & 0xFFFFFFFF));
        }
        return;
    }
    case TypeKind::Char:
    case TypeKind::VarChar:
    case TypeKind::NChar:
    case TypeKind::NVarChar:
        TextValue(type, cell);
        return;
    case TypeKind::Binary:
    case TypeKind::VarBinary:
        Bytes(type, cell.bytes);
        return;
    case TypeKind::UniqueIdentifier: {
        // The stored bytes must parse as a uniqueidentifier; otherwise the call raises error 8169.
        const std::optional<UniqueIdentifier> value = UniqueIdentifier::FromStorage(cell.bytes);
        if (!value) {
            throw SqlError(8169, 16,
                           QStringLiteral("Conversion failed when converting from a character "
                                          "string to uniqueidentifier."));
        }
        const QByteArray wire = value->Wire();
        UInt8(uint8_t(wire.size()));
        m_out.append(wire.constData(), size_t(wire.size()));
        return;
    }
    default:
        break;
    }
    // Only the temporal kinds get past the switch. Their stored bytes must parse as a Timestamp,
    // or the call raises error 241.
    const std::optional<Timestamp> stamp = Timestamp::FromStored(cell.bytes);
    if (!stamp) {
        throw SqlError(241, 16,
                       QStringLiteral("Conversion failed when converting date and/or time from "
                                      "character string."));
    }
    // Timestamp ticks are at scale 7. Each digit of scale below 7 divides them by 10, so scale 3
    // divides by 10,000.
    const auto timeUnits = [&](int scale) {
        int64_t units = stamp->ticks;
        for (int i = scale; i < 7; ++i) {
            units /= 10;
        }
        return uint64_t(units);
    };
    // Writes the low count bytes of value, least significant first.
    const auto bytes = [&](uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            UInt8(uint8_t(value >> (8 * i)));
        }
    };
    switch (type.kind) {
    case TypeKind::Date:
        UInt8(3);
        bytes(uint64_t(stamp->days), 3);
        return;
    case TypeKind::Time:
        UInt8(uint8_t(TimeSize(type.scale)));
        bytes(timeUnits(type.scale), TimeSize(type.scale));
        return;
    case TypeKind::DateTime2:
        // The time comes before the date. The size byte is the time's width plus 3, which is 8 at
        // scale 7.
        UInt8(uint8_t(TimeSize(type.scale) + 3));
        bytes(timeUnits(type.scale), TimeSize(type.scale));
        bytes(uint64_t(stamp->days), 3);
        return;
    case TypeKind::DateTime: {
        UInt8(8);
        // Days since 1900 as a signed 32-bit count, then the time of day in 1/300-second units
        // rounded to the nearest. Half a second gives 150.
        UInt32(uint32_t(int32_t(stamp->DaysSince1900())));
        UInt32(uint32_t((stamp->ticks * 300 + Timestamp::kTicksPerSecond / 2) /
                        Timestamp::kTicksPerSecond));
        return;
    }
    case TypeKind::SmallDateTime:
        UInt8(4);
        // Two-byte days since 1900, then whole minutes of the day, truncated.
        UInt16(uint16_t(stamp->DaysSince1900()));
        UInt16(uint16_t(stamp->ticks / (60 * Timestamp::kTicksPerSecond)));
        return;
    default:
        return;
    }
}

void TokenWriter::Done(tds::Token token, uint16_t status, uint16_t command, uint64_t rows)
{
    // Status, command and an 8-byte row count follow the token byte, with no length field.
    UInt8(uint8_t(token));
    UInt16(status);
    UInt16(command);
    UInt64(rows);
}

void TokenWriter::ReturnStatus(int32_t status)
{
    UInt8(uint8_t(tds::Token::ReturnStatus));
    UInt32(uint32_t(status));
}

void TokenWriter::ReturnValue(uint16_t ordinal, const QString& name, const SqlType& type,
                              const SqlValue& value)
{
    // Ordinal, name, status 0x01, user type 0 and two zero flag bytes, then the type info and the
    // value. This is the same layout as a column plus its one cell.
    UInt8(uint8_t(tds::Token::ReturnValue));
    UInt16(ordinal);
    BVarChar(name);
    UInt8(0x01); // an output parameter
    UInt32(0);   // user type
    UInt16(0);
    TypeInfo(type);
    QByteArray scratch;
    Value(type, Cell::Of(value, scratch));
}

} // namespace kestrin::sandbox
