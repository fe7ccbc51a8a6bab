// Compressed blobs through TkvDataset over real drivers: SQLite's ODBC driver and FreeTDS against
// a local kestrin-sandbox.
#include "journal/kvCBlob.h"

#include "tests/dbaccess/SqliteFixture.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kestrin {
namespace {

QByteArray Document(qsizetype size)
{
    QByteArray text;
    for (int i = 0; text.size() < size; ++i)
        text += "<line no=\"" + QByteArray::number(i % 97) + "\">Order 24-100-" +
                QByteArray::number(i % 13) + "</line>\n";
    text.truncate(size);
    return text;
}

QByteArray RawBlob(TkvDatabase& database, int id)
{
    TMSQuery query;
    query.SetConnection(database.Connection());
    query.SQL.SetText(QStringLiteral("select abData from tDoc where anId = %1").arg(id));
    query.Open();
    return query.Fields(0)->AsBytes();
}

void WriteBlob(TkvDataset& ds, const QByteArray& content)
{
    std::unique_ptr<QIODevice> stream =
        ds.CreateBlobStream(ds.FieldByName("abData"), TBlobStreamMode::bmWrite);
    stream->write(content);
}

QByteArray ReadBlob(TkvDataset& ds)
{
    return ds.ReadBlob(ds.FieldByName("abData"));
}

// The table tDoc (anId, abData, acNote) holds row 1 with the plain blob 0x0102 and note 'plain'.
void CompressedAndPlainBlobsLiveSideBySide(TkvDatabase& database)
{
    const QByteArray content = Document(20000);
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.CompressBlobs = true;
    ds.SQL.SetText("select anId, abData, acNote from tDoc order by anId");
    ds.Open();
    ASSERT_TRUE(ds.Active());
    ds.Append();
    ds.FieldByName("anId")->SetAsInteger(2);
    WriteBlob(ds, content);
    ds.Post();
    ds.Append();
    ds.FieldByName("anId")->SetAsInteger(3);
    WriteBlob(ds, "too short to pay");
    ds.Post();
    // The note is no blob: its stream is the client's own.
    ds.First();
    EXPECT_EQ(dynamic_cast<TCBlobStream*>(
                  ds.CreateBlobStream(ds.FieldByName("acNote"), TBlobStreamMode::bmRead).get()),
              nullptr);
    ds.Close();

    const QByteArray stored = RawBlob(database, 2);
    EXPECT_TRUE(stored.startsWith("PKZ#900Z"));
    EXPECT_LT(stored.size(), content.size() / 4);
    EXPECT_EQ(RawBlob(database, 3), "too short to pay");

    // Reading decompresses whatever the dataset's own setting.
    TkvDataset reader;
    reader.SetDatabase(&database);
    reader.SQL.SetText("select anId, abData from tDoc order by anId");
    reader.Open();
    EXPECT_EQ(ReadBlob(reader), QByteArray("\x01\x02"));
    reader.Next();
    EXPECT_EQ(ReadBlob(reader), content);
    reader.Next();
    EXPECT_EQ(ReadBlob(reader), "too short to pay");

    // A blob opened for reading and writing keeps its changes, compressed again.
    reader.Prior();
    reader.CompressBlobs = true;
    reader.Edit();
    {
        std::unique_ptr<QIODevice> stream =
            reader.CreateBlobStream(reader.FieldByName("abData"), TBlobStreamMode::bmReadWrite);
        EXPECT_EQ(stream->readAll(), content);
        stream->write("<end/>");
    }
    reader.Post();
    EXPECT_EQ(ReadBlob(reader), content + "<end/>");
    EXPECT_TRUE(RawBlob(database, 2).startsWith("PKZ#900Z"));

    // The per-field event has the last word.
    reader.OnGetCompressionOptions = [](TField*, bool& compress, TkvCompressionAlgorithm&,
                                        TkvCompressionLevel&) { compress = false; };
    reader.Edit();
    WriteBlob(reader, content);
    reader.Post();
    EXPECT_EQ(RawBlob(database, 2), content);

    reader.OnGetCompressionOptions = [](TField*, bool& compress, TkvCompressionAlgorithm& alg,
                                        TkvCompressionLevel&) {
        compress = true;
        alg = TkvCompressionAlgorithm::caLZMA;
    };
    reader.Edit();
    try {
        reader.CreateBlobStream(reader.FieldByName("abData"), TBlobStreamMode::bmWrite);
        ADD_FAILURE() << "an LZMA stream was made";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "LZMA compression not defined");
    }
    reader.Cancel();
}

