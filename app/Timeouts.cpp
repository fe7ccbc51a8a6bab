/*
 * Parses seconds typed as plain digits and reads the two time-out variables of the environment
 * over the defaults of TTimeouts.
 */
#include "app/Timeouts.h"

namespace kestrin {

std::optional<int> ParseSeconds(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    // Signs are refused here, though toInt would accept them; a run of digits too large for int
    // fails toInt and also gives nothing.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int seconds = digits.toInt(&ok);
    return ok ? std::optional<int>(seconds) : std::nullopt;
}

TTimeouts TimeoutsFromEnvironment(QStringList& problems)
{
    TTimeouts timeouts;
    const auto read = [&problems](const char* name, int& seconds) {
        if (!qEnvironmentVariableIsSet(name))
            return;
        // A set but empty or bad value keeps the default and is named. Example:
        // KESTRIN_QUERY_TIMEOUT=abc gives "KESTRIN_QUERY_TIMEOUT is not a number of seconds; 30
        // taken".
        if (const std::optional<int> value = ParseSeconds(qEnvironmentVariable(name)))
            seconds = *value;
        else
            problems << QStringLiteral("%1 is not a number of seconds; %2 taken")
                            .arg(QLatin1String(name))
                            .arg(seconds);
    };
    read("KESTRIN_LOGIN_TIMEOUT", timeouts.login);
    read("KESTRIN_QUERY_TIMEOUT", timeouts.query);
    return timeouts;
}

} // namespace kestrin
