/*
 * Page controls are kept here together with their pages and their tab painters. Pages join their
 * control in their constructor and leave it in their destructor. The control keeps all pages in
 * m_pages, the pages with a visible tab in m_tabPages, and one rect per tab in m_tabRects.
 * LayoutChanged rebuilds the tab list and rects from the current painter's metrics. PlacePages
 * then gives every page the body rect and shows only the active one. Painting is handed to a
 * painter chosen from a style-keyed registry. The painter draws every tab, the selected one last.
 * TabPoint mirrors the shapes when tabs sit below the body.
 */
#include "platform/widgets/PageControl.h"

#include "platform/widgets/Graphics.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>

namespace kestrin {

namespace {

std::map<int, TcxPCPainterClass>& PainterClasses()
{
    // The map is filled on the first call only; register, unregister and find all work on this one
    // map afterwards.
    static std::map<int, TcxPCPainterClass> classes = [] {
        std::map<int, TcxPCPainterClass> initial;
        initial[0] = {0, QStringLiteral("Standard"), [](TcxPageControl& control) {
                          return std::make_unique<TcxPCCustomPainter>(control);
                      }};
        initial[11] = {11, QStringLiteral("OneNote"), [](TcxPageControl& control) {
                           return std::unique_ptr<TcxPCCustomPainter>(
                               std::make_unique<TcxPCOneNotePainter>(control));
                       }};
        return initial;
    }();
    return classes;
}

// Space added on each side of a caption, so a tab is its caption width plus 12.
constexpr int captionPadding = 6;

} // namespace

void RegisterPCPainterClass(const TcxPCPainterClass& painterClass)
{
    // A style that is already listed has its entry overwritten.
    PainterClasses()[painterClass.Style] = painterClass;
}

void UnregisterPCPainterClass(int style)
{
    // After this, SetStyle with that number falls back to style 0, or to the base painter if style
    // 0 is gone too; a pointer found earlier to the erased entry is no longer valid.
    PainterClasses().erase(style);
}

const TcxPCPainterClass* FindPCPainterClass(int style)
{
    const auto& classes = PainterClasses();
    const auto found = classes.find(style);
    return found == classes.end() ? nullptr : &found->second;
}

QPoint TabPoint(const TcxPageControl& control, const QRect& rect, int x, int y)
{
    // Mirrors y within rect: for a rect from top 180 to bottom 199, y 199 maps to 180 and y 180
    // maps to 199.
    if (control.TabPosition() == TcxTabPosition::tpBottom)
        return QPoint(x, rect.top() + rect.bottom() - y);
    return QPoint(x, y);
}

// ---- pages

TcxTabSheet::TcxTabSheet(TcxPageControl* pageControl)
    : TcxControl(pageControl), m_pageControl(pageControl)
{
    // Joining the control in the constructor means a page is listed, and the first page becomes
    // active, as soon as it exists.
    if (m_pageControl)
        m_pageControl->InsertPage(this);
}

TcxTabSheet::~TcxTabSheet()
{
    // When the control has already been destroyed, its destructor has nulled this pointer, so no
    // call goes back to it.
    if (m_pageControl)
        m_pageControl->RemovePage(this);
}

int TcxTabSheet::PageIndex() const
{
    if (!m_pageControl)
        return -1;
    const auto& pages = m_pageControl->m_pages;
    // Position among all pages, including those whose tab is hidden, so it can differ from
    // TabIndexOf.
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TcxTabSheet::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (m_pageControl)
        m_pageControl->LayoutChanged();
}

void TcxTabSheet::SetTabVisible(bool visible)
{
    m_tabVisible = visible;
    if (m_pageControl)
        m_pageControl->LayoutChanged();
}

void TcxTabSheet::Paint(QPainter& painter)
{
    painter.fillRect(rect(), ColorToRGB(Color()));
}

// ---- page control

TcxPageControl::TcxPageControl(QWidget* parent)
    : TcxControl(parent), m_painter(std::make_unique<TcxPCCustomPainter>(*this))
{
    // Tracking delivers mouse moves with no button held, which hot tracking needs.
    setMouseTracking(true);
}

TcxPageControl::~TcxPageControl()
{
    // The pages go with the control's children; they must not call back.
    for (TcxTabSheet* page : m_pages)
        page->m_pageControl = nullptr;
    m_pages.clear();
}

void TcxPageControl::InsertPage(TcxTabSheet* page)
{
    m_pages.push_back(page);
    // The first page inserted becomes active without firing OnChange.
    if (!m_activePage)
        m_activePage = page;
    LayoutChanged();
}

void TcxPageControl::RemovePage(TcxTabSheet* page)
{
    const auto found = std::find(m_pages.begin(), m_pages.end(), page);
    if (found == m_pages.end())
        return;
    // The index is taken before the erase, so m_pages[index] is then the next page; for pages A,
    // B, C with C active, removing C gives min(2, 1) = 1, so B becomes active.
    const size_t index = static_cast<size_t>(found - m_pages.begin());
    m_pages.erase(found);
    if (m_activePage == page) {
        // The page that took its place, else the one before it.
        m_activePage = m_pages.empty() ? nullptr : m_pages[std::min(index, m_pages.size() - 1)];
        if (OnChange)
            OnChange(this);
    }
    LayoutChanged();
}

void TcxPageControl::SetActivePage(TcxTabSheet* page)
{
    // The same page or a page from another control is ignored; nullptr is accepted and hides every
    // page.
    if (page == m_activePage || (page && page->m_pageControl != this))
        return;
    m_activePage = page;
    // Re-placing the pages hides the old active page and shows the new one.
    PlacePages();
    update();
    if (OnChange)
        OnChange(this);
}

TcxTabSheet* TcxPageControl::TabPage(int tabIndex) const
{
    if (tabIndex < 0 || tabIndex >= TabCount())
        return nullptr;
    return m_tabPages[static_cast<size_t>(tabIndex)];
}

int TcxPageControl::TabIndexOf(const TcxTabSheet* page) const
{
    const auto found = std::find(m_tabPages.begin(), m_tabPages.end(), page);
    return found == m_tabPages.end() ? -1 : static_cast<int>(found - m_tabPages.begin());
}

QRect TcxPageControl::TabRect(int tabIndex) const
{
    if (tabIndex < 0 || tabIndex >= static_cast<int>(m_tabRects.size()))
        return {};
    return m_tabRects[static_cast<size_t>(tabIndex)];
}

int TcxPageControl::IndexOfTabAt(int x, int y) const
{
    // While tabs are hidden no point hits a tab, even though their rects are still computed.
    if (!ShowsTabs())
        return -1;
    // Tabs are tried from last to first, and the first rect containing the point is returned.
    for (int i = TabCount() - 1; i >= 0; --i) {
        if (m_tabRects[static_cast<size_t>(i)].contains(x, y))
            return i;
    }
    return -1;
}

QRect TcxPageControl::DisplayRect() const
{
    if (!ShowsTabs())
        return rect();
    // The body is the control minus the tab row: with height 200 and depth 20 it is (0, 20, w,
    // 180) for top tabs and (0, 0, w, 180) for bottom tabs; the max keeps a control shorter than
    // the tab row from getting a negative height.
    const int depth = m_painter->TabDepth();
    if (m_tabPosition == TcxTabPosition::tpBottom)
        return QRect(0, 0, width(), std::max(0, height() - depth));
    return QRect(0, depth, width(), std::max(0, height() - depth));
}

void TcxPageControl::SetHideTabs(bool hide)
{
    m_hideTabs = hide;
    LayoutChanged();
}

void TcxPageControl::SetTabPosition(TcxTabPosition position)
{
    m_tabPosition = position;
    LayoutChanged();
}

void TcxPageControl::SetOptions(TcxPCOptions options)
{
    m_options = options;
    update();
}

void TcxPageControl::SetStyle(int style)
{
    m_style = style;
    // m_style keeps the number asked for even when another painter draws.
    const TcxPCPainterClass* painterClass = FindPCPainterClass(style);
    if (!painterClass)
        painterClass = FindPCPainterClass(0);
    // This destroys the old painter; the new painter's metrics can differ, so the tabs are laid
    // out again.
    m_painter =
        painterClass ? painterClass->Create(*this) : std::make_unique<TcxPCCustomPainter>(*this);
    LayoutChanged();
}

bool TcxPageControl::CanClose()
{
    // Without a handler, or if the handler leaves the flag alone, closing is allowed.
    bool canClose = true;
    if (OnCanClose)
        OnCanClose(this, canClose);
    return canClose;
}

void TcxPageControl::LayoutChanged()
{
    m_tabPages.clear();
    std::copy_if(m_pages.begin(), m_pages.end(), std::back_inserter(m_tabPages),
                 [](const TcxTabSheet* page) { return page->TabVisible(); });
    // m_tabPages has to be rebuilt first, because TabLength reads captions through TabPage.
    m_tabRects.clear();
    const int depth = m_painter->TabDepth();
    // For bottom tabs the row runs along the last depth pixels of the control.
    const int top = m_tabPosition == TcxTabPosition::tpBottom ? height() - depth : 0;
    // Tabs are laid out end to end: starting at 0 with lengths 50 and 70, the rects are (0, top,
    // 50, depth) and (50, top, 70, depth).
    int left = m_painter->TabRowStart();
    for (int i = 0; i < TabCount(); ++i) {
        const int length = m_painter->TabLength(i);
        m_tabRects.emplace_back(left, top, length, depth);
        left += length;
    }
    // A hot index beyond the new tab count is cleared, so painters never test a stale tab.
    if (m_hotTab >= TabCount())
        m_hotTab = -1;
    PlacePages();
    update();
}

void TcxPageControl::PlacePages()
{
    const QRect body = DisplayRect();
    for (TcxTabSheet* page : m_pages) {
        page->SetBounds(body.left(), body.top(), body.width(), body.height());
        page->setVisible(page == m_activePage);
    }
}

void TcxPageControl::SetHotTab(int tabIndex)
{
    // A repaint happens only when the hot tab actually changes.
    if (tabIndex == m_hotTab)
        return;
    m_hotTab = tabIndex;
    update();
}

void TcxPageControl::MouseDown(Qt::MouseButton button, const QPoint& pos)
{
    if (button != Qt::LeftButton)
        return;
    // A miss gives -1, TabPage returns nullptr, and nothing changes.
    if (TcxTabSheet* page = TabPage(IndexOfTabAt(pos.x(), pos.y())))
        SetActivePage(page);
}

void TcxPageControl::MouseUp(Qt::MouseButton, const QPoint&) {}

void TcxPageControl::Paint(QPainter& painter)
{
    m_painter->Paint(painter);
}

void TcxPageControl::Resized()
{
    // The base handles the resize first; the new height then moves bottom tabs and the body.
    TcxControl::Resized();
    LayoutChanged();
}

void TcxPageControl::changeEvent(QEvent* event)
{
    TcxControl::changeEvent(event);
    // Tab depth and caption widths come from the font metrics, so a font change needs a new
    // layout.
    if (event->type() == QEvent::FontChange)
        LayoutChanged();
}

void TcxPageControl::mousePressEvent(QMouseEvent* event)
{
    TcxControl::mousePressEvent(event);
    MouseDown(event->button(), event->position().toPoint());
}

void TcxPageControl::mouseReleaseEvent(QMouseEvent* event)
{
    // The release is accepted and not passed to the base.
    event->accept();
    MouseUp(event->button(), event->position().toPoint());
}

void TcxPageControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // With hot tracking off the hot tab stays -1.
    SetHotTab(m_hotTrack ? IndexOfTabAt(pos.x(), pos.y()) : -1);
}

