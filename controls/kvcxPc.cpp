/*
 * Registers the kit's tab painter at static start-up and swaps it for a skin painter when skinning
 * is toggled. TkvcxPageControl adds a top-left minimize button drawn from a module-wide image
 * list, closing the active tab with the middle button, and a tab popup menu. Every press is passed
 * to the base as a left press. TkvcxTabSheet paints its own frame below the tabs. Both painters
 * draw the minimize button in AfterPaint and clip it out of later drawing.
 */
#include "controls/kvcxPc.h"

#include "platform/widgets/Graphics.h"

#include <QPainter>

#include <memory>

// Resources of a static library are registered by hand, outside any namespace.
static void InitPageControlResources()
{
    Q_INIT_RESOURCE(pagecontrol);
}

namespace kestrin {

namespace {

TcxPCPainterClass KitPainterClass()
{
    // Registry entry: style ID, display name, and a factory that builds a painter bound to the
    // control.
    return {TkvcxPCPainter::StyleID, QStringLiteral("Morvane"), [](TcxPageControl& control) {
                return std::unique_ptr<TcxPCCustomPainter>(
                    std::make_unique<TkvcxPCPainter>(control));
            }};
}

TcxPCPainterClass KitSkinPainterClass()
{
    return {TkvcxPCSkinPainter::StyleID, QStringLiteral("Morvane"), [](TcxPageControl& control) {
                return std::unique_ptr<TcxPCCustomPainter>(
                    std::make_unique<TkvcxPCSkinPainter>(control));
            }};
}

// The module's lifetime: the kit's painter is in the painter list and the minimize images
// exist from start-up to exit.
class PageControlModule
{
public:
    PageControlModule()
    {
        InitPageControlResources();
        RegisterPCPainterClass(KitPainterClass());
        // Images are 11x11, and their index follows the order they are added: 0, then 1.
        m_images = std::make_unique<TImageList>(11, 11);
        for (const char* name : {"KVCXPC_MINIMIZE", "KVCXPC_MAXIMIZE"})
            m_images->AddMasked(TBitmap::FromResource(QString::fromLatin1(name)), 0xFF00FF);
    }
    ~PageControlModule() { UnregisterPCPainterClass(TkvcxPCPainter::StyleID); }

