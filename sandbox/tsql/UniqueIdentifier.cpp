/*
 * Converts a uniqueidentifier between its text, its wire bytes and its stored bytes, all kept as
 * one array in text order. Parse and Random fill that array directly; FromWire and FromStorage
 * scatter their input through a table that names, for each input byte, its place in the text,
 * while Wire and Storage gather through the same tables, so each pair of conversions reverses the
 * other. ToString prints the array as upper-case hex in the 8-4-4-4-12 grouping.
 */
#include "sandbox/tsql/UniqueIdentifier.h"

#include <QUuid>

namespace kestrin::sandbox {

namespace {

// For each byte of the wire form, the byte of the text it holds.
constexpr int kWireOrder[UniqueIdentifier::kSize] = {3, 2, 1,  0,  5,  4,  7,  6,
                                                     8, 9, 10, 11, 12, 13, 14, 15};
// For each byte of the stored form, the byte of the text it holds: the last group first.
constexpr int kStorageOrder[UniqueIdentifier::kSize] = {10, 11, 12, 13, 14, 15, 8, 9,
                                                        6,  7,  4,  5,  0,  1,  2, 3};

// Returns the value of one hex digit in either case, or -1 for any other character.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

UniqueIdentifier UniqueIdentifier::Random()
{
    // The RFC 4122 bytes are already in text order, so they are copied without reordering.
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    UniqueIdentifier value;
    for (int i = 0; i < kSize; ++i) {
        value.m_text[size_t(i)] = uint8_t(bytes[i]);
    }
    return value;
}

std::optional<UniqueIdentifier> UniqueIdentifier::Parse(QStringView text)
{
    // Braces are stripped only when both are present around 36 characters.
    if (text.size() == 38 && text.front() == QLatin1Char('{') && text.back() == QLatin1Char('}')) {
        text = text.mid(1, 36);
    }
    if (text.size() != 36) {
        return std::nullopt;
    }
    UniqueIdentifier value;
    size_t byte = 0;
    for (qsizetype i = 0; i < text.size();) {
        // The dashes must sit exactly at 8, 13, 18 and 23; the hex digits between them come in
        // pairs that never straddle a dash, so 32 digits fill all 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != QLatin1Char('-')) {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        value.m_text[byte++] = uint8_t(high << 4 | low);
        i += 2;
    }
    return value;
}

std::optional<UniqueIdentifier> UniqueIdentifier::FromWire(QByteArrayView bytes)
{
    if (bytes.size() != kSize) {
        return std::nullopt;
    }
    UniqueIdentifier value;
    for (int i = 0; i < kSize; ++i) {
        // kWireOrder[i] is the text position of wire byte i, so this scatters the input; Wire
        // gathers with the same table.
        value.m_text[size_t(kWireOrder[i])] = uint8_t(bytes[i]);
    }
    return value;
}

std::optional<UniqueIdentifier> UniqueIdentifier::FromStorage(QByteArrayView bytes)
{
    if (bytes.size() != kSize) {
        return std::nullopt;
    }
    UniqueIdentifier value;
    for (int i = 0; i < kSize; ++i) {
        value.m_text[size_t(kStorageOrder[i])] = uint8_t(bytes[i]);
    }
    return value;
}

QString UniqueIdentifier::ToString() const
{
    QString text;
    for (size_t i = 0; i < m_text.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 makes the hex groups 8, 4, 4, 4 and 12 digits long.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += QLatin1Char('-');
        }
        text += QStringLiteral("%1").arg(m_text[i], 2, 16, QLatin1Char('0'));
    }
    return text.toUpper();
}

QByteArray UniqueIdentifier::Wire() const
{
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i) {
        bytes[i] = char(m_text[size_t(kWireOrder[i])]);
    }
    return bytes;
}

QByteArray UniqueIdentifier::Storage() const
{
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (int i = 0; i < kSize; ++i) {
        bytes[i] = char(m_text[size_t(kStorageOrder[i])]);
    }
    return bytes;
}

} // namespace kestrin::sandbox