void TcxPageControl::leaveEvent(QEvent* event)
{
    TcxControl::leaveEvent(event);
    SetHotTab(-1);
}

// ---- painters

TColor TcxPCCustomPainter::FrameColor() const
{
    return clBtnShadow;
}

int TcxPCCustomPainter::TabDepth() const
{
    // Depth comes from the font: a font 13 pixels high gives a 20-pixel tab row.
    return m_control.fontMetrics().height() + 7;
}

int TcxPCCustomPainter::TabLength(int tabIndex) const
{
    const TcxTabSheet* page = m_control.TabPage(tabIndex);
    // An index without a page measures an empty caption, giving 12.
    return m_control.fontMetrics().horizontalAdvance(page ? page->Caption() : QString()) +
           2 * captionPadding;
}

QColor TcxPCCustomPainter::TabColor(int tabIndex) const
{
    const TcxTabSheet* page = m_control.TabPage(tabIndex);
    // An index without a page takes the control's own colour.
    return ColorToRGB(page ? page->Color() : m_control.Color());
}

bool TcxPCCustomPainter::IsSelected(int tabIndex) const
{
    // The index check stops TabPage(-1), which returns nullptr, from counting as selected when no
    // page is active.
    return m_control.TabPage(tabIndex) == m_control.ActivePage() && tabIndex >= 0;
}

