#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace kestrin::sandbox {

// A uniqueidentifier value. Its text groups bytes as XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX; the
// wire and binary form keeps the first three groups little-endian; the server compares the
// groups from the last to the first, each from its first byte.
class UniqueIdentifier
{
public:
    static constexpr int kSize = 16;

    static UniqueIdentifier Random();
    // 36 characters, or 38 in braces; nullopt for anything else.
    static std::optional<UniqueIdentifier> Parse(QStringView text);
    static std::optional<UniqueIdentifier> FromWire(QByteArrayView bytes);
    // What SQLite holds: the bytes in the server's order of comparison, so that the stored form
    // sorts as the server sorts.
    static std::optional<UniqueIdentifier> FromStorage(QByteArrayView bytes);

    QString ToString() const; // upper case, as the server shows it
    QByteArray Wire() const;
    QByteArray Storage() const;

private:
    std::array<uint8_t, kSize> m_text{}; // the bytes in the order the text shows them
};

} // namespace kestrin::sandbox
