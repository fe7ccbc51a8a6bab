#pragma once

#include "platform/widgets/Container.h"

#include <QFlags>
#include <QPainterPath>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

class TcxPageControl;

// One page of a page control; its tab carries its caption. Pages are children of their page
// control and fill its body.
class TcxTabSheet : public TcxControl
{
    Q_OBJECT
public:
    explicit TcxTabSheet(TcxPageControl* pageControl);
    ~TcxTabSheet() override;

    // nullptr once the page control is gone.
    TcxPageControl* PageControl() const { return m_pageControl; }
    int PageIndex() const;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool visible);

protected:
    void Paint(QPainter& painter) override;

private:
    friend class TcxPageControl;
    TcxPageControl* m_pageControl;
    QString m_caption;
    bool m_tabVisible = true;
};

enum class TcxTabPosition { tpTop, tpBottom };

enum class TcxPCOption { pcoGradient = 0x1 };
using TcxPCOptions = QFlags<TcxPCOption>;

class TcxPCCustomPainter;

// The suite's page control: a row of tabs, one per page whose tab is visible, over a body that
// shows the active page. A painter, chosen by the Style number from the painter list, draws it.
class TcxPageControl : public TcxControl
{
    Q_OBJECT
public:
    explicit TcxPageControl(QWidget* parent = nullptr);
    ~TcxPageControl() override;

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    TcxTabSheet* Pages(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    TcxTabSheet* ActivePage() const { return m_activePage; }
    void SetActivePage(TcxTabSheet* page);

    // Tabs: one for each page whose tab is visible, in page order.
    int TabCount() const { return static_cast<int>(m_tabPages.size()); }
    TcxTabSheet* TabPage(int tabIndex) const;
    // The tab of a page, or -1 when its tab is hidden.
    int TabIndexOf(const TcxTabSheet* page) const;
    QRect TabRect(int tabIndex) const;
    // The tab under a point of the control, or -1.
    int IndexOfTabAt(int x, int y) const;
    // The tab under the mouse while hot tracking, or -1.
    int HotTab() const { return m_hotTab; }

    // Where the pages go.
    QRect DisplayRect() const;
    // Tabs are shown unless hidden or there is no tab at all.
    bool ShowsTabs() const { return !m_hideTabs; }
    bool HideTabs() const { return m_hideTabs; }
    void SetHideTabs(bool hide);
    TcxTabPosition TabPosition() const { return m_tabPosition; }
    void SetTabPosition(TcxTabPosition position);
    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool hotTrack) { m_hotTrack = hotTrack; }
    TcxPCOptions Options() const { return m_options; }
    void SetOptions(TcxPCOptions options);

    // The painter style; a style that is not in the painter list paints as style 0.
    int Style() const { return m_style; }
    void SetStyle(int style);
    TcxPCCustomPainter& PCPainter() const { return *m_painter; }

    // Asks OnCanClose (yes without a handler).
    bool CanClose();
    std::function<void(QObject* sender, bool& canClose)> OnCanClose;
    TNotifyEvent OnChange;

    // Lays the tabs out again (after a painter, caption or font change).
    void LayoutChanged();

protected:
    // A press or a release of a mouse button at pos, as the suite handles it: a left press on a
    // tab makes its page active.
    virtual void MouseDown(Qt::MouseButton button, const QPoint& pos);
    virtual void MouseUp(Qt::MouseButton button, const QPoint& pos);

    void Paint(QPainter& painter) override;
    void Resized() override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TcxTabSheet;
    void InsertPage(TcxTabSheet* page);
    void RemovePage(TcxTabSheet* page);
    void PlacePages();
    void SetHotTab(int tabIndex);

    std::vector<TcxTabSheet*> m_pages;
    std::vector<TcxTabSheet*> m_tabPages;
    std::vector<QRect> m_tabRects;
    TcxTabSheet* m_activePage = nullptr;
    int m_hotTab = -1;
    int m_style = 0;
    bool m_hideTabs = false;
    bool m_hotTrack = true;
    TcxTabPosition m_tabPosition = TcxTabPosition::tpTop;
    // Tabs are shaded unless the application says otherwise.
    TcxPCOptions m_options = TcxPCOption::pcoGradient;
    std::unique_ptr<TcxPCCustomPainter> m_painter;
};

