#pragma once

#include <QString>

namespace kestrin::test {

class SandboxServer;

// The first parameter row of an ERP database as stored, "server|database|user|password"
// (trailing blanks kept), read back over a connection of its own; empty without a row.
// Apart from the window's tests: the data layer's headers and the widget layer's do not mix in
// one file.
QString StoredParameterRow(const SandboxServer& server, const QString& database);

} // namespace kestrin::test