    const TImageList& Images() const { return *m_images; }

private:
    std::unique_ptr<TImageList> m_images;
};

// Built during static initialization, so the resources, the registration and the images exist
// before any control is created.
const PageControlModule module;

// Draws the minimize button of a kit page control that shows one, then keeps everything else
// off it.
void PaintMinimizeButton(QPainter& painter, const TcxPageControl& control)
{
    const auto* kit = qobject_cast<const TkvcxPageControl*>(&control);
    // Non-kit controls and controls with the button hidden are left alone.
    if (!kit || !kit->ShowMinimizeButton())
        return;
    const QRect button = kit->MinimizeButtonRect();
    // Draws image 0 while minimized and image 1 otherwise.
    MinimizeButtonImages().Draw(painter, button.left(), button.top(), kit->Minimized() ? 0 : 1);
    // Intersecting with everything but the button keeps later drawing by this painter off the
    // button.
    painter.setClipRegion(QRegion(control.rect()).subtracted(button), Qt::IntersectClip);
}

} // namespace

const TImageList& MinimizeButtonImages()
{
    return module.Images();
}

// ---- page control

TkvcxPageControl::TkvcxPageControl(QWidget* parent) : TcxPageControl(parent)
{
    SetStyle(TkvcxPCPainter::StyleID);
    TkvSkinManager::RegisterControl(this);
}

void TkvcxPageControl::Loaded()
{
    TcxPageControl::Loaded();
    // Set again after loading, because a loaded form may have stored a different style.
    SetStyle(TkvcxPCPainter::StyleID);
}

void TkvcxPageControl::SetSkinned(bool skinned)
{
    if (skinned) {
        // Only one of the two kit painter classes stays registered; the other is removed before
        // the swap.
        UnregisterPCPainterClass(TkvcxPCPainter::StyleID);
        RegisterPCPainterClass(KitSkinPainterClass());
        SetStyle(TkvcxPCSkinPainter::StyleID);
    } else {
        UnregisterPCPainterClass(TkvcxPCSkinPainter::StyleID);
        RegisterPCPainterClass(KitPainterClass());
        SetStyle(TkvcxPCPainter::StyleID);
    }
}

void TkvcxPageControl::SetMinimized(bool minimized)
{
    m_minimized = minimized;
    // The callback fires on every call, even when the state does not change.
    if (OnMinimizeButtonClick)
        OnMinimizeButtonClick(this);
    update();
}

QRect TkvcxPageControl::MinimizeButtonRect() const
{
    // Under the skin painter the button sits 8 pixels lower.
    const int top = dynamic_cast<const TkvcxPCSkinPainter*>(&PCPainter()) ? 8 : 0;
    return QRect(0, top, 11, 11);
}

bool TkvcxPageControl::IsOnMinimizeButton(const QPoint& pos) const
{
    const QRect button = MinimizeButtonRect();
    // Strictly inside: the button's edge columns and rows do not count.
    return button.left() < pos.x() && pos.x() < button.left() + button.width() &&
           button.top() < pos.y() && pos.y() < button.top() + button.height();
}

bool TkvcxPageControl::IsActiveTabAt(const QPoint& pos) const
{
    // During a press, the page active before the press is used. A middle press on an inactive tab
    // switches page, because it is sent on as a left press, yet it does not count as the active
    // tab.
    const TcxTabSheet* active = m_activeAtPress ? m_activeAtPress.data() : ActivePage();
    const TcxTabSheet* page = TabPage(IndexOfTabAt(pos.x(), pos.y()));
    return page && page == active;
}

void TkvcxPageControl::MouseDown(Qt::MouseButton, const QPoint& pos)
{
    m_activeAtPress = ActivePage();
    // Every button is sent on as the left button, so any button selects a tab.
    TcxPageControl::MouseDown(Qt::LeftButton, pos);
}

void TkvcxPageControl::MouseUp(Qt::MouseButton button, const QPoint& pos)
{
    TcxPageControl::MouseUp(Qt::LeftButton, pos);
    // Computed before m_activeAtPress is cleared, since the check depends on it.
    const bool onActiveTab = IsActiveTabAt(pos);
    m_activeAtPress = nullptr;
    // A release on the minimize button only toggles; it never closes a tab.
    if (m_showMinimizeButton && IsOnMinimizeButton(pos)) {
        SetMinimized(!m_minimized);
        return;
    }
    // Closes only when the press and the release were both on the tab that was active before the
    // press.
    if (button == Qt::MiddleButton && m_closeTabWithMiddleButton && onActiveTab && CanClose())
        delete ActivePage();
}

bool TkvcxPageControl::DoContextPopup(const QPoint& pos)
{
    // Without a menu, or off the active tab, the base popup handling runs.
    if (!m_tabsPopupMenu || !IsActiveTabAt(pos))
        return TcxPageControl::DoContextPopup(pos);
    m_tabsPopupMenu->SetPopupComponent(this);
    const QPoint screen = mapToGlobal(pos);
    m_tabsPopupMenu->Popup(screen.x(), screen.y());
    return true;
}

// ---- tab sheet

TkvcxTabSheet::TkvcxTabSheet(TcxPageControl* pageControl) : TcxTabSheet(pageControl)
{
    SetColor(kvcxPageColor);
    TkvSkinManager::RegisterControl(this);
}

void TkvcxTabSheet::AdjustClientRect(QRect& rect) const
{
    TcxTabSheet::AdjustClientRect(rect);
    // The inset applies only while tabs are shown, leaving room for the painted frame.
    if (PageControl() && PageControl()->ShowsTabs())
        rect.adjust(2, 5, -2, -2);
}

void TkvcxTabSheet::Paint(QPainter& painter)
{
    // Skinned sheets and sheets without tabs use the base painting.
    if (m_skinned || !PageControl() || !PageControl()->ShowsTabs()) {
        TcxTabSheet::Paint(painter);
        return;
    }
    const int w = width();
    const int h = height();
    const QColor frame = ColorToRGB(kvcxFrameColor);
    painter.fillRect(rect(), ColorToRGB(Color()));
    // Solid 4-pixel frame band across the top.
    painter.fillRect(0, 0, w, 4, frame);
    DrawPolyline(painter, {{1, h - 3}, {1, 4}, {w - 2, 4}}, Qt::white, TLineEnd::Excluded);
    DrawPolyline(painter, {{0, h - 1}, {w - 1, h - 1}, {w - 1, 1}}, Qt::white, TLineEnd::Excluded);
    // A one-pixel frame around (0, 0, W - 1, H - 1), right and bottom exclusive.
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 2, h - 2);
}

// ---- painters

