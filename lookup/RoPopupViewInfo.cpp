/*
 * Lays out and paints the popup's status line: a separator toward the grid, a button-face band, an
 * optional size grip in a corner, a refresh button and the status text. Calculate stores the
 * rectangles that Paint draws, so it must run first. The mouse handlers keep the hover and press
 * state and report whether a repaint is needed. The text is rebuilt lazily from the last counts
 * unless it was set directly.
 */
#include "lookup/RoPopupViewInfo.h"

#include "lookup/RoPopupStatus.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/Graphics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>

namespace kestrin {

namespace {

// gripLeg is the grip triangle's leg length in pixels. textGap separates the text from the button,
// and from a right-side grip.
constexpr int gripLeg = 5;
constexpr int textGap = 4;

} // namespace

// Uses '~' in Webdings when that family is installed (matched case-insensitively), else 'R' in the
// form's font.
TRoRefreshGlyph RefreshGlyph(const QStringList& fontFamilies, const QFont& formFont)
{
    if (fontFamilies.contains(QStringLiteral("Webdings"), Qt::CaseInsensitive))
        return {QFont(QStringLiteral("Webdings")), QLatin1Char('~')};
    return {formFont, QLatin1Char('R')};
}

void TRoPopupEditPopupWindowViewInfo::SetStatus(int count, int total, bool totalKnown)
{
    m_count = count;
    m_total = total;
    m_totalKnown = totalKnown;
    // The dirty flag makes the next StatusText call format the line from these counts.
    m_dirty = true;
}

void TRoPopupEditPopupWindowViewInfo::SetStatusText(const QString& text)
{
    m_text = text;
    // Text set here stays until the next SetStatus marks the counts dirty again.
    m_dirty = false;
}

const QString& TRoPopupEditPopupWindowViewInfo::StatusText()
{
    if (m_dirty) {
        m_text = kestrin::StatusText(m_count, m_total, m_totalKnown, m_elapsed);
        m_dirty = false;
    }
    return m_text;
}

void TRoPopupEditPopupWindowViewInfo::Calculate(const QRect& bounds, const QRect& client,
                                                int border, TRoGripCorner grip, int gripSize)
{
    // The layout uses the window's own coordinates, so only the size of bounds matters.
    const QRect window(QPoint(0, 0), bounds.size());
    m_grip = grip;
    m_gripSize = gripSize;
    m_separatorY = -1;
    // With no records, the bar fills the window except for the border at top and bottom.
    if (NoRecords) {
        m_statusBar = window.adjusted(0, border, 0, -border);
    } else if (window.bottom() - client.bottom() < client.top()) {
        // Opened above the combo box: the status line is on top.
        m_statusBar = QRect(0, 0, window.width(), client.top());
        m_separatorY = client.top() - 1;
    } else {
        m_statusBar =
            QRect(0, client.bottom() + 1, window.width(), window.bottom() - client.bottom());
        m_separatorY = client.bottom() + 1;
    }
    m_statusBar.adjust(border, 0, -border, 0);
    // Trims the outer frame's border on the side away from the grid. Below the grid, the separator
    // equals the bar's top, so the bottom shrinks. Above the grid, it equals the bar's bottom, so
    // the top moves down.
    if (m_separatorY >= 0 && m_separatorY == m_statusBar.top())
        m_statusBar.setBottom(m_statusBar.bottom() - border);
    else if (m_separatorY >= 0)
        m_statusBar.setTop(m_statusBar.top() + border);
    const QRect inner = m_statusBar.adjusted(1, 1, -1, -1);
    // The button is a square inset one pixel into the bar: a 20-pixel bar gives an 18-pixel
    // button.
    const int side = m_statusBar.height() - 2;
    int left = inner.left();
    // A grip on the left pushes the button right by the grip's size.
    if (grip == TRoGripCorner::gcTopLeft || grip == TRoGripCorner::gcBottomLeft)
        left += gripSize;
    m_button = QRect(left, inner.top(), side, side);
    // The text starts textGap after the button and spans the bar's height. Its right edge is set
    // below.
    m_textArea = QRect(m_button.right() + 1 + textGap, m_statusBar.top(), 0, m_statusBar.height());
    int right = m_statusBar.right();
    // A grip on the right reserves its size plus a gap before the text ends.
    if (grip == TRoGripCorner::gcTopRight || grip == TRoGripCorner::gcBottomRight)
        right -= gripSize + textGap;
    m_textArea.setRight(right);
}

void TRoPopupEditPopupWindowViewInfo::Paint(QPainter& painter, bool sizeable)
{
    if (m_separatorY >= 0)
        DrawPolyline(
            painter,
            {QPoint(m_statusBar.left(), m_separatorY), QPoint(m_statusBar.right(), m_separatorY)},
            ColorToRGB(clBtnShadow), TLineEnd::Included);
    painter.fillRect(m_statusBar, ColorToRGB(clBtnFace));

    // The grip is drawn only for a sizeable window with a corner chosen.
    if (sizeable && m_grip != TRoGripCorner::gcNone) {
        const bool left =
            m_grip == TRoGripCorner::gcTopLeft || m_grip == TRoGripCorner::gcBottomLeft;
        const bool top = m_grip == TRoGripCorner::gcTopLeft || m_grip == TRoGripCorner::gcTopRight;
        // The right angle sits one pixel inside the bar's corner, and each leg runs gripLeg-1
        // pixels inward.
        const int x = left ? m_statusBar.left() + 1 : m_statusBar.right() - 1;
        const int y = top ? m_statusBar.top() + 1 : m_statusBar.bottom() - 1;
        const int dx = left ? gripLeg - 1 : -(gripLeg - 1);
        const int dy = top ? gripLeg - 1 : -(gripLeg - 1);
        // The right angle sits in the corner; the legs run along its two edges.
        const QPoint corner(x, y);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorToRGB(clBtnShadow));
        const QPoint triangle[] = {corner, QPoint(x + dx, y), QPoint(x, y + dy)};
        painter.drawPolygon(triangle, 3);
        painter.setBrush(Qt::NoBrush);
    }

