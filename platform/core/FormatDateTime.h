#pragma once

#include <QDateTime>
#include <QString>

namespace kestrin {

// A date-time as a display format writes it: d dd ddd dddd (day, weekday), m mm mmm mmmm
// (month; minutes right after an hour), yy yyyy, h hh, n nn (minutes), s ss, z zzz; text in
// quotes and any other character as it stands.
QString FormatDateTime(const QString& format, const QDateTime& value);

} // namespace kestrin