std::pair<QColor, QColor> TcxPCCustomPainter::TabGradientColors(int tabIndex) const
{
    const QColor color = TabColor(tabIndex);
    return {BlendColors(Qt::white, color, 60), color};
}

void TcxPCCustomPainter::Paint(QPainter& painter)
{
    // drawRect with a one-pixel pen covers one pixel more to the right and bottom, so the rect is
    // shrunk by one to stay inside the body.
    painter.fillRect(m_control.rect(), ColorToRGB(m_control.Color()));
    if (m_control.ShowsTabs()) {
        painter.setPen(ColorToRGB(FrameColor()));
        painter.drawRect(m_control.DisplayRect().adjusted(0, 0, -1, -1));
        // The selected tab is drawn after the others, so its outline lies over its neighbours.
        int selected = -1;
        for (int i = 0; i < m_control.TabCount(); ++i) {
            if (IsSelected(i))
                selected = i;
            else
                DrawTab(painter, i);
        }
        if (selected >= 0)
            DrawTab(painter, selected);
    }
    // AfterPaint also runs when tabs are hidden.
    AfterPaint(painter);
}

void TcxPCCustomPainter::DrawTab(QPainter& painter, int tabIndex)
{
    const QRect rect = m_control.TabRect(tabIndex);
    // The clip applies only to the background; the base line, outline and caption are drawn
    // without it.
    painter.save();
    painter.setClipPath(TabShape(rect), Qt::IntersectClip);
    DrawTabBackground(painter, tabIndex, rect);
    painter.restore();
    DrawTabBaseLine(painter, tabIndex, rect);
    DrawTabOutline(painter, tabIndex, rect);
    DrawTabCaption(painter, tabIndex, rect);
}

