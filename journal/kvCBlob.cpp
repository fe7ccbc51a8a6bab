#include "journal/kvCBlob.h"

#include "platform/core/Exceptions.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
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

// One zlib stream inflated piece by piece into the room its caller gives.
class Inflater
{
public:
    enum class Outcome { Ended, Full, Failed };

    explicit Inflater(QByteArrayView compressed) : m_inputLeft(compressed.size())
    {
        m_ready = inflateInit(&m_z) == Z_OK;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    }
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills out[0, room) and adds what it wrote to `produced`: Full when the room ran out before
    // the stream's end, Failed when the stream is damaged or truncated.
    Outcome Into(char* out, qint64 room, qint64& produced)
    {
        if (!m_ready)
            return Outcome::Failed;
        for (;;) {
            const auto inChunk = uInt(std::min<qint64>(m_inputLeft, UINT_MAX));
            const auto outChunk = uInt(std::min<qint64>(room, UINT_MAX));
            m_z.avail_in = inChunk;
            m_z.next_out = reinterpret_cast<Bytef*>(out);
            m_z.avail_out = outChunk;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            m_inputLeft -= inChunk - m_z.avail_in;
            const qint64 written = outChunk - m_z.avail_out;
            produced += written;
            out += written;
            room -= written;
            if (rc == Z_STREAM_END)
                return Outcome::Ended;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return Outcome::Failed;
            if (room == 0)
                return Outcome::Full;
            // No progress with room to spare: the input ran out before the stream's end.
            if (rc == Z_BUF_ERROR && m_inputLeft == 0)
                return Outcome::Failed;
        }
    }

    // After Full: whether the stream ends without another byte.
    bool EndsHere()
    {
        char probe = 0;
        qint64 produced = 0;
        return Into(&probe, 1, produced) == Outcome::Ended && produced == 0;
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    qint64 m_inputLeft;
};

// A positive size in the header bounds the content: a stream that goes on past it is damaged.
qint64 ContentLimit(qint32 storedSize)
{
    return storedSize > 0 ? storedSize : std::numeric_limits<qsizetype>::max();
}

// One zlib stream inflated into a buffer of its own; nothing when it is damaged, truncated,
// longer than the header says, or empty.
std::optional<QByteArray> InflateAll(QByteArrayView compressed, qint32 storedSize)
{
    const qint64 limit = ContentLimit(storedSize);
    const qint64 step = std::max<qint64>(RoundUpTo256(compressed.size()), 256);
    const qint64 initial =
        storedSize > 0 ? std::min<qint64>(storedSize, compressed.size() * MaximumInflationRatio)
                       : step;
    QByteArray out(qsizetype(std::max<qint64>(initial, 1)), Qt::Uninitialized);
    Inflater inflater(compressed);
    qint64 produced = 0;
    for (;;) {
        const Inflater::Outcome outcome =
            inflater.Into(out.data() + produced, out.size() - produced, produced);
        if (outcome == Inflater::Outcome::Failed)
            return std::nullopt;
        if (outcome == Inflater::Outcome::Ended)
            break;
        if (out.size() >= limit) {
            if (!inflater.EndsHere())
                return std::nullopt;
            break;
        }
        // Geometric growth keeps a blob without a size in its header from loading in quadratic
        // time.
        out.resize(
            qsizetype(std::min<qint64>(limit, out.size() + std::max<qint64>(step, out.size()))));
    }
    if (produced < 1)
        return std::nullopt;
    out.truncate(qsizetype(produced));
    return out;
}

// One zlib stream inflated straight into `out`, which has room for `size` bytes: the content's
// length, or nothing when the stream is damaged, truncated, longer than `size`, or empty.
std::optional<qint64> InflateInto(QByteArrayView compressed, char* out, qint64 size)
{
    Inflater inflater(compressed);
    qint64 produced = 0;
    const Inflater::Outcome outcome = inflater.Into(out, size, produced);
    const bool ended = outcome == Inflater::Outcome::Ended ||
                       (outcome == Inflater::Outcome::Full && inflater.EndsHere());
    if (!ended || produced < 1)
        return std::nullopt;
    return produced;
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
    if (m_deferred) {
        // QBuffer::seek would pad its still empty memory part up to the position.
        if (pos == this->pos())
            return QIODevice::seek(pos);
        Inflate();
    }
    if (m_compressed)
        return QBuffer::seek(pos);
    return QIODevice::seek(pos) && m_wrapped->seek(pos);
}

qint64 TCBlobStream::size() const
{
    if (m_deferred)
        return m_contentSize;
    return m_compressed ? QBuffer::size() : m_wrapped->size();
}

qint64 TCBlobStream::readData(char* data, qint64 maxSize)
{
    if (m_deferred) {
        if (maxSize == 0 || pos() >= m_contentSize)
            return 0;
        if (pos() == 0 && maxSize >= m_contentSize)
            return ReadWhole(data);
        Inflate();
    }
    return m_compressed ? QBuffer::readData(data, maxSize) : m_wrapped->read(data, maxSize);
}

qint64 TCBlobStream::writeData(const char* data, qint64 maxSize)
{
    if (m_deferred)
        Inflate();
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
    m_stored = memory ? memory->data() : header + m_wrapped->readAll();
    // Inflating waits for the first read when the header's size has room for the blob even as
    // it is stored: a reader of the whole content then gets it inflated straight into its own
    // buffer, and a damaged blob can still be delivered there as it is stored.
    const qint64 payloadSize = m_stored.size() - HeaderSize;
    m_deferred =
        m_storedSize >= m_stored.size() && m_storedSize <= payloadSize * MaximumInflationRatio;
    m_contentSize = m_storedSize;
    if (!m_deferred)
        Inflate();
}

QByteArrayView TCBlobStream::Payload() const
{
    return QByteArrayView(m_stored).sliced(HeaderSize);
}

void TCBlobStream::Inflate()
{
    m_deferred = false;
    std::optional<QByteArray> content = InflateAll(Payload(), m_storedSize);
    if (!content) {
        DeliverRaw();
        return;
    }
    m_stored.clear();
    buffer() = std::move(*content);
}

qint64 TCBlobStream::ReadWhole(char* data)
{
    if (const std::optional<qint64> length = InflateInto(Payload(), data, m_contentSize)) {
        m_contentSize = *length;
        return *length;
    }
    // Load made sure the blob as it is stored fits where its content was to go.
    const qint64 length = m_stored.size();
    std::copy(m_stored.cbegin(), m_stored.cend(), data);
    DeliverRaw();
    m_wrapped->seek(length);
    return length;
}

void TCBlobStream::DeliverRaw()
{
    // A damaged payload is no error: the blob is delivered as it is stored.
    m_deferred = false;
    m_compressed = false;
    m_stored.clear();
    m_wrapped->seek(pos());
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
