#pragma once

#include <QByteArray>

namespace kestrin {

// The fixed byte substitution that scrambles a stored hosting password. It is its own inverse
// and never harms what it protects: NUL, control bytes and the blank map to themselves (so
// trimming and blank checks see the same text), the other printable ASCII bytes map onto
// printable ASCII, and from 0x80 up a byte maps to itself or onto a byte that is a character
// in both 8-bit code pages the ERP's collations use (1250 and 1252), so a scrambled value
// survives the driver's code-page handling byte for byte.
QByteArray ScrambleBytes(const QByteArray& bytes);

} // namespace kestrin
