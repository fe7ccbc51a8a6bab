#pragma once

#include "controls/kvSkinManager.h"
#include "platform/widgets/ImageList.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/PageControl.h"

#include <QPointer>

namespace kestrin {

// The kit's page and frame colours.
constexpr TColor kvcxPageColor = 0xE6E1D7;
constexpr TColor kvcxFrameColor = 0xBEAF9D;

// The minimize button's images, 11 x 11: 0 shows chevrons down (minimized), 1 chevrons up.
const TImageList& MinimizeButtonImages();

// The kit's page control: a minimize button at the left end of the tab row, a popup menu for
// the active tab and closing the active page with the middle mouse button. It always paints
// with the kit's tab painter (style 15), or its skin painter (style 16) while skinned.
class TkvcxPageControl : public TcxPageControl, public IkvSkinnableControl
{
    Q_OBJECT
public:
    explicit TkvcxPageControl(QWidget* parent = nullptr);

    // A flag and an event only: every write tells OnMinimizeButtonClick, whatever the value
    // was; what minimizing means is up to that handler.
    bool Minimized() const { return m_minimized; }
    void SetMinimized(bool minimized);
    bool ShowMinimizeButton() const { return m_showMinimizeButton; }
    void SetShowMinimizeButton(bool show) { m_showMinimizeButton = show; }
    TNotifyEvent OnMinimizeButtonClick;
    // Where the minimize button is drawn; a point is on it when strictly inside.
    QRect MinimizeButtonRect() const;
    bool IsOnMinimizeButton(const QPoint& pos) const;

    // Shown for a right click on the active tab instead of the control's own popup menu.
    TPopupMenu* TabsPopupMenu() const { return m_tabsPopupMenu; }
    void SetTabsPopupMenu(TPopupMenu* menu) { m_tabsPopupMenu = menu; }
    bool CloseTabWithMiddleButton() const { return m_closeTabWithMiddleButton; }
    void SetCloseTabWithMiddleButton(bool close) { m_closeTabWithMiddleButton = close; }

    void Loaded() override;
    void SetSkinned(bool skinned) override;

protected:
    // Every button presses as the left one: any button selects a tab.
    void MouseDown(Qt::MouseButton button, const QPoint& pos) override;
    void MouseUp(Qt::MouseButton button, const QPoint& pos) override;
    bool DoContextPopup(const QPoint& pos) override;

private:
    // Whether the tab at pos is the one that was active when the mouse button went down (the
    // press itself may have just selected it), or the active one without a press.
    bool IsActiveTabAt(const QPoint& pos) const;

    bool m_minimized = false;
    bool m_showMinimizeButton = false;
    QPointer<TPopupMenu> m_tabsPopupMenu;
    bool m_closeTabWithMiddleButton = false;
    QPointer<TcxTabSheet> m_activeAtPress;
};

// A page of the kit's page control: the kit's page colour and a framed look of its own, with
// its children kept inside the frame.
class TkvcxTabSheet : public TcxTabSheet, public IkvSkinnableControl
{
    Q_OBJECT
public:
    explicit TkvcxTabSheet(TcxPageControl* pageControl);

    bool Skinned() const { return m_skinned; }
    void SetSkinned(bool skinned) override { m_skinned = skinned; }

protected:
    void AdjustClientRect(QRect& rect) const override;
    void Paint(QPainter& painter) override;

private:
    bool m_skinned = false;
};

// The kit's tabs, style 15: OneNote tabs in the kit's frame colour with a blended outline, and
// the minimize button drawn over the row's left end.
class TkvcxPCPainter : public TcxPCOneNotePainter
{
public:
    static constexpr int StyleID = 15;

    using TcxPCOneNotePainter::TcxPCOneNotePainter;

    TColor FrameColor() const override { return kvcxFrameColor; }

protected:
    void DrawTabBackground(QPainter& painter, int tabIndex, const QRect& rect) override;
    void DrawTabBaseLine(QPainter& painter, int tabIndex, const QRect& rect) override;
    void DrawTabOutline(QPainter& painter, int tabIndex, const QRect& rect) override;
    void AfterPaint(QPainter& painter) override;

private:
    // The colour of the tab at a point, or the control's colour where there is none.
    QColor Outside(int x, int y) const;
};

// The kit's skinned tabs, style 16: the suite's skin tabs, with the row moved right to make
// room for the minimize button.
class TkvcxPCSkinPainter : public TcxPCSkinPainter
{
public:
    static constexpr int StyleID = 16;

    using TcxPCSkinPainter::TcxPCSkinPainter;

    int TabRowStart() const override;

protected:
    void AfterPaint(QPainter& painter) override;
};

} // namespace kestrin
