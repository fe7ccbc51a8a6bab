/*
 * Tests TCBlobStream, which wraps the QIODevice holding a stored blob. When compression is on,
 * writing stores the content as a 16-byte header followed by a zlib stream, and only when the
 * result is smaller. Reading looks for that header and inflates the payload; whatever cannot be
 * inflated is delivered exactly as stored. The helpers run each case through a QBuffer: Store
 * writes, and Load, LoadWhole and LoadByBlocks read back in three ways that must give the same
 * bytes.
 */
#include "journal/kvCBlob.h"

#include "platform/data/BlobStream.h"

#include "tests/platform/odbc/PrintQString.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

namespace kestrin {
namespace {

using enum TkvCompressionLevel;

// Repeating a single SQL line makes the content highly redundant, so zlib shrinks it well at every
// level except clNone.
QByteArray TextLike(qsizetype size)
{
    const QByteArray line =
        "INSERT INTO tHE_Order (acKey, anValue) VALUES ('24-100-000123', 42);\n";
    QByteArray text;
    while (text.size() < size)
        text += line;
    text.truncate(size);
    return text;
}

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run; random bytes do not shrink, so they test
    // the path that stores content raw.
    QRandomGenerator generator(7);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

QByteArray ZlibStream(const QByteArray& content)
{
    // compressBound gives zlib's worst-case size; compress2 replaces length with the real size,
    // which the truncate then keeps.
    uLongf length = compressBound(uLong(content.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 6);
    out.truncate(qsizetype(length));
    return out;
}

// Builds the 16-byte header: the 7 magic bytes, the algorithm letter, the size as a little-endian
// int32 and 4 zero bytes. For example, Header('Z', 3000) ends in B8 0B 00 00 followed by four zero
// bytes.
QByteArray Header(char letter, qint32 size)
{
    QByteArray header("PKZ#900");
    header += letter;
    char sizeBytes[4];
    qToLittleEndian(size, sizeBytes);
    header += QByteArray(sizeBytes, 4) + QByteArray(4, '\0');
    return header;
}

// Inflates with zlib itself, independent of TCBlobStream, and returns empty on any error,
// including a stream that inflates to more than size.
QByteArray Inflated(QByteArrayView payload, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    uLongf length = uLongf(size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size())) != Z_OK)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

// What a stream for writing with compression on leaves in the stored blob.
QByteArray Store(const QByteArray& content, TkvCompressionLevel level = clNormal)
{
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    {
        // The second argument selects writing, and false as the third leaves the buffer owned by
        // the caller.
        TCBlobStream stream(&stored, true, false);
        stream.SetCompressed(true);
        stream.CompressionLevel = level;
        stream.write(content);
    }
    // The stream was destroyed at the closing brace, which writes its output to the buffer before
    // the data is taken.
    return stored.data();
}

// What a stream for reading delivers of a stored blob.
QByteArray Load(const QByteArray& stored)
{
    QBuffer source;
    source.setData(stored);
    source.open(QIODevice::ReadOnly);
    TCBlobStream stream(&source, false, false);
    return stream.readAll();
}

// The same through ReadToEnd, which holds it in an array of exactly its size.
QByteArray LoadWhole(const QByteArray& stored)
{
    QBuffer source;
    source.setData(stored);
    source.open(QIODevice::ReadOnly);
    TCBlobStream stream(&source, false, false);
    const QByteArray read = ReadToEnd(stream);
    // ReadToEnd must allocate exactly the delivered size, with no spare capacity.
    EXPECT_EQ(read.capacity(), read.size());
    return read;
}

// The same, read a few bytes at a time.
QByteArray LoadByBlocks(const QByteArray& stored)
{
    QBuffer source;
    source.setData(stored);
    source.open(QIODevice::ReadOnly);
    TCBlobStream stream(&source, false, false);
    QByteArray read;
    // Reading 7 bytes at a time makes blocks straddle the 16-byte header boundary; an empty read
    // marks the end.
    for (QByteArray block; !(block = stream.read(7)).isEmpty();)
        read += block;
    return read;
}

TEST(kvCBlobTest, WritingCompressesOnlyWhatShrinksAndReadsBack)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        TkvCompressionLevel level;
        bool compressed;
        std::optional<QByteArray> readBack = std::nullopt; // the content itself when not given
    };
    // 99 bytes stay raw and 100 compress. Content that already begins with a 'Z' header is stored
    // raw, and it reads back unchanged only because its payload does not inflate. An unknown
    // letter such as 'X' is ordinary content.
    const Case cases[] = {
        {"99 bytes stay raw", QByteArray(99, 'a'), clNormal, false},
        {"100 redundant bytes", QByteArray(100, 'a'), clNormal, true},
        {"text-like, fastest", TextLike(50000), clFastest, true},
        {"text-like, normal", TextLike(50000), clNormal, true},
        {"text-like, max", TextLike(50000), clMax, true},
        {"level none never shrinks", TextLike(50000), clNone, false},
        {"random bytes", RandomBytes(4096), clNormal, false},
        {"already deflated", ZlibStream(RandomBytes(4096)), clNormal, false},
        {"begins with a header", Header('Z', 5000) + TextLike(5000), clNormal, false},
        {"magic with no letter", Header('X', 5000) + TextLike(5000), clNormal, true},
        {"empty", QByteArray(), clNormal, false},
        // A compressed blob copied through a compressing stream stays as it is, and reads as the
        // content it holds.
        {"a stored compressed blob", Store(TextLike(3000)), clNormal, false, TextLike(3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stored = Store(c.content, c.level);
        if (c.compressed) {
            // A compressed blob has the magic and 'Z', then the content length in bytes 8 to 11,
            // four zero bytes, and a payload that is smaller than the content and inflates back to
            // it.
            ASSERT_GE(stored.size(), 16);
            EXPECT_EQ(stored.first(8), "PKZ#900Z");
            EXPECT_EQ(qFromLittleEndian<qint32>(stored.constData() + 8), c.content.size());
            EXPECT_EQ(stored.mid(12, 4), QByteArray(4, '\0'));
            EXPECT_LT(stored.size() - 16, c.content.size());
            EXPECT_EQ(Inflated(stored.mid(16), c.content.size()), c.content);
        } else {
            EXPECT_EQ(stored, c.content);
        }
        // Without readBack, the content itself must come back.
        EXPECT_EQ(Load(stored), c.readBack.value_or(c.content));
        EXPECT_EQ(LoadWhole(stored), c.readBack.value_or(c.content));
    }
}

TEST(kvCBlobTest, ReadingDeliversWhatCannotBeInflatedAsItIsStored)
{
    const QByteArray content = TextLike(3000);
    const QByteArray payload = ZlibStream(content);
    QByteArray damaged = payload;
    // Flipping bits in the middle byte makes inflation fail, so the blob must come back exactly as
    // stored.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    struct Case
    {
        const char* name;
        QByteArray stored;
        QByteArray expected;
    };
    // The size field limits the output. 2999 or 10 cannot hold the 3000 bytes, so the stored bytes
    // come back. 0, negative or larger sizes inflate fully. A payload that inflates to nothing
    // also comes back as stored, and bytes after the zlib stream are ignored.
    const Case cases[] = {
        {"shorter than a header", "PKZ#900Z\x10", "PKZ#900Z\x10"},
        {"15 bytes", Header('Z', 100).first(15), Header('Z', 100).first(15)},
        {"no magic", TextLike(400), TextLike(400)},
        {"unknown letter", Header('Q', 3000) + payload, Header('Q', 3000) + payload},
        {"damaged payload", Header('Z', 3000) + damaged, Header('Z', 3000) + damaged},
        {"truncated payload", Header('Z', 3000) + payload.first(payload.size() / 2),
         Header('Z', 3000) + payload.first(payload.size() / 2)},
        {"header without payload", Header('Z', 3000), Header('Z', 3000)},
        {"payload inflating to nothing", Header('Z', 0) + ZlibStream({}),
         Header('Z', 0) + ZlibStream({})},
        {"well formed", Header('Z', 3000) + payload, content},
        {"size left out", Header('Z', 0) + payload, content},
        {"size too small", Header('Z', 10) + payload, Header('Z', 10) + payload},
        {"size a little too small", Header('Z', 2999) + payload, Header('Z', 2999) + payload},
        {"size a little too large", Header('Z', 3001) + payload, content},
        {"size negative", Header('Z', -5) + payload, content},
        {"size far too large", Header('Z', 0x7fffffff) + payload, content},
        {"bytes after the stream", Header('Z', 3000) + payload + "tail", content},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.stored), c.expected);
        EXPECT_EQ(LoadByBlocks(c.stored), c.expected);
        EXPECT_EQ(LoadWhole(c.stored), c.expected);
    }
}

