/*
 * Turns platform colour values into QColor. System colours, marked by the high byte, are read from
 * the application palette on each call, so they follow palette changes. Other values are unpacked
 * from their $BBGGRR bytes.
 */
#include "platform/widgets/Colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrin {

namespace {

QColor SystemColor(TColor color)
{
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
    case clWindow:
        return palette.color(QPalette::Active, QPalette::Base);
    case clWindowFrame:
    case clWindowText:
        return palette.color(QPalette::Active, QPalette::Text);
    case clHighlight:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case clHighlightText:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case clBtnFace:
        return palette.color(QPalette::Active, QPalette::Button);
    case clBtnShadow:
        return palette.color(QPalette::Active, QPalette::Dark);
    case clGrayText:
        // Gray text takes the Disabled group's text colour.
        return palette.color(QPalette::Disabled, QPalette::Text);
    case clBtnText:
        return palette.color(QPalette::Active, QPalette::ButtonText);
    case clBtnHighlight:
        return palette.color(QPalette::Active, QPalette::Light);
    case cl3DDkShadow:
        return palette.color(QPalette::Active, QPalette::Shadow);
    case cl3DLight:
        return palette.color(QPalette::Active, QPalette::Midlight);
    // Any system index without a case above comes out black.
    default:
        return QColor(Qt::black);
    }
}

} // namespace

QColor ColorToRGB(TColor color)
{
    if (IsSystemColor(color))
        return SystemColor(color);
    // Red is the low byte and blue the third; clRed 0x0000FF gives (255, 0, 0) and clGreen
    // 0x008000 gives (0, 128, 0). The high byte is ignored.
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

} // namespace kestrin
