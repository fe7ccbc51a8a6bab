/*
 * Converts between the stored text form of the date/time types, free date text and the day/tick
 * pair of Timestamp, and rounds and formats that pair. FromStored reads the fixed-width forms by
 * character position and hands any other length to Parse, which tries an ISO pattern, a US
 * month/day/year pattern and a time-only pattern in turn. Both count days through DaysSinceYearOne
 * and ticks through Ticks, and a text without a date gets 1900-01-01. Canonical, Styled and the
 * rounding methods go the other way, turning the day count back into a calendar date through
 * QDate's Julian day numbers.
 */
#include "sandbox/tsql/Temporal.h"

#include <QDate>
#include <QRegularExpression>

namespace kestrin::sandbox {

namespace {

// The Julian day number of day zero, so that adding it to a day count since 0001-01-01 gives a
// QDate.
const int64_t kJulianOfDayZero = QDate(1, 1, 1).toJulianDay();

QDate DateOf(int64_t days)
{
    return QDate::fromJulianDay(days + kJulianOfDayZero);
}

// Ticks are 100 ns units since midnight; for example 13:45:30 with fraction 1234567 gives 49,530
// s, that is 495,300,000,000 + 1,234,567 = 495,301,234,567 ticks.
int64_t Ticks(int hour, int minute, int second, int64_t fraction)
{
    return ((int64_t(hour) * 60 + minute) * 60 + second) * Timestamp::kTicksPerSecond + fraction;
}

// Days since 0001-01-01 of a valid date of the proleptic Gregorian calendar, counted without a
// calendar object: it runs for every cell of a date column sent.
std::optional<int64_t> DaysSinceYearOne(int64_t year, int64_t month, int64_t day)
{
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static constexpr int kDaysBeforeMonth[] = {0,   31,  59,  90,  120, 151,
                                               181, 212, 243, 273, 304, 334};
    // The month is range-checked before kDaysInMonth[month - 1] is read; the || short-circuits,
    // which keeps that index in 0..11.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    // Whole years before this one, plus their leap days; for 1900-01-01, 1899 * 365 + 474 - 18 + 4
    // = 693,595, the offset FromDays1900 and DaysSince1900 use.
    const int64_t before = year - 1;
    return before * 365 + before / 4 - before / 100 + before / 400 + kDaysBeforeMonth[month - 1] +
           (month > 2 && leap ? 1 : 0) + day - 1;
}

} // namespace

std::optional<Timestamp> Timestamp::FromStored(QByteArrayView text)
{
    // "YYYY-MM-DD hh:mm:ss.fffffff", "YYYY-MM-DD" or "hh:mm:ss.fffffff" without a regex: this
    // runs for every cell of a date column.
    const auto digits = [&](qsizetype from, int count, int64_t& value) {
        // Stops at the first character that is not a decimal digit; the callers then return
        // nullopt.
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text[from + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        return true;
    };
    int64_t year = 1900;
    int64_t month = 1;
    int64_t day = 1;
    qsizetype timeAt = -1;
    // The 27-character form is the 10-character date, a space and the 16-character time; only the
    // digit positions are read, never the separators.
    if (text.size() == 27 || text.size() == 10) {
        if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day)) {
            return std::nullopt;
        }
        timeAt = text.size() == 27 ? 11 : -1;
    } else if (text.size() == 16) {
        // A time-only text ("hh:mm:ss.fffffff" is 16 characters) keeps the 1900-01-01 date set
        // above.
        timeAt = 0;
    } else {
        return Parse(QString::fromUtf8(text));
    }
    const std::optional<int64_t> days = DaysSinceYearOne(year, month, day);
    if (!days) {
        return std::nullopt;
    }
    Timestamp stamp{*days, 0};
    if (timeAt >= 0) {
        int64_t hour = 0;
        int64_t minute = 0;
        int64_t second = 0;
        int64_t fraction = 0;
        // The hour, minute and second are two digits each at offsets 0, 3 and 6 from timeAt, and
        // the fraction is all seven digits at offset 9.
        if (!digits(timeAt, 2, hour) || !digits(timeAt + 3, 2, minute) ||
            !digits(timeAt + 6, 2, second) || !digits(timeAt + 9, 7, fraction)) {
            return std::nullopt;
        }
        stamp.ticks = Ticks(int(hour), int(minute), int(second), fraction);
    }
    return stamp;
}

std::optional<Timestamp> Timestamp::Parse(QStringView text)
{
    static const QRegularExpression iso(QStringLiteral(
        R"(^\s*(\d{4})-?(\d{2})-?(\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?\s*$)"));
    static const QRegularExpression us(QStringLiteral(
        R"(^\s*(\d{1,2})/(\d{1,2})/(\d{4})(?: (\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?\s*$)"));
    static const QRegularExpression timeOnly(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?\s*$)"));
    int year = 1900;
    int month = 1;
    int day = 1;
    // The ISO pattern makes its dashes optional, so "20240229 13:45" matches it as well as
    // "2024-02-29 13:45".
    QRegularExpressionMatch match = iso.match(text.toString());
    // Time groups start at 4 after a date and at 1 for a time-only text.
    int timeGroup = 4;
    if (match.hasMatch()) {
        year = match.capturedView(1).toInt();
        month = match.capturedView(2).toInt();
        day = match.capturedView(3).toInt();
    } else if (match = us.match(text.toString()); match.hasMatch()) {
        month = match.capturedView(1).toInt();
        day = match.capturedView(2).toInt();
        year = match.capturedView(3).toInt();
    } else if (match = timeOnly.match(text.toString()); match.hasMatch()) {
        timeGroup = 1;
    } else {
        return std::nullopt;
    }
    const std::optional<int64_t> days = DaysSinceYearOne(year, month, day);
    if (!days) {
        return std::nullopt;
    }
    // Groups the text left out capture nothing and read as 0, so "2024-02-29" is midnight and
    // "13:45" has zero seconds.
    const int hour = match.capturedView(timeGroup).toInt();
    const int minute = match.capturedView(timeGroup + 1).toInt();
    const int second = match.capturedView(timeGroup + 2).toInt();
    QString fraction = match.captured(timeGroup + 3);
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Pads on the right to seven digits, so ".5" is 5,000,000 ticks (half a second) and no
    // fraction gives 0.
    fraction = fraction.leftJustified(7, QLatin1Char('0'));
    return Timestamp{*days, Ticks(hour, minute, second, fraction.toLongLong())};
}

