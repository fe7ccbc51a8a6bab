#pragma once

#include "sandbox/tsql/Decimal.h"
#include "sandbox/tsql/SqlType.h"
#include "sandbox/tsql/SqlValue.h"

namespace kestrin::sandbox {

// CAST and CONVERT: a stored value of type `from` as a value of type `to`, with CONVERT's date
// style (-1: the default). Raises SqlError as the server does (245, 241, 8114, 8115, 529).
SqlValue Convert(const SqlValue& value, const SqlType& from, const SqlType& to, int style = -1);

// Assignment into a column of type `to`: as Convert, except that text and bytes that do not fit
// raise 8152 (trailing blanks of text are dropped silently) and char/binary are padded.
SqlValue Assign(const SqlValue& value, const SqlType& from, const SqlType& to);

// The value when it fits the integer type; raises 220 or 8115 when it does not.
int64_t CheckedInteger(int64_t value, const SqlType& to);
// The value as text, as CAST(value AS nvarchar(max)) shows it.
QString AsText(const SqlValue& value, const SqlType& from);
// A stored decimal value (its storage bytes; a number from a data folder of an earlier version).
// Raises 8114 for anything else.
Decimal StoredDecimal(const SqlValue& value);

} // namespace kestrin::sandbox
