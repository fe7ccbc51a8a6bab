#pragma once

// Cell texts of the lookup grid drawn as glyph runs of cached raw fonts: a screen of cells is
// painted many times a second while rows arrive, and QPainter::drawText lays out, shapes and
// clips every text on the heap. Texts of the Latin scripts map one character to one glyph and
// need no shaping; only those are drawn this way, everything else goes through drawText.

#include <QFlags>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>

#include <array>
#include <cstdint>

class QPainter;

namespace kestrin {

enum class TFontStyle : uint8_t {
    fsBold = 0x1,
    fsItalic = 0x2,
    fsUnderline = 0x4,
    fsStrikeOut = 0x8
};
using TFontStyles = QFlags<TFontStyle>;

class TRoGridTextPainter
{
public:
    // The font the styles are derived from; forgets the fonts built from the last one.
    void SetFont(const QFont& font);
    const QFont& Font(TFontStyles style);

    // Lays text out in the style's font; false when it needs Qt's own layout (characters
    // outside the Latin scripts, control characters, glyphs the font lacks, long texts).
    bool Layout(QStringView text, TFontStyles style);
    // Width of the laid-out characters [from, to).
    qreal Width(int from, int to) const { return m_x[size_t(to)] - m_x[size_t(from)]; }
    // Height of a line of the laid-out font.
    qreal LineHeight() const;
    // Draws the laid-out characters [from, to) starting at x, centred on one line in the height
    // of `area`; glyphs that do not lie wholly inside `area` are left out.
    void Draw(QPainter& painter, qreal x, int from, int to, const QRect& area);

private:
    static constexpr int maxGlyphs = 512;
    static constexpr int styles = 16;

    struct Styled
    {
        bool built = false;
        QFont font;
        QRawFont raw;
    };
    Styled& Style(TFontStyles style);

    QFont m_font;
    std::array<Styled, styles> m_styles;
    Styled* m_laid = nullptr;
    int m_count = 0;
    std::array<quint32, maxGlyphs> m_glyphs{};
    std::array<QPointF, maxGlyphs> m_advances{};
    // x of each glyph's left edge from the start of the text, one more for the end.
    std::array<qreal, maxGlyphs + 1> m_x{};
    std::array<QPointF, maxGlyphs> m_positions{};
    QGlyphRun m_run;
};

} // namespace kestrin
