/*
 * Routes screen cursor reads and writes through one process-wide hook that the GUI may install,
 * and tells whether the caller runs on the application's thread.
 */
#include "platform/core/Cursor.h"

#include <QCoreApplication>
#include <QThread>

namespace kestrin {

namespace {

ScreenCursorHook& Hook()
{
    static ScreenCursorHook hook;
    return hook;
}

} // namespace

void InstallScreenCursorHook(ScreenCursorHook hook)
{
    Hook() = std::move(hook);
}

TCursor ScreenCursor()
{
    return Hook().get ? Hook().get() : TCursor::crDefault;
}

void SetScreenCursor(TCursor cursor)
{
    if (Hook().set)
        Hook().set(cursor);
}

bool IsMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    // Without an application object, the first thread that ever calls is remembered and counts as
    // the main one from then on.
    static const QThread* first = QThread::currentThread();
    return QThread::currentThread() == first;
}

} // namespace kestrin
