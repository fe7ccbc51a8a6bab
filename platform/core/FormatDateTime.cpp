/*
 * Writes a date-time by scanning the format from left to right. Quoted text is copied without its
 * quotes. Each run of one repeated letter, case ignored, becomes one field, and any other run is
 * copied as it stands. A flag carried from run to run decides whether an "m" run means minutes or
 * a month.
 */
#include "platform/core/FormatDateTime.h"

#include <QLocale>

namespace kestrin {

QString FormatDateTime(const QString& format, const QDateTime& value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    const QLocale locale;
    const auto padded = [](int n, int width) {
        return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
    };
    QString text;
    bool afterHour = false; // "m" then means minutes
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i).toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // An unclosed quote copies the rest of the format; end then equals the size, so i
            // lands one past the end and the loop stops.
            const qsizetype close = format.indexOf(format.at(i), i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            text += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == c)
            ++run;
        i += run;
        const int width = run >= 2 ? 2 : 1;
        switch (c.unicode()) {
        case 'd':
            // One or two letters give the day number, padded to two digits for "dd". Three give
            // the locale's short weekday name, four or more the long one.
            text += run <= 2 ? padded(date.day(), width)
                             : locale.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat
                                                                         : QLocale::LongFormat);
            break;
        case 'm':
            // An "m" run means minutes only right after an hour and only when it is one or two
            // letters long, so "hh:mm" gives minutes. A "mmm" after an hour still gives a month
            // name.
            if (afterHour && run <= 2)
                text += padded(time.minute(), width);
            else
                text += run <= 2 ? padded(date.month(), width)
                                 : locale.monthName(date.month(), run == 3 ? QLocale::ShortFormat
                                                                           : QLocale::LongFormat);
            break;
        case 'y':
            // One or two letters keep the last two digits of the year, so 2024 gives "24". Three
            // or more letters write the full year.
            text += run <= 2 ? padded(date.year() % 100, 2) : QString::number(date.year());
            break;
        case 'h':
            text += padded(time.hour(), width);
            break;
        case 'n':
            text += padded(time.minute(), width);
            break;
        case 's':
            text += padded(time.second(), width);
            break;
        case 'z':
            // One or two "z"s write the milliseconds unpadded; three or more pad them to three
            // digits, so 7 ms gives "007".
            text += padded(time.msec(), run >= 3 ? 3 : 1);
            break;
        default:
            text += format.mid(i - run, run);
            break;
        }
        // Separators between an hour and its minutes keep the minutes' meaning.
        if (c == QLatin1Char('h'))
            afterHour = true;
        else if (c.isLetter())
            afterHour = false;
    }
    return text;
}

} // namespace kestrin
