/*
 * Formats a double by a sectioned pattern. The format is split at unquoted semicolons, and one
 * section is chosen by the value's sign. That section's placeholders are scanned for the required
 * integer and fraction digits, the decimal point and grouping. The number is rounded to the
 * section's fraction digits, trimmed and padded to those counts, and wrapped in the section's
 * literal text. Separators come from the current format settings.
 */
#include "platform/core/FormatFloat.h"

#include "platform/core/FormatSettings.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kestrin {

namespace {

QStringList SplitSections(const QString& format)
{
    // Starts with one empty section, so a format without semicolons still yields one; "a;;b"
    // yields three, the middle one empty.
    QStringList sections{QString()};
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(QString());
            continue;
        }
        // Quotes stay in the section text so FormatSection and Literal can still tell quoted text
        // from placeholders.
        sections.last().append(c);
    }
    return sections;
}

bool IsPlaceholder(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}

// Literal text of a section part with its quotes taken away.
QString Literal(QStringView part)
{
    QString text;
    QChar quote;
    for (const QChar c : part) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                text.append(c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (!IsPlaceholder(c) && c != QLatin1Char(',') && c != QLatin1Char('.')) {
            text.append(c);
        }
    }
    return text;
}

QString Group(const QString& digits, QChar separator)
{
    QString grouped;
    for (int i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right,
        // so "1234567" becomes "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.append(separator);
        grouped.append(digits[i]);
    }
    return grouped;
}

QString FormatSection(const QString& section, double value)
{
    // The placeholders run from the first to the last digit placeholder outside quotes.
    int first = -1;
    int last = -1;
    int point = -1;
    int intZeros = 0;
    int fracZeros = 0;
    int fracDigits = 0;
    bool thousands = false;
    QChar quote;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (IsPlaceholder(c)) {
            if (first < 0)
                first = i;
            last = i;
            if (point < 0) {
                // intZeros counts the "0"s before the point. fracZeros is the position of the last
                // "0" after it, so "0.0#0#" gives fracDigits 4 and fracZeros 3.
                intZeros += c == QLatin1Char('0');
            } else {
                ++fracDigits;
                if (c == QLatin1Char('0'))
                    fracZeros = fracDigits;
            }
        } else if (c == QLatin1Char('.') && point < 0 && first >= 0) {
            point = i;
        } else if (c == QLatin1Char(',') && point < 0 && first >= 0) {
            thousands = true;
        }
    }
    if (first < 0)
        return Literal(section);

    const FormatSettings& settings = CurrentFormatSettings();
    // Rounds to every fraction place first, then trims trailing zeros down to the required count.
    // For example, 2.5 with "0.0#" gives "2.50", then "2.5".
    const QString fixed = QString::number(value, 'f', fracDigits);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    QString intPart = dot < 0 ? fixed : fixed.left(dot);
    QString fracPart = dot < 0 ? QString() : fixed.mid(dot + 1);
    while (fracPart.size() > fracZeros && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    while (intPart.size() > 1 && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    // With no required integer digit, a zero integer part vanishes, so 0.5 with "#.0" gives ".5".
    if (intPart == QLatin1String("0") && intZeros == 0)
        intPart.clear();
    while (intPart.size() < intZeros)
        intPart.prepend(QLatin1Char('0'));
    if (thousands)
        intPart = Group(intPart, settings.ThousandSeparator);

    QString number = intPart;
    if (!fracPart.isEmpty())
        number += settings.DecimalSeparator + fracPart;
    // Only the text before the first and after the last placeholder is kept; anything between them
    // besides the number is not written.
    return Literal(QStringView(section).left(first)) + number +
           Literal(QStringView(section).mid(last + 1));
}

} // namespace

QString FormatFloat(const QString& format, double value)
{
    if (format.isEmpty()) {
        QString text = QString::number(value, 'g', 15);
        return text.replace(QLatin1Char('.'), CurrentFormatSettings().DecimalSeparator);
    }
    const QStringList sections = SplitSections(format);
    // The negative section formats the magnitude, so it shows a sign only if its own literal text
    // holds one. An empty second section falls back to the first.
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return FormatSection(sections[1], -value);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return FormatSection(sections[2], value);
    // The first section always formats the magnitude, and the minus sign is added afterwards.
    const QString text = FormatSection(sections[0], std::fabs(value));
    // A negative number that rounds to nothing shown keeps no sign.
    const bool shownAsZero = text.indexOf(QRegularExpression(QStringLiteral("[1-9]"))) < 0;
    return value < 0 && !shownAsZero ? QLatin1Char('-') + text : text;
}

} // namespace kestrin
