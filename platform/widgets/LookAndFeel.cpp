/*
 * Draws edit borders, group box frames and check boxes in three looks: standard with 3D edges, and
 * flat and ultra-flat with single shadow lines. For hands out one of three painters that are built
 * once and kept for the program's life, so callers may hold the reference. The painters share the
 * line helpers here. OwnPainter draws the check box fill and mark, and leaves only the box's
 * border to each look.
 */
#include "platform/widgets/LookAndFeel.h"

#include "platform/widgets/Colors.h"

#include <QPainter>

namespace kestrin {

namespace {

void Line(QPainter& painter, int x1, int y1, int x2, int y2, TColor color)
{
    // The pen is set on each call, so the painter keeps the colour of the last line drawn.
    painter.setPen(ColorToRGB(color));
    painter.drawLine(x1, y1, x2, y2);
}

// Top and left edges in one colour, bottom and right in another.
void Edges(QPainter& painter, const QRect& r, TColor topLeft, TColor bottomRight)
{
    // Top and left stop one pixel short, so the bottom-right colour owns both far corners: for a
    // rect from 0 to 9, the top runs 0 to 8 and the right edge 0 to 9.
    Line(painter, r.left(), r.top(), r.right() - 1, r.top(), topLeft);
    Line(painter, r.left(), r.top(), r.left(), r.bottom() - 1, topLeft);
    Line(painter, r.left(), r.bottom(), r.right(), r.bottom(), bottomRight);
    Line(painter, r.right(), r.top(), r.right(), r.bottom(), bottomRight);
}

void Frame(QPainter& painter, const QRect& r, TColor color)
{
    Edges(painter, r, color, color);
}

// A top edge with a gap for the caption.
void TopWithGap(QPainter& painter, const QRect& r, int y, int gapLeft, int gapRight, TColor color)
{
    // Pixels from gapLeft to gapRight are left out; equal ends, as an empty caption gives (0 and
    // 0), draw the whole line.
    if (gapLeft == gapRight) {
        Line(painter, r.left(), y, r.right(), y, color);
        return;
    }
    Line(painter, r.left(), y, gapLeft - 1, y, color);
    Line(painter, gapRight + 1, y, r.right(), y, color);
}

void CheckMark(QPainter& painter, const QRect& box, const QColor& color)
{
    // The platform's seven-pixel tick, three pixels thick.
    const int x = box.left() + 3;
    const int y = box.top() + 5;
    painter.setPen(color);
    // Each pass draws the same two strokes one row lower, relative to the box: down-right from
    // (3,5) to (5,7), then up-right to (9,3).
    for (int i = 0; i < 3; ++i) {
        painter.drawLine(x, y + i, x + 2, y + 2 + i);
        painter.drawLine(x + 2, y + 2 + i, x + 6, y - 2 + i);
    }
}

// The suite's own kinds share their glyph and differ in their frames.
class OwnPainter : public TcxLookAndFeelPainter
{
public:
    void DrawCheckBox(QPainter& painter, const QRect& box, TcxCheckBoxState state, bool enabled,
                      bool pressed) const override
    {
        const bool grayed = state == TcxCheckBoxState::cbsGrayed;
        // The box is filled inside its one-pixel border: button face when disabled, pressed or
        // grayed, window colour otherwise.
        const TColor fill = !enabled || pressed || grayed ? clBtnFace : clWindow;
        painter.fillRect(box.adjusted(1, 1, -1, -1), ColorToRGB(fill));
        DrawBoxFrame(painter, box);
        if (state == TcxCheckBoxState::cbsUnchecked)
            return;
        // Checked and grayed both draw the mark; grayed or disabled draws it in the gray text
        // colour.
        CheckMark(painter, box, ColorToRGB(enabled && !grayed ? clWindowText : clGrayText));
    }

protected:
    // Each look draws only the box's border.
    virtual void DrawBoxFrame(QPainter& painter, const QRect& box) const = 0;
};

class StandardPainter : public OwnPainter
{
public:
    void DrawEditBorder(QPainter& painter, const QRect& r, TcxEditBorderStyle style) const override
    {
        switch (style) {
        case TcxEditBorderStyle::ebsNone:
            return;
        case TcxEditBorderStyle::ebsSingle:
            Frame(painter, r, clWindowFrame);
            return;
        case TcxEditBorderStyle::ebs3D:
            // Sunken: shadow over highlight outside, dark shadow over light inside, two pixels in
            // all, as EditBorderWidth answers for 3D.
            Edges(painter, r, clBtnShadow, clBtnHighlight);
            Edges(painter, r.adjusted(1, 1, -1, -1), cl3DDkShadow, cl3DLight);
            return;
        }
    }

