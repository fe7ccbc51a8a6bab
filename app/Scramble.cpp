#include "app/Scramble.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrin {

namespace {

// Bytes from 0x80 up that stay as they are: those undefined in code page 1250 or 1252, and
// the no-break space, which some clients trim like a blank.
constexpr std::array<uint8_t, 9> kFixedHighBytes = {0x81, 0x83, 0x88, 0x8D, 0x8F,
                                                    0x90, 0x98, 0x9D, 0xA0};

std::array<uint8_t, 256> BuildTable()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = uint8_t(b);

    // ROT47 over '!'..'~': 94 characters, shifting by half of them is its own inverse.
    for (int b = 0x21; b <= 0x7E; ++b)
        table[b] = uint8_t(0x21 + (b - 0x21 + 47) % 94);

    // The remaining high bytes are reversed among themselves: the first pairs with the last.
    std::vector<uint8_t> high;
    for (int b = 0x80; b <= 0xFF; ++b) {
        bool fixed = false;
        for (uint8_t f : kFixedHighBytes)
            fixed = fixed || f == b;
        if (!fixed)
            high.push_back(uint8_t(b));
    }
    for (size_t i = 0; i < high.size(); ++i)
        table[high[i]] = high[high.size() - 1 - i];
    return table;
}

} // namespace

QByteArray ScrambleBytes(const QByteArray& bytes)
{
    static const std::array<uint8_t, 256> table = BuildTable();
    QByteArray result(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        result[i] = char(table[uint8_t(bytes[i])]);
    return result;
}

} // namespace kestrin
