/*
 * Implements a painted container panel. Setters store a value and then either repaint at once
 * (skipped while loading) or realign the children and schedule an update. SetPanelType and
 * SetHeaderPanelType overwrite colours with presets from PanelTypeBaseColor, and the IsXStored
 * checks compare against that same function. Paint works inside a bsSingle frame: it fills the
 * background in the colours for the current state, draws the caption, header, borders and glyph,
 * and draws the sunken frame last. The header caption's mnemonic is held as a shortcut that moves
 * focus to the panel's first focusable child.
 */
#include "controls/kvcxPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

#include <algorithm>

namespace kestrin {

TColor PanelTypeBaseColor(TkvcxPanelType type)
{
    // Types with no case of their own, ptNone included, fall through to the default colour.
    switch (type) {
    case TkvcxPanelType::ptMain:
        return 0xD3CBBE;
    case TkvcxPanelType::ptSub:
        return 0x2012B8FD;
    case TkvcxPanelType::ptDivisor:
        return 0xBBAF9C;
    case TkvcxPanelType::ptToolBar:
        return 0xD1D1D1;
    default:
        return 0xE5E0D8;
    }
}

TkvCustomPanel::TkvCustomPanel(QWidget* parent)
    : TcxControl(parent), m_hideTimer(std::make_unique<TTimer>())
{
    // Same colour as the default branch of PanelTypeBaseColor, so a fresh ptNone panel reports
    // IsColorStored as false.
    SetColor(0xE5E0D8);
    resize(185, 41);
    SetTabStop(false);
    m_headerFont.Font = font();
    // The timer starts disabled. Once enabled, its first tick hides the panel and disables the
    // timer again.
    m_hideTimer->SetEnabled(false);
    m_hideTimer->SetOnTimer([this](QObject*) {
        SetVisible(false);
        m_hideTimer->SetEnabled(false);
    });
}

TkvCustomPanel::~TkvCustomPanel() = default;

void TkvCustomPanel::RepaintUnlessLoading()
{
    // While loading, setters only store their values and nothing is painted.
    if (!IsLoading())
        repaint();
}

void TkvCustomPanel::SetCaption(const QString& caption)
{
    m_caption = caption;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetColorTo(TColor color)
{
    m_colorTo = color;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetOptions(TqxPanelOptions options)
{
    m_options = options;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetBorders(TkvcxPanelBorders borders)
{
    m_borders = borders;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetBorderColor(TColor color)
{
    m_borderColor = color;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetBorderSize(int size)
{
    m_borderSize = size;
    RepaintUnlessLoading();
    Realign();
    update();
}

void TkvCustomPanel::SetBorder3D(bool border3D)
{
    m_border3D = border3D;
    // Example: with no sides chosen, switching 3D on selects all four.
    if (border3D && !m_borders)
        m_borders = AllPanelBorders;
    // The 3D edge adds 2 pixels of inset in AdjustClientRect, so the children need realigning.
    Realign();
    update();
}

void TkvCustomPanel::SetBorderStyle(TBorderStyle style)
{
    // Setting the same style again skips the realign.
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    Realign();
    update();
}

void TkvCustomPanel::SetBorderWidth(int width)
{
    m_borderWidth = width;
    Realign();
    update();
}

// The side borders change the client area, which the platform recreates the window for.
void TkvCustomPanel::SetBorderLeft(int size)
{
    m_borderLeft = size;
    Realign();
    update();
}

void TkvCustomPanel::SetBorderTop(int size)
{
    m_borderTop = size;
    Realign();
    update();
}

void TkvCustomPanel::SetBorderRight(int size)
{
    m_borderRight = size;
    Realign();
    update();
}

void TkvCustomPanel::SetBorderBottom(int size)
{
    m_borderBottom = size;
    Realign();
    update();
}

void TkvCustomPanel::SetPanelType(TkvcxPanelType type)
{
    m_panelType = type;
    switch (type) {
    case TkvcxPanelType::ptCustom:
        break;
    case TkvcxPanelType::ptOffice11:
        SetColor(0xFFDBBC);
        m_colorTo = 0xF3A080;
        // The gradient flag is added to the existing options; no other flag is cleared.
        m_options |= TqxPanelOption::ppoGradient;
        m_hotColor = 0xDBFBFF;
        m_hotColorTo = 0x5FC8FB;
        m_checkedColor = 0x389FDD;
        m_checkedColorTo = 0xBBE2EA;
        break;
    case TkvcxPanelType::ptSubWithHeader:
        SetColor(0xE6E1D7);
        m_colorTo = 0xE6E1D7;
        m_borderColor = 0xA09482;
        // SetHeaderVisible runs first so the header is realigned. The height is then set to 22
        // explicitly, capped at the panel's height.
        SetHeaderVisible(true);
        m_headerColor = 0xD7CDC3;
        m_headerColorTo = 0xD7CDC3;
        m_headerFont.Font.setBold(true);
        SetHeaderHeight(22);
        m_border3D = true;
        m_borders = AllPanelBorders;
        m_headerPanelType = TkvcxPanelType::ptSubWithHeader;
        break;
    default:
        SetColor(PanelTypeBaseColor(type));
        // Both gradient ends get the same colour, so the fill is flat.
        m_colorTo = PanelTypeBaseColor(type);
        break;
    }
    update();
}

void TkvCustomPanel::SetChecked(bool checked)
{
    m_checked = checked;
    RepaintUnlessLoading();
}

void TkvCustomPanel::SetHeaderVisible(bool visible)
{
    m_headerVisible = visible;
    // Example: height 0 shown becomes 22. Height 22 hidden becomes 0. Height 30 hidden stays 30
    // and shows again at 30. Height 0 hidden passes through 22 and ends at 0.
    if (m_headerHeight == 0)
        m_headerHeight = 22;
    if (!visible && m_headerHeight == 22)
        m_headerHeight = 0;
    Realign();
    update();
}

void TkvCustomPanel::SetHeaderHeight(int height)
{
    // Capped at the current height only: with a panel 41 high, a request for 60 stores 41, and a
    // later resize does not cap it again.
    m_headerHeight = std::min(height, Height());
    update();
}

void TkvCustomPanel::SetHeaderCaption(const QString& caption)
{
    m_headerCaption = caption;
    // Each caption change grabs the mnemonic again.
    UpdateHeaderShortcut();
    if (!IsLoading())
        update();
}

void TkvCustomPanel::SetHeaderColor(TColor color)
{
    m_headerColor = color;
    if (!IsLoading())
        update();
}

void TkvCustomPanel::SetHeaderColorTo(TColor color)
{
    m_headerColorTo = color;
    if (!IsLoading())
        update();
}

void TkvCustomPanel::SetHeaderFont(const TFont& font)
{
    m_headerFont = font;
}

void TkvCustomPanel::SetHeaderAlignment(TAlignment alignment)
{
    m_headerAlignment = alignment;
    update();
}

void TkvCustomPanel::SetHeaderPanelType(TkvcxPanelType type)
{
    m_headerPanelType = type;
    switch (type) {
    case TkvcxPanelType::ptOffice11:
        m_headerColor = 0x620000;
        m_headerColorTo = 0x620000;
        // Only the Office11 header preset changes the header font colour.
        m_headerFont.Color = clWhite;
        break;
    case TkvcxPanelType::ptSubWithHeader:
        m_headerColor = 0xD7CDC3;
        m_headerColorTo = 0xD7CDC3;
        break;
    default:
        m_headerColor = PanelTypeBaseColor(type);
        m_headerColorTo = PanelTypeBaseColor(type);
        break;
    }
    update();
}

void TkvCustomPanel::SetHeaderShowAccelChar(bool show)
{
    m_headerShowAccelChar = show;
    update();
}

void TkvCustomPanel::SetTabStop(bool tabStop)
{
    // A tab stop means Tab focus only; otherwise the panel takes no focus.
    setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
}

void TkvCustomPanel::SetGlyph(const TBitmap& glyph)
{
    m_glyph = glyph;
    update();
}

bool TkvCustomPanel::IsColorStored() const
{
    return Color() != PanelTypeBaseColor(m_panelType);
}

bool TkvCustomPanel::IsColorToStored() const
{
    return m_colorTo != PanelTypeBaseColor(m_panelType);
}

bool TkvCustomPanel::IsHeaderColorStored() const
{
    return m_headerColor != PanelTypeBaseColor(m_headerPanelType);
}

bool TkvCustomPanel::IsHeaderColorToStored() const
{
    return m_headerColorTo != PanelTypeBaseColor(m_headerPanelType);
}

void TkvCustomPanel::SetSkinned(bool skinned)
{
    // The old painter is dropped first. A skinned panel gets a new one built from UserSkinName.
    m_skinPainter.reset();
    if (skinned)
        m_skinPainter = std::make_unique<TcxSkinLookAndFeelPainter>(UserSkinName());
    update();
}

void TkvCustomPanel::Loaded()
{
    TcxControl::Loaded();
    // Applied after the base load, so any tab stop value read from the form is overridden.
    SetTabStop(false);
}

void TkvCustomPanel::AdjustClientRect(QRect& rect) const
{
    TcxControl::AdjustClientRect(rect);
    // Example: bsSingle (2) plus BorderWidth 1 plus 3D (2) insets every side by 5.
    const int inset = FrameWidth() + m_borderWidth + (m_border3D ? 2 : 0);
    rect.adjust(inset, inset, -inset, -inset);
    if (m_headerVisible)
        rect.setTop(rect.top() + m_headerHeight - 2);
    rect.adjust(m_borderLeft, m_borderTop, -m_borderRight, -m_borderBottom);
}

void TkvCustomPanel::Resized()
{
    TcxControl::Resized();
    update();
}

bool TkvCustomPanel::OwnsComponents() const
{
    // Only direct children are checked, for one this panel owns that has a component state.
    for (const QObject* child : children()) {
        if (OwnerOf(child) == this && ComponentStateOf(child))
            return true;
    }
    return false;
}

void TkvCustomPanel::HoverChanged(bool hovering)
{
    m_hovering = hovering;
    // Hot colours would repaint the panel over its children on every pass of the mouse.
    if (m_options.testFlag(TqxPanelOption::ppoHotColors) && OwnsComponents())
        m_options.setFlag(TqxPanelOption::ppoHotColors, false);
    // Hover repaints only while hot colours are still switched on.
    if (m_options.testFlag(TqxPanelOption::ppoHotColors))
        update();
}

void TkvCustomPanel::enterEvent(QEnterEvent* event)
{
    HoverChanged(true);
    TcxControl::enterEvent(event);
}

void TkvCustomPanel::leaveEvent(QEvent* event)
{
    HoverChanged(false);
    TcxControl::leaveEvent(event);
}

void TkvCustomPanel::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a clickable panel enters the pressed look.
    if (event->button() == Qt::LeftButton && m_options.testFlag(TqxPanelOption::ppoClickable)) {
        m_pressed = true;
        repaint();
    }
    TcxControl::mousePressEvent(event);
}

void TkvCustomPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The event is accepted and the base release handler is never called.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Click fires for any left release inside the panel, whatever the clickable option or where
    // the press began.
    if (rect().contains(event->position().toPoint()))
        Click();
    if (m_pressed) {
        m_pressed = false;
        repaint();
    }
}

void TkvCustomPanel::UpdateHeaderShortcut()
{
    // Id 0 means no shortcut is held; the previous one is released so only one is held at a time.
    if (m_headerShortcutId != 0)
        releaseShortcut(m_headerShortcutId);
    // An empty sequence when the caption has no mnemonic.
    const QKeySequence mnemonic = QKeySequence::mnemonic(m_headerCaption);
    m_headerShortcutId = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
}

bool TkvCustomPanel::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut && m_headerShortcutId != 0 &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == m_headerShortcutId) {
        // Returning false leaves the shortcut unhandled while the header is hidden or accelerators
        // are off.
        if (!m_headerVisible || !m_headerShowAccelChar)
            return false;
        // The first child in focus order that takes the focus from the keyboard.
        for (QWidget* next = nextInFocusChain(); next && next != this;
             next = next->nextInFocusChain()) {
            // Walks the focus chain and stops on returning to the panel. Only visible, enabled
            // descendants that accept Tab focus qualify.
            if (isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::ShortcutFocusReason);
                break;
            }
        }
        // The shortcut counts as handled even when no child qualified.
        return true;
    }
    return TcxControl::event(event);
}

void TkvCustomPanel::Paint(QPainter& painter)
{
    // A panel with no parent paints nothing.
    if (!parentWidget())
        return;
    // A bsSingle panel paints inside its window border, which is drawn last.
    const int frame = FrameWidth();
    // Example: a 185x41 bsSingle panel paints a 181x37 area after a shift of 2.
    const int w = width() - 2 * frame;
    const int h = height() - 2 * frame;
    painter.translate(frame, frame);
    QRect r(0, 0, w, h);

    TColor first = Color();
    TColor second = first;
    const bool checkedLook =
        m_checked || (m_options.testFlag(TqxPanelOption::ppoClickable) && m_pressed);
    // Priority: checked or pressed, then hot, then normal. With a gradient, hot also needs
    // hovering and not designing.
    if (m_options.testFlag(TqxPanelOption::ppoGradient)) {
        second = m_colorTo;
        if (checkedLook) {
            first = m_checkedColor;
            second = m_checkedColorTo;
        } else if (m_options.testFlag(TqxPanelOption::ppoHotColors) && m_hovering &&
                   !IsDesigning()) {
            first = m_hotColor;
            second = m_hotColorTo;
        }
    } else if (checkedLook) {
        first = second = m_checkedColor;
    } else if (m_options.testFlag(TqxPanelOption::ppoHotColors)) {
        first = second = m_hotColor;
    }

    // The header rows are kept out of the background fill and the caption rectangle.
    if (m_headerVisible)
        r.setTop(r.top() + m_headerHeight);
    if (!m_transparent) {
        // The skin painter fills the full area, header included.
        if (m_skinPainter)
            m_skinPainter->DrawPanelContent(painter, QRect(0, 0, w, h), false);
        else
            FillGradient(painter, r, ColorToRGB(first), ColorToRGB(second), Qt::Vertical);
    }
    if (!m_caption.isEmpty()) {
        // The caption starts 8 pixels in: captionIndent 6 plus 2.
        m_captionText.Draw(painter, r.adjusted(captionIndent + 2, 0, 0, 0),
                           int(AlignmentFlags(m_alignment)), m_caption, font(),
                           ColorToRGB(clWindowText));
    }
    if (m_headerVisible) {
        const QRect header(0, 0, w, m_headerHeight);
        if (m_skinPainter)
            m_skinPainter->DrawGroupBoxCaption(painter, header);
        else
            FillGradient(painter, header, ColorToRGB(m_headerColor), ColorToRGB(m_headerColorTo),
                         Qt::Vertical);
        if (!m_headerCaption.isEmpty()) {
            // The mnemonic letter is underlined only when accelerators are shown.
            const int accel = m_headerShowAccelChar ? Qt::TextShowMnemonic : 0;
            m_headerText.Draw(painter, header.adjusted(8, 0, 0, 0),
                              int(AlignmentFlags(m_headerAlignment)) | accel, m_headerCaption,
                              m_headerFont.Font, ColorToRGB(m_headerFont.Color));
        }
    }
    // Borders are drawn after the header, so they lie over it.
    PaintBorders(painter, w, h);
    // The glyph is drawn last inside the frame, over everything else.
    if (!m_glyph.Empty())
        painter.drawImage(0, 0, m_glyph.Image());
    // The translation is undone so the frame is drawn in widget coordinates.
    painter.translate(-frame, -frame);

    if (frame > 0) {
        // The sunken client edge of a bsSingle window.
        const QRect outer = rect();
        const auto edges = [&painter](const QRect& e, TColor topLeft, TColor bottomRight) {
            // The top and left edges stop one pixel short, so the bottom-right colour owns the
            // corner pixels.
            painter.fillRect(e.left(), e.top(), e.width() - 1, 1, ColorToRGB(topLeft));
            painter.fillRect(e.left(), e.top(), 1, e.height() - 1, ColorToRGB(topLeft));
            painter.fillRect(e.left(), e.bottom(), e.width(), 1, ColorToRGB(bottomRight));
            painter.fillRect(e.right(), e.top(), 1, e.height(), ColorToRGB(bottomRight));
        };
        // Outer ring uses shadow and highlight; the ring 1 pixel inside uses dark shadow and
        // light.
        edges(outer, clBtnShadow, clBtnHighlight);
        edges(outer.adjusted(1, 1, -1, -1), cl3DDkShadow, cl3DLight);
    }
}

void TkvCustomPanel::PaintBorders(QPainter& painter, int w, int h) const
{
    if (!m_borders)
        return;
    const bool left = m_borders.testFlag(TkvcxPanelBorder::bLeft);
    const bool top = m_borders.testFlag(TkvcxPanelBorder::bTop);
    const bool right = m_borders.testFlag(TkvcxPanelBorder::bRight);
    const bool bottom = m_borders.testFlag(TkvcxPanelBorder::bBottom);
    const QColor color = ColorToRGB(m_borderColor);
    if (!m_border3D) {
        const int size = m_borderSize;
        if (size <= 0)
            return;
        // Example: size 2 with top chosen fills rows 0 and 1 across the full width.
        if (top)
            painter.fillRect(0, 0, w, size, color);
        if (bottom)
            painter.fillRect(0, h - size, w, size, color);
        if (left)
            painter.fillRect(0, 0, size, h, color);
        if (right)
            painter.fillRect(w - size, 0, size, h, color);
        return;
    }
    const QColor color3D = ColorToRGB(m_borderColor3D);
    // Half-open runs: x from x1 up to x2 - 1, y from y1 up to y2 - 1.
    const auto horizontal = [&painter](int y, int x1, int x2, const QColor& c) {
        if (x2 > x1)
            painter.fillRect(x1, y, x2 - x1, 1, c);
    };
    const auto vertical = [&painter](int x, int y1, int y2, const QColor& c) {
        if (y2 > y1)
            painter.fillRect(x, y1, 1, y2 - y1, c);
    };
    if (top) {
        horizontal(0, 0, w, color);
        // With a left border, the second top row starts at x 1 so the left outer column keeps its
        // colour.
        horizontal(1, left ? 1 : 0, w, color3D);
    }
    if (bottom) {
        horizontal(h - 1, 0, w, color3D);
        horizontal(h - 2, 0, right ? w - 1 : w, color);
    }
    // Side borders start below the two top rows when there is a top border.
    const int sideTop = top ? 2 : 0;
    if (left) {
        vertical(0, 0, bottom ? h - 1 : h, color);
        vertical(1, sideTop, bottom ? h - 2 : h, color3D);
    }
    if (right) {
        vertical(w - 1, sideTop, bottom ? h - 1 : h, color3D);
        vertical(w - 2, sideTop, bottom ? h - 2 : h, color);
    }
    if (m_headerVisible) {
        const int end = right ? w - 1 : w;
        // The header separator is two rows, ending at the header's bottom and starting at x 2.
        horizontal(m_headerHeight - 2, 2, end, color);
        horizontal(m_headerHeight - 1, 2, end, color3D);
    }
}

TkvcxPanel::TkvcxPanel(QWidget* parent) : TkvCustomPanel(parent)
{
    // Registered so the skin manager can switch this panel between skinned and plain painting.
    TkvSkinManager::RegisterControl(this);
}

} // namespace kestrin
