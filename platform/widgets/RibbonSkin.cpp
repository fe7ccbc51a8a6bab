/*
 * Gives ribbon skins their names and their two PNG sprite sheets, each loaded on first request and
 * then cached. The black skin derives its part colours from the state alone and draws its
 * separator as a two-tone line.
 */
#include "platform/widgets/RibbonSkin.h"

#include <QPainter>

namespace kestrin {

TdxCustomRibbonSkin::TdxCustomRibbonSkin(QString name, QString ribbonResource, QString formResource)
    : m_name(std::move(name)), m_ribbonResource(std::move(ribbonResource)),
      m_formResource(std::move(formResource))
{}

const QImage& TdxCustomRibbonSkin::RibbonImage() const
{
    // A null image means it is not loaded yet. A failed load leaves it null, so the next call
    // tries again.
    if (m_ribbonImage.isNull())
        m_ribbonImage.load(m_ribbonResource, "PNG");
    return m_ribbonImage;
}

const QImage& TdxCustomRibbonSkin::FormImage() const
{
    if (m_formImage.isNull())
        m_formImage.load(m_formResource, "PNG");
    return m_formImage;
}

TdxBlackRibbonSkin::TdxBlackRibbonSkin(QString name, QString ribbonResource, QString formResource)
    : TdxCustomRibbonSkin(std::move(name), std::move(ribbonResource), std::move(formResource))
{}

TColor TdxBlackRibbonSkin::GetPartColor(int, int state) const
{
    // Text and lines light on a dark ground; a state other than 0 (hot, pressed) is lighter.
    return state == 0 ? TColor(0xD8D8D8) : TColor(0xFFFFFF);
}

void TdxBlackRibbonSkin::DrawSeparator(QPainter& painter, const QRect& rect) const
{
    DrawTwoToneLine(painter, rect, 0x1E1E1E, 0x4A4A4A);
}

void TdxBlackRibbonSkin::DrawTwoToneLine(QPainter& painter, const QRect& rect, TColor upper,
                                         TColor lower)
{
    // Example: rect rows 10..13. Upper fills rows 10..12, then lower fills rows 11..13 over it,
    // which leaves upper on row 10 only. A rect one row high draws nothing.
    const QRect lessLastRow = rect.adjusted(0, 0, 0, -1);
    painter.fillRect(lessLastRow, ColorToRGB(upper));
    painter.fillRect(lessLastRow.translated(0, 1), ColorToRGB(lower));
}

} // namespace kestrin
