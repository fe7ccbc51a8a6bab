#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace kestrin {

// The suite's button states, numbered as the suite numbers them.
enum class TcxButtonState { cxbsDefault, cxbsNormal, cxbsHot, cxbsPressed, cxbsDisabled };

// The suite's skin look-and-feel painter for one skin: the elements that skinnable controls
// draw instead of their own painting while the application is skinned.
class TcxSkinLookAndFeelPainter
{
public:
    explicit TcxSkinLookAndFeelPainter(QString skinName) : m_skinName(std::move(skinName)) {}

    QString SkinName() const { return m_skinName; }

    void DrawButton(QPainter& painter, const QRect& rect, TcxButtonState state) const;
    void DrawPanelContent(QPainter& painter, const QRect& rect, bool border) const;
    void DrawGroupBoxCaption(QPainter& painter, const QRect& rect) const;

private:
    QString m_skinName;
};

// The skin the user chose: the one the kit's skinned controls paint with.
QString UserSkinName();

} // namespace kestrin