using CompressedBlobSqliteTest = test::SqliteDatabaseTest;

TEST_F(CompressedBlobSqliteTest, CompressedAndPlainBlobsLiveSideBySide)
{
    // The SQLite driver describes a column declared "blob" as binary of a small fixed size; this
    // declaration makes it the long binary column a blob is.
    Exec("create table tDoc (anId integer primary key, abData longvarbinary, acNote varchar(30))");
    Exec("insert into tDoc values (1, X'0102', 'plain')");
    CompressedAndPlainBlobsLiveSideBySide(database);
}

// Blob streams whose lives do not end where the record's edit does.
class BlobStreamLifeTest : public test::SqliteDatabaseTest
{
protected:
    void SetUp() override
    {
        test::SqliteDatabaseTest::SetUp();
        Exec("create table tDoc (anId integer primary key, abData longvarbinary)");
        Exec("insert into tDoc values (1, X'0102')");
        ds.SetDatabase(&database);
        ds.CompressBlobs = true;
        ds.SQL.SetText("select anId, abData from tDoc");
        ds.Open();
        ASSERT_TRUE(ds.Active());
    }

    std::unique_ptr<QIODevice> Writer(const QByteArray& content)
    {
        ds.Edit();
        std::unique_ptr<QIODevice> stream =
            ds.CreateBlobStream(ds.FieldByName("abData"), TBlobStreamMode::bmWrite);
        stream->write(content);
        return stream;
    }

    TkvDataset ds;
};

TEST_F(BlobStreamLifeTest, AStreamStillOpenAtPostIsStoredByThePost)
{
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        ds.CompressBlobs = compress;
        const QByteArray content = Document(5000) + (compress ? "c" : "p");
        std::unique_ptr<QIODevice> stream = Writer(content);
        ds.Post();
        EXPECT_EQ(ReadBlob(ds), content);
        EXPECT_EQ(RawBlob(database, 1).startsWith("PKZ#900Z"), compress);
        // What is written after the post has no record to go to, and says so.
        EXPECT_EQ(stream->write("late"), -1);
        stream.reset();
        EXPECT_EQ(ReadBlob(ds), content);
    }
}

TEST_F(BlobStreamLifeTest, AStreamOutlivingItsEditDropsItsContentAndNothingElse)
{
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        ds.CompressBlobs = compress;
        const QByteArray before = ReadBlob(ds);
        std::unique_ptr<QIODevice> stream = Writer(Document(3000));
        ds.Cancel();
        ds.Edit(); // a later edit of the same record must not receive the cancelled content
        stream.reset();
        ds.Post();
        EXPECT_EQ(ReadBlob(ds), before);
    }
    // Closing the dataset frees its fields; the stream must not write into them afterwards.
    std::unique_ptr<QIODevice> stream = Writer(Document(3000));
    ds.Close();
    stream.reset();
    ds.Open();
    EXPECT_EQ(ReadBlob(ds), QByteArray("\x01\x02"));
}

TEST_F(BlobStreamLifeTest, AStoredBlobOfAnotherAlgorithmRaisesToTheReader)
{
    Exec("update tDoc set abData = X'504B5A23393030421400000000000000112233445566778899' "
         "where anId = 1");
    ds.Refresh();
    try {
        ReadBlob(ds);
        ADD_FAILURE() << "a BZIP blob was read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "BZIP compression not defined");
    }
    // The dataset goes on.
    ds.Edit();
    ds.FieldByName("abData")->SetAsBytes("plain");
    ds.Post();
    EXPECT_EQ(ReadBlob(ds), "plain");
}