// Draws a page control. The base draws plain rectangular tabs; styles override the parts.
class TcxPCCustomPainter
{
public:
    explicit TcxPCCustomPainter(TcxPageControl& control) : m_control(control) {}
    virtual ~TcxPCCustomPainter() = default;
    TcxPCCustomPainter(const TcxPCCustomPainter&) = delete;
    TcxPCCustomPainter& operator=(const TcxPCCustomPainter&) = delete;

    TcxPageControl& Control() const { return m_control; }

    virtual TColor FrameColor() const;
    // Depth of the tab row and length of one tab along it.
    virtual int TabDepth() const;
    virtual int TabLength(int tabIndex) const;
    // Where the first tab starts along the row.
    virtual int TabRowStart() const { return 0; }
    // The colour a tab stands for: its page's colour.
    virtual QColor TabColor(int tabIndex) const;

    // The whole control: background, body frame, the tabs (the active one last), then
    // AfterPaint.
    void Paint(QPainter& painter);

protected:
    // The area a tab covers within its rectangle; its background is kept inside it.
    virtual QPainterPath TabShape(const QRect& rect) const;
    virtual void DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect);
    virtual void DrawTabBaseLine(QPainter& painter, int tabIndex, const QRect& rect);
    virtual void DrawTabOutline(QPainter& painter, int tabIndex, const QRect& rect);
    virtual void DrawTabCaption(QPainter& painter, int tabIndex, const QRect& rect);
    // Runs once the control is painted; what it draws stays on top.
    virtual void AfterPaint(QPainter&) {}

    bool IsSelected(int tabIndex) const;
    bool IsHot(int tabIndex) const { return tabIndex == m_control.HotTab(); }
    // Tab gradients run from the tab's outer edge to the body: reversed for tabs below it.
    bool GradientReversed() const { return m_control.TabPosition() == TcxTabPosition::tpBottom; }
    // The suite's gradient pair for a tab: a lighter shade of its colour down to the colour.
    std::pair<QColor, QColor> TabGradientColors(int tabIndex) const;

private:
    void DrawTab(QPainter& painter, int tabIndex);

    TcxPageControl& m_control;
};

// The suite's OneNote-like tabs: a slanted leading edge and a rounded trailing corner.
class TcxPCOneNotePainter : public TcxPCCustomPainter
{
public:
    using TcxPCCustomPainter::TcxPCCustomPainter;

    int TabLength(int tabIndex) const override;

protected:
    // Inside the slanted outline.
    QPainterPath TabShape(const QRect& rect) const override;
    void DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect) override;
    void DrawTabOutline(QPainter& painter, int tabIndex, const QRect& rect) override;
    void DrawTabCaption(QPainter& painter, int tabIndex, const QRect& rect) override;
};

// The suite's skin tabs: the skin's colours, flat tabs.
class TcxPCSkinPainter : public TcxPCCustomPainter
{
public:
    using TcxPCCustomPainter::TcxPCCustomPainter;

    TColor FrameColor() const override;

protected:
    void DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect) override;
};

// An entry of the painter list: the style number and name a painter answers, and how to make
// one for a control.
struct TcxPCPainterClass
{
    int Style = 0;
    QString Name;
    std::function<std::unique_ptr<TcxPCCustomPainter>(TcxPageControl&)> Create;
};

// The painter list. The suite's standard painter (style 0, "Standard") and its OneNote painter
// (style 11, "OneNote") are in it from the start. Registering a style again replaces the entry.
void RegisterPCPainterClass(const TcxPCPainterClass& painterClass);
void UnregisterPCPainterClass(int style);
const TcxPCPainterClass* FindPCPainterClass(int style);

// Transforms a point given for a tab above the body to the tab's real side: for tabs below the
// body the tab is mirrored top to bottom within rect.
QPoint TabPoint(const TcxPageControl& control, const QRect& rect, int x, int y);

} // namespace kestrin

Q_DECLARE_OPERATORS_FOR_FLAGS(kestrin::TcxPCOptions)
