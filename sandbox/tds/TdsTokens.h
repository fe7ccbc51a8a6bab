#pragma once

// The server's tokens: environment changes, messages, login acknowledgement, result sets, row
// counts and return values, written into a reply buffer.

#include "sandbox/tds/TdsProtocol.h"
#include "sandbox/tsql/ResultSet.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <string>
#include <vector>

namespace kestrin::sandbox {

class TokenWriter
{
public:
    explicit TokenWriter(std::string& out) : m_out(out) {}

    void EnvChange(tds::EnvChange type, const QString& newValue, const QString& oldValue);
    void EnvChangeBytes(tds::EnvChange type, QByteArrayView newValue, QByteArrayView oldValue);
    void Message(tds::Token token, int number, int state, int severity, const QString& text,
                 const QString& server, const QString& procedure = QString(), int line = 1);
    void LoginAck(const QString& program, uint8_t major, uint8_t minor, uint16_t build);
    void ColMetadata(const std::vector<ResultColumn>& columns);
    // Raises SqlError when a value cannot take its column's type; none of the row is written
    // then.
    void Row(const std::vector<ResultColumn>& columns, const Cell* cells);
    void Done(tds::Token token, uint16_t status, uint16_t command, uint64_t rows);
    void ReturnStatus(int32_t status);
    void ReturnValue(uint16_t ordinal, const QString& name, const SqlType& type,
                     const SqlValue& value);

private:
    void UInt8(uint8_t value) { m_out.push_back(char(value)); }
    void UInt16(uint16_t value);
    void UInt32(uint32_t value);
    void UInt64(uint64_t value);
    void Ucs2(const QString& text);
    void BVarChar(const QString& text);
    void UsVarChar(const QString& text);
    void TypeInfo(const SqlType& type);
    void Value(const SqlType& type, const Cell& cell);
    void TextValue(const SqlType& type, const Cell& cell);
    void Bytes(const SqlType& type, QByteArrayView bytes);

    std::string& m_out; // plain appends: this runs for every value of every row
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    std::vector<char16_t> m_utf16; // kept, so that decoding a value allocates nothing
};

} // namespace kestrin::sandbox
