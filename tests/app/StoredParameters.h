#pragma once

#include <QStringList>

namespace kestrin::test {

class SandboxServer;

// The parameter rows of an ERP database as stored, "server|database|user|password" each
// (trailing blanks kept, NULL as "<null>"), read back over a connection of their own.
QStringList StoredParameterRows(const SandboxServer& server, const QString& database);

} // namespace kestrin::test
