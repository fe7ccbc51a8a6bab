/*
 * Provides pixel-exact drawing helpers. A rounded MulDiv underlies both the colour blend and the
 * banded gradient, and polylines and the dotted XOR focus rectangle are set one pixel at a time. A
 * text cache redraws its image only when one of its inputs changes. A bitmap stores its image as
 * opaque RGB32 and takes its transparent colour from the bottom-left pixel unless a colour was
 * fixed.
 */
#include "platform/widgets/Graphics.h"

#include <QPaintEngine>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrin {

int MulDiv(int a, int b, int c)
{
    // The product is taken in 64 bits, so a × b cannot overflow before the division.
    const long long product = static_cast<long long>(a) * b;
    // The magnitude is rounded by adding half the divisor, then the sign is put back: MulDiv(5, 1,
    // 2) is (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) is -3.
    const long long half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(c);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QColor BlendColors(const QColor& c1, const QColor& c2, int percent)
{
    const auto blend = [percent](int a, int b) {
        // Rounding both shares up can reach 256; for example 255 and 255 at 50 percent give 128 +
        // 128, which the cap brings back to 255.
        return std::min(255, MulDiv(a, percent, 100) + MulDiv(b, 100 - percent, 100));
    };
    return QColor(blend(c1.red(), c2.red()), blend(c1.green(), c2.green()),
                  blend(c1.blue(), c2.blue()));
}

void FillGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to,
                  Qt::Orientation direction)
{
    if (rect.isEmpty())
        return;
    if (from.rgb() == to.rgb()) {
        painter.fillRect(rect, from);
        return;
    }
    const bool vertical = direction == Qt::Vertical;
    const int start = vertical ? rect.top() : rect.left();
    const int extent = vertical ? rect.height() : rect.width();
    const int end = start + extent;
    // There is one band per pixel, up to 256 bands, so a 600-pixel rect gets 256 bands about 2 or
    // 3 pixels wide each.
    const int bands = std::min(extent, 256);
    const auto component = [bands](int a, int b, int band) {
        // Band 0 yields a and band bands − 1 yields b; a single band keeps the start colour, since
        // bands − 1 would be a zero divisor.
        return bands == 1 ? a : (a + MulDiv(band, b - a, bands - 1)) & 0xFF;
    };
    int bandStart = start;
    for (int band = 0; band < bands && bandStart < end; ++band) {
        // Each band ends at the rounded share (band + 1) × extent ÷ bands, so the last band ends
        // exactly at end; with extent 600 the first band ends at MulDiv(1, 600, 256) = 2.
        const int bandEnd = start + MulDiv(band + 1, extent, bands);
        if (bandEnd <= bandStart)
            continue;
        const QColor color(component(from.red(), to.red(), band),
                           component(from.green(), to.green(), band),
                           component(from.blue(), to.blue(), band));
        if (vertical)
            painter.fillRect(rect.left(), bandStart, rect.width(), bandEnd - bandStart, color);
        else
            painter.fillRect(bandStart, rect.top(), bandEnd - bandStart, rect.height(), color);
        bandStart = bandEnd;
    }
}

namespace {

// Sets the pixels of one segment from `from` up to, but not including, `to`.
void Segment(QPainter& painter, QPoint from, QPoint to, const QColor& color)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    if (dx == 0 && dy == 0)
        return;
    // Straight runs are filled as one rectangle; a leftward run starts at to + 1, so from is set
    // and to is not.
    if (dy == 0) {
        const int left = dx > 0 ? from.x() : to.x() + 1;
        painter.fillRect(left, from.y(), std::abs(dx), 1, color);
        return;
    }
    if (dx == 0) {
        const int top = dy > 0 ? from.y() : to.y() + 1;
        painter.fillRect(from.x(), top, 1, std::abs(dy), color);
        return;
    }
    // Bresenham along the major axis.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    const int sx = dx > 0 ? 1 : -1;
    const int sy = dy > 0 ? 1 : -1;
    int x = from.x();
    int y = from.y();
    int error = 0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int minor = xMajor ? std::abs(dy) : std::abs(dx);
    for (int i = 0; i < steps; ++i) {
        painter.fillRect(x, y, 1, 1, color);
        // error counts in half steps: the minor coordinate moves once error passes steps. A
        // segment from (0,0) with dx 4 and dy 1 sets (0,0), (1,0), (2,0) and (3,1), and stops
        // short of (4,1).
        error += 2 * minor;
        if (error > steps) {
            error -= 2 * steps;
            if (xMajor)
                y += sy;
            else
                x += sx;
        }
        if (xMajor)
            x += sx;
        else
            y += sy;
    }
}

} // namespace