QPainterPath TcxPCCustomPainter::TabShape(const QRect& rect) const
{
    QPainterPath shape;
    shape.addRect(rect);
    return shape;
}

void TcxPCCustomPainter::DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect)
{
    painter.fillRect(rect, IsSelected(tabIndex) ? TabColor(tabIndex) : ColorToRGB(clBtnFace));
}

void TcxPCCustomPainter::DrawTabBaseLine(QPainter& painter, int tabIndex, const QRect& rect)
{
    // Only unselected tabs get a line along their edge toward the body, so the selected tab opens
    // into the body; TabPoint moves that line to the top row for bottom tabs.
    if (IsSelected(tabIndex))
        return;
    const QPoint start = TabPoint(m_control, rect, rect.left(), rect.bottom());
    painter.fillRect(start.x(), start.y(), rect.width(), 1, ColorToRGB(FrameColor()));
}

void TcxPCCustomPainter::DrawTabOutline(QPainter& painter, int, const QRect& rect)
{
    const int l = rect.left();
    const int r = rect.right();
    const int t = rect.top();
    const int b = rect.bottom();
    // Three sides are drawn; the side toward the body is left open.
    DrawPolyline(painter,
                 {TabPoint(m_control, rect, l, b), TabPoint(m_control, rect, l, t),
                  TabPoint(m_control, rect, r, t), TabPoint(m_control, rect, r, b)},
                 ColorToRGB(FrameColor()), TLineEnd::Included);
}

