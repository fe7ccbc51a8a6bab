/*
 * Reads the connection-encryption settings from three environment variables, and lets command-line
 * options override them one by one. Both paths reject an unknown mode or yes/no value with
 * std::invalid_argument.
 */
#include "app/EncryptionOptions.h"

#include <stdexcept>

namespace kestrin {

namespace {

// where is the variable or option name, so the message shows the source of the bad value.
EncryptMode ModeNamed(const QString& name, const QString& where)
{
    if (const std::optional<EncryptMode> mode = EncryptModeFromName(name))
        return *mode;
    throw std::invalid_argument(QStringLiteral("%1 must be optional, mandatory or strict, not '%2'")
                                    .arg(where, name)
                                    .toStdString());
}

} // namespace

EncryptionSettings EncryptionFromEnvironment()
{
    EncryptionSettings settings;
    // An unset or empty variable keeps the default mode.
    if (const QString mode = qEnvironmentVariable("KESTRIN_ENCRYPT"); !mode.isEmpty())
        settings.mode = ModeNamed(mode, QStringLiteral("KESTRIN_ENCRYPT"));
    // Lowercased first, so "YES" counts as yes. Unset, empty or "no" leaves the flag false.
    const QString trust = qEnvironmentVariable("KESTRIN_TRUST_SERVER_CERTIFICATE").toLower();
    if (trust == QLatin1String("yes"))
        settings.trustServerCertificate = true;
    else if (!trust.isEmpty() && trust != QLatin1String("no"))
        throw std::invalid_argument("KESTRIN_TRUST_SERVER_CERTIFICATE must be yes or no");
    settings.caFile = qEnvironmentVariable("KESTRIN_CA_FILE");
    return settings;
}

// value() is called only for the two options that take a value, and flag() only for the one that
// takes none. For any other argument, settings is left untouched and false is returned, so the
// caller can try its own options.
bool TakeEncryptionOption(const QString& arg, const std::function<QString()>& value,
                          const std::function<void()>& flag, EncryptionSettings& settings)
{
    if (arg == QLatin1String("--encrypt")) {
        settings.mode = ModeNamed(value(), arg);
    } else if (arg == QLatin1String("--trust-server-certificate")) {
        flag();
        settings.trustServerCertificate = true;
    } else if (arg == QLatin1String("--ca-file")) {
        settings.caFile = value();
    } else {
        return false;
    }
    return true;
}

} // namespace kestrin
