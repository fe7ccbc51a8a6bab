// Writing and reading blob contents through TCBlobStream against zlib's own compress2 and
// uncompress on the same bytes at the same level, in one run: 1 MB and 16 MB of text-like and of
// random content. Prints each pair's throughput ratio (target: at least 0.90). Rates are per CPU
// second, so that other work on the machine does not decide the ratio. Writers and readers of the
// whole value, zlib's included, make a new output array for every value, as they must: the value
// is handed on.
#include "bench/support/RunRecorder.h"
#include "journal/kvCBlob.h"
#include "platform/data/BlobStream.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>

namespace kestrin {
namespace {

struct Content
{
    std::string name;
    QByteArray bytes;
    QByteArray stored;   // as a writing stream stores it
    QByteArray deflated; // by compress2 at the stream's level
};

// The blob as a writing stream stores it.
QByteArray Stored(const QByteArray& content)
{
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    {
        TCBlobStream stream(&target, true, false);
        stream.SetCompressed(true);
        stream.write(content);
    }
    return target.data();
}

std::vector<Content> Contents()
{
    auto textLike = [](qsizetype size) {
        QByteArray text;
        text.reserve(size);
        for (int i = 0; text.size() < size; ++i)
            text += "INSERT INTO tHE_Order (acKey, acSubject, anValue) VALUES ('24-100-" +
                    QByteArray::number(i % 100000).rightJustified(6, '0') + "', 'Kupec " +
                    QByteArray::number(i % 313) + "', " + QByteArray::number(i * 37 % 10007) +
                    ");\n";
        text.truncate(size);
        return text;
    };
    auto random = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(11);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        return bytes;
    };
    // Made before anything is measured, so that no benchmark runs in what another's set-up
    // left of the heap.
    std::vector<Content> contents = {{"text 1MB", textLike(1 << 20), {}, {}},
                                     {"text 16MB", textLike(16 << 20), {}, {}},
                                     {"random 1MB", random(1 << 20), {}, {}},
                                     {"random 16MB", random(16 << 20), {}, {}}};
    for (Content& content : contents) {
        content.stored = Stored(content.bytes);
        uLongf length = compressBound(uLong(content.bytes.size()));
        content.deflated.resize(qsizetype(length));
        compress2(reinterpret_cast<Bytef*>(content.deflated.data()), &length,
                  reinterpret_cast<const Bytef*>(content.bytes.data()), uLong(content.bytes.size()),
                  6);
        content.deflated.truncate(qsizetype(length));
    }
    return contents;
}

void StreamWrite(benchmark::State& state, const Content& content)
{
    for (auto _ : state) {
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        {
            TCBlobStream stream(&target, true, false);
            stream.SetCompressed(true);
            stream.write(content.bytes);
        }
        benchmark::DoNotOptimize(target.data().data());
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

void ZlibCompress(benchmark::State& state, const Content& content)
{
    for (auto _ : state) {
        QByteArray out(qsizetype(compressBound(uLong(content.bytes.size()))), Qt::Uninitialized);
        uLongf length = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(content.bytes.data()), uLong(content.bytes.size()),
                  6);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

// A reader that takes the content a block at a time, as one that copies it to a file does.
void StreamRead(benchmark::State& state, const Content& content)
{
    QByteArray block(64 << 10, Qt::Uninitialized);
    for (auto _ : state) {
        QBuffer source;
        source.setData(content.stored);
        source.open(QIODevice::ReadOnly);
        TCBlobStream stream(&source, false, false);
        qint64 total = 0;
        for (qint64 n; (n = stream.read(block.data(), block.size())) > 0;)
            total += n;
        if (total != content.bytes.size())
            state.SkipWithError("the stream did not read the content back");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

// A reader that takes the whole content at once: with ReadToEnd, as TDataSet::ReadBlob does, or
// with QIODevice::readAll.
template <QByteArray (*readWhole)(QIODevice&)>
void StreamReadAll(benchmark::State& state, const Content& content)
{
    for (auto _ : state) {
        QBuffer source;
        source.setData(content.stored);
        source.open(QIODevice::ReadOnly);
        TCBlobStream stream(&source, false, false);
        const QByteArray read = readWhole(stream);
        if (read.size() != content.bytes.size())
            state.SkipWithError("the stream did not read the content back");
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

QByteArray QtReadAll(QIODevice& stream)
{
    return stream.readAll();
}

// zlib's uncompress into `out`, which the caller sized to the content.
void Uncompress(benchmark::State& state, const Content& content, QByteArray& out)
{
    uLongf length = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(content.deflated.data()),
                   uLong(content.deflated.size())) != Z_OK)
        state.SkipWithError("zlib did not read the content back");
    benchmark::DoNotOptimize(out.data());
}

void ZlibUncompress(benchmark::State& state, const Content& content)
{
    for (auto _ : state) {
        QByteArray out(content.bytes.size(), Qt::Uninitialized);
        Uncompress(state, content, out);
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

// The same into a buffer made as QIODevice::readAll makes its result: resized from empty, which
// Qt rounds up to the next power of two (a 32 MB block for 16 MB, which the C library maps afresh
// every time, so its pages fault on every read).
void ZlibUncompressIntoReadAllsBuffer(benchmark::State& state, const Content& content)
{
    for (auto _ : state) {
        QByteArray out;
        out.resize(content.bytes.size());
        Uncompress(state, content, out);
    }
    state.SetBytesProcessed(state.iterations() * content.bytes.size());
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    using namespace kestrin;
    benchmark::Initialize(&argc, argv);
    static const std::vector<Content> contents = Contents();
    struct Pair
    {
        const char* operation;
        void (*stream)(benchmark::State&, const Content&);
        void (*zlib)(benchmark::State&, const Content&);
    };
    const Pair pairs[] = {{"write", StreamWrite, ZlibCompress},
                          {"read by blocks", StreamRead, ZlibUncompress},
                          {"read all at once", StreamReadAll<ReadToEnd>, ZlibUncompress},
                          {"read all with QIODevice::readAll (zlib into a buffer as readAll "
                           "makes it)",
                           StreamReadAll<QtReadAll>, ZlibUncompressIntoReadAllsBuffer}};
    for (const Pair& pair : pairs) {
        for (const Content& content : contents) {
            for (const auto& [who, function] :
                 {std::pair{"TCBlobStream", pair.stream}, std::pair{"zlib", pair.zlib}}) {
                benchmark::RegisterBenchmark(
                    (std::string(pair.operation) + "/" + who + "/" + content.name).c_str(),
                    function, content)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0);
            }
        }
    }
    bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    for (const Pair& pair : pairs) {
        for (const Content& content : contents) {
            const std::string suffix = "/" + content.name;
            const double stream = recorder.Counter(
                pair.operation + std::string("/TCBlobStream") + suffix, "bytes_per_second");
            const double zlib = recorder.Counter(pair.operation + std::string("/zlib") + suffix,
                                                 "bytes_per_second");
            if (stream > 0 && zlib > 0)
                std::printf("%s %s: TCBlobStream %.1f MB/s, zlib %.1f MB/s: ratio %.2f (target "
                            ">= 0.90)\n",
                            pair.operation, content.name.c_str(), stream / 1e6, zlib / 1e6,
                            stream / zlib);
        }
    }
    return 0;
}
