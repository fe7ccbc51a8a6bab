#pragma once

#include <QChar>
#include <QString>

namespace kestrin {

// The process's number and date formats. Start-up takes them from the user's locale;
// tests set them directly.
struct FormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QString ShortDateFormat = QStringLiteral("d.M.yyyy");
    QString LongTimeFormat = QStringLiteral("H:mm:ss");

    static FormatSettings FromSystemLocale();
};

FormatSettings& CurrentFormatSettings();

// Sets the process's formats for the life of the guard (tests).
class ScopedFormatSettings
{
public:
    explicit ScopedFormatSettings(const FormatSettings& settings);
    ~ScopedFormatSettings();
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

private:
    FormatSettings m_saved;
};

} // namespace kestrin
