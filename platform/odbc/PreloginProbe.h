#pragma once

#include <QString>

#include <optional>

namespace kestrin {

// What a SQL Server answers about encryption before any login: asked when a connection failed
// without a word from the server, so that the user hears why (a server without TLS, or one
// whose certificate the CA file does not vouch for) instead of the driver's bare "Unable to
// connect".
enum class ServerEncryptionOffer { None, Offered };

// Sends a PRELOGIN that asks for encryption to host:port and reads the server's answer; nullopt
// when nothing answers like a TDS server within timeoutMs.
std::optional<ServerEncryptionOffer> ProbeServerEncryption(const QString& host, int port,
                                                           int timeoutMs);

} // namespace kestrin
