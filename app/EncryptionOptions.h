#pragma once

// How the tool's connections are encrypted, from the settings both front ends share: the
// environment (the window reads nothing else) and kestrin-cli's options over it.

#include "platform/odbc/ConnectionString.h"

#include <functional>

namespace kestrin {

// KESTRIN_ENCRYPT (optional | mandatory | strict), KESTRIN_TRUST_SERVER_CERTIFICATE (yes | no)
// and KESTRIN_CA_FILE; unset ones keep the default (optional, verified against a CA file only
// when one is given). Throws std::invalid_argument naming a variable whose value is unknown.
EncryptionSettings EncryptionFromEnvironment();

// Takes arg into settings when it is --encrypt MODE, --trust-server-certificate or --ca-file
// FILE (value() reads the option's value, flag() checks that none was given) and says whether
// it was. Throws std::invalid_argument for an unknown mode.
bool TakeEncryptionOption(const QString& arg, const std::function<QString()>& value,
                          const std::function<void()>& flag, EncryptionSettings& settings);

} // namespace kestrin
