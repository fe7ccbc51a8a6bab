/*
 * Paints skinned buttons, panels and group-box captions from system colours converted by
 * ColorToRGB, using FillGradient for the shaded parts. The button state chooses the gradient's
 * ends and the outline colour.
 */
#include "platform/widgets/SkinPainter.h"

#include "platform/widgets/Colors.h"
#include "platform/widgets/Graphics.h"

#include <QPainter>

namespace kestrin {

void TcxSkinLookAndFeelPainter::DrawButton(QPainter& painter, const QRect& rect,
                                           TcxButtonState state) const
{
    const QColor face = ColorToRGB(clBtnFace);
    // A normal or default button runs from 1.15 times the face's brightness at the top down to the
    // face itself.
    QColor top = face.lighter(115);
    QColor bottom = face;
    switch (state) {
    case TcxButtonState::cxbsHot:
        // A hot button starts its gradient from a light tint of the highlight colour.
        top = ColorToRGB(clHighlight).lighter(180);
        break;
    case TcxButtonState::cxbsPressed:
        // A pressed button swaps the ends, so the light side is at the bottom.
        std::swap(top, bottom);
        break;
    case TcxButtonState::cxbsDisabled:
        // A disabled button is a flat fill of the face colour.
        top = bottom;
        break;
    case TcxButtonState::cxbsDefault:
    case TcxButtonState::cxbsNormal:
        break;
    }
    FillGradient(painter, rect, top, bottom, Qt::Vertical);
    painter.setPen(ColorToRGB(state == TcxButtonState::cxbsDisabled ? clGrayText : clBtnShadow));
    // The rectangle is shrunk by one pixel so that the one-pixel outline stays inside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void TcxSkinLookAndFeelPainter::DrawPanelContent(QPainter& painter, const QRect& rect,
                                                 bool border) const
{
    painter.fillRect(rect, ColorToRGB(clBtnFace));
    if (!border)
        return;
    painter.setPen(ColorToRGB(clBtnShadow));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void TcxSkinLookAndFeelPainter::DrawGroupBoxCaption(QPainter& painter, const QRect& rect) const
{
    // The caption runs from 1.1 times the face's brightness at the top down to the face colour.
    FillGradient(painter, rect, ColorToRGB(clBtnFace).lighter(110), ColorToRGB(clBtnFace),
                 Qt::Vertical);
}

QString UserSkinName()
{
    return QStringLiteral("UserSkin");
}

} // namespace kestrin
