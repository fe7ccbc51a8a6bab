#pragma once

#include <QString>

namespace kestrin {

// The platform's string-to-Boolean conversion: a number is true unless it is 0; otherwise "True"
// or "False" in any letter case. Anything else raises EConvertError.
bool StrToBool(const QString& text);

} // namespace kestrin
