/*
 * Builds each Windows single-byte code page once from its 128-entry table for bytes 0x80-0xFF, and
 * converts text in both directions. Decode maps each byte to one UTF-16 unit. Encode, AppendUtf8
 * and CanEncode look characters up in a 65,536-entry reverse table, where -1 means no byte.
 * ForNumber returns pointers into a process-wide vector filled on first use.
 */
#include "sandbox/tsql/CodePage.h"

#include "platform/core/CodePageTables.h"

namespace kestrin::sandbox {

// ASCII maps to itself. Each high-table unit then gets byte 0x80 plus its index, and every other
// unit stays -1.
CodePage::CodePage(int number, const std::array<char16_t, 128>& high)
    : m_number(number), m_high(high), m_bytes(0x10000, -1)
{
    for (int i = 0; i < 0x80; ++i) {
        m_bytes[size_t(i)] = int16_t(i);
    }
    for (int i = 0; i < 128; ++i) {
        m_bytes[high[size_t(i)]] = int16_t(0x80 + i);
    }
}

const CodePage* CodePage::ForNumber(int number)
{
    // Filled once under thread-safe static initialisation. A page's number is its table name minus
    // the first two characters, parsed as an integer. The vector never changes afterwards, so the
    // returned pointers stay valid.
    static const std::vector<CodePage> pages = [] {
        std::vector<CodePage> all;
        for (const CodePageTable& table : CodePageTables())
            all.push_back(CodePage(table.name.mid(2).toInt(), table.upper));
        return all;
    }();
    for (const CodePage& page : pages) {
        if (page.m_number == number) {
            return &page;
        }
    }
    return nullptr;
}

int CodePage::ByteFor(char32_t character) const
{
    // Characters beyond U+FFFF have no byte.
    return character < 0x10000 ? m_bytes[character] : -1;
}

QString CodePage::Decode(QByteArrayView bytes) const
{
    // Each byte yields exactly one unit, so the text is sized up front.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = uint8_t(c);
        *out++ = QChar(byte < 0x80 ? char16_t(byte) : m_high[byte - 0x80]);
    }
    return text;
}

QByteArray CodePage::Encode(QStringView text) const
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text) {
        // Each UTF-16 unit is looked up alone, so both surrogate halves of a character beyond
        // U+FFFF become '?'.
        const int byte = ByteFor(c.unicode());
        *out++ = char(byte < 0 ? '?' : byte);
    }
    return bytes;
}

void CodePage::AppendUtf8(QByteArrayView utf8, std::string& out) const
{
    // Decoded in place: this runs for every varchar value sent. One byte per character is never
    // more than the UTF-8 input, so the output is written through a pointer and cut to size.
    const size_t start = out.size();
    out.resize(start + size_t(utf8.size()));
    char* target = out.data() + start;
    const auto* in = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = in + utf8.size();
    while (in < end) {
        const uint8_t lead = *in++;
        if (lead < 0x80) {
            *target++ = char(lead);
            continue;
        }
        char32_t character = lead;
        int extra = 0;
        // The lead byte gives the number of continuation bytes. A stray byte 0x80-0xBF keeps its
        // own value and takes none.
        if (lead >= 0xF0) {
            character = lead & 0x07;
            extra = 3;
        } else if (lead >= 0xE0) {
            character = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xC0) {
            character = lead & 0x1F;
            extra = 1;
        }
        // Stops at the end of the input if a sequence is cut short. Example: C3 A9 gives U+00E9.
        for (int i = 0; i < extra && in < end; ++i) {
            character = character << 6 | (*in++ & 0x3F);
        }
        const int byte = ByteFor(character);
        *target++ = char(byte < 0 ? '?' : byte);
    }
    // Shrinks the output to the bytes actually written.
    out.resize(size_t(target - out.data()));
}

bool CodePage::CanEncode(QStringView text) const
{
    // Empty text returns true.
    for (const QChar c : text) {
        if (ByteFor(c.unicode()) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace kestrin::sandbox
