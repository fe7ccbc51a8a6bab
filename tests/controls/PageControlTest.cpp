/*
 * Checks the kit page control and its tab sheets: the kit painter registered as style 15, kept
 * after a stored style is loaded and swapped for 16 when skinned; the minimize button and its
 * event; tab selection by any button; and the tabs popup menu and middle-click closing, both of
 * which act only on a tab that was already active. The painted sheet frame, tab outlines and tab
 * fills are tested pixel by pixel from snapshots. The fixture builds three pages, and the helpers
 * send presses and releases straight to the control without showing the form.
 */
#include "controls/kvcxPc.h"
#include "platform/widgets/Form.h"

#include <QContextMenuEvent>
#include <QPointer>

#include "tests/controls/PaintTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A kit page control with three pages on a form; the first page is active.
class PageControlTest : public testing::Test
{
protected:
    PageControlTest()
    {
        form.resize(400, 200);
        control = new TkvcxPageControl(&form);
        control->SetBounds(0, 0, 400, 150);
        // Each sheet is owned by the control; pages hold them through QPointer so that a closed
        // page reads as null.
        for (const char* caption : {"First", "Second", "Third"}) {
            auto* page = new TkvcxTabSheet(control);
            page->SetCaption(QString::fromLatin1(caption));
            pages.push_back(page);
        }
    }

    QPoint TabCentre(TcxTabSheet* page) const
    {
        // Goes through TabIndexOf because tab numbers skip hidden tabs and can differ from page
        // numbers.
        return control->TabRect(control->TabIndexOf(page)).center();
    }

    // A right click as the platform delivers it: press, context menu, release.
    void RightClick(QPoint pos)
    {
        SendMouse(control, QEvent::MouseButtonPress, Qt::RightButton, pos);
        // The context menu event carries both the local point and its global counterpart, where a
        // menu pops up.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, control->mapToGlobal(pos));
        QApplication::sendEvent(control, &event);
        SendMouse(control, QEvent::MouseButtonRelease, Qt::RightButton, pos);
    }

    void MiddleClick(QPoint pos)
    {
        SendMouse(control, QEvent::MouseButtonPress, Qt::MiddleButton, pos);
        SendMouse(control, QEvent::MouseButtonRelease, Qt::MiddleButton, pos);
    }

    TForm form;
    TkvcxPageControl* control;
    std::vector<QPointer<TkvcxTabSheet>> pages;
};

} // namespace

TEST_F(PageControlTest, PaintsWithTheKitStyleAlsoAfterLoadingAStoredStyle)
{
    // A new control uses style 15, whose painter class is the kit's; style 16 has no painter while
    // the control is not skinned.
    EXPECT_EQ(control->Style(), 15);
    ASSERT_NE(FindPCPainterClass(15), nullptr);
    EXPECT_EQ(FindPCPainterClass(15)->Name, QStringLiteral("Morvane"));
    EXPECT_EQ(FindPCPainterClass(16), nullptr);
    EXPECT_NE(dynamic_cast<TkvcxPCPainter*>(&control->PCPainter()), nullptr);

    TkvcxPageControl loaded;
    loaded.BeginLoading();
    // A stored style read during loading is replaced by 15 once loading ends, and the
    // middle-button and tabs-menu settings keep their defaults.
    loaded.SetStyle(3);
    loaded.Loaded();
    EXPECT_EQ(loaded.Style(), 15);
    EXPECT_EQ(loaded.CloseTabWithMiddleButton(), false);
    EXPECT_EQ(loaded.TabsPopupMenu(), nullptr);
}

