/*
 * Checks TextCodec against every built-in code page table. Decoding all 256 byte values must give
 * 256 distinct characters that encode back to the same bytes. Names must resolve to a codec with a
 * fixed canonical name. A character the page cannot hold must raise EConvertError, naming the
 * character, its code point and the context passed to Encode.
 */
#include "platform/odbc/CodePage.h"

#include "platform/core/Exceptions.h"

#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrin {
namespace {

TEST(CodePageTest, EveryByteOfEveryCodePageRoundTrips)
{
    // Holds every byte value from 0 to 255 once, each at its own index.
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    for (const CodePageTable& table : CodePageTables()) {
        const TextCodec codec = TextCodec::ForName(table.name);
        const QString text = codec.Decode(all);
        ASSERT_EQ(text.size(), 256) << table.name.toStdString();
        std::set<char16_t> units;
        for (QChar c : text)
            units.insert(c.unicode());
        EXPECT_EQ(units.size(), 256u) << table.name.toStdString(); // no two bytes share a character
        // The second argument only names the value in an error message, as the refusal test below
        // shows.
        EXPECT_EQ(codec.Encode(text, "test"), all) << table.name.toStdString();
    }
}

TEST(CodePageTest, Cp1250MapsTheSlovenianLetters)
{
    const TextCodec codec = TextCodec::ForName("windows-1250");
    EXPECT_EQ(codec.Name(), "CP1250");
    EXPECT_EQ(codec.Decode("\x8a\x9a\xc8\xe8\x8e\x9e\x80"), QStringLiteral("ŠšČčŽž€"));
    EXPECT_EQ(codec.Encode(QStringLiteral("Ščž"), "x"), QByteArray("\x8a\xe8\x9e"));
    // 0x81 is undefined in this code page and still comes back as itself.
    EXPECT_EQ(codec.Encode(codec.Decode("\x81"), "x"), QByteArray("\x81"));
}

TEST(CodePageTest, ACharacterTheCodePageLacksIsRefusedByName)
{
    const TextCodec codec = TextCodec::ForName("CP1250");
    try {
        codec.Encode(QStringLiteral("ab\u00e6c"), "column 'name'");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("The character '\u00e6' (U+00E6) in column 'name' cannot be stored "
                           "in code page CP1250"));
    }
    // UTF-8 holds every character, so the same character encodes as two bytes instead of being
    // refused; an unknown name already fails at ForName.
    EXPECT_EQ(TextCodec::ForName("utf8").Encode(QStringLiteral("\u00e6"), "x"), "\xc3\xa6");
    EXPECT_THROW(TextCodec::ForName("EBCDIC"), EDatabaseError);
}

} // namespace
} // namespace kestrin
