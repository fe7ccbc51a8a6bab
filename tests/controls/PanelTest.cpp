/*
 * Checks the kit panel: its defaults before and after loading, the presets each panel type writes
 * and which colours then count as stored, the order rules of a stored form, and the client area
 * left by borders and header. Pixel tests paint a 40 by 30 panel and read back its background
 * under the colour options and the hover, checked, pressed and design states, as well as its
 * etched and flat borders and its header line. The header's accelerator is checked on a shown
 * form, and the hide timer under a manual clock.
 */
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxPanel.h"
#include "platform/widgets/Form.h"

#include <QTest>

#include "tests/controls/PaintTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A 40 x 30 panel at (5, 5) on a form, in colours easy to tell apart.
class PanelTest : public testing::Test
{
protected:
    // Color and ColorTo are equal, so the panel paints one flat colour, fill, unless a test
    // changes them; the form's dark colour lies around it.
    PanelTest()
    {
        form.SetColor(RGB(10, 20, 30));
        form.resize(120, 120);
        panel = new TkvcxPanel(&form);
        panel->SetBounds(5, 5, 40, 30);
        panel->SetColor(RGB(100, 100, 100));
        panel->SetColorTo(RGB(100, 100, 100));
    }

    TForm form;
    TkvcxPanel* panel;
};

// The default border colour, written as the kit stores it; its bytes read the same either way
// round.
const QColor gray = Bgr(0x808080);
const QColor white(Qt::white);
// Matches the panel colour the fixture sets.
const QColor fill(100, 100, 100);

} // namespace

TEST(Panel, NewAndLoadedPanelHasTheKitDefaults)
{
    // Both a new panel and one that went through loading, even with TabStop set while loading, end
    // with the kit defaults.
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        TkvcxPanel panel;
        if (loaded) {
            panel.BeginLoading();
            panel.SetTabStop(true);
            panel.Loaded();
        }
        EXPECT_EQ(panel.Width(), 185);
        EXPECT_EQ(panel.Height(), 41);
        // Colour values are the kit's, in $BBGGRR form.
        EXPECT_EQ(panel.Color(), 0xE5E0D8u);
        EXPECT_EQ(panel.ColorTo(), 0xE5E0D8u);
        EXPECT_EQ(panel.HeaderColor(), 0xE5E0D8u);
        EXPECT_EQ(panel.HeaderColorTo(), 0xE5E0D8u);
        EXPECT_EQ(panel.BorderColor(), 0x808080u);
        EXPECT_EQ(panel.BorderColor3D(), 0xFFFFFFu);
        EXPECT_EQ(panel.BorderSize(), 1);
        EXPECT_FALSE(panel.Borders());
        EXPECT_FALSE(panel.TabStop());
        EXPECT_FALSE(panel.HeaderVisible());
        EXPECT_EQ(panel.HeaderHeight(), 0);
        EXPECT_TRUE(panel.HeaderShowAccelChar());
        EXPECT_EQ(panel.PanelType(), TkvcxPanelType::ptNone);
    }
}

TEST(Panel, Border3DChoosesAllBordersOnlyWhenNoneIsChosen)
{
    // Border3D on a panel with no borders chosen turns on every border; a panel that already has
    // the top border keeps just that.
    TkvcxPanel panel;
    panel.SetBorder3D(true);
    EXPECT_EQ(panel.Borders(), AllPanelBorders);

    TkvcxPanel top;
    top.SetBorders(TkvcxPanelBorder::bTop);
    top.SetBorder3D(true);
    EXPECT_EQ(top.Borders(), TkvcxPanelBorders(TkvcxPanelBorder::bTop));
}

TEST(Panel, HeaderHeightIsClampedAndFollowsTheHeadersVisibility)
{
    TkvcxPanel panel;
    // 50 is cut down to 41, the panel's default height.
    panel.SetHeaderHeight(50);
    EXPECT_EQ(panel.HeaderHeight(), 41);

    TkvcxPanel toggled;
    // Showing the header gives it the default 22 and hiding it drops it to 0, but a height set
    // while shown survives hiding.
    toggled.SetHeaderVisible(true);
    EXPECT_EQ(toggled.HeaderHeight(), 22);
    toggled.SetHeaderVisible(false);
    EXPECT_EQ(toggled.HeaderHeight(), 0);

    toggled.SetHeaderVisible(true);
    toggled.SetHeaderHeight(30);
    toggled.SetHeaderVisible(false);
    EXPECT_EQ(toggled.HeaderHeight(), 30);
}