QString Timestamp::Canonical() const
{
    const QDate date = DateOf(days);
    const int64_t seconds = ticks / kTicksPerSecond;
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(ticks % kTicksPerSecond, 7, 10, QLatin1Char('0'));
}

// For example, 2 ms (20,000 ticks) gives (6,000,000 + 5,000,000) / 10,000,000 = 1 unit, then (1000
// + 150) / 300 = 3 ms, shown as .003; 2 units give 7 ms.
Timestamp Timestamp::RoundedToDateTime() const
{
    // 1/300 s units, rounded half up, as the server stores datetime.
    const int64_t units = (ticks * 300 + kTicksPerSecond / 2) / kTicksPerSecond;
    Timestamp rounded{days, 0};
    const int64_t unitsPerDay = 86'400 * 300;
    // A time that rounds up to a whole day, such as 23:59:59.999, becomes midnight of the next
    // day.
    if (units >= unitsPerDay) {
        rounded.days += 1;
        return rounded;
    }
    // Shown with three decimals, as the server does (.003, .007).
    const int64_t millis = (units * 1000 + 150) / 300;
    rounded.ticks = millis * 10'000;
    return rounded;
}

Timestamp Timestamp::RoundedToScale(int scale) const
{
    // unit is 10^(7 - scale) ticks: scale 3 gives 10,000, so 1,234,567 rounds to 1,230,000; a
    // scale of 7 or more leaves the ticks as they are.
    int64_t unit = 1;
    for (int i = scale; i < 7; ++i) {
        unit *= 10;
    }
    Timestamp rounded{days, (ticks + unit / 2) / unit * unit};
    // Rounding up past 23:59:59 carries into the next day.
    if (rounded.ticks >= kTicksPerDay) {
        rounded.days += 1;
        rounded.ticks = 0;
    }
    return rounded;
}

std::optional<QString> Timestamp::Styled(int style, int scale) const
{
    const QDate date = DateOf(days);
    const int64_t seconds = ticks / kTicksPerSecond;
    const int hour = int(seconds / 3600);
    const int minute = int(seconds / 60 % 60);
    const int second = int(seconds % 60);
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    const QString yyyy = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    const QString time =
        two(hour) + QLatin1Char(':') + two(minute) + QLatin1Char(':') + two(second);
    // Milliseconds are cut off, not rounded.
    const QString millis =
        QStringLiteral("%1").arg(ticks % kTicksPerSecond / 10'000, 3, 10, QLatin1Char('0'));
    switch (style) {
    case 0:
    case 100: {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // For 13:45 on 2024-02-29 this gives "Feb 29 2024  1:45PM": the day and the 12-hour hour
        // are padded with spaces to width two, and midnight and noon show as 12.
        const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
        return QStringLiteral("%1 %2 %3 %4:%5%6")
            .arg(QLatin1String(kMonths[date.month() - 1]))
            .arg(date.day(), 2)
            .arg(yyyy)
            .arg(hour12, 2)
            .arg(two(minute), QLatin1String(hour < 12 ? "AM" : "PM"));
    }
    case 23:
        return yyyy + QLatin1Char('-') + two(date.month()) + QLatin1Char('-') + two(date.day());
    case 101:
        return two(date.month()) + QLatin1Char('/') + two(date.day()) + QLatin1Char('/') + yyyy;
    case 103:
        return two(date.day()) + QLatin1Char('/') + two(date.month()) + QLatin1Char('/') + yyyy;
    case 104:
        return two(date.day()) + QLatin1Char('.') + two(date.month()) + QLatin1Char('.') + yyyy;
    case 108:
        return time;
    case 112:
        return yyyy + two(date.month()) + two(date.day());
    case 120:
        // Style 23 always returns a value, so dereferencing it here and below cannot be empty.
        return *Styled(23, scale) + QLatin1Char(' ') + time;
    case 121:
    case 126: {
        QString text = *Styled(23, scale) + QLatin1Char(style == 126 ? 'T' : ' ') + time;
        // A negative scale prints three millisecond digits; a positive scale prints that many
        // leading digits of the seven-digit fraction, cut off rather than rounded; scale 0 prints
        // no fraction.
        if (scale < 0) {
            return text + QLatin1Char('.') + millis;
        }
        if (scale > 0) {
            text += QLatin1Char('.') + QStringLiteral("%1")
                                           .arg(ticks % kTicksPerSecond, 7, 10, QLatin1Char('0'))
                                           .left(scale);
        }
        return text;
    }
    // Any style the switch does not list gives nullopt.
    default:
        return std::nullopt;
    }
}

} // namespace kestrin::sandbox
