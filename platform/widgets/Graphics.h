#pragma once

#include "platform/widgets/Colors.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <initializer_list>

class QPainter;

namespace kestrin {

// Multiplies and divides as the platform does: the exact quotient rounded to the nearest
// integer, halves away from zero. c must not be 0.
int MulDiv(int a, int b, int c);

// blend(c1, c2, p): each of red, green and blue as c1 × p ÷ 100 + c2 × (100 − p) ÷ 100, each
// product rounded and the sum capped at 255.
QColor BlendColors(const QColor& c1, const QColor& c2, int percent);

// Fills rect with bands running from `from` to `to`: at most 256 bands, each of one colour, the
// first `from` and the last `to`. Equal colours fill the rect solidly.
void FillGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to,
                  Qt::Orientation direction);

// Whether a polyline sets its last point: the platform's line drawing stops one pixel short of
// it, other outlines include it.
enum class TLineEnd { Excluded, Included };

// One-pixel lines from point to point (each segment's start included), without antialiasing.
void DrawPolyline(QPainter& painter, std::initializer_list<QPoint> points, const QColor& color,
                  TLineEnd end);

// The platform's focus rectangle: every other pixel of the rectangle's edges inverted.
void DrawFocusRect(QPainter& painter, const QRect& rect);

// Horizontal alignment of a text in its rectangle.
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// The Qt alignment flags of a horizontal alignment, vertically centred.
Qt::Alignment AlignmentFlags(TAlignment alignment);

// A platform font: the typeface, size and style, and the colour text is drawn in.
struct TFont
{
    QFont Font;
    TColor Color = clWindowText;

    bool operator==(const TFont&) const = default;
};

// A text drawn once into an image and reused while its text, font, colours, flags, size, the
// device's pixel ratio and the text's place within a device pixel stay the same, so that
// painting it again allocates nothing.
class TCachedText
{
public:
    // Draws as QPainter::drawText(rect, flags, text) would in `color`; with a valid `emboss`
    // colour the text is first drawn one pixel down and right in it.
    void Draw(QPainter& painter, const QRect& rect, int flags, const QString& text,
              const QFont& font, const QColor& color, const QColor& emboss = QColor());

private:
    QImage m_image;
    QSize m_size;
    qreal m_ratio = 0;
    QPointF m_phase;
    QString m_text;
    QFont m_font;
    QColor m_color;
    QColor m_emboss;
    int m_flags = 0;
};

enum class TTransparentMode { tmAuto, tmFixed };

// A platform bitmap: an opaque image with its transparent colour, which is the image's
// bottom-left pixel unless a colour was fixed.
class TBitmap
{
public:
    TBitmap() = default;
    explicit TBitmap(QImage image);

    bool Empty() const { return m_image.isNull() || m_image.width() == 0 || m_image.height() == 0; }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage& Image() const { return m_image; }
    void SetImage(QImage image);
    // A bitmap from a Qt resource; empty when there is none.
    static TBitmap FromResource(const QString& name);

    TTransparentMode TransparentMode() const { return m_transparentMode; }
    TColor TransparentColor() const;
    // Fixes the transparent colour (mode tmFixed).
    void SetTransparentColor(TColor color);

    bool operator==(const TBitmap& other) const;

private:
    QImage m_image;
    TTransparentMode m_transparentMode = TTransparentMode::tmAuto;
    TColor m_transparentColor = 0;
};

// The colour value of an RGB colour.
TColor ColorFromRGB(const QColor& color);

} // namespace kestrin
