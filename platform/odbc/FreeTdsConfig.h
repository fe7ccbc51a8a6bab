#pragma once

#include "platform/odbc/ConnectionString.h"

#include <QString>

namespace kestrin {

// FreeTDS 1.3 takes a CA file only from freetds.conf, never from the connection string. A
// connection that needs one names a section of this process's own freetds.conf, which FreeTDS
// reads first (FREETDSCONF, set when the first such section is written) and which otherwise
// holds only what an earlier FREETDSCONF file held. Returns the section's name for SERVERNAME;
// raises EDatabaseError for a value freetds.conf cannot hold or a file that cannot be written.
QString FreeTdsSection(const ServerAddress& address, const QString& caFile);

} // namespace kestrin
