#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <string>
#include <vector>

namespace kestrin::sandbox {

// A Windows single-byte code page as a bijective table: every byte maps to exactly one UTF-16
// unit and back (bytes the code page leaves undefined map to U+0080-U+00FF), so varchar bytes
// survive the trip through the Unicode storage unchanged.
class CodePage
{
public:
    // The Windows single-byte code page of that number (1250, 1252, ...); nullptr for others.
    static const CodePage* ForNumber(int number);

    int Number() const { return m_number; }
    QString Decode(QByteArrayView bytes) const;
    // Characters the code page cannot hold become '?', as the server does.
    QByteArray Encode(QStringView text) const;
    // Same, straight from UTF-8 (the storage's form of text), appended to out.
    void AppendUtf8(QByteArrayView utf8, std::string& out) const;
    bool CanEncode(QStringView text) const;

private:
    CodePage(int number, const std::array<char16_t, 128>& high);
    int ByteFor(char32_t character) const; // -1 when the code page has no byte for it

    int m_number;
    const std::array<char16_t, 128>& m_high;
    std::vector<int16_t> m_bytes; // byte of every UTF-16 unit, -1 for none: a lookup per character
};

} // namespace kestrin::sandbox
