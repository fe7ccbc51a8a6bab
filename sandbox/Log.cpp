/*
 * Formats and writes log lines: LogEscaped turns each character that could end or disguise a line
 * into a backslash escape, and LogLine adds the local time, escapes the text and encodes it before
 * it takes a process-wide mutex, so only the write and flush are serialised.
 */
#include "sandbox/Log.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace kestrin::sandbox {

QString LogEscaped(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\\') {
            escaped += QLatin1String("\\\\");
        } else if (code == u'\n') {
            escaped += QLatin1String("\\n");
        } else if (code == u'\r') {
            escaped += QLatin1String("\\r");
        } else if (code == u'\t') {
            escaped += QLatin1String("\\t");
        } else if (code < 0x20 || code == 0x7F || c.category() == QChar::Separator_Line ||
                   c.category() == QChar::Separator_Paragraph) {
            escaped += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void LogLine(const QString& line)
{
    static std::mutex mutex;
    const QByteArray text =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) +
         LogEscaped(line))
            .toUtf8();
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace kestrin::sandbox
