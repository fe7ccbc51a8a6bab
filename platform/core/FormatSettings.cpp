/*
 * Keeps one process-wide set of format settings, built from the system locale on first use. A
 * guard can swap in other settings and puts the previous ones back when it is destroyed.
 */
#include "platform/core/FormatSettings.h"

#include <QLocale>

namespace kestrin {

FormatSettings FormatSettings::FromSystemLocale()
{
    const QLocale locale = QLocale::system();
    FormatSettings fs;
    // Only the first character of each locale separator is kept.
    fs.DecimalSeparator = locale.decimalPoint().at(0);
    fs.ThousandSeparator = locale.groupSeparator().at(0);
    fs.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    fs.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    return fs;
}

FormatSettings& CurrentFormatSettings()
{
    static FormatSettings settings = FormatSettings::FromSystemLocale();
    return settings;
}

ScopedFormatSettings::ScopedFormatSettings(const FormatSettings& settings)
    : m_saved(CurrentFormatSettings())
{
    CurrentFormatSettings() = settings;
}

ScopedFormatSettings::~ScopedFormatSettings()
{
    CurrentFormatSettings() = m_saved;
}

} // namespace kestrin
