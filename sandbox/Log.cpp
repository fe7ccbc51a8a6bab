#include "sandbox/Log.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

namespace kestrin::sandbox {

void LogLine(const QString& line)
{
    static std::mutex mutex;
    const QByteArray text =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line)
            .toUtf8();
    const std::lock_guard lock(mutex);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

} // namespace kestrin::sandbox
