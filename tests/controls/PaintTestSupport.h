#pragma once

// Rendering kit controls offscreen and sending them mouse input, for the pixel and behaviour
// tests of the button, the panel and the page control.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

namespace kestrin::test {

// The window as drawn, with each control painted over its parent.
inline QImage Snapshot(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A pixel of `control` (control coordinates) in a snapshot of its window.
inline QColor PixelOf(const QImage& snapshot, const QWidget* control, int x, int y)
{
    const QPoint at = control->mapTo(control->window(), QPoint(x, y));
    return QColor(snapshot.pixel(at));
}

// An expected colour at a point, for tables of pixels.
struct PixelCase
{
    int X;
    int Y;
    QColor Color;
};

inline std::string Describe(const QColor& color)
{
    return color.name().toStdString();
}

// Every point of the table has its colour; failures name the point.
inline void ExpectPixels(const QImage& snapshot, const QWidget* control,
                         std::initializer_list<PixelCase> cases)
{
    for (const PixelCase& c : cases) {
        EXPECT_EQ(Describe(PixelOf(snapshot, control, c.X, c.Y)), Describe(c.Color))
            << "at (" << c.X << ", " << c.Y << ")";
    }
}

inline void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void SendEnter(QWidget* widget)
{
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &event);
}

inline void SendLeave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// A colour written $BBGGRR, as the kit's colour values are.
inline QColor Bgr(unsigned value)
{
    return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
}

} // namespace kestrin::test