TEST_F(PanelTest, BackgroundColoursFollowOptionsHoverAndCheckedState)
{
    panel->SetColor(RGB(100, 100, 100));
    panel->SetColorTo(RGB(0, 0, 200));
    panel->SetHotColor(RGB(200, 0, 0));
    panel->SetHotColorTo(RGB(0, 200, 0));
    panel->SetCheckedColor(RGB(50, 50, 0));
    panel->SetCheckedColorTo(RGB(0, 50, 50));
    struct Case
    {
        const char* name;
        TqxPanelOptions options;
        bool hovering;
        bool checked;
        bool designing;
        QColor top;
        QColor bottom;
    };
    using O = TqxPanelOption;
    // Without the gradient option the hot colour is used whether or not the mouse is over the
    // panel; with it, HotColor and HotColorTo replace the gradient only while hovering and not at
    // design time, and a checked panel shows its checked colours either way.
    const Case cases[] = {
        {"plain", {}, false, false, false, QColor(100, 100, 100), QColor(100, 100, 100)},
        {"hot colours without gradient, away", O::ppoHotColors, false, false, false,
         QColor(200, 0, 0), QColor(200, 0, 0)},
        {"hot colours without gradient, over", O::ppoHotColors, true, false, false,
         QColor(200, 0, 0), QColor(200, 0, 0)},
        {"gradient", O::ppoGradient, true, false, false, QColor(100, 100, 100), QColor(0, 0, 200)},
        {"hot gradient, away", O::ppoGradient | O::ppoHotColors, false, false, false,
         QColor(100, 100, 100), QColor(0, 0, 200)},
        {"hot gradient, over", O::ppoGradient | O::ppoHotColors, true, false, false,
         QColor(200, 0, 0), QColor(0, 200, 0)},
        {"hot gradient, over, designing", O::ppoGradient | O::ppoHotColors, true, false, true,
         QColor(100, 100, 100), QColor(0, 0, 200)},
        {"checked", O::ppoHotColors, true, true, false, QColor(50, 50, 0), QColor(50, 50, 0)},
        {"checked gradient", O::ppoGradient | O::ppoHotColors, true, true, false, QColor(50, 50, 0),
         QColor(0, 50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Design state is set or cleared on the panel for each case, since the cases share one
        // panel.
        if (c.designing)
            panel->State().Include(ComponentState::Designing);
        else
            panel->State().Exclude(ComponentState::Designing);
        panel->SetOptions(c.options);
        panel->SetChecked(c.checked);
        // Enter and leave events drive Hovering directly.
        if (c.hovering)
            SendEnter(panel);
        else
            SendLeave(panel);
        EXPECT_EQ(panel->Hovering(), c.hovering);
        // Rows 0 and 29 are the panel's top and bottom rows, where a gradient starts and ends.
        ExpectPixels(Snapshot(&form), panel, {{20, 0, c.top}, {20, 29, c.bottom}});
    }
}

TEST_F(PanelTest, ClickablePanelShowsCheckedColoursWhilePressed)
{
    // Only CheckedColor is set; without the gradient option that single colour fills the panel.
    panel->SetCheckedColor(RGB(50, 50, 0));
    panel->SetOptions(TqxPanelOption::ppoClickable);
    int clicks = 0;
    panel->OnClick = [&](QObject*) { ++clicks; };
    // While pressed, the clickable panel paints its checked colour; the release counts one click
    // and brings back the plain fill, so pressing does not leave it checked.
    SendMouse(panel, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    EXPECT_TRUE(panel->Pressed());
    ExpectPixels(Snapshot(&form), panel, {{20, 15, QColor(50, 50, 0)}});
    SendMouse(panel, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    EXPECT_FALSE(panel->Pressed());
    EXPECT_EQ(clicks, 1);
    ExpectPixels(Snapshot(&form), panel, {{20, 15, fill}});
}

// Controls placed on the panel belong to its form, as a stored form makes them; only what the
// panel owns itself switches its hot colours off.
TEST_F(PanelTest, HoveringDropsHotColoursOnlyOfAPanelThatOwnsComponents)
{
    panel->SetOptions(TqxPanelOption::ppoHotColors);
    panel->SetHotColor(RGB(200, 0, 0));
    // The edit's parent is the panel but its owner is the form, and its label is owned by the
    // edit, so the panel still owns nothing and keeps its hot colour on hover.
    auto* child = new TkvcxLabeledTextEdit(panel);
    child->SetBounds(30, 0, 10, 19);
    EXPECT_EQ(child->Owner(), &form);
    EXPECT_EQ(child->EditLabel()->Owner(), child);
    SendEnter(panel);
    EXPECT_TRUE(panel->Options().testFlag(TqxPanelOption::ppoHotColors));
    ExpectPixels(Snapshot(&form), panel, {{5, 15, QColor(200, 0, 0)}});

    // Once a component is owned by the panel, the next hover clears ppoHotColors from the options
    // themselves, not just from the painting.
    new TComponent(panel);
    SendEnter(panel);
    EXPECT_FALSE(panel->Options().testFlag(TqxPanelOption::ppoHotColors));
    ExpectPixels(Snapshot(&form), panel, {{5, 15, fill}});
}

TEST_F(PanelTest, EtchedBordersDrawTwoLinesPerSide)
{
    // Etched borders draw a grey and a white line on each side: grey outside and white inside
    // along the top and left, grey inside and white outside along the right and bottom, so column
    // 38 and row 28 are grey and column 39 and row 29 white.
    panel->SetBorder3D(true);
    ExpectPixels(Snapshot(&form), panel,
                 {
                     {0, 0, gray},    {5, 0, gray},   {39, 0, gray},  {1, 1, white},
                     {5, 1, white},   {39, 1, white}, {0, 5, gray},   {1, 5, white},
                     {39, 5, white},  {38, 5, gray},  {5, 29, white}, {0, 29, white},
                     {39, 29, white}, {5, 28, gray},  {38, 28, gray}, {39, 28, white},
                     {0, 28, gray},   {1, 27, white}, {1, 28, gray},  {20, 15, fill},
                 });

    // With only the top border, both its lines run the full width and the rest is fill.
    panel->SetBorders(TkvcxPanelBorder::bTop);
    ExpectPixels(Snapshot(&form), panel,
                 {{0, 0, gray}, {0, 1, white}, {39, 1, white}, {0, 5, fill}, {39, 29, fill}});

    // With left and right, the grey and white columns run the full height.
    panel->SetBorders(TkvcxPanelBorder::bLeft | TkvcxPanelBorder::bRight);
    ExpectPixels(Snapshot(&form), panel,
                 {{0, 0, gray}, {1, 0, white}, {0, 29, gray}, {39, 0, white}, {38, 29, gray}});
}

TEST_F(PanelTest, EtchedHeaderGetsTwoLinesAlongItsBottomEdge)
{
    // 41 high, to fit the default 22-row header and a body below it.
    panel->SetBounds(5, 5, 40, 41);
    panel->SetBorder3D(true);
    panel->SetHeaderColor(RGB(0, 0, 90));
    panel->SetHeaderColorTo(RGB(0, 0, 90));
    panel->SetHeaderVisible(true);
    // The header's last rows 20 and 21 take a grey then a white line, inset to columns 2 to 37,
    // while column 1 stays the left border's white line; the header colour fills above and the
    // panel colour below.
    ExpectPixels(Snapshot(&form), panel,
                 {{2, 20, gray},
                  {37, 20, gray},
                  {2, 21, white},
                  {37, 21, white},
                  {1, 20, white},
                  {39, 21, white},
                  {10, 10, QColor(0, 0, 90)},
                  {10, 30, fill}});
}

TEST_F(PanelTest, FlatBordersAreBorderSizeWideAndSizeZeroDrawsNothing)
{
    // Border size 0 draws nothing even with every border chosen.
    panel->SetBorders(AllPanelBorders);
    panel->SetBorderSize(0);
    ExpectPixels(Snapshot(&form), panel, {{0, 0, fill}, {39, 29, fill}, {0, 15, fill}});

    // Size 2 makes each chosen border two pixels: columns 0 and 1 on the left, rows 28 and 29 at
    // the bottom.
    panel->SetBorderSize(2);
    panel->SetBorders(TkvcxPanelBorder::bLeft | TkvcxPanelBorder::bBottom);
    ExpectPixels(Snapshot(&form), panel,
                 {{1, 5, gray}, {2, 5, fill}, {20, 28, gray}, {20, 27, fill}, {39, 5, fill}});
}

TEST(Panel, ClientAreaLeavesRoomForBordersAndHeader)
{
    TkvcxPanel panel;
    panel.SetBounds(0, 0, 100, 80);
    EXPECT_EQ(panel.ClientRect(), QRect(0, 0, 100, 80));
    // A border size with no border chosen leaves the client area whole.
    panel.SetBorderSize(5);
    EXPECT_EQ(panel.ClientRect(), QRect(0, 0, 100, 80));
    // With the etched border, header and side borders set below, the expected area works out as
    // left 2 + 1 = 3, top 2 + 20 + 2 = 24, right 100 - 2 - 3 - 1 = 94 and bottom 80 - 2 - 4 - 1 =
    // 73, the last two inclusive.
    panel.SetBorder3D(true);
    panel.SetHeaderVisible(true);
    panel.SetBorderLeft(1);
    panel.SetBorderTop(2);
    panel.SetBorderRight(3);
    panel.SetBorderBottom(4);
    // 2 for the etched border, then the header less 2, then the side borders.
    EXPECT_EQ(panel.ClientRect(), QRect(QPoint(3, 24), QPoint(100 - 2 - 3 - 1, 80 - 2 - 4 - 1)));
}

TEST(Panel, PanelTypesApplyTheirPresets)
{
    TkvcxPanel sub;
    // ptSub writes a colour with a set high byte; painting uses only the low three bytes, as
    // checked further down.
    sub.SetPanelType(TkvcxPanelType::ptSub);
    EXPECT_EQ(sub.Color(), 0x2012B8FDu);
    EXPECT_EQ(sub.ColorTo(), 0x2012B8FDu);

    TkvcxPanel office;
    office.SetPanelType(TkvcxPanelType::ptOffice11);
    EXPECT_EQ(office.Color(), 0xFFDBBCu);
    EXPECT_EQ(office.ColorTo(), 0xF3A080u);
    EXPECT_TRUE(office.Options().testFlag(TqxPanelOption::ppoGradient));
    EXPECT_EQ(office.HotColor(), 0xDBFBFFu);
    EXPECT_EQ(office.HotColorTo(), 0x5FC8FBu);
    EXPECT_EQ(office.CheckedColor(), 0x389FDDu);
    EXPECT_EQ(office.CheckedColorTo(), 0xBBE2EAu);

    TkvcxPanel header;
    header.SetColor(0x123456);
    // ptCustom leaves the panel's own colour in place, while ptSubWithHeader writes body, border
    // and header presets, a bold header font and etched borders on all sides, and sets the header
    // panel type to match.
    header.SetPanelType(TkvcxPanelType::ptCustom);
    EXPECT_EQ(header.Color(), 0x123456u);
    header.SetPanelType(TkvcxPanelType::ptSubWithHeader);
    EXPECT_EQ(header.Color(), 0xE6E1D7u);
    EXPECT_EQ(header.BorderColor(), 0xA09482u);
    EXPECT_TRUE(header.HeaderVisible());
    EXPECT_EQ(header.HeaderHeight(), 22);
    EXPECT_EQ(header.HeaderColor(), 0xD7CDC3u);
    EXPECT_TRUE(header.HeaderFont().Font.bold());
    EXPECT_TRUE(header.Border3D());
    EXPECT_EQ(header.Borders(), AllPanelBorders);
    EXPECT_EQ(header.HeaderPanelType(), TkvcxPanelType::ptSubWithHeader);

    header.SetHeaderPanelType(TkvcxPanelType::ptOffice11);
    EXPECT_EQ(header.HeaderColor(), 0x620000u);
    EXPECT_EQ(header.HeaderFont().Color, clWhite);
    header.SetHeaderPanelType(TkvcxPanelType::ptMain);
    EXPECT_EQ(header.HeaderColorTo(), 0xD3CBBEu);
}

TEST_F(PanelTest, SubPanelColourPaintsItsLowThreeBytes)
{
    // 0x2012B8FD read as $BBGGRR from its low three bytes is red 0xFD, green 0xB8 and blue 0x12;
    // the high byte 0x20 is dropped.
    panel->SetPanelType(TkvcxPanelType::ptSub);
    ExpectPixels(Snapshot(&form), panel, {{20, 15, QColor(0xFD, 0xB8, 0x12)}});
}

TEST(Panel, StoredFormRulesAndLoadingOrder)
{
    // Read in streaming order: Color comes before PanelType, whose preset wins; the hot colour
    // comes after it and wins over the preset.
    TkvcxPanel loaded;
    loaded.BeginLoading();
    loaded.SetColor(0x0000FF);
    loaded.SetPanelType(TkvcxPanelType::ptMain);
    loaded.SetHotColor(0x00FF00);
    loaded.Loaded();
    EXPECT_EQ(loaded.Color(), 0xD3CBBEu);
    EXPECT_EQ(loaded.HotColor(), 0x00FF00u);

    // Color counts as stored once written over the preset, ColorTo only after it too is written;
    // switching to ptNone leaves neither stored.
    TkvcxPanel panel;
    panel.SetPanelType(TkvcxPanelType::ptMain);
    panel.SetColor(0x0000FF);
    EXPECT_TRUE(panel.IsColorStored());
    EXPECT_FALSE(panel.IsColorToStored());
    panel.SetColorTo(0xE5E0D8);
    EXPECT_TRUE(panel.IsColorToStored());
    panel.SetPanelType(TkvcxPanelType::ptNone);
    EXPECT_FALSE(panel.IsColorStored());
    EXPECT_FALSE(panel.IsColorToStored());

    EXPECT_FALSE(panel.IsHeaderColorStored());
    // Header colours follow the same rule: writing HeaderColor stores it, and a new header panel
    // type clears that.
    panel.SetHeaderColor(0x111111);
    EXPECT_TRUE(panel.IsHeaderColorStored());
    EXPECT_FALSE(panel.IsHeaderColorToStored());
    panel.SetHeaderPanelType(TkvcxPanelType::ptDivisor);
    EXPECT_FALSE(panel.IsHeaderColorStored());

    EXPECT_FALSE(panel.IsHeaderFontStored());
    // The header font counts as stored once the header is shown.
    panel.SetHeaderVisible(true);
    EXPECT_TRUE(panel.IsHeaderFontStored());
}

TEST(Panel, HeaderAcceleratorFocusesTheFirstChildWhileTheHeaderShowsIt)
{
    TForm form;
    form.resize(300, 200);
    // An edit outside the panel takes the focus first, so the panel's edit can only get it through
    // the accelerator.
    auto* outside = new TkvcxLabeledTextEdit(&form);
    outside->SetBounds(100, 150, 100, 19);
    auto* panel = new TkvcxPanel(&form);
    panel->SetBounds(0, 0, 300, 120);
    panel->SetHeaderCaption(QStringLiteral("&Header"));
    auto* edit = new TkvcxLabeledTextEdit(panel);
    edit->SetBounds(80, 50, 100, 19);
    form.show();
    // Key clicks and focus changes need the form to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    // Hidden header: the key does nothing.
    outside->setFocus();
    // Alt+H matches the marked letter of the header caption; with the header hidden it does
    // nothing.
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(edit->HasFocusInWindow());

    panel->SetHeaderVisible(true);
    // A shown header that does not show its accelerator character ignores the key too.
    panel->SetHeaderShowAccelChar(false);
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_FALSE(edit->HasFocusInWindow());

    panel->SetHeaderShowAccelChar(true);
    // With both on, the key focuses the edit inside the panel, its first child.
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    EXPECT_TRUE(edit->HasFocusInWindow());
}

TEST(Panel, HideTimerHidesThePanelAndStops)
{
    // The manual clock drives timers by hand; declared first, it outlives the form.
    ManualTimerClock clock;
    TForm form;
    auto* panel = new TkvcxPanel(&form);
    EXPECT_FALSE(panel->HideTimer().Enabled());
    panel->HideTimer().SetInterval(100);
    panel->HideTimer().SetEnabled(true);
    // Advancing one full interval fires the timer once: the panel hides and the timer turns itself
    // off.
    clock.Advance(100);
    EXPECT_FALSE(panel->Visible());
    EXPECT_FALSE(panel->HideTimer().Enabled());
}
