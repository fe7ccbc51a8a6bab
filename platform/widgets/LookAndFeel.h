#pragma once

#include <QRect>

class QPainter;

namespace kestrin {

enum class TcxLookAndFeelKind { lfStandard, lfFlat, lfUltraFlat };

// How the suite's controls draw their frames and glyphs. The suite draws every kind itself; the
// native style (the platform's own look) is a setting that skin painters may take up.
struct TcxLookAndFeel
{
    TcxLookAndFeelKind Kind = TcxLookAndFeelKind::lfStandard;
    bool NativeStyle = false;

    bool operator==(const TcxLookAndFeel&) const = default;
};

enum class TcxEditBorderStyle { ebsNone, ebsSingle, ebs3D };

enum class TcxCheckBoxState { cbsUnchecked, cbsChecked, cbsGrayed };

// Draws the suite's elements for one look and feel.
class TcxLookAndFeelPainter
{
public:
    virtual ~TcxLookAndFeelPainter() = default;

    static const TcxLookAndFeelPainter& For(const TcxLookAndFeel& lookAndFeel);

    virtual int EditBorderWidth(TcxEditBorderStyle style) const;
    // The frame of an editor along the edges of rect; inside it is left alone.
    virtual void DrawEditBorder(QPainter& painter, const QRect& rect,
                                TcxEditBorderStyle style) const = 0;
    virtual void DrawCheckBox(QPainter& painter, const QRect& box, TcxCheckBoxState state,
                              bool enabled, bool pressed) const = 0;
    // The frame of a group box whose caption, over its top edge, spans captionLeft to
    // captionRight (no caption when they are equal).
    virtual void DrawGroupBoxFrame(QPainter& painter, const QRect& frame, int captionLeft,
                                   int captionRight) const = 0;
};

} // namespace kestrin
