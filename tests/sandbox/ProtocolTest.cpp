// The wire layer on its own: packet reassembly, the client's messages, the server's tokens, and
// the text and time encodings under them.
#include "sandbox/tds/TdsPackets.h"
#include "sandbox/tds/TdsRequests.h"
#include "sandbox/tds/TdsTokens.h"
#include "sandbox/tsql/CodePage.h"
#include "sandbox/tsql/Collation.h"
#include "sandbox/tsql/Convert.h"
#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/Temporal.h"
#include "sandbox/tsql/UniqueIdentifier.h"
#include "tests/sandbox/RawTdsClient.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace kestrin::sandbox {
namespace {

// Builds one raw TDS packet: byte 0 is the type, byte 1 is 1 only on the last packet of a message,
// and bytes 2-3 hold the big-endian length of header plus payload. The remaining header bytes stay
// zero. For example, "abc" gives length 11.
QByteArray Packet(uint8_t type, bool last, const QByteArray& payload)
{
    QByteArray header(8, '\0');
    header[0] = char(type);
    header[1] = char(last ? 1 : 0);
    qToBigEndian<uint16_t>(uint16_t(8 + payload.size()), header.data() + 2);
    return header + payload;
}

TEST(TdsPackets, ReassemblesAMessageFromPacketsInAnyChunks)
{
    // Two 11-byte packets of the same type together make one 22-byte stream whose payloads join to
    // "abcdef".
    const QByteArray stream = Packet(0x01, false, "abc") + Packet(0x01, true, "def");
    MessageAssembler assembler(1024);
    std::optional<ClientMessage> message;
    // The check comes before each Append, so it also proves that no message appears before the
    // final byte of the second packet arrives.
    for (const char byte : stream) { // one byte at a time: headers straddle reads too
        EXPECT_FALSE(message.has_value());
        assembler.Append(QByteArrayView(&byte, 1));
        message = assembler.Next();
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->type, tds::PacketType::SqlBatch);
    EXPECT_EQ(message->payload, QByteArray("abcdef"));
}

// An attention packet discards the unfinished "half" message. The later message must therefore
// come out as "next" alone, not "halfnext".
TEST(TdsPackets, AnAttentionDropsThePartMessageBeforeIt)
{
    MessageAssembler assembler(1024);
    assembler.Append(Packet(0x01, false, "half"));
    EXPECT_FALSE(assembler.Next().has_value());
    assembler.Append(Packet(0x06, true, QByteArray()));
    // AttentionPending is already true after the Append, before Next has been called.
    EXPECT_TRUE(assembler.AttentionPending());
    const std::optional<ClientMessage> attention = assembler.Next();
    ASSERT_TRUE(attention.has_value());
    EXPECT_EQ(attention->type, tds::PacketType::Attention);
    assembler.Append(Packet(0x01, true, "next"));
    EXPECT_EQ(assembler.Next()->payload, QByteArray("next"));
}

TEST(TdsPackets, RefusesBrokenStreams)
{
    // Each stream must make Next throw a ProtocolError. The second stream's length field says 4,
    // less than the 8-byte header itself. The last stream carries 1200 payload bytes in one
    // message, more than the 1000 the assembler is built with here.
    const QByteArray cases[] = {
        Packet(0x01, true, "x").replace(0, 1, "\x77"),                // unknown type
        Packet(0x01, true, "x").replace(2, 2, QByteArray("\0\4", 2)), // shorter than a header
        Packet(0x01, false, "x") + Packet(0x03, true, "y"),           // type changes in a message
        Packet(0x01, false, QByteArray(600, 'a')) + Packet(0x01, true, QByteArray(600, 'b')),
    };
    for (const QByteArray& stream : cases) {
        MessageAssembler assembler(1000);
        assembler.Append(stream);
        EXPECT_THROW(assembler.Next(), ProtocolError) << stream.left(16).toHex().toStdString();
    }
}

TEST(TdsPackets, CutsRepliesIntoPacketsOfTheNegotiatedSize)
{
    QByteArray sent;
    // The 512 caps each packet's total length, and 53 must reappear in bytes 4-5 of every header.
    // The callback concatenates everything sent, so the loop below can walk the packets by their
    // length fields.
    ReplyStream reply(512, 53, [&](const QByteArray& packets, bool) { sent += packets; });
    reply.Buffer().assign(2000, 'z');
    reply.End();
    qsizetype offset = 0;
    qsizetype payload = 0;
    int packets = 0;
    // Each packet is read by its own length field. With 8 header bytes, a 512-byte packet carries
    // 504 bytes of payload, so 2000 bytes need 504 + 504 + 504 + 488, which is four packets.
    while (offset < sent.size()) {
        const uint16_t length = qFromBigEndian<uint16_t>(sent.constData() + offset + 2);
        EXPECT_LE(length, 512);
        EXPECT_EQ(qFromBigEndian<uint16_t>(sent.constData() + offset + 4), 53);
        // Only the packet that ends exactly at the end of the stream may carry status 1.
        const bool last = offset + length == sent.size();
        EXPECT_EQ(uint8_t(sent[offset + 1]), last ? 1 : 0);
        payload += length - 8;
        offset += length;
        ++packets;
    }
    EXPECT_EQ(payload, 2000);
    EXPECT_EQ(packets, 4);
}

TEST(TdsRequests, ReadsTheLoginWithItsScrambledPassword)
{
    // The payload comes from the test client, which scrambles the password. The non-ASCII
    // characters check that unscrambling restores UTF-16 text, and the ']' in the database name
    // checks that it is passed through as-is.
    const LoginRequest login = ParseLogin(test::RawTdsClient::LoginPayload(
        QStringLiteral("sa"), QStringLiteral("Secr3t!Čž"), QStringLiteral("ERP]One")));
    EXPECT_EQ(login.tdsVersion, 0x74000004u);
    EXPECT_EQ(login.userName, QStringLiteral("sa"));
    EXPECT_EQ(login.password, QStringLiteral("Secr3t!Čž"));
    EXPECT_EQ(login.database, QStringLiteral("ERP]One"));
    // The language was not given to LoginPayload, so this value comes from the test client's
    // payload.
    EXPECT_EQ(login.language, QStringLiteral("us_english"));
}

// An RPC call to sp_executesql as the driver sends it, with the given parameters appended.
QByteArray ExecuteSql(const QByteArray& parameters)
{
    // The batch payload with an empty string supplies the request's leading part, and the fixed
    // bytes after it select the procedure. Callers append the parameter records after both.
    QByteArray rpc =
        test::RawTdsClient::BatchPayload(QString()) + QByteArray::fromHex("ffff0a000000");
    return rpc + parameters;
}

TEST(TdsRequests, ReadsTypedRpcParameters)
{
    // Six parameters follow one another. Each record starts with an empty name and status
    // ("0000"), then its TYPE_INFO and its value, as the trailing comments label them.
    const QByteArray parameters =
        QByteArray::fromHex("0000"
                            "2604"
                            "04"
                            "2a000000" // INT 42
                            "0000"
                            "6a09120"
                            "4"
                            "09014e61bc0000000000" // DECIMAL(18,4) 1234.5678
                            "0000"
                            "a76400"
                            "2404d00000"
                            "0300"
                            "8a9ae8" // VARCHAR(100) CP1250 bytes
                            "0000"
                            "e7ffff"
                            "2404d00000"
                            "0400000000000000"
                            "04000000"
                            "41004200"
                            "00000000" // NVARCHAR(MAX)
                            "0000"
                            "2a07"
                            "08"
                            "870f415273"
                            "80460b" // DATETIME2(7)
                            "0000"
                            "a5ffff"
                            "ffffffffffffffff"); // VARBINARY(MAX) NULL
    const RpcRequest request = ParseRpc(ExecuteSql(parameters));
    ASSERT_EQ(request.calls.size(), 1u);
    const std::vector<RpcParameter>& p = request.calls[0].parameters;
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(request.calls[0].procId, uint16_t(tds::ProcId::ExecuteSql));
    EXPECT_EQ(std::get<int64_t>(p[0].value), 42);
    EXPECT_EQ(p[1].type.kind, TypeKind::Decimal);
    EXPECT_EQ(AsText(p[1].value, p[1].type), QStringLiteral("1234.5678"));
    // A separate call keeps the GUID out of the six-parameter list above. The text form reverses
    // the byte order of the first three groups ("ff19966f" reads back as 6F9619FF) and keeps the
    // last eight bytes in wire order.
    const RpcRequest guid =
        ParseRpc(ExecuteSql(QByteArray::fromHex("0000"
                                                "2410"
                                                "10"
                                                "ff19966f868b11d0b42d00c04fc964ff")));
    const RpcParameter& g = guid.calls.at(0).parameters.at(0);
    EXPECT_EQ(g.type.kind, TypeKind::UniqueIdentifier);
    EXPECT_EQ(AsText(g.value, g.type), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The three VARCHAR bytes are decoded through the collation's code page, so "8a9ae8" becomes
    // "Ššč" rather than Latin-1 characters.
    EXPECT_EQ(std::get<QString>(p[2].value), QStringLiteral("Ššč"));
    EXPECT_EQ(p[3].type.kind, TypeKind::NVarChar);
    EXPECT_TRUE(p[3].type.IsMax());
    EXPECT_EQ(std::get<QString>(p[3].value), QStringLiteral("AB"));
    EXPECT_EQ(std::get<QString>(p[4].value), QStringLiteral("2024-02-29 13:45:30.1234567"));
    // A VARBINARY(MAX) whose length is all ones is read as NULL, not as an error.
    EXPECT_TRUE(IsNull(p[5].value));
}

TEST(TdsRequests, ReadsDecimalsExactlyAndRefusesDigitsBeyondTheirPrecision)
{
    // A value that does not fit its declared type is not a protocol error. The parameter is still
    // parsed, but invalidType names the type so that the caller can reject it later.
    struct Case
    {
        const char* value; // TYPE_INFO and value of one DECIMALN parameter
        const char* text;  // nullptr: no value of its type
    };
    // The scale byte in TYPE_INFO places the decimal point. For example, the third case has scale
    // 4, which puts the point four digits from the right.
    const Case cases[] = {
        {"6a112600"
         "1101ffffffff3f228a097ac4865aa84c3b4b",
         "99999999999999999999999999999999999999"},
        {"6a112626"
         "110001000000000000000000000000000000",
         "-0.00000000000000000000000000000000000001"},
        {"6a112604"
         "11014ef338de509049c4133302f0f6b04909",
         "1234567890123456789012345678901234.5678"},
        {"6a112600"
         "11010000000040228a097ac4865aa84c3b4b",
         nullptr}, // 10^38: 39 digits
        {"6a050502"
         "0501a0860100",
         nullptr}, // 1000.00 as decimal(5,2)
    };
    for (const Case& c : cases) {
        const RpcRequest request =
            ParseRpc(ExecuteSql(QByteArray::fromHex("0000") + QByteArray::fromHex(c.value)));
        ASSERT_EQ(request.calls.size(), 1u);
        const RpcParameter& parameter = request.calls[0].parameters.at(0);
        if (c.text) {
            EXPECT_TRUE(parameter.invalidType.isEmpty()) << c.value;
            EXPECT_EQ(AsText(parameter.value, parameter.type), QString::fromLatin1(c.text));
        } else {
            // The expectation is that both the 39-digit value and 1000.00, which needs 6 digits
            // where decimal(5,2) allows 5, are flagged here rather than thrown.
            EXPECT_EQ(parameter.invalidType, QStringLiteral("decimal")) << c.value;
        }
    }
}

TEST(TdsRequests, RefusesParametersThatLieAboutTheirLength)
{
    // Unlike the out-of-range decimals above, these records break the framing itself, so parsing
    // must throw. In the first, the length says 100 but only 1 byte follows. In the second, 11
    // bytes are declared against a maximum of 10. The fourth's total length of 9 does not match
    // the 2 bytes its chunks hold. The last declares precision 255.
    const QByteArray lies[] = {
        QByteArray::fromHex("0000"
                            "a76400"
                            "2404d00000"
                            "6400"
                            "41"), // 100 bytes, holds 1
        QByteArray::fromHex("0000"
                            "a70a00"
                            "2404d00000"
                            "0b00"
                            "4141414141414141414141"), // over max
        QByteArray::fromHex("0000"
                            "2603"
                            "03"
                            "010203"), // INT of 3 bytes
        QByteArray::fromHex("0000"
                            "e7ffff"
                            "2404d00000"
                            "0900000000000000"
                            "02000000"
                            "4100"
                            "00000000"),
        QByteArray::fromHex("0000"
                            "6a11ff00"
                            "01"), // precision 255
    };
    for (const QByteArray& parameter : lies) {
        EXPECT_THROW(ParseRpc(ExecuteSql(parameter)), ProtocolError)
            << parameter.toHex().toStdString();
    }
}

TEST(TdsTokens, WritesTheLoginAcknowledgementTheDriverChecks)
{
    std::string out;
    // The three numbers appear at the end of the token as 0f, 00 and 07d0, that is 15, 0 and 2000,
    // with the last in big-endian order.
    TokenWriter(out).LoginAck(QStringLiteral("Microsoft SQL Server"), 15, 0, 2000);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(uint8_t(out[0]), 0xAD);
    // The driver takes the name's length from this total: it must be exact.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(out.data() + 1), out.size() - 3);
    EXPECT_EQ(uint8_t(out[3]), 1); // SQL interface
    EXPECT_EQ(QByteArray(out.data() + 4, 4).toHex(), QByteArray("74000004"));
    // The version check takes the last four bytes, so the server name must sit between the fixed
    // fields and that trailer.
    EXPECT_EQ(QByteArray(out.data() + out.size() - 4, 4).toHex(), QByteArray("0f0007d0"));
}

TEST(TdsTokens, WritesVarcharBytesInTheColumnsCodePage)
{
    std::string out;
    const std::vector<ResultColumn> columns = {
        {QStringLiteral("c"), SqlType::Text(TypeKind::VarChar, 10, &Collation::Default()), true,
         false, false}};
    // "Šč" is 4 bytes in UTF-8. The row must carry the 2 code-page bytes instead: d1 for the row,
    // 0200 as the little-endian length, then 8a and e8.
    const QByteArray utf8 = QStringLiteral("Šč").toUtf8();
    Cell cell;
    cell.kind = Cell::Kind::Text;
    cell.bytes = utf8;
    TokenWriter(out).Row(columns, &cell);
    EXPECT_EQ(QByteArray(out.data(), qsizetype(out.size())).toHex(), QByteArray("d102008ae8"));

    std::string tooLong;
    const QByteArray eleven(11, 'x');
    cell.bytes = eleven;
    // Eleven bytes exceed the column's declared length of 10, so writing the row must fail instead
    // of sending the value.
    EXPECT_THROW(TokenWriter(tooLong).Row(columns, &cell), std::exception);
}

TEST(TdsTokens, WritesDecimalsExactlyInTheirTypesScale)
{
    struct Case
    {
        SqlType type;
        const char* value;
        const char* wire; // the value's bytes after the ROW token
    };
    // The wire value is the length byte, the sign byte (01 positive, 00 negative), then the
    // unscaled magnitude in little-endian order. For example, 1.5 at scale 2 is 150, written
    // 96000000. A type with precision up to 19 gets 9 bytes, and larger precisions get 17.
    const Case cases[] = {
        {SqlType::Decimal(5, 2), "1.5", "050196000000"},
        {SqlType::Decimal(5, 2), "-0.01", "050001000000"},
        {SqlType::Decimal(38, 0), "99999999999999999999999999999999999999",
         "1101ffffffff3f228a097ac4865aa84c3b4b"},
        {SqlType::Decimal(38, 4), "1234567890123456789012345678901234.5678",
         "11014ef338de509049c4133302f0f6b04909"},
        {SqlType::Decimal(19, 4), "12345678901234.5678", "09014ef330a64b9bb601"},
    };
    for (const Case& c : cases) {
        bool overflow = false;
        // Parse returns a stored form that is independent of any column. Row must rescale it to
        // the column's scale, which is why the same Parse feeds types with different scales.
        const QByteArray stored =
            Decimal::Parse(QString::fromLatin1(c.value), overflow).value().Storage();
        Cell cell;
        cell.kind = Cell::Kind::Blob;
        cell.bytes = stored;
        const std::vector<ResultColumn> columns = {
            {QStringLiteral("d"), c.type, true, false, false}};
        std::string out;
        TokenWriter(out).Row(columns, &cell);
        // substr(1) drops the row token byte so that only the value's bytes are compared.
        EXPECT_EQ(QByteArray::fromStdString(out.substr(1)).toHex(), QByteArray(c.wire)) << c.value;
    }
}

TEST(TdsTokens, WritesAUniqueIdentifierAsGuidTypeInTheWiresByteOrder)
{
    const std::vector<ResultColumn> columns = {
        {QStringLiteral("g"), SqlType::Of(TypeKind::UniqueIdentifier), true, false, false}};
    std::string metadata;
    TokenWriter(metadata).ColMetadata(columns);
    // COLMETADATA, one column, user type, flags, GUIDTYPE of 16 bytes, name "g".
    EXPECT_EQ(QByteArray::fromStdString(metadata).toHex(),
              QByteArray("81010000000000010024100167 00").replace(' ', ""));
    const QByteArray stored =
        UniqueIdentifier::Parse(u"6F9619FF-8B86-D011-B42D-00C04FC964FF")->Storage();
    Cell cell;
    cell.kind = Cell::Kind::Blob;
    cell.bytes = stored;
    std::string row;
    TokenWriter(row).Row(columns, &cell);
    // The row repeats the bytes of the RPC GUID test in the same order, after d1 and the length
    // 10.
    EXPECT_EQ(QByteArray::fromStdString(row).toHex(),
              QByteArray("d110ff19966f868b11d0b42d00c04fc964ff"));
}

TEST(TdsTokens, WritesARowWholeOrNoneOfIt)
{
    const std::vector<ResultColumn> columns = {
        {QStringLiteral("a"), SqlType::Of(TypeKind::Int), true, false, false},
        {QStringLiteral("b"), SqlType::Decimal(38, 20), true, false, false}};
    Cell cells[2];
    cells[0].kind = Cell::Kind::Integer;
    cells[0].integer = 7;
    cells[1].kind = Cell::Kind::Real;
    // 1.5 × 10^20 = 1.5e20, which exceeds the roughly 1.8e19 that 64 bits can hold. The decimal
    // arithmetic therefore cannot stop at a 64-bit integer.
    cells[1].real = 1.5; // scaled by 10^20: beyond 64 bits, within 38 digits
    // Row appends to the string it is given, so the "before" prefix shows both where the row
    // starts and, below, whether anything was appended.
    std::string out = "before";
    TokenWriter(out).Row(columns, cells);
    // ROW, int 7, then decimal: length 17, positive, 150000000000000000000 little-endian.
    EXPECT_EQ(QByteArray::fromStdString(out.substr(6)).toHex(),
              QByteArray("d1"
                         "0407000000"
                         "1101"
                         "00009814440dab210800000000000000"));

    // An overflow in the last column or in the first leaves nothing of the row behind.
    const std::pair<int64_t, double> overflows[] = {{7, 1e18}, {2147483648, 1.5}};
    for (const auto& [integer, real] : overflows) {
        out = "before";
        cells[0].integer = integer;
        cells[1].real = real;
        try {
            TokenWriter(out).Row(columns, cells);
            ADD_FAILURE() << "no overflow for " << integer << ", " << real;
        } catch (const SqlError& error) {
            EXPECT_EQ(error.Number(), 8115);
        }
        // After either failure the string must still be exactly "before", with no ROW token and no
        // bytes from the first column.
        EXPECT_EQ(out, "before");
    }
}

TEST(Encodings, EveryCodePageMapsAllBytesBothWays)
{
    // Decoding all 256 byte values and encoding them again must give the same bytes. Feeding the
    // same text as UTF-8 through AppendUtf8 must do so as well.
    for (const int number : {1250, 1251, 1252}) {
        const CodePage& page = *CodePage::ForNumber(number);
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            all.append(char(b));
        }
        const QString text = page.Decode(all);
        EXPECT_EQ(page.Encode(text), all) << number;
        std::string fromUtf8;
        page.AppendUtf8(text.toUtf8(), fromUtf8);
        EXPECT_EQ(QByteArray::fromStdString(fromUtf8), all) << number;
    }
    // Ω has no byte in code page 1250 and becomes '?', while € maps to 0x80.
    EXPECT_EQ(CodePage::ForNumber(1250)->Encode(QStringLiteral("aΩ€")), QByteArray("a?\x80"));
}

TEST(Encodings, CollationsCarryTheBytesTheDriverMapsToTheirCodePage)
{
    struct Expected
    {
        const char* name;
        const char* bytes;
        int codePage;
    };
    // Each collation has a 5-byte wire form. Mapping those bytes back with CodePageOfWire must
    // agree with the page that the collation object reports.
    for (const Expected expected : {Expected{"Slovenian_CI_AS", "2404d00000", 1250},
                                    Expected{"Czech_CI_AS", "0504d00000", 1250},
                                    Expected{"SQL_Latin1_General_CP1_CI_AS", "0904d00034", 1252},
                                    Expected{"Latin1_General_CS_AS", "0904c00000", 1252},
                                    Expected{"Cyrillic_General_CI_AS", "1904d00000", 1251}}) {
        const Collation* collation = Collation::Find(QString::fromLatin1(expected.name));
        ASSERT_NE(collation, nullptr) << expected.name;
        EXPECT_EQ(collation->WireBytes().toHex(), QByteArray(expected.bytes)) << expected.name;
        EXPECT_EQ(Collation::CodePageOfWire(collation->WireBytes()).Number(), expected.codePage);
        EXPECT_EQ(collation->Page().Number(), expected.codePage);
    }
    // Find returns nullptr for a name it does not know, rather than a default collation.
    EXPECT_EQ(Collation::Find(QStringLiteral("Klingon_CI_AS")), nullptr);
}

TEST(Encodings, DatetimeKeepsThreeHundredthsOfASecond)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Values round to the nearest 1/300 second. 0.1234567 s is 37.04 ticks, rounding to 37, which
    // is 0.123. 0.002 s is 0.6, rounding to 1 tick, which is 0.003. 0.005 s is 1.5, rounding to 2
    // ticks, which is 0.007. 0.999 s is 299.7, rounding to 300 ticks, a whole second, so the value
    // carries into the next day and year.
    for (const Case c : {Case{"2024-02-29 13:45:30.1234567", "2024-02-29 13:45:30.1230000"},
                         Case{"2024-02-29 13:45:30.002", "2024-02-29 13:45:30.0030000"},
                         Case{"2024-02-29 13:45:30.005", "2024-02-29 13:45:30.0070000"},
                         Case{"2024-12-31 23:59:59.999", "2025-01-01 00:00:00.0000000"},
                         Case{"20240229", "2024-02-29 00:00:00.0000000"},
                         Case{"02/29/2024 10:00", "2024-02-29 10:00:00.0000000"}}) {
        const std::optional<Timestamp> stamp = Timestamp::Parse(QString::fromLatin1(c.in));
        ASSERT_TRUE(stamp.has_value()) << c.in;
        EXPECT_EQ(stamp->RoundedToDateTime().Canonical(), QString::fromLatin1(c.out)) << c.in;
    }
    // These must fail to parse: 2023 is not a leap year, month 13 and the word do not parse, and
    // hour 24 is out of range.
    for (const char* bad : {"2023-02-29", "2024-13-01", "yesterday", "2024-01-01 24:00"}) {
        EXPECT_FALSE(Timestamp::Parse(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

TEST(Encodings, StoredDatesGiveTheCalendarsDays)
{
    // Read back through Canonical, which counts with the calendar: the two must agree.
    for (const char* stored : {"0001-01-01 00:00:00.0000000", "1900-01-01 00:00:00.0000000",
                               "1900-03-01 12:00:00.0000000", "2000-02-29 23:59:59.9999999",
                               "2024-02-29 13:45:30.1234567", "2100-03-01 00:00:00.0000000",
                               "9999-12-31 23:59:59.9999999"}) {
        const std::optional<Timestamp> stamp = Timestamp::FromStored(QByteArrayView(stored));
        ASSERT_TRUE(stamp.has_value()) << stored;
        EXPECT_EQ(stamp->Canonical(), QString::fromLatin1(stored));
    }
    for (const char* bad :
         {"1900-02-29 00:00:00.0000000", "2023-02-29", "2024-13-01", "2024-04-31", "0000-01-01"}) {
        EXPECT_FALSE(Timestamp::FromStored(QByteArrayView(bad)).has_value()) << bad;
    }
}

} // namespace
} // namespace kestrin::sandbox
