/*
 * Bridges the two forms of a row value: Of turns an owning SqlValue into a Cell that only views
 * bytes, and Value turns a Cell back into an owning SqlValue.
 */
#include "sandbox/tsql/ResultSet.h"

namespace kestrin::sandbox {

SqlValue Cell::Value() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return integer;
    case Kind::Real:
        return real;
    case Kind::Text:
        return QString::fromUtf8(bytes);
    case Kind::Blob:
        // The blob bytes are copied here, so the returned value no longer depends on the storage
        // buffer the view points into.
        return bytes.toByteArray();
    }
    return {};
}

// Text is encoded into the caller's scratch buffer and the cell views that buffer, so the scratch
// must outlive the cell and must not be reused for another value while the cell is in use; a null
// SqlValue leaves the cell at Kind::Null.
Cell Cell::Of(const SqlValue& value, QByteArray& utf8Scratch)
{
    Cell cell;
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        cell.kind = Kind::Integer;
        cell.integer = *integer;
    } else if (const auto* real = std::get_if<double>(&value)) {
        cell.kind = Kind::Real;
        cell.real = *real;
    } else if (const auto* text = std::get_if<QString>(&value)) {
        utf8Scratch = text->toUtf8();
        cell.kind = Kind::Text;
        cell.bytes = utf8Scratch;
    } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
        cell.kind = Kind::Blob;
        cell.bytes = *bytes;
    }
    return cell;
}

} // namespace kestrin::sandbox
