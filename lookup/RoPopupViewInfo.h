#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>

class QPainter;

namespace kestrin {

enum class TRoGripCorner : uint8_t { gcNone, gcTopLeft, gcTopRight, gcBottomLeft, gcBottomRight };

// The refresh button's glyph: "~" in Webdings where the system has it, else "R" in the form's
// font.
struct TRoRefreshGlyph
{
    QFont Font;
    QChar Character;
};
TRoRefreshGlyph RefreshGlyph(const QStringList& fontFamilies, const QFont& formFont);

// The lookup popup's status line: where it lies, what it says, and its refresh button.
class TRoPopupEditPopupWindowViewInfo
{
public:
    // Progress of the lookup's fetch: rows held (or connecting, finished) and rows expected.
    void SetStatus(int count, int total, bool totalKnown);
    void SetElapsed(int64_t milliseconds) { m_elapsed = milliseconds; }
    // A text set directly (a lookup starting); kept until the next status.
    void SetStatusText(const QString& text);
    // The text shown, rebuilt only after the status changed.
    const QString& StatusText();

    bool NoRecords = false;
    bool Pressed = false;
    QPoint MousePosition{0, 0};

    // Lays the status line out in a window of size `bounds` whose client area (the grid) is
    // `client`, with borders of `border` pixels and the size grip in `grip`.
    void Calculate(const QRect& bounds, const QRect& client, int border, TRoGripCorner grip,
                   int gripSize);
    const QRect& StatusBar() const { return m_statusBar; }
    const QRect& RefreshButton() const { return m_button; }
    const QRect& TextArea() const { return m_textArea; }

    // Separator, bar, grip, refresh button with its glyph, and the text.
    void Paint(QPainter& painter, bool sizeable);

    // The mouse moved: true when the refresh button needs repainting.
    bool MouseMove(const QPoint& pos);
    // Left button down: true when the button needs repainting.
    bool MouseDown(const QPoint& pos);
    // Left button up: true when it was released over the button (the lookup runs again).
    bool MouseUp(const QPoint& pos);

private:
    int m_count = 0;
    int m_total = 0;
    bool m_totalKnown = false;
    int64_t m_elapsed = 0;
    bool m_dirty = false;
    QString m_text;
    bool m_glyphChosen = false;
    TRoRefreshGlyph m_glyph;
    QRect m_statusBar;
    QRect m_button;
    QRect m_textArea;
    TRoGripCorner m_grip = TRoGripCorner::gcNone;
    int m_gripSize = 0;
    int m_separatorY = -1;
};

} // namespace kestrin
