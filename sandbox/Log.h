#pragma once

#include <QString>

namespace kestrin::sandbox {

// One line to stderr with the time; lines of concurrent sessions never interleave.
void LogLine(const QString& line);

} // namespace kestrin::sandbox
