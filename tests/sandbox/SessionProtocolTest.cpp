// A session at the packet level, for what FreeTDS never sends: cancels at awkward moments,
// withdrawn messages, connection resets, named transactions and savepoints, error positions.
#include "tests/sandbox/RawTdsClient.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace kestrin::test {
namespace {

// Message types for the packet header, status bits that SendMessage puts on every packet, and
// token types compared with ReplyToken::type.
constexpr uint8_t kBatch = 0x01;
constexpr uint8_t kTransactionManager = 0x0E;
constexpr uint8_t kStatusIgnore = 0x02;
constexpr uint8_t kStatusReset = 0x08;
constexpr uint8_t kStatusResetKeepTransaction = 0x10;
constexpr uint8_t kDone = 0xFD;
constexpr uint8_t kError = 0xAA;
constexpr uint8_t kInfo = 0xAB;
constexpr uint8_t kEnvChange = 0xE3;
constexpr uint16_t kDoneAttention = 0x0020;

// DONE(ATTN) alone: the acknowledgement of a cancel.
const QByteArray kAttentionAck = QByteArray::fromHex("fd"
                                                     "2000"
                                                     "0000"
                                                     "0000000000000000");

QByteArray Ucs2(const QString& text)
{
    // Host byte order, as in RawTdsClient.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A name as transaction manager requests carry it: its length in bytes, then UCS-2.
QByteArray Name(const QString& name)
{
    // The length byte is the UTF-16 size in bytes, e.g. "outer" gives 10, followed by 10 bytes; it
    // wraps past 127 characters.
    return char(name.size() * 2) + Ucs2(name);
}

// Each suite built on this fixture, the parameterized ones included, starts a server into the
// shared pointer and drops it at the end.
class SandboxSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = SandboxServer::Start(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // Start returns null when the sandbox is unavailable; every test is then skipped rather
        // than failed.
        if (!s_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

    static std::unique_ptr<RawTdsClient> Connect(const QString& database)
    {
        auto client = std::make_unique<RawTdsClient>();
        // EXPECT rather than ASSERT, so a failed connect or login still returns the client and the
        // test fails later, at its reads.
        EXPECT_TRUE(client->Connect(s_server->Port()));
        EXPECT_TRUE(client->Login(SandboxServer::Login(), SandboxServer::Password(), database));
        return client;
    }

    static std::vector<ReplyToken> Run(RawTdsClient& client, const QString& sql, uint8_t status = 0)
    {
        client.SendMessage(kBatch, RawTdsClient::BatchPayload(sql), 4096, status);
        // A failed read leaves an empty token list, so lookups with First then give null.
        return RawTdsClient::Tokens(client.ReadReply());
    }

    static std::vector<ReplyToken> Transaction(RawTdsClient& client, uint16_t request,
                                               const QByteArray& fields)
    {
        client.SendMessage(kTransactionManager, RawTdsClient::TransactionPayload(request, fields));
        return RawTdsClient::Tokens(client.ReadReply());
    }

    // The texts of the INFO messages (PRINT) of a reply.
    static QStringList Printed(const std::vector<ReplyToken>& tokens)
    {
        QStringList texts;
        for (const ReplyToken& token : tokens) {
            if (token.type == kInfo) {
                // Order is kept, so comparisons against a QStringList check the order of the
                // output too.
                texts << token.MessageText();
            }
        }
        return texts;
    }

    static const ReplyToken* First(const std::vector<ReplyToken>& tokens, uint8_t type)
    {
        for (const ReplyToken& token : tokens) {
            if (token.type == type) {
                // Points into the caller's vector; valid only while that vector lives unchanged.
                return &token;
            }
        }
        return nullptr;
    }

    static inline std::unique_ptr<SandboxServer> s_server;
};

TEST_F(SandboxSession, AcknowledgesACancelInAMessageOfItsOwnAndGoesOn)
{
    auto client = Connect(QStringLiteral("ERP_Lookup"));
    client->SendBatch(QStringLiteral("select * from tLookupDocuments"));
    // The attention follows the batch at once, while its result may still be streaming.
    client->SendAttention();
    // A client reads messages until the acknowledgement; the interrupted reply, when there is
    // one, ends on its own before it.
    QByteArray message;
    int messages = 0;
    // Gives up after three replies; the check after the loop then reports the missing
    // acknowledgement.
    do {
        message = client->ReadReply(30000);
        ASSERT_FALSE(message.isEmpty()) << "no acknowledgement after " << messages << " messages";
        ++messages;
        if (message != kAttentionAck) {
            EXPECT_FALSE(message.endsWith(kAttentionAck))
                << "the acknowledgement was appended to the interrupted reply";
        }
    } while (message != kAttentionAck && messages < 3);
    EXPECT_EQ(message, kAttentionAck);
    // The session must still run a batch after the cancel.
    EXPECT_EQ(Printed(Run(*client, QStringLiteral("print 'still here'"))),
              QStringList{QStringLiteral("still here")});
}

TEST_F(SandboxSession, ACancelBeforeTheRequestIsWholeDropsIt)
{
    auto client = Connect(QStringLiteral("master"));
    // Only the first 8 of the batch's 22 header bytes go out, so the message is incomplete when
    // the attention arrives.
    QByteArray firstPacket = QByteArray::fromHex("0100001000000100") +
                             RawTdsClient::BatchPayload(QStringLiteral("print 'x'")).left(8);
    // The length is set from the packet's real size, 8 + 8 = 16.
    qToBigEndian<uint16_t>(uint16_t(firstPacket.size()), firstPacket.data() + 2);
    client->SendRaw(firstPacket);
    client->SendAttention();
    // The reply must be the acknowledgement alone, with no output from the dropped batch.
    EXPECT_EQ(client->ReadReply(), kAttentionAck);
    EXPECT_EQ(Printed(Run(*client, QStringLiteral("print 'next'"))),
              QStringList{QStringLiteral("next")});
}

TEST_F(SandboxSession, AnsweresAWithdrawnMessageWithALoneDoneAndRunsNothing)
{
    auto client = Connect(QStringLiteral("master"));
    // With 64-byte packets the 62-byte payload (22 + 40 bytes of text) goes out as 56 + 6 bytes.
    // The ignore bit is then on both packets, beside the end bit on the second.
    for (const int packetSize : {4096, 64}) { // the bit on the last of several packets too
        client->SendMessage(kBatch,
                            RawTdsClient::BatchPayload(QStringLiteral("print 'must not run'")),
                            packetSize, kStatusIgnore);
        const QByteArray reply = client->ReadReply();
        // 13 bytes is exactly one DONE token: the type byte plus 12.
        ASSERT_EQ(reply.size(), 13) << reply.toHex().toStdString();
        const std::vector<ReplyToken> tokens = RawTdsClient::Tokens(reply);
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].type, kDone);
        EXPECT_EQ(tokens[0].DoneStatus(), 0);
    }
    EXPECT_EQ(Printed(Run(*client, QStringLiteral("print 'runs'"))),
              QStringList{QStringLiteral("runs")});
}

struct ResetCase
{
    const char* name;
    uint8_t status;
    // db_name() and @@TRANCOUNT printed after the reset, joined by ':'.
    const char* expected; // database and @@TRANCOUNT after the reset
};

class SandboxReset : public SandboxSession, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(SandboxReset, GoesBackToTheLoginsSessionAndSaysSo)
{
    auto client = Connect(QStringLiteral("master"));
    // The state the reset must undo: another database and an open transaction. The reply is not
    // checked.
    Run(*client, QStringLiteral("use ERP_One; begin tran; set nocount on"));
    // The reset bit travels on the batch that prints the state, so the print shows the state after
    // the reset.
    const std::vector<ReplyToken> tokens =
        Run(*client, QStringLiteral("print db_name() + ':' + cast(@@trancount as varchar(5))"),
            GetParam().status);
    ASSERT_FALSE(tokens.empty());
    // The acknowledgement leads the reply.
    EXPECT_EQ(tokens[0].type, kEnvChange);
    EXPECT_EQ(tokens[0].data, QByteArray::fromHex("120000"));
    EXPECT_EQ(Printed(tokens), QStringList{QLatin1String(GetParam().expected)});
    // Without a reset, nothing changes.
    EXPECT_EQ(Printed(Run(*client, QStringLiteral("print db_name()"))),
              QStringList{QStringLiteral("master")});
}

// The database is master because the login named it; only the transaction count differs between
// the two bits.
constexpr ResetCase kResetCases[] = {
    {"RollsTheTransactionBack", kStatusReset, "master:0"},
    {"KeepsTheTransactionWhenAsked", kStatusResetKeepTransaction, "master:1"},
};

// Names read like Cases/SandboxReset.GoesBackToTheLoginsSessionAndSaysSo/RollsTheTransactionBack.
INSTANTIATE_TEST_SUITE_P(Cases, SandboxReset, ::testing::ValuesIn(kResetCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SandboxSession, NamesTransactionsAndSavepointsInTransactionRequests)
{
    s_server->Execute(QStringLiteral("master"), QStringLiteral("create database Savepoints"));
    s_server->Execute(QStringLiteral("Savepoints"),
                      QStringLiteral("create table tValue (anValue int not null)"
                                     " insert into tValue values (1)"));
    auto client = Connect(QStringLiteral("Savepoints"));
    // Prints value and transaction count, e.g. "3:1".
    const auto value = [&] {
        return Printed(Run(*client, QStringLiteral("declare @v int select @v = anValue from "
                                                   "tValue print cast(@v as varchar(9)) + ':' + "
                                                   "cast(@@trancount as varchar(9))")));
    };
    // Begin with a name: isolation level, then the name with its length in bytes.
    auto tokens = Transaction(*client, 5, char(0) + Name(QStringLiteral("outer")));
    // The begin must produce an ENVCHANGE. A dropped connection gives no tokens at all, hence the
    // message.
    ASSERT_NE(First(tokens, kEnvChange), nullptr) << "the connection went";
    EXPECT_EQ(First(tokens, kEnvChange)->data[0], 8);
    Run(*client, QStringLiteral("update tValue set anValue = 2"));
    // Unlike the begin, this request carries the name alone, with no leading byte.
    tokens = Transaction(*client, 9, Name(QStringLiteral("before3")));
    EXPECT_EQ(First(tokens, kError), nullptr);
    Run(*client, QStringLiteral("update tValue set anValue = 3"));
    EXPECT_EQ(value(), QStringList{QStringLiteral("3:1")});

    // Rolling back to the savepoint keeps the transaction.
    tokens = Transaction(*client, 8, Name(QStringLiteral("before3")) + char(0));
    // The rollback request is the name plus one trailing zero byte. After it the value is 2 again,
    // while @@TRANCOUNT stays 1.
    EXPECT_EQ(First(tokens, kError), nullptr);
    EXPECT_EQ(value(), QStringList{QStringLiteral("2:1")});

    // Rolling back to a name never saved must fail with the number checked below.
    tokens = Transaction(*client, 8, Name(QStringLiteral("nowhere")) + char(0));
    ASSERT_NE(First(tokens, kError), nullptr);
    EXPECT_EQ(First(tokens, kError)->MessageNumber(), 6401);

    // The transaction's own name rolls all of it back.
    tokens = Transaction(*client, 8, Name(QStringLiteral("outer")) + char(0));
    ASSERT_NE(First(tokens, kEnvChange), nullptr);
    EXPECT_EQ(First(tokens, kEnvChange)->data[0], 10);
    // "1:0": the first update is undone as well and no transaction remains.
    EXPECT_EQ(value(), QStringList{QStringLiteral("1:0")});

    // A savepoint needs a transaction.
    tokens = Transaction(*client, 9, Name(QStringLiteral("lonely")));
    // After the full rollback nothing is open, so a savepoint must fail.
    ASSERT_NE(First(tokens, kError), nullptr);
    EXPECT_EQ(First(tokens, kError)->MessageNumber(), 628);
}

// An NVARCHAR parameter of an RPC: no name, input, the value in UCS-2.
QByteArray TextParameter(const QString& text)
{
    // A fixed prefix, then the UCS-2 size in two bytes, low byte first. Example: "print 'ran'" is
    // 22 bytes, so 0x16 0x00.
    QByteArray parameter = QByteArray::fromHex("0000e7401f2404d00000");
    const QByteArray value = Ucs2(text);
    parameter.append(char(value.size() & 0xFF)).append(char(value.size() >> 8));
    return parameter + value;
}

struct ImpossibleValue
{
    const char* name;
    const char* declaration;
    // Appended unchanged after the parameter's name and a zero byte.
    const char* typeInfoAndValue; // hex
    const char* type;
};

constexpr ImpossibleValue kImpossibleValues[] = {
    {"NotANumber", "@v float", "6d0808000000000000f87f", "float"},
    {"Infinity", "@v float", "6d0808000000000000f07f", "float"},
    {"DateAfter9999", "@v date", "2803dbb937", "date"},
    {"Datetime2After9999", "@v datetime2",
     "2a0708"
     "0000000000"
     "dbb937",
     "datetime2"},
    {"DecimalBeyondItsPrecision", "@v decimal(5,2)", "6a0505020501a0860100", "decimal"},
};

class SandboxImpossibleValues : public SandboxSession,
                                public ::testing::WithParamInterface<ImpossibleValue>
{
};

TEST_P(SandboxImpossibleValues, FailTheCallWith8023AndTheSessionGoesOn)
{
    auto client = Connect(QStringLiteral("master"));
    // The 22-byte block, a fixed hex part, the statement, the declaration of @v, then @v itself
    // with the case's bytes. The error text therefore names it parameter 3.
    const QByteArray rpc =
        RawTdsClient::BatchPayload(QString()) + QByteArray::fromHex("ffff0a000000") +
        TextParameter(QStringLiteral("print 'ran'")) +
        TextParameter(QLatin1String(GetParam().declaration)) + QByteArray::fromHex("02") +
        Ucs2(QStringLiteral("@v")) + char(0) + QByteArray::fromHex(GetParam().typeInfoAndValue);
    client->SendMessage(0x03, rpc);
    const std::vector<ReplyToken> tokens = RawTdsClient::Tokens(client->ReadReply());
    const ReplyToken* error = First(tokens, kError);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->MessageNumber(), 8023);
    EXPECT_TRUE(error->MessageText().contains(
        QStringLiteral("Parameter 3 (\"@v\"): The supplied value is not a valid instance of data "
                       "type %1.")
            .arg(QLatin1String(GetParam().type))))
        << error->MessageText().toStdString();
    // Nothing printed means the statement never ran.
    EXPECT_TRUE(Printed(tokens).isEmpty());
    // The session still takes a batch after the failed call.
    EXPECT_EQ(Printed(Run(*client, QStringLiteral("print 'next'"))),
              QStringList{QStringLiteral("next")});
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxImpossibleValues, ::testing::ValuesIn(kImpossibleValues),
                         [](const auto& param) { return std::string(param.param.name); });

struct LineCase
{
    const char* name;
    const char* batch;
    int number;
    int line;
    const char* procedure; // the procedure the error names, created first
    // Null means no procedure is created first.
    const char* create = nullptr;
};

class SandboxErrorLines : public SandboxSession, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(SandboxErrorLines, NameTheLineWhereTheStatementStarts)
{
    if (GetParam().create) {
        // Created through the server's own Execute, before this client connects.
        s_server->Execute(QStringLiteral("ERP_One"), QLatin1String(GetParam().create));
    }
    auto client = Connect(QStringLiteral("ERP_One"));
    const std::vector<ReplyToken> tokens = Run(*client, QLatin1String(GetParam().batch));
    const ReplyToken* error = First(tokens, kError);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->MessageNumber(), GetParam().number);
    EXPECT_EQ(error->MessageLine(), GetParam().line);
    // Empty for errors raised directly in the batch.
    EXPECT_EQ(error->ProcedureName(), QLatin1String(GetParam().procedure));
}

constexpr LineCase kLineCases[] = {
    {"FirstLine", "select * from tNothing", 208, 1, ""},
    {"ThirdLine", "print 1\nprint 2\nselect *\n  from tNothing", 208, 3, ""},
    {"GoesOnAfterIt", "print 1\n\nprint cast(300\n as tinyint)\nprint 2", 220, 3, ""},
    {"InsideABlock", "if 1 = 1\nbegin\n  print 1\n  print 1 / 0\nend", 8134, 4, ""},
    {"Syntax", "print 1\nselect from where", 156, 2, ""},
    {"InAProcedure", "print 1\nexec pFails", 8134, 4, "pFails",
     "create procedure pFails as\nbegin\n  print 1\n  print 1 / 0\nend"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SandboxErrorLines, ::testing::ValuesIn(kLineCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace kestrin::test
