/*
 * Decodes a whole field as little-endian UCS-2 and refuses an odd byte count.
 */
#include "sandbox/tds/PayloadReader.h"

namespace kestrin::sandbox {

QString Utf16(QByteArrayView bytes)
{
    if (bytes.size() % 2 != 0) {
        throw ProtocolError("odd byte count in a UCS-2 value");
    }
    return PayloadReader(bytes).Ucs2(bytes.size() / 2);
}

} // namespace kestrin::sandbox
