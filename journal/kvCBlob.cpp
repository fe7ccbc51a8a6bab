#include "journal/kvCBlob.h"

#include "platform/core/Exceptions.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>

namespace kestrin {

namespace {

constexpr QByteArrayView Magic("PKZ#900");
constexpr qsizetype HeaderSize = 16;
constexpr qsizetype MinimumCompressedContent = 100;
// No zlib stream inflates to more than about 1032 times its size: a header that claims more is
// damaged, and its size must not decide how much memory is taken.
constexpr qint64 MaximumInflationRatio = 1032;

char AlgorithmLetter(TkvCompressionAlgorithm algorithm)
{
    switch (algorithm) {
    case TkvCompressionAlgorithm::caBZIP:
        return 'B';
    case TkvCompressionAlgorithm::caPPM:
        return 'P';
    case TkvCompressionAlgorithm::caLZMA:
        return 'M';
    case TkvCompressionAlgorithm::caZLIB:
        break;
    }
    return 'Z';
}

std::optional<TkvCompressionAlgorithm> AlgorithmOfLetter(char letter)
{
    using enum TkvCompressionAlgorithm;
    for (TkvCompressionAlgorithm algorithm : {caZLIB, caBZIP, caPPM, caLZMA}) {
        if (AlgorithmLetter(algorithm) == letter)
            return algorithm;
    }
    return std::nullopt;
}

int ZlibLevel(TkvCompressionLevel level)
{
    switch (level) {
    case TkvCompressionLevel::clNone:
        return 0;
    case TkvCompressionLevel::clFastest:
        return 1;
    case TkvCompressionLevel::clMax:
        return 9;
    case TkvCompressionLevel::clNormal:
        break;
    }
    return 6;
}

qint64 RoundUpTo256(qint64 n)
{
    return (n + 255) / 256 * 256;
}

// One zlib stream inflated; nothing when it is damaged, truncated or empty.
std::optional<QByteArray> Inflate(QByteArrayView compressed, qint32 storedSize)
{
    const qint64 step = std::max<qint64>(RoundUpTo256(compressed.size()), 256);
    const qint64 initial =
        storedSize > 0 ? std::min<qint64>(storedSize, compressed.size() * MaximumInflationRatio)
                       : step;
    QByteArray out(qsizetype(std::max<qint64>(initial, 1)), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    qint64 produced = 0;
    int rc = Z_OK;
    qint64 inputLeft = compressed.size();
    while (rc == Z_OK) {
        if (produced == out.size()) {
            // Geometric growth keeps a blob without a size in its header from loading in
            // quadratic time.
            out.resize(qsizetype(out.size() + std::max<qint64>(step, out.size())));
        }
        const auto inChunk = uInt(std::min<qint64>(inputLeft, UINT_MAX));
        const auto outChunk = uInt(std::min<qint64>(out.size() - produced, UINT_MAX));
        z.avail_in = inChunk;
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = outChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        inputLeft -= inChunk - z.avail_in;
        produced += outChunk - z.avail_out;
        // Out of input before the stream's end: truncated.
        if (rc == Z_BUF_ERROR && z.avail_out > 0)
            break;
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced < 1)
        return std::nullopt;
    out.truncate(qsizetype(produced));
    return out;
}

// One zlib stream; nothing when deflating fails.
std::optional<QByteArray> Deflate(QByteArrayView content, int level)
{
    uLongf length = compressBound(uLong(content.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()),
                  level) != Z_OK)
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

} // namespace

TCBlobStream::TCBlobStream(QIODevice* wrapped, bool forWriting, bool ownsWrapped)
    : m_wrapped(wrapped), m_forWriting(forWriting), m_ownsWrapped(ownsWrapped)
{
    QBuffer::open(QIODevice::ReadWrite);
    if (!forWriting) {
        try {
            Load();
        } catch (...) {
            // The destructor does not run for a constructor that raises.
            if (m_ownsWrapped)
                delete m_wrapped;
            throw;
        }
    }
}

TCBlobStream::~TCBlobStream()
{
    // The wrapped field stream raises when its dataset has left edit mode since.
    try {
        close();
    } catch (const std::exception&) {
    }
    if (m_ownsWrapped)
        delete m_wrapped;
}

void TCBlobStream::SetCompressed(bool value)
{
    if (!m_forWriting)
        return;
    if (pos() != 0)
        throw Exception(QStringLiteral("Modify Compressed property before first write"));
    m_compressed = value;
}

void TCBlobStream::SetCompressionAlg(TkvCompressionAlgorithm value)
{
    switch (value) {
    case TkvCompressionAlgorithm::caBZIP:
        throw Exception(QStringLiteral("BZIP compression not defined"));
    case TkvCompressionAlgorithm::caPPM:
        throw Exception(QStringLiteral("PPM compression not defined"));
    case TkvCompressionAlgorithm::caLZMA:
        throw Exception(QStringLiteral("LZMA compression not defined"));
    case TkvCompressionAlgorithm::caZLIB:
        m_algorithm = value;
        break;
    }
}

bool TCBlobStream::seek(qint64 pos)
{
    if (m_compressed)
        return QBuffer::seek(pos);
    return QIODevice::seek(pos) && m_wrapped->seek(pos);
}

qint64 TCBlobStream::size() const
{
    return m_compressed ? QBuffer::size() : m_wrapped->size();
}

qint64 TCBlobStream::readData(char* data, qint64 maxSize)
{
    return m_compressed ? QBuffer::readData(data, maxSize) : m_wrapped->read(data, maxSize);
}

qint64 TCBlobStream::writeData(const char* data, qint64 maxSize)
{
    if (!m_compressed)
        return m_wrapped->write(data, maxSize);
    m_changedInMemory = true;
    return QBuffer::writeData(data, maxSize);
}

void TCBlobStream::Load()
{
    m_wrapped->seek(0);
    m_storedSize = qint32(std::min<qint64>(m_wrapped->size(), INT32_MAX));
    const QByteArray header = m_wrapped->read(HeaderSize);
    if (header.size() < HeaderSize) {
        m_compressed = false;
        m_wrapped->seek(0);
        return;
    }
    if (QByteArrayView(header).first(Magic.size()) == Magic) {
        const std::optional<TkvCompressionAlgorithm> algorithm = AlgorithmOfLetter(header[7]);
        m_compressed = algorithm.has_value();
        if (m_compressed) {
            SetCompressionAlg(*algorithm); // raises for the ones not there
            m_storedSize = qFromLittleEndian<qint32>(header.constData() + 8);
        }
    }
    seek(0);
    if (!m_compressed)
        return;
    // A memory stream (the dataset's blob stream is one) lends its bytes without a copy.
    const auto* memory = qobject_cast<const QBuffer*>(m_wrapped);
    const QByteArray payload = memory ? QByteArray() : m_wrapped->readAll();
    const QByteArrayView compressed =
        memory ? QByteArrayView(memory->data()).sliced(HeaderSize) : QByteArrayView(payload);
    std::optional<QByteArray> content = Inflate(compressed, m_storedSize);
    if (!content) {
        // A damaged payload is no error: the blob is delivered as it is stored.
        m_compressed = false;
        seek(0);
        return;
    }
    buffer() = std::move(*content);
    seek(0);
}

void TCBlobStream::close()
{
    if (!isOpen())
        return;
    const bool keepsChanges = m_forWriting || (m_changedInMemory && m_wrapped->isWritable());
    if (keepsChanges && m_compressed && !m_saved) {
        m_saved = true;
        Save();
    }
    QBuffer::close();
    if (m_ownsWrapped)
        m_wrapped->close();
}

void TCBlobStream::Save()
{
    const QByteArray& content = data();
    const bool hasHeader = content.size() >= 8 && QByteArrayView(content).first(7) == Magic &&
                           AlgorithmOfLetter(content[7]).has_value();
    // The header holds the size in 32 bits.
    if (content.size() >= MinimumCompressedContent && content.size() <= INT32_MAX && !hasHeader) {
        const std::optional<QByteArray> deflated = Deflate(content, ZlibLevel(CompressionLevel));
        if (deflated && !deflated->isEmpty() && deflated->size() < content.size()) {
            char header[HeaderSize] = {};
            std::copy(Magic.begin(), Magic.end(), header);
            header[7] = AlgorithmLetter(m_algorithm);
            qToLittleEndian<qint32>(qint32(content.size()), header + 8);
            ReplaceWrapped(QByteArrayView(header, HeaderSize), *deflated);
            return;
        }
    }
    ReplaceWrapped({}, content);
    m_compressed = false;
}

void TCBlobStream::ReplaceWrapped(QByteArrayView header, QByteArrayView content)
{
    // A wrapped stream that was opened with content must not keep a tail of it.
    if (auto* memory = qobject_cast<QBuffer*>(m_wrapped))
        memory->buffer().clear();
    m_wrapped->seek(0);
    m_wrapped->write(header.data(), header.size());
    m_wrapped->write(content.data(), content.size());
}

std::unique_ptr<QIODevice> WrapDatasetBlobStream(TkvDataset& dataSet, TField* field,
                                                 TBlobStreamMode mode,
                                                 std::unique_ptr<QIODevice> stream)
{
    bool compress = dataSet.CompressBlobs;
    TkvCompressionAlgorithm algorithm = dataSet.CompressionAlg;
    TkvCompressionLevel level = dataSet.CompressionLevel;
    if (dataSet.OnGetCompressionOptions)
        dataSet.OnGetCompressionOptions(field, compress, algorithm, level);
    const TFieldType type = field->DataType();
    const bool blobKind = type == TFieldType::ftBlob || type == TFieldType::ftMemo;
    if (!blobKind || (mode != TBlobStreamMode::bmRead && !compress))
        return stream;
    const bool forWriting = mode == TBlobStreamMode::bmWrite;
    // The wrapper owns the client's stream from here on: it frees it also when it raises.
    auto wrapper = std::make_unique<TCBlobStream>(stream.release(), forWriting, true);
    if (mode != TBlobStreamMode::bmRead) {
        wrapper->SetCompressionAlg(algorithm);
        wrapper->CompressionLevel = level;
    }
    if (forWriting)
        wrapper->SetCompressed(compress);
    return wrapper;
}

} // namespace kestrin

// Datasets reach this module through the hook they declare. The journal's CMake target names this
// symbol to the linker, so that every program linking the module installs the hook.
extern "C" const bool kestrin_kvCBlob_installed;
extern "C" const bool kestrin_kvCBlob_installed = [] {
    kestrin::InstallBlobStreamWrapper(kestrin::WrapDatasetBlobStream);
    return true;
}();
