// Any stored bytes load without a crash or an over-read, and the stream delivers either the
// header's zlib payload inflated or the bytes unchanged, the same to a reader of the whole, to one
// of small blocks and to one that sizes its array from the stream. Refused algorithms raise, and
// only they.
#include "journal/kvCBlob.h"
#include "platform/data/BlobStream.h"

#include <zlib.h>

#include <cstdlib>
#include <optional>

namespace {

// The payload inflated by zlib alone, or nothing when it is no complete zlib stream.
std::optional<QByteArray> Inflated(QByteArrayView payload)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char chunk[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    z.avail_in = uInt(payload.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_out == 0)
            rc = Z_OK;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stored(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool hasHeader = stored.size() >= 16 && stored.startsWith("PKZ#900");
    QBuffer source;
    source.setData(stored);
    source.open(QIODevice::ReadOnly);
    QByteArray loaded;
    try {
        kestrin::TCBlobStream stream(&source, false, false);
        loaded = stream.readAll();
        Require(stream.size() == loaded.size() && stream.atEnd());
    } catch (const kestrin::Exception&) {
        Require(hasHeader && QByteArrayView("BPM").contains(stored[7]));
        return 0;
    }
    // A reader of small blocks gets the same as one that takes the whole content at once.
    QByteArray byBlocks;
    {
        source.seek(0);
        kestrin::TCBlobStream stream(&source, false, false);
        for (QByteArray block; !(block = stream.read(61)).isEmpty();)
            byBlocks += block;
    }
    Require(byBlocks == loaded);
    // And one that sizes its array from the stream: exactly, also for what arrives raw.
    {
        source.seek(0);
        kestrin::TCBlobStream stream(&source, false, false);
        const QByteArray whole = kestrin::ReadToEnd(stream);
        Require(whole == loaded && whole.capacity() == whole.size());
    }
    if (loaded == stored)
        return 0;
    Require(hasHeader && stored[7] == 'Z');
    const std::optional<QByteArray> expected = Inflated(QByteArrayView(stored).sliced(16));
    Require(expected && !expected->isEmpty() && *expected == loaded);
    return 0;
}
