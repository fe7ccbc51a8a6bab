#pragma once

#include <QString>

namespace kestrin::sandbox {

// One line to stderr with the time; lines of concurrent sessions never interleave. Control
// characters (a client's line break or NUL in a user name) are escaped, so that a line cannot
// be forged or cut.
void LogLine(const QString& line);

// Backslash escapes for control characters and for the backslash itself.
QString LogEscaped(QStringView text);

} // namespace kestrin::sandbox