    // The button is framed only while the mouse is over it, filled with the highlight colour while
    // pressed.
    if (m_button.contains(MousePosition)) {
        const QColor fill = ColorToRGB(Pressed ? clHighlight : clBtnFace);
        painter.fillRect(m_button, fill);
        painter.setPen(ColorToRGB(clBtnShadow));
        painter.drawRect(m_button.adjusted(0, 0, -1, -1));
    }
    // The glyph is chosen once, at the first paint, from the active window's font or else the
    // application's.
    if (!m_glyphChosen) {
        const QWidget* form = QApplication::activeWindow();
        m_glyph =
            RefreshGlyph(QFontDatabase::families(), form ? form->font() : QApplication::font());
        m_glyphChosen = true;
    }
    // Saves the painter's font so that the status text below is drawn in it, not in the glyph's
    // font.
    const QFont canvasFont = painter.font();
    QFont glyphFont = m_glyph.Font;
    glyphFont.setPointSize(10);
    painter.setFont(glyphFont);
    painter.setPen(ColorToRGB(clGrayText));
    painter.drawText(m_button, Qt::AlignCenter | Qt::TextSingleLine, QString(m_glyph.Character));
    painter.setFont(canvasFont);

    painter.setPen(ColorToRGB(clBtnText));
    // The text is cut with an ellipsis at the right to fit the text area.
    const QString text =
        painter.fontMetrics().elidedText(StatusText(), Qt::ElideRight, m_textArea.width());
    painter.drawText(m_textArea, Qt::AlignCenter | Qt::TextSingleLine, text);
}

bool TRoPopupEditPopupWindowViewInfo::MouseMove(const QPoint& pos)
{
    // Reports a repaint only when the position moved.
    if (pos == MousePosition)
        return false;
    MousePosition = pos;
    return true;
}

bool TRoPopupEditPopupWindowViewInfo::MouseDown(const QPoint& pos)
{
    MousePosition = pos;
    // Only the change to pressed asks for a repaint.
    const bool repaint = !Pressed;
    Pressed = true;
    return repaint;
}

bool TRoPopupEditPopupWindowViewInfo::MouseUp(const QPoint& pos)
{
    MousePosition = pos;
    Pressed = false;
    // The release always clears Pressed. It reports a click only when it lands over the button.
    return m_button.contains(pos);
}

} // namespace kestrin