TEST_F(PageControlTest, MinimizeButtonTogglesOnlyForReleasesStrictlyInside)
{
    // The button takes (0, 0, 11, 11); a release toggles only with both coordinates from 1 to 10,
    // so the edges 0 and 11 do nothing while (5, 5) and (10, 10) toggle.
    control->SetShowMinimizeButton(true);
    int events = 0;
    control->OnMinimizeButtonClick = [&](QObject* sender) {
        EXPECT_EQ(sender, control);
        ++events;
    };
    struct Case
    {
        QPoint at;
        bool toggles;
    };
    for (const Case& c : {Case{{5, 5}, true}, Case{{0, 5}, false}, Case{{11, 5}, false},
                          Case{{5, 0}, false}, Case{{5, 11}, false}, Case{{10, 10}, true}}) {
        const bool before = control->Minimized();
        const int eventsBefore = events;
        SendMouse(control, QEvent::MouseButtonPress, Qt::LeftButton, c.at);
        SendMouse(control, QEvent::MouseButtonRelease, Qt::LeftButton, c.at);
        EXPECT_EQ(control->Minimized(), c.toggles ? !before : before)
            << c.at.x() << ", " << c.at.y();
        EXPECT_EQ(events - eventsBefore, c.toggles ? 1 : 0);
    }
    // Two toggles bring the control back to not minimized, and its height reads 150.
    EXPECT_EQ(control->Height(), 150);

    // Hidden button: the same release does nothing.
    control->SetShowMinimizeButton(false);
    // With the button hidden a release in its area neither toggles nor fires, so the count stays
    // at 2.
    SendMouse(control, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    EXPECT_EQ(events, 2);
}

TEST_F(PageControlTest, WritingMinimizedAlwaysFiresTheEvent)
{
    int events = 0;
    control->OnMinimizeButtonClick = [&](QObject*) { ++events; };
    // The event fires on every write, even one that leaves the value as it was.
    control->SetMinimized(false);
    EXPECT_EQ(events, 1);
    control->SetMinimized(true);
    control->SetMinimized(true);
    EXPECT_EQ(events, 3);
    EXPECT_EQ(control->PageCount(), 3);
}

TEST_F(PageControlTest, AnyButtonSelectsATab)
{
    // Right and middle presses select a tab just as the left one does.
    SendMouse(control, QEvent::MouseButtonPress, Qt::RightButton, TabCentre(pages[2]));
    EXPECT_EQ(control->ActivePage(), pages[2]);
    SendMouse(control, QEvent::MouseButtonPress, Qt::MiddleButton, TabCentre(pages[1]));
    EXPECT_EQ(control->ActivePage(), pages[1]);
}

TEST_F(PageControlTest, TabsPopupMenuIsForTheActiveTabOnly)
{
    TPopupMenu tabsMenu;
    TPopupMenu ownMenu;
    int tabsShown = 0;
    int ownShown = 0;
    tabsMenu.OnPopup = [&](QObject*) { ++tabsShown; };
    ownMenu.OnPopup = [&](QObject*) { ++ownShown; };
    control->SetTabsPopupMenu(&tabsMenu);
    control->SetPopupMenu(&ownMenu);

    // Right-clicking the already active tab pops up the tabs menu, at the global point of the
    // click, and not the control's own.
    RightClick(TabCentre(pages[0]));
    EXPECT_EQ(tabsShown, 1);
    EXPECT_EQ(ownShown, 0);
    EXPECT_EQ(tabsMenu.PopupPoint(), control->mapToGlobal(TabCentre(pages[0])));

    // Another tab: the press selects it, the menu is the control's own.
    RightClick(TabCentre(pages[2]));
    EXPECT_EQ(tabsShown, 1);
    EXPECT_EQ(ownShown, 1);
    // Although page 2 is active by the time the context menu arrives, the menu shown is the
    // control's own: the tab must already have been active at the press.
    EXPECT_EQ(control->ActivePage(), pages[2]);

    // Away from the tabs: the control's own menu.
    RightClick({200, 100});
    EXPECT_EQ(ownShown, 2);
}

TEST_F(PageControlTest, MiddleClickClosesTheActivePageUnlessRefused)
{
    control->SetCloseTabWithMiddleButton(true);
    bool allow = false;
    int asked = 0;
    // The handler counts how often it is asked and answers with allow.
    control->OnCanClose = [&](QObject*, bool& canClose) {
        ++asked;
        canClose = allow;
    };
    // Refused: the handler is asked once and all three pages stay.
    MiddleClick(TabCentre(pages[0]));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(control->PageCount(), 3);

    // Another tab: selected by the press, not closed.
    MiddleClick(TabCentre(pages[1]));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(control->PageCount(), 3);
    EXPECT_EQ(control->ActivePage(), pages[1]);

    allow = true;
    // Allowed: page 1 is closed and deleted, and the page after it becomes active.
    MiddleClick(TabCentre(pages[1]));
    EXPECT_EQ(control->PageCount(), 2);
    EXPECT_TRUE(pages[1].isNull());
    EXPECT_EQ(control->ActivePage(), pages[2]);

    control->SetCloseTabWithMiddleButton(false);
    // With the option off a middle click closes nothing.
    MiddleClick(TabCentre(pages[2]));
    EXPECT_EQ(control->PageCount(), 2);
}

// With a hidden tab, tab numbers and page numbers part; the click acts on the page whose tab
// was clicked.
TEST_F(PageControlTest, WithHiddenTabsTheClickedTabsPageIsTheOneCompared)
{
    control->SetCloseTabWithMiddleButton(true);
    pages[0]->SetTabVisible(false);
    control->SetActivePage(pages[1]);
    // Page 1 has tab 0; the tab numbered 1 is page 2's.
    MiddleClick(TabCentre(pages[2]));
    // The first click only selects page 2; page 1, active at the time and sharing its number with
    // the clicked tab, survives.
    EXPECT_EQ(control->PageCount(), 3);
    EXPECT_FALSE(pages[1].isNull());
    // The second click, now on the active page's tab, closes page 2.
    MiddleClick(TabCentre(pages[2]));
    EXPECT_EQ(control->PageCount(), 2);
    EXPECT_TRUE(pages[2].isNull());
    EXPECT_FALSE(pages[1].isNull());
}

TEST_F(PageControlTest, TabSheetClientAreaLiesInsideItsFrame)
{
    TkvcxTabSheet* page = pages[0];
    page->SetBounds(0, 0, 100, 60);
    const QRect client = page->ClientRect();
    // A 100 by 60 sheet keeps 2 pixels on the left, right and bottom and 5 on top for its frame:
    // left 2, top 5, right 98 and bottom 58 exclusive.
    EXPECT_EQ(client.left(), 2);
    EXPECT_EQ(client.top(), 5);
    EXPECT_EQ(client.right() + 1, 98);
    EXPECT_EQ(client.bottom() + 1, 58);

    // With the tabs hidden the client area is the whole sheet.
    control->SetHideTabs(true);
    page->SetBounds(0, 0, 100, 60);
    EXPECT_EQ(page->ClientRect(), QRect(0, 0, 100, 60));
}

TEST_F(PageControlTest, TabSheetPaintsItsFrame)
{
    TkvcxTabSheet* page = pages[0];
    const QColor frame = Bgr(kvcxFrameColor);
    const QColor white(Qt::white);
    const QImage image = Snapshot(&form);
    const int w = page->Width();
    const int h = page->Height();
    // The table traces the frame colour along rows 0 and 3, the left column, the column second
    // from the right and the row second from the bottom, with white inside it at column 1 and
    // outside it along the last row and column, except a frame-coloured pixel at (w - 1, 1), and
    // the page colour in the middle.
    ExpectPixels(image, page,
                 {{50, 0, frame},
                  {50, 3, frame},
                  {0, 30, frame},
                  {w - 2, 30, frame},
                  {50, h - 2, frame},
                  {1, 5, white},
                  {1, h - 3, white},
                  {1, 4, white},
                  {w - 3, 4, white},
                  {w - 2, 4, frame},
                  {w - 1, 30, white},
                  {w - 1, 2, white},
                  {w - 1, 1, Bgr(kvcxFrameColor)},
                  {0, h - 1, white},
                  {w - 2, h - 1, white},
                  {50, 30, Bgr(kvcxPageColor)}});
}

// Blends by hand: F = $BEAF9D, tab colour $E6E1D7.
TEST_F(PageControlTest, TabOutlineBlendsWithWhatLiesAround)
{
    // inner, side, cornerAfterTab and slantTop are the hand-blended shades, each checked at one
    // kind of outline pixel below.
    const QColor frame = Bgr(kvcxFrameColor);
    const QColor inner(212, 221, 227);
    const QColor side(187, 201, 210);
    const QColor cornerAfterTab(200, 213, 221);
    const QColor slantTop(180, 195, 206);

    const QRect second = control->TabRect(1);
    const int l = second.left();
    // b is one past the tab's bottom row, so b - 1 is its base line, and each point is given from
    // the tab's lower left corner.
    const int b = second.bottom() + 1;
    const int w = second.width();
    const int h = second.height();
    const QImage image = Snapshot(&form);
    // (l + h - 3, b - h + 3) lies h - 3 across and h - 3 up, on the left slant; the pixel just
    // before the top line's start blends into slantTop, and the lines just inside the outline
    // blend into inner and side.
    ExpectPixels(image, control,
                 {
                     {l, b - 1, cornerAfterTab},
                     {l + 1, b - 1, frame},
                     {l + h - 3, b - h + 3, frame},
                     {l + h + 2, b - h, slantTop},
                     {l + h + 3, b - h, frame},
                     {l + w - 3, b - h, frame},
                     {l + w - 1, b - h + 2, frame},
                     {l + w - 1, b - 1, frame},
                     {l + 2, b - 1, inner},
                     {l + h + 2, b - h + 1, inner},
                     {l + w - 4, b - h + 1, inner},
                     {l + w - 3, b - h + 1, side},
                     {l + w - 2, b - 4, side},
                 });

    // The selected tab's inner lines are in the frame colour.
    const QRect first = control->TabRect(0);
    ExpectPixels(image, control,
                 {{first.right() - 3, first.top() + 1, frame},
                  {first.right() - 1, first.bottom() - 3, frame}});
}

// Each tab is filled inside its slanted outline only, the control showing around it; the active
// tab is filled with the frame colour, the others lighter, shaded from their page's colour.
TEST_F(PageControlTest, TabsAreFilledInsideTheirOutlineAndTheActiveOneStandsOut)
{
    const QColor frame = Bgr(kvcxFrameColor);
    // Both tab positions are checked with the same offsets.
    for (const TcxTabPosition position : {TcxTabPosition::tpTop, TcxTabPosition::tpBottom}) {
        SCOPED_TRACE(int(position));
        control->SetTabPosition(position);
        const QImage image = Snapshot(&form);
        // A point given for a tab above the body, at its real place.
        const auto pixel = [&](int tab, int dx, int dy) {
            const QRect rect = control->TabRect(tab);
            const QPoint at = TabPoint(*control, rect, rect.left() + dx, rect.bottom() + 1 + dy);
            return PixelOf(image, control, at.x(), at.y());
        };
        const int h = control->TabRect(1).height();
        // One pixel in from the left and h - 1 up from the base lies above the slant, outside the
        // tab, and shows the control's colour.
        EXPECT_EQ(Describe(pixel(1, 1, -h + 1)), Describe(ColorToRGB(control->Color())))
            << "above the slant";
        // h + 4 across and h - 2 up lies inside the outline past the slant: the active first tab
        // there is the frame colour, the inactive second tab more than 20 lighter.
        EXPECT_EQ(Describe(pixel(0, h + 4, -h + 2)), Describe(frame)) << "active tab";
        const QColor inactive = pixel(1, h + 4, -h + 2);
        EXPECT_GT(inactive.lightness(), frame.lightness() + 20) << Describe(inactive);
    }
}

TEST_F(PageControlTest, MinimizeButtonShowsTheImageOfItsState)
{
    const QColor ink(64, 64, 64);
    const QColor grey(220, 220, 220);
    control->SetShowMinimizeButton(true);
    // Not minimized: chevrons up.
    ExpectPixels(Snapshot(&form), control, {{3, 8, ink}, {3, 2, grey}, {5, 5, grey}});
    // Minimized swaps the picture: ink at the upper sample, grey at the lower one.
    control->SetMinimized(true);
    ExpectPixels(Snapshot(&form), control, {{3, 2, ink}, {3, 8, grey}});
}

TEST_F(PageControlTest, SkinnedStateSwapsThePaintersAndMovesTheMinimizeButton)
{
    control->SetShowMinimizeButton(true);
    // Skinning switches to style 16, unregisters painter 15 and moves the button 8 pixels down;
    // after the layout update the first tab starts at 12, clear of the 11-wide button.
    control->SetSkinned(true);
    EXPECT_EQ(control->Style(), 16);
    EXPECT_EQ(FindPCPainterClass(15), nullptr);
    EXPECT_EQ(control->MinimizeButtonRect(), QRect(0, 8, 11, 11));
    control->LayoutChanged();
    EXPECT_EQ(control->TabRect(0).left(), 12);

    // Leaving skinned mode restores style 15 with its painter and the button's place at the top.
    control->SetSkinned(false);
    EXPECT_EQ(control->Style(), 15);
    EXPECT_EQ(FindPCPainterClass(16), nullptr);
    EXPECT_NE(FindPCPainterClass(15), nullptr);
    EXPECT_EQ(control->MinimizeButtonRect(), QRect(0, 0, 11, 11));
}
