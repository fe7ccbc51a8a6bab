#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

// How long the tool's connections wait for the server, in seconds; 0 waits without limit. A
// server that goes silent then gives an error instead of a hang.
struct TTimeouts
{
    static constexpr int DefaultLogin = 15;
    static constexpr int DefaultQuery = 30;
    int login = DefaultLogin; // the sign-on of each connection
    int query = DefaultQuery; // each statement, the driver's own after the login included
};

// A number of seconds as typed: digits, blanks around them allowed; empty when it is none.
std::optional<int> ParseSeconds(const QString& text);

// The window's time-outs: KESTRIN_LOGIN_TIMEOUT and KESTRIN_QUERY_TIMEOUT, each defaulted when
// unset. A value that is not a number of seconds keeps the default and is named in problems.
TTimeouts TimeoutsFromEnvironment(QStringList& problems);

} // namespace kestrin
