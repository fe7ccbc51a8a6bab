#pragma once

// Mouse input as the platform delivers it, for widget tests of the toolkit and the kit.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kestrin::test {

inline void SendMouse(QWidget* widget, QEvent::Type type)
{
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void Click(QWidget* widget)
{
    SendMouse(widget, QEvent::MouseButtonPress);
    SendMouse(widget, QEvent::MouseButtonRelease);
}

// Press, release, then the double click that stands for the second press, and its release.
inline void DoubleClick(QWidget* widget)
{
    Click(widget);
    SendMouse(widget, QEvent::MouseButtonDblClick);
    SendMouse(widget, QEvent::MouseButtonRelease);
}

} // namespace kestrin::test
