#pragma once

#include "dbaccess/kvDatabase.h"

#include <QBuffer>

#include <memory>

namespace kestrin {

// Blob contents stored compressed: a 16-byte header (the bytes "PKZ#900", the algorithm letter,
// the content's size as a little-endian signed 32-bit number, four reserved zero bytes) followed
// by one zlib stream. Blobs without the header pass through unchanged, so compressed and plain
// blobs live side by side in one column.
//
// A stream for reading inflates a compressed blob when it is first read: a reader of the whole
// content at once (ReadToEnd, which sizes its array exactly, or readAll) gets it inflated straight
// into its own buffer, any other access inflates it into memory first. Until then size() is the
// size the header gives. (A header whose size could not hold the blob as stored has it inflated
// into memory at once.) A payload that cannot be inflated, or goes on past the size its header
// gives, is damaged: the blob is then delivered as it is stored, header included, and Compressed()
// turns false.
//
// A stream for writing with Compressed on collects the content in memory and stores it,
// compressed when that pays, when it is closed or destroyed. With Compressed off every read,
// write and seek goes straight to the wrapped stream. A stream for reading keeps what is written
// to its memory part there, unless the wrapped stream is itself writable: then the changed
// content is saved like a written one.
class TCBlobStream : public QBuffer
{
    Q_OBJECT
public:
    // Raises for a blob of an algorithm other than zlib; an owned wrapped stream is freed then.
    TCBlobStream(QIODevice* wrapped, bool forWriting, bool ownsWrapped);
    ~TCBlobStream() override;

    bool Compressed() const { return m_compressed; }
    // Only a stream for writing takes it, and only before its first write.
    void SetCompressed(bool value);
    TkvCompressionAlgorithm CompressionAlg() const { return m_algorithm; }
    // Only zlib is there; the other algorithms raise.
    void SetCompressionAlg(TkvCompressionAlgorithm value);
    TkvCompressionLevel CompressionLevel = TkvCompressionLevel::clNormal;
    // The content's size as the header gives it, or the wrapped stream's size for a plain blob.
    qint32 StoredSize() const { return m_storedSize; }

    bool seek(qint64 pos) override;
    qint64 size() const override;
    // Saves the content (see above) into the wrapped stream, which is closed too when owned.
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    void Load();
    QByteArrayView Payload() const;
    // Inflates the payload into the memory part, or passes the blob through when it is damaged.
    void Inflate();
    // The first read of the whole content, into the reader's buffer.
    qint64 ReadWhole(char* data);
    void DeliverRaw();
    void Save();
    void ReplaceWrapped(QByteArrayView header, QByteArrayView content);

    QIODevice* m_wrapped;
    bool m_forWriting;
    bool m_ownsWrapped;
    bool m_compressed = false;
    // A compressed blob not inflated yet: m_stored holds it as stored, m_contentSize the size
    // its content is taken to have.
    bool m_deferred = false;
    QByteArray m_stored;
    qint64 m_contentSize = 0;
    bool m_changedInMemory = false;
    bool m_saved = false;
    TkvCompressionAlgorithm m_algorithm = TkvCompressionAlgorithm::caZLIB;
    qint32 m_storedSize = 0;
};

// The dataset's blob streams: a stream over a blob or memo field is wrapped in a TCBlobStream
// when it reads, or when it writes with compression on (after OnGetCompressionOptions had its say
// for the field). TkvDataset calls this for every blob stream once the module is linked in.
std::unique_ptr<QIODevice> WrapDatasetBlobStream(TkvDataset& dataSet, TField* field,
                                                 TBlobStreamMode mode,
                                                 std::unique_ptr<QIODevice> stream);

} // namespace kestrin
