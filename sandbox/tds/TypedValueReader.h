#pragma once

#include "sandbox/tds/PayloadReader.h"
#include "sandbox/tsql/SqlValue.h"

namespace kestrin::sandbox {

// A value that arrived whole but is no value of its type (a NaN, a date after 9999-12-31): the
// request fails, the connection stays.
struct InvalidValue
{
    QString typeName;
};

// TYPE_INFO followed by the value, as RPC parameters carry them; raises ProtocolError for a
// malformed message and InvalidValue (with the value read) for an impossible value.
TypedValue ReadTypedValue(PayloadReader& reader);

} // namespace kestrin::sandbox
