#pragma once

// Needs Qt6::GuiPrivate: input queued here goes where the platform's goes, into the window
// system's queue, which processEvents(ExcludeUserInputEvents) leaves alone. An event posted to
// a widget would not show that: every turn of the event loop delivers it.
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QStringList>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace kestrin::test {

// Queues a key's press and release for the window, as typed by the user.
inline void QueueKeystroke(QWindow* window, Qt::Key key, const QString& text)
{
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<Delivery>(window, QEvent::KeyPress, key, Qt::NoModifier,
                                                     text);
    QWindowSystemInterface::handleKeyEvent<Delivery>(window, QEvent::KeyRelease, key,
                                                     Qt::NoModifier, text);
}

// Queues a left click at a point of the window.
inline void QueueClick(QWindow* window, const QPointF& local)
{
    using Delivery = QWindowSystemInterface::AsynchronousDelivery;
    const QPointF global = window->mapToGlobal(local);
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::LeftButton,
                                                       Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Delivery>(window, local, global, Qt::NoButton,
                                                       Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Writes down the keys, clicks and posted events that reach a window, each as
// "phase: what" with the phase the test was in when it came.
class WindowEventLog : public QObject
{
public:
    QString phase;
    QStringList events;

    explicit WindowEventLog(QWindow* window) : m_window(window)
    {
        window->installEventFilter(this);
    }

    void Post() { QCoreApplication::postEvent(m_window, new QEvent(QEvent::User)); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            Write("press " + static_cast<QKeyEvent*>(event)->text());
            break;
        case QEvent::KeyRelease:
            Write("release " + static_cast<QKeyEvent*>(event)->text());
            break;
        case QEvent::MouseButtonPress:
            Write(QStringLiteral("mouse press"));
            break;
        case QEvent::MouseButtonRelease:
            Write(QStringLiteral("mouse release"));
            break;
        case QEvent::User:
            Write(QStringLiteral("posted"));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Write(const QString& what) { events.append(phase + QStringLiteral(": ") + what); }

    QWindow* m_window;
};

} // namespace kestrin::test
