/*
 * Converts between QString and the bytes of a single-byte code page, or UTF-8. Bytes below 0x80
 * stand for themselves. On decoding, the upper 128 bytes come from the table's upper array. On
 * encoding, each other character is found by binary search in a reverse table sorted by code unit,
 * built once for every known table.
 */
#include "platform/odbc/CodePage.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <map>

namespace kestrin {

namespace {

using ReverseTable = std::array<std::pair<char16_t, uint8_t>, 128>;

const ReverseTable& Reverse(const CodePageTable& table)
{
    // Built on the first encode for all tables at once and keyed by table address; at() throws for
    // a table not in CodePageTables.
    static const std::map<const CodePageTable*, ReverseTable> reverse = [] {
        std::map<const CodePageTable*, ReverseTable> result;
        for (const CodePageTable& t : CodePageTables()) {
            ReverseTable r;
            for (int i = 0; i < 128; ++i)
                r[i] = {t.upper[i], uint8_t(0x80 + i)};
            // Sorting by code unit makes lower_bound usable; where two bytes share a unit, the
            // lower byte sorts first and is the one chosen.
            std::sort(r.begin(), r.end());
            result[&t] = r;
        }
        return result;
    }();
    return reverse.at(&table);
}

} // namespace

TextCodec TextCodec::ForName(const QString& charset)
{
    QString name = charset.trimmed().toUpper();
    if (name == QLatin1String("UTF-8") || name == QLatin1String("UTF8"))
        return Utf8();
    // For example "windows-1250" is upper-cased, loses "WINDOWS-" and gains "CP", giving "CP1250".
    name.remove(QLatin1String("WINDOWS-"));
    if (!name.startsWith(QLatin1String("CP")))
        name.prepend(QLatin1String("CP"));
    for (const CodePageTable& table : CodePageTables()) {
        if (table.name == name)
            return TextCodec(&table);
    }
    throw EDatabaseError(QStringLiteral("Unknown character set '%1'").arg(charset));
}

QString TextCodec::Name() const
{
    return m_table ? m_table->name : QStringLiteral("UTF-8");
}

QString TextCodec::Decode(QByteArrayView bytes) const
{
    if (!m_table)
        return QString::fromUtf8(bytes);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = uint8_t(bytes[i]);
        out[i] = b < 0x80 ? char16_t(b) : m_table->upper[b - 0x80];
    }
    return text;
}

QByteArray TextCodec::Encode(const QString& text, const QString& what) const
{
    if (!m_table)
        return text.toUtf8();
    const ReverseTable& reverse = Reverse(*m_table);
    // One byte per UTF-16 unit; surrogate halves are looked up one by one, like any other unit.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes[i] = char(c);
            continue;
        }
        const auto found =
            std::lower_bound(reverse.begin(), reverse.end(), std::pair<char16_t, uint8_t>{c, 0});
        if (found == reverse.end() || found->first != c)
            throw EConvertError(
                QStringLiteral("The character '%1' (U+%2) in %3 cannot be stored in code page %4")
                    .arg(text[i])
                    .arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                    .arg(what, m_table->name));
        bytes[i] = char(found->second);
    }
    return bytes;
}

} // namespace kestrin
