#pragma once

#include <QString>

#include <array>

namespace kestrin {

// The upper half of a Windows single-byte code page: the UTF-16 unit of each byte 0x80-0xFF.
// Bytes the code page leaves undefined carry the code point of the same value, so every table is
// a bijection and 8-bit text survives a trip through Unicode byte for byte.
struct CodePageTable
{
    QString name; // "CP1250"
    std::array<char16_t, 128> upper;
};
const std::array<CodePageTable, 10>& CodePageTables();

} // namespace kestrin