// After a whole read, size() is the length delivered, not the header's size. Compressed() is true
// only when the payload inflated. StoredSize still returns the header's field, for example 4000 in
// the second case.
TEST(kvCBlobTest, AWholeReadTellsTheTrueSizeAfterwards)
{
    const QByteArray content = TextLike(3000);
    QByteArray damaged = ZlibStream(content);
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    struct Case
    {
        const char* name;
        QByteArray stored;
        QByteArray expected;
        bool compressed;
    };
    const Case cases[] = {
        {"well formed", Header('Z', 3000) + ZlibStream(content), content, true},
        {"size too large", Header('Z', 4000) + ZlibStream(content), content, true},
        {"damaged", Header('Z', 3000) + damaged, Header('Z', 3000) + damaged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer source;
        source.setData(c.stored);
        source.open(QIODevice::ReadOnly);
        TCBlobStream stream(&source, false, false);
        EXPECT_EQ(stream.readAll(), c.expected);
        EXPECT_EQ(stream.size(), c.expected.size());
        EXPECT_TRUE(stream.atEnd());
        EXPECT_EQ(stream.Compressed(), c.compressed);
        // Read again from the start.
        ASSERT_TRUE(stream.seek(0));
        EXPECT_EQ(stream.readAll(), c.expected);
        EXPECT_EQ(stream.StoredSize(), qFromLittleEndian<qint32>(c.stored.constData() + 8));
    }
}

// A header with the letter B, P or M raises the named error when the reading stream is
// constructed. Writing stores such content raw, and SetCompressionAlg throws while keeping caZLIB.
TEST(kvCBlobTest, OtherAlgorithmsAreRefused)
{
    struct Case
    {
        char letter;
        TkvCompressionAlgorithm algorithm;
        const char* message;
    };
    const Case cases[] = {
        {'B', TkvCompressionAlgorithm::caBZIP, "BZIP compression not defined"},
        {'P', TkvCompressionAlgorithm::caPPM, "PPM compression not defined"},
        {'M', TkvCompressionAlgorithm::caLZMA, "LZMA compression not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Content that begins with such a header is stored as it is, and cannot be read.
        const QByteArray content = Header(c.letter, 3000) + TextLike(3000);
        EXPECT_EQ(Store(content), content);
        QBuffer source;
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        try {
            TCBlobStream stream(&source, false, false);
            ADD_FAILURE() << "a stored blob was opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        TCBlobStream writer(&target, true, false);
        try {
            writer.SetCompressionAlg(c.algorithm);
            ADD_FAILURE() << "the algorithm was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(writer.CompressionAlg(), TkvCompressionAlgorithm::caZLIB);
    }
}

// A writing stream accepts SetCompressed only before its first write. Once uncompressed, its
// bytes, seeks and size pass straight to the wrapped buffer.
TEST(kvCBlobTest, CompressedIsSetBeforeTheFirstWriteOfAWritingStream)
{
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    {
        TCBlobStream stream(&target, true, false);
        stream.write("x");
        try {
            stream.SetCompressed(true);
            ADD_FAILURE() << "Compressed was taken after a write";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Modify Compressed property before first write");
        }
        EXPECT_FALSE(stream.Compressed());
        // Not compressed: bytes go straight through, seeks and sizes are the wrapped stream's.
        stream.write(TextLike(200));
        EXPECT_EQ(target.data(), "x" + TextLike(200));
        ASSERT_TRUE(stream.seek(1));
        EXPECT_EQ(target.pos(), 1);
        EXPECT_EQ(stream.size(), 201);
    }
    EXPECT_EQ(target.data(), "x" + TextLike(200));

    // A reading stream takes no Compressed at all.
    QBuffer source;
    source.setData(Store(TextLike(500)));
    source.open(QIODevice::ReadOnly);
    TCBlobStream reader(&source, false, false);
    reader.read(10);
    // On a reading stream the call is ignored: Compressed reflects what was loaded, here a
    // compressed blob.
    reader.SetCompressed(false);
    EXPECT_TRUE(reader.Compressed());
}

TEST(kvCBlobTest, AReadingStreamKeepsWritesInMemoryOverAReadOnlyBlob)
{
    const QByteArray stored = Store(TextLike(500));
    QBuffer source;
    source.setData(stored);
    source.open(QIODevice::ReadOnly);
    {
        TCBlobStream stream(&source, false, false);
        // The write replaces the first 7 bytes of the inflated content in memory, and the
        // read-only source buffer is left unchanged.
        stream.write("changed");
        stream.seek(0);
        EXPECT_EQ(stream.readAll(), "changed" + TextLike(500).mid(7));
    }
    EXPECT_EQ(source.data(), stored);
}

TEST(kvCBlobTest, AnOwnedWrappedStreamIsFreedWithTheWrapperAlsoWhenLoadingFails)
{
    // QPointer turns null when the buffer is deleted, which shows whether the stream freed it.
    QPointer<QBuffer> owned = new QBuffer;
    owned->setData(Header('B', 10) + QByteArray(20, 'b'));
    owned->open(QIODevice::ReadOnly);
    // Letter 'B' makes the constructor throw, and the owned buffer is still freed.
    EXPECT_THROW(TCBlobStream(owned, false, true), Exception);
    EXPECT_TRUE(owned.isNull());

    owned = new QBuffer;
    owned->open(QIODevice::ReadWrite);
    {
        TCBlobStream stream(owned, true, true);
        stream.SetCompressed(true);
        stream.write(TextLike(1000));
    }
    EXPECT_TRUE(owned.isNull());
}

} // namespace
} // namespace kestrin