void DrawPolyline(QPainter& painter, std::initializer_list<QPoint> points, const QColor& color,
                  TLineEnd end)
{
    if (points.size() == 0)
        return;
    const QPoint* previous = points.begin();
    // Each segment leaves out its end, which the next segment sets as its start, so only the final
    // point is left open; a single point draws nothing unless end is Included.
    for (const QPoint* point = previous + 1; point != points.end(); ++point) {
        Segment(painter, *previous, *point, color);
        previous = point;
    }
    if (end == TLineEnd::Included)
        painter.fillRect(previous->x(), previous->y(), 1, 1, color);
}

void DrawFocusRect(QPainter& painter, const QRect& rect)
{
    if (rect.isEmpty())
        return;
    painter.save();
    // XOR with white inverts each pixel, so drawing the same rectangle twice restores what was
    // there.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor invert(Qt::white);
    const auto dot = [&](int x, int y) {
        // Only pixels with an even x + y are inverted. The side loops skip the top and bottom
        // rows, so no corner is inverted twice and cancelled.
        if ((x + y) % 2 == 0)
            painter.fillRect(x, y, 1, 1, invert);
    };
    for (int x = rect.left(); x <= rect.right(); ++x) {
        dot(x, rect.top());
        // In a one-pixel-high rect top equals bottom; without this check that row would be
        // inverted twice and vanish.
        if (rect.bottom() != rect.top())
            dot(x, rect.bottom());
    }
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        dot(rect.left(), y);
        if (rect.right() != rect.left())
            dot(rect.right(), y);
    }
    painter.restore();
}

Qt::Alignment AlignmentFlags(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter:
        return Qt::AlignCenter;
    case TAlignment::taLeftJustify:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void TCachedText::Draw(QPainter& painter, const QRect& rect, int flags, const QString& text,
                       const QFont& font, const QColor& color, const QColor& emboss)
{
    if (rect.isEmpty() || text.isEmpty())
        return;
    // Drawn in device pixels and placed on whole ones, with the text where direct drawing
    // would put it within them: the text is as sharp as drawn directly at any pixel ratio.
    const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatio();
    const QPointF device = painter.deviceTransform().map(QPointF(rect.topLeft()));
    // phase is the fractional device-pixel offset of the rect in logical units: at ratio 1.5, a
    // logical x of 7 maps to device x 10.5, which gives a phase of 0.5 / 1.5 ≈ 0.33.
    const QPointF phase =
        (device - QPointF(std::floor(device.x()), std::floor(device.y()))) / ratio;
    const QSize size = rect.size() + QSize(1, 1);
    if (m_size != size || m_ratio != ratio || m_phase != phase || m_text != text ||
        m_font != font || m_color != color || m_emboss != emboss || m_flags != flags) {
        // The extra device pixel in each direction holds what the phase shift pushes past the far
        // edge.
        m_image = QImage(qCeil(size.width() * ratio) + 1, qCeil(size.height() * ratio) + 1,
                         QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QPainter imagePainter(&m_image);
        imagePainter.translate(phase);
        imagePainter.setFont(font);
        const QRect local(QPoint(0, 0), rect.size());
        if (emboss.isValid()) {
            imagePainter.setPen(emboss);
            imagePainter.drawText(local.translated(1, 1), flags, text);
        }
        imagePainter.setPen(color);
        imagePainter.drawText(local, flags, text);
        m_size = size;
        m_ratio = ratio;
        m_phase = phase;
        m_text = text;
        m_font = font;
        m_color = color;
        m_emboss = emboss;
        m_flags = flags;
    }
    // Drawing at topLeft − phase lands the image on a whole device pixel, and the translate inside
    // the image puts the text back at topLeft.
    painter.drawImage(QPointF(rect.topLeft()) - phase, m_image);
}

TBitmap::TBitmap(QImage image)
{
    SetImage(std::move(image));
}

void TBitmap::SetImage(QImage image)
{
    m_image = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32);
}

TBitmap TBitmap::FromResource(const QString& name)
{
    return TBitmap(QImage(QStringLiteral(":/") + name));
}

TColor TBitmap::TransparentColor() const
{
    // An empty bitmap has no pixel to read, so it returns the stored colour even in tmAuto.
    if (m_transparentMode == TTransparentMode::tmFixed || Empty())
        return m_transparentColor;
    return ColorFromRGB(QColor(m_image.pixel(0, m_image.height() - 1)));
}

void TBitmap::SetTransparentColor(TColor color)
{
    m_transparentColor = color;
    m_transparentMode = TTransparentMode::tmFixed;
}

bool TBitmap::operator==(const TBitmap& other) const
{
    return m_image == other.m_image && m_transparentMode == other.m_transparentMode &&
           m_transparentColor == other.m_transparentColor;
}

TColor ColorFromRGB(const QColor& color)
{
    return RGB(color.red(), color.green(), color.blue());
}

} // namespace kestrin
