/*
 * Checks that ReadToEnd returns every byte from the device's current position to its end and
 * leaves the device at its end. A QBuffer is positioned at the start, near the end and past the
 * last byte, so the result holds all, ten or none of its bytes. A sequential Pipe, which gives no
 * size, checks that the same bytes come back when the remaining length cannot be known in advance.
 */
#include "platform/data/BlobStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kestrin {
namespace {

// Hands out its bytes once, in order, without knowing how many are left.
class Pipe : public QIODevice
{
public:
    explicit Pipe(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Gives at most maxSize bytes and drops them from the front, so each later call sees only
        // what is left; once drained it returns 0.
        const qsizetype n = qsizetype(std::min<qint64>(maxSize, m_bytes.size()));
        std::memcpy(data, m_bytes.constData(), size_t(n));
        m_bytes.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
};

TEST(BlobStreamTest, ReadToEndTakesTheRestInOneArrayOfItsSize)
{
    const QByteArray bytes = QByteArray(5000, 'x') + "end";
    struct Case
    {
        const char* name;
        qint64 from;
        QByteArray expected;
    };
    const Case cases[] = {
        {"from the start", 0, bytes},
        {"from the middle", 4990, bytes.mid(4990)},
        {"at the end", bytes.size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_TRUE(buffer.seek(c.from));
        const QByteArray read = ReadToEnd(buffer);
        EXPECT_EQ(read, c.expected);
        // Capacity equal to size shows the result holds no spare room beyond its bytes.
        EXPECT_EQ(read.capacity(), read.size());
        EXPECT_TRUE(buffer.atEnd());
    }
    Pipe pipe(bytes);
    EXPECT_EQ(ReadToEnd(pipe), bytes);
}

} // namespace
} // namespace kestrin
