/*
 * Checks ScrambleBytes over all 256 byte values. Applying it twice gives back the input, and
 * applying it once changes something. Control bytes and the blank map to themselves, other
 * printable ASCII stays printable, and high bytes stay high without landing on bytes the ERP code
 * pages leave undefined. Length is kept.
 */
#include "app/Scramble.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

QByteArray AllBytes()
{
    QByteArray bytes;
    // Byte b lands at index b, so once[b] in the class test is the image of b.
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

// Bytes the ERP's code pages (1250, 1252) leave undefined.
bool UndefinedInErpCodePages(uint8_t b)
{
    for (uint8_t u : {0x81, 0x83, 0x88, 0x8D, 0x8F, 0x90, 0x98, 0x9D})
        if (b == u)
            return true;
    return false;
}

TEST(ScrambleTest, IsItsOwnInverseOverEveryByte)
{
    const QByteArray all = AllBytes();
    const QByteArray once = ScrambleBytes(all);
    EXPECT_EQ(ScrambleBytes(once), all);
    EXPECT_NE(once, all);
}

TEST(ScrambleTest, KeepsEveryByteInItsClass)
{
    const QByteArray all = AllBytes();
    const QByteArray once = ScrambleBytes(all);
    for (int b = 0; b < 256; ++b) {
        const uint8_t to = uint8_t(once[b]);
        if (b < 0x20 || b == 0x7F || b == ' ') {
            EXPECT_EQ(to, b) << "control bytes and the blank stay";
        } else if (b < 0x7F) {
            EXPECT_TRUE(to > 0x20 && to < 0x7F) << "printable ASCII stays printable: " << b;
        } else {
            EXPECT_GE(to, 0x80) << b;
            // A high byte may map to itself. Any other image must be defined in those code pages.
            EXPECT_TRUE(to == b || !UndefinedInErpCodePages(to)) << b;
            if (UndefinedInErpCodePages(uint8_t(b))) {
                EXPECT_EQ(to, b);
            }
        }
    }
}

TEST(ScrambleTest, KeepsLengthAndBlanksOnlyText)
{
    EXPECT_EQ(ScrambleBytes(QByteArray()), QByteArray());
    EXPECT_EQ(ScrambleBytes("   "), QByteArray("   "));
    EXPECT_EQ(ScrambleBytes("Geslo 1").size(), 7);
}

} // namespace
