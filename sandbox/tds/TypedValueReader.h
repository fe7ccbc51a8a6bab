#pragma once

#include "sandbox/tds/PayloadReader.h"
#include "sandbox/tsql/SqlValue.h"

namespace kestrin::sandbox {

// TYPE_INFO followed by the value, as RPC parameters carry them; raises ProtocolError.
TypedValue ReadTypedValue(PayloadReader& reader);

} // namespace kestrin::sandbox
