#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrin::sandbox {

// A date and time of day as the server's date/time types hold it. Stored in SQLite as the fixed
// width text "YYYY-MM-DD hh:mm:ss.fffffff", whose text order is the time order.
struct Timestamp
{
    static constexpr int64_t kTicksPerSecond = 10'000'000; // 100 ns units
    static constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;

    int64_t days = 0;  // since 0001-01-01
    int64_t ticks = 0; // since midnight

    // ISO forms ("2024-02-29", "2024-02-29 13:45:30.1234567", with "T"), "20240229 13:45",
    // and "02/29/2024" (us_english month/day/year). nullopt when the text is no date.
    static std::optional<Timestamp> Parse(QStringView text);
    // The stored form (UTF-8), read without a regular expression; other texts go to Parse.
    static std::optional<Timestamp> FromStored(QByteArrayView text);
    static Timestamp FromDays1900(int64_t days, int64_t ticks) { return {days + 693'595, ticks}; }

    QString Canonical() const;
    // Rounded as datetime keeps it: to 1/300 s, then shown as .000, .003 or .007.
    Timestamp RoundedToDateTime() const;
    Timestamp RoundedToScale(int scale) const;
    int64_t DaysSince1900() const { return days - 693'595; }
    // Text in one of CONVERT's date styles (0, 23, 101, 103, 104, 108, 112, 120, 121, 126);
    // nullopt for a style the sandbox does not know.
    std::optional<QString> Styled(int style, int scale) const;
};

} // namespace kestrin::sandbox