void TcxPCCustomPainter::DrawTabCaption(QPainter& painter, int tabIndex, const QRect& rect)
{
    const TcxTabSheet* page = m_control.TabPage(tabIndex);
    if (!page)
        return;
    painter.setFont(m_control.font());
    // Captions of disabled pages are drawn in grey text.
    painter.setPen(ColorToRGB(page->isEnabled() ? clWindowText : clGrayText));
    // With TextShowMnemonic, an ampersand in the caption underlines the next character.
    painter.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic, page->Caption());
}

int TcxPCOneNotePainter::TabLength(int tabIndex) const
{
    // The slanted leading edge takes as much room as the tab is deep.
    return TcxPCCustomPainter::TabLength(tabIndex) + TabDepth();
}

QPainterPath TcxPCOneNotePainter::TabShape(const QRect& rect) const
{
    // Through the outline's pixel centres, closed along the lower edge of the base row; the
    // pixels whose centres lie inside belong to the tab.
    const qreal l = rect.left();
    // b is the pixel edge below the last row, so the shape is closed along that row's lower
    // boundary.
    const qreal b = rect.bottom() + 1;
    const qreal w = rect.width();
    const qreal h = rect.height();
    const QPolygonF outline{{l + 1.5, b},
                            {l + 1.5, b - 0.5},
                            {l + h - 2.5, b - h + 3.5},
                            {l + h + 2.5, b - h + 0.5},
                            {l + w - 2.5, b - h + 0.5},
                            {l + w - 0.5, b - h + 2.5},
                            {l + w - 0.5, b}};
    QPainterPath shape;
    shape.addPolygon(outline);
    shape.closeSubpath();
    if (Control().TabPosition() == TcxTabPosition::tpBottom) {
        // Mirrored top to bottom within the rectangle, as TabPoint mirrors pixels.
        const qreal axis = rect.top() + rect.bottom() + 1;
        return QTransform(1, 0, 0, -1, 0, axis).map(shape);
    }
    return shape;
}

void TcxPCOneNotePainter::DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect)
{
    const auto [from, to] = TabGradientColors(tabIndex);
    const bool reverse = GradientReversed();
    // The two colours are swapped for bottom tabs, so the lighter shade stays at the tab's outer
    // edge.
    FillGradient(painter, rect, reverse ? to : from, reverse ? from : to, Qt::Vertical);
}

void TcxPCOneNotePainter::DrawTabOutline(QPainter& painter, int, const QRect& rect)
{
    const int l = rect.left();
    // b is one past the bottom row, so b - 1 is the base row and b - h the top row; with h = 20
    // the slant climbs from (l + 1, b - 1) to (l + 17, b - 17), equal steps across and up.
    const int b = rect.bottom() + 1;
    const int w = rect.width();
    const int h = rect.height();
    const auto p = [&](int x, int y) { return TabPoint(Control(), rect, x, y); };
    DrawPolyline(painter,
                 {p(l + 1, b - 1), p(l + h - 3, b - h + 3), p(l + h + 2, b - h),
                  p(l + w - 3, b - h), p(l + w - 1, b - h + 2), p(l + w - 1, b - 1)},
                 ColorToRGB(FrameColor()), TLineEnd::Included);
}

void TcxPCOneNotePainter::DrawTabCaption(QPainter& painter, int tabIndex, const QRect& rect)
{
    // The caption is centred in the part of the tab right of the slant; the mirror is only
    // vertical, so bottom tabs also keep their slant on the left.
    TcxPCCustomPainter::DrawTabCaption(painter, tabIndex, rect.adjusted(TabDepth() - 2, 0, 0, 0));
}

TColor TcxPCSkinPainter::FrameColor() const
{
    return clBtnShadow;
}

void TcxPCSkinPainter::DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect)
{
    const QColor face = ColorToRGB(clBtnFace);
    // The selected tab is 12% lighter than the button face, the hot tab 6% lighter, and the others
    // plain face.
    painter.fillRect(rect, IsSelected(tabIndex) ? face.lighter(112)
                           : IsHot(tabIndex)    ? face.lighter(106)
                                                : face);
}

} // namespace kestrin
