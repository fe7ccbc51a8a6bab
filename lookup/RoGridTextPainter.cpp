#include "lookup/RoGridTextPainter.h"

#include <QPainter>

namespace kestrin {

namespace {

// Characters that map to one glyph each and are never reordered or joined; the soft hyphen
// is left out, Qt's layout shows it only where a line breaks.
bool Simple(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || u >= 0x300)
            return false;
    }
    return true;
}

} // namespace

void TRoGridTextPainter::SetFont(const QFont& font)
{
    if (font == m_font && m_styles[0].built)
        return;
    m_font = font;
    m_styles = {};
    m_laid = nullptr;
}

TRoGridTextPainter::Styled& TRoGridTextPainter::Style(TFontStyles style)
{
    Styled& styled = m_styles[size_t(style.toInt()) % styles];
    if (!styled.built) {
        styled.built = true;
        styled.font = m_font;
        styled.font.setBold(style.testFlag(TFontStyle::fsBold));
        styled.font.setItalic(style.testFlag(TFontStyle::fsItalic));
        styled.font.setUnderline(style.testFlag(TFontStyle::fsUnderline));
        styled.font.setStrikeOut(style.testFlag(TFontStyle::fsStrikeOut));
        styled.raw = QRawFont::fromFont(styled.font);
    }
    return styled;
}

const QFont& TRoGridTextPainter::Font(TFontStyles style)
{
    return Style(style).font;
}

bool TRoGridTextPainter::Layout(QStringView text, TFontStyles style)
{
    m_laid = nullptr;
    // Lines through or under the text are drawn by Qt's layout.
    if (text.size() > maxGlyphs || style.testFlag(TFontStyle::fsUnderline) ||
        style.testFlag(TFontStyle::fsStrikeOut) || !Simple(text))
        return false;
    Styled& styled = Style(style);
    if (!styled.raw.isValid())
        return false;
    const int count = int(text.size());
    int glyphs = maxGlyphs;
    if (!styled.raw.glyphIndexesForChars(text.data(), count, m_glyphs.data(), &glyphs) ||
        glyphs != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (m_glyphs[size_t(i)] == 0)
            return false; // the font lacks it: Qt's layout finds another font
    }
    const QRawFont::LayoutFlags flags =
        styled.font.kerning() ? QRawFont::KernedAdvances : QRawFont::SeparateAdvances;
    if (!styled.raw.advancesForGlyphIndexes(m_glyphs.data(), m_advances.data(), count, flags))
        return false;
    m_x[0] = 0;
    for (int i = 0; i < count; ++i)
        m_x[size_t(i) + 1] = m_x[size_t(i)] + m_advances[size_t(i)].x();
    m_count = count;
    m_laid = &styled;
    return true;
}

qreal TRoGridTextPainter::LineHeight() const
{
    return m_laid ? m_laid->raw.ascent() + m_laid->raw.descent() : 0;
}

void TRoGridTextPainter::Draw(QPainter& painter, qreal x, int from, int to, const QRect& area)
{
    if (!m_laid || from >= to)
        return;
    // Only whole glyphs inside the area: no clipping, which would cost a region per cell.
    const qreal origin = x - m_x[size_t(from)];
    int first = from;
    while (first < to && origin + m_x[size_t(first)] < area.left())
        ++first;
    int last = first;
    while (last < to && origin + m_x[size_t(last) + 1] <= area.right() + 1)
        ++last;
    if (first == last)
        return;
    const qreal start = origin + m_x[size_t(first)];
    for (int i = first; i < last; ++i)
        m_positions[size_t(i - first)] = QPointF(m_x[size_t(i)] - m_x[size_t(first)], 0);
    const QRawFont& raw = m_laid->raw;
    const qreal baseline = area.top() + (area.height() - LineHeight()) / 2 + raw.ascent();
    m_run.setRawFont(raw);
    m_run.setRawData(m_glyphs.data() + first, m_positions.data(), last - first);
    painter.drawGlyphRun(QPointF(start, baseline), m_run);
}

} // namespace kestrin
