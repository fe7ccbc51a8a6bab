// uniqueidentifier values: text, the wire's mixed byte order and the server's sort order.
#include "sandbox/tsql/UniqueIdentifier.h"

#include <gtest/gtest.h>

namespace kestrin::sandbox {
namespace {

// Parse accepts the 8-4-4-4-12 hex groups, with or without braces, and ToString writes them in
// upper case.
TEST(UniqueIdentifier, ReadsAndWritesTheTextAndTheWireForm)
{
    const auto value = UniqueIdentifier::Parse(u"6f9619ff-8b86-d011-b42d-00c04fc964ff");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->ToString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The first three groups little-endian, the last two as written.
    EXPECT_EQ(value->Wire().toHex(), QByteArray("ff19966f868b11d0b42d00c04fc964ff"));
    EXPECT_EQ(UniqueIdentifier::FromWire(value->Wire())->ToString(), value->ToString());
    EXPECT_EQ(UniqueIdentifier::Parse(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")->ToString(),
              value->ToString());
    // Rejected in turn: empty text, no hyphens, the last group one digit short, an underscore for
    // a hyphen, a non-hex digit, and an opening brace without a closing one.
    for (const char16_t* bad :
         {u"", u"6F9619FF8B86D011B42D00C04FC964FF", u"6F9619FF-8B86-D011-B42D-00C04FC964F",
          u"6F9619FF-8B86-D011-B42D_00C04FC964FF", u"6F9619FG-8B86-D011-B42D-00C04FC964FF",
          u"{6F9619FF-8B86-D011-B42D-00C04FC964FF"}) {
        EXPECT_FALSE(UniqueIdentifier::Parse(bad).has_value())
            << QString::fromUtf16(bad).toStdString();
    }
    // The wire form is 16 bytes, so 15 bytes give no value.
    EXPECT_FALSE(UniqueIdentifier::FromWire(QByteArray(15, '\0')).has_value());
}

TEST(UniqueIdentifier, StoredFormSortsAsTheServerSorts)
{
    // Ascending for the server: the groups from the last to the first, each from its first byte.
    const char16_t* ascending[] = {
        u"00000000-0000-0000-0000-000000000000", u"00000001-0000-0000-0000-000000000000",
        u"01000000-0000-0000-0000-000000000000", u"00000000-0001-0000-0000-000000000000",
        u"00000000-0100-0000-0000-000000000000", u"00000000-0000-0001-0000-000000000000",
        u"00000000-0000-0100-0000-000000000000", u"00000000-0000-0000-0001-000000000000",
        u"00000000-0000-0000-0100-000000000000", u"00000000-0000-0000-0000-000000000001",
        u"00000000-0000-0000-0000-010000000000", u"8DD5BCA5-6ABE-4F73-B4B7-393AE6BBB849",
        u"55666BEE-B3A0-4BF5-81A7-86FF976E763F"};
    QByteArray previous;
    for (const char16_t* text : ascending) {
        const QByteArray stored = UniqueIdentifier::Parse(text)->Storage();
        if (!previous.isEmpty()) {
            // QByteArray comparison is byte by byte, so each stored form must be above the one
            // before it.
            EXPECT_LT(previous, stored) << QString::fromUtf16(text).toStdString();
        }
        previous = stored;
        // FromStorage must invert Storage exactly.
        EXPECT_EQ(UniqueIdentifier::FromStorage(stored)->ToString(), QString::fromUtf16(text));
    }
}

} // namespace
} // namespace kestrin::sandbox