// A sandbox with an empty database erp.
class CompressedBlobSqlServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("KESTRIN_ODBC_DRIVER"); // FreeTDS
        server = test::SandboxServer::Start(false);
        if (!server)
            GTEST_SKIP() << "kestrin-sandbox is not built";
        server->Execute("master", "CREATE DATABASE erp");
    }

    void SignOn(TkvDatabase& database) const
    {
        database.Server = server->Server();
        database.Username = test::SandboxServer::Login();
        database.Password = test::SandboxServer::Password();
        database.DatabaseName = "erp";
        database.Connect();
    }

    std::unique_ptr<test::SandboxServer> server;
};

TEST_F(CompressedBlobSqlServerTest, CompressedAndPlainBlobsLiveSideBySide)
{
    server->Execute("erp", "CREATE TABLE tDoc (anId int PRIMARY KEY, abData varbinary(max), "
                           "acNote varchar(30))");
    server->Execute("erp", "INSERT INTO tDoc VALUES (1, 0x0102, 'plain')");
    TkvDatabase database;
    SignOn(database);
    CompressedAndPlainBlobsLiveSideBySide(database);
}

// A text whose zlib stream, and so the compressed blob, ends in the byte of a blank.
QByteArray TextCompressingToATrailingBlank()
{
    for (qsizetype size = 3000;; ++size) {
        const QByteArray text = Document(size);
        uLongf length = compressBound(uLong(text.size()));
        QByteArray deflated(qsizetype(length), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &length,
                  reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6);
        if (deflated[qsizetype(length) - 1] == ' ')
            return text;
    }
}

// Only varchar values lose their trailing blanks: memo and long text keep every byte, compressed
// ones too.
TEST_F(CompressedBlobSqlServerTest, TrailingBlanksAreTrimmedFromVarcharOnly)
{
    server->Execute("erp", "CREATE TABLE tMemo (anId int PRIMARY KEY, acMemo varchar(max), "
                           "acWideMemo nvarchar(max), acShort varchar(20))");
    TkvDatabase database;
    SignOn(database);
    const QByteArray compressed = TextCompressingToATrailingBlank();
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anId, acMemo, acWideMemo, acShort from tMemo order by anId");
    ds.Open();
    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(ds.FieldByName("acMemo")->DataType(), TFieldType::ftMemo);
    ds.Append();
    ds.FieldByName("anId")->SetAsInteger(1);
    ds.FieldByName("acMemo")->SetAsString("notes  ");
    ds.FieldByName("acWideMemo")->SetAsString(QStringLiteral("\u0161  "));
    ds.FieldByName("acShort")->SetAsString("ab  ");
    ds.Post();
    ds.CompressBlobs = true;
    ds.Append();
    ds.FieldByName("anId")->SetAsInteger(2);
    ds.CreateBlobStream(ds.FieldByName("acMemo"), TBlobStreamMode::bmWrite)->write(compressed);
    ds.Post();

    TkvDataset reader;
    reader.SetDatabase(&database);
    reader.SQL.SetText(ds.SQL.Text());
    reader.Open();
    EXPECT_EQ(reader.FieldByName("acMemo")->AsString(), "notes  ");
    EXPECT_EQ(reader.FieldByName("acWideMemo")->AsString(), QStringLiteral("\u0161  "));
    EXPECT_EQ(reader.FieldByName("acShort")->AsString(), "ab");
    reader.Next();
    EXPECT_EQ(
        reader.CreateBlobStream(reader.FieldByName("acMemo"), TBlobStreamMode::bmRead)->readAll(),
        compressed);
}

} // namespace
} // namespace kestrin