void TkvcxPCPainter::DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect)
{
    const QColor frame = ColorToRGB(kvcxFrameColor);
    const bool selected = IsSelected(tabIndex);
    const bool hot = IsHot(tabIndex);
    // A selected tab that is not hot is filled in the flat frame colour.
    if (selected && !hot) {
        painter.fillRect(rect, frame);
        return;
    }
    auto [from, to] = Control().Options().testFlag(TcxPCOption::pcoGradient)
                          ? TabGradientColors(tabIndex)
                          : std::pair{frame, frame};
    // Hot selected tabs along the bottom flip the gradient. GradientReversed then flips it again,
    // so both together restore the order.
    if (selected && hot && Control().TabPosition() == TcxTabPosition::tpBottom)
        std::swap(from, to);
    if (GradientReversed())
        std::swap(from, to);
    FillGradient(painter, rect, from, to, Qt::Vertical);
}

void TkvcxPCPainter::DrawTabBaseLine(QPainter& painter, int, const QRect& rect)
{
    const QColor frame = ColorToRGB(kvcxFrameColor);
    const int l = rect.left();
    const int base = rect.bottom();
    const auto p = [&](int x, int y) { return TabPoint(Control(), rect, x, y); };
    // The corner pixel is drawn with its end included, and the rest of the base line excludes its
    // end point.
    DrawPolyline(painter, {p(l, base)}, frame, TLineEnd::Included);
    DrawPolyline(painter, {p(l + 1, base), p(l + rect.width() - 1, base)}, frame,
                 TLineEnd::Excluded);
}

QColor TkvcxPCPainter::Outside(int x, int y) const
{
    const int tab = Control().IndexOfTabAt(x, y);
    // A point outside any tab takes the control's colour.
    return tab >= 0 ? TabColor(tab) : ColorToRGB(Control().Color());
}

void TkvcxPCPainter::DrawTabOutline(QPainter& painter, int tabIndex, const QRect& rect)
{
    const int l = rect.left();
    // b is one past the bottom row, so b - 1 is the bottom row.
    const int b = rect.bottom() + 1;
    const int w = rect.width();
    const int h = rect.height();
    const auto p = [&](int x, int y) { return TabPoint(Control(), rect, x, y); };
    const auto outside = [&](int x, int y) {
        const QPoint at = p(x, y);
        return Outside(at.x(), at.y());
    };

    const QColor frame = ColorToRGB(kvcxFrameColor);
    QColor inner = frame;
    QColor side = frame;
    // Tabs that are neither hot nor selected get inner and side lines blended toward their own tab
    // colour.
    if (!IsHot(tabIndex) && !IsSelected(tabIndex)) {
        const QColor tab = TabColor(tabIndex);
        inner = BlendColors(BlendColors(Qt::white, frame, 50), tab, 50);
        side = BlendColors(frame, tab, 50);
    }
    // The corner pixel is blended with the colour found just outside it.
    const QColor corner = BlendColors(frame, outside(l - 1, b - 1), 25);
    const QColor slantTop = BlendColors(frame, outside(l + h + 1, b - h), 60);

    DrawPolyline(painter, {p(l, b - 1)}, corner, TLineEnd::Included);
    // The outline rises diagonally by h - 4 over h - 4 pixels, then less steeply to the top edge,
    // then runs across and rounds down the right side. Example: h 20 slants from l + 1 to l + 17.
    DrawPolyline(painter,
                 {p(l + 1, b - 1), p(l + h - 3, b - h + 3), p(l + h + 2, b - h),
                  p(l + w - 3, b - h), p(l + w - 1, b - h + 2), p(l + w - 1, b - 1)},
                 frame, TLineEnd::Included);
    // The point where the slant meets the top edge is blended with what lies outside it.
    DrawPolyline(painter, {p(l + h + 2, b - h)}, slantTop, TLineEnd::Included);
    // The inner line follows the outline one pixel inside.
    DrawPolyline(painter,
                 {p(l + 2, b - 1), p(l + h - 3, b - h + 4), p(l + h + 2, b - h + 1),
                  p(l + w - 4, b - h + 1)},
                 inner, TLineEnd::Included);
    DrawPolyline(painter, {p(l + w - 3, b - h + 1), p(l + w - 2, b - h + 2), p(l + w - 2, b - 1)},
                 side, TLineEnd::Included);
}

void TkvcxPCPainter::AfterPaint(QPainter& painter)
{
    PaintMinimizeButton(painter, Control());
}

int TkvcxPCSkinPainter::TabRowStart() const
{
    const auto* kit = qobject_cast<const TkvcxPageControl*>(&Control());
    // With the button shown, tabs start 12 pixels in: the 11-pixel button plus 1.
    return kit && kit->ShowMinimizeButton() ? 12 : 0;
}

void TkvcxPCSkinPainter::AfterPaint(QPainter& painter)
{
    PaintMinimizeButton(painter, Control());
}

} // namespace kestrin