    void DrawGroupBoxFrame(QPainter& painter, const QRect& f, int captionLeft,
                           int captionRight) const override
    {
        // Etched: a shadow line with a highlight line one pixel in.
        const QRect outer = f.adjusted(0, 0, -1, -1);
        // The outer ring drops its right and bottom pixel and the inner its left and top, so both
        // fit in f one pixel apart.
        const QRect inner = f.adjusted(1, 1, 0, 0);
        for (const auto& [r, color] : {std::pair{outer, clBtnShadow}, {inner, clBtnHighlight}}) {
            TopWithGap(painter, r, r.top(), captionLeft, captionRight, color);
            Line(painter, r.left(), r.top(), r.left(), r.bottom(), color);
            Line(painter, r.left(), r.bottom(), r.right(), r.bottom(), color);
            Line(painter, r.right(), r.top(), r.right(), r.bottom(), color);
        }
    }

protected:
    void DrawBoxFrame(QPainter& painter, const QRect& box) const override
    {
        Edges(painter, box, clBtnShadow, clBtnHighlight);
        Edges(painter, box.adjusted(1, 1, -1, -1), cl3DDkShadow, cl3DLight);
    }
};

class FlatPainter : public OwnPainter
{
public:
    explicit FlatPainter(bool ultraFlat) : m_ultraFlat(ultraFlat) {}

    // Ultra-flat draws every border that has one a pixel wide; flat keeps the base widths, so its
    // 3D border stays 2 with the inner row undrawn.
    int EditBorderWidth(TcxEditBorderStyle style) const override
    {
        return m_ultraFlat && style != TcxEditBorderStyle::ebsNone
                   ? 1
                   : TcxLookAndFeelPainter::EditBorderWidth(style);
    }

    void DrawEditBorder(QPainter& painter, const QRect& r, TcxEditBorderStyle style) const override
    {
        switch (style) {
        case TcxEditBorderStyle::ebsNone:
            return;
        case TcxEditBorderStyle::ebsSingle:
            Frame(painter, r, clBtnShadow);
            return;
        case TcxEditBorderStyle::ebs3D:
            // Flat 3D: a thin sunken edge; the inner pixel row keeps the editor's colour.
            if (m_ultraFlat)
                Frame(painter, r, clBtnShadow);
            else
                Edges(painter, r, clBtnShadow, clBtnHighlight);
            return;
        }
    }

    void DrawGroupBoxFrame(QPainter& painter, const QRect& f, int captionLeft,
                           int captionRight) const override
    {
        const QRect r = f.adjusted(0, 0, -1, -1);
        // One shadow ring takes the place of the etched pair.
        TopWithGap(painter, r, r.top(), captionLeft, captionRight, clBtnShadow);
        Line(painter, r.left(), r.top(), r.left(), r.bottom(), clBtnShadow);
        Line(painter, r.left(), r.bottom(), r.right(), r.bottom(), clBtnShadow);
        Line(painter, r.right(), r.top(), r.right(), r.bottom(), clBtnShadow);
    }

protected:
    void DrawBoxFrame(QPainter& painter, const QRect& box) const override
    {
        Frame(painter, box, clBtnShadow);
    }

private:
    bool m_ultraFlat;
};

} // namespace

int TcxLookAndFeelPainter::EditBorderWidth(TcxEditBorderStyle style) const
{
    switch (style) {
    case TcxEditBorderStyle::ebsNone:
        return 0;
    case TcxEditBorderStyle::ebsSingle:
        return 1;
    case TcxEditBorderStyle::ebs3D:
        return 2;
    }
    // An enum value outside the listed ones gets 0.
    return 0;
}

const TcxLookAndFeelPainter& TcxLookAndFeelPainter::For(const TcxLookAndFeel& lookAndFeel)
{
    // Built on the first call and then shared, so the returned references stay valid after For
    // returns.
    static const StandardPainter standard;
    static const FlatPainter flat(false);
    static const FlatPainter ultraFlat(true);
    switch (lookAndFeel.Kind) {
    case TcxLookAndFeelKind::lfFlat:
        return flat;
    case TcxLookAndFeelKind::lfUltraFlat:
        return ultraFlat;
    case TcxLookAndFeelKind::lfStandard:
        break;
    }
    // lfStandard and any value not listed get the standard painter.
    return standard;
}

} // namespace kestrin
