/*
 * Checks TkvcxButton and its helpers: the gradient, octagon outline and white edge each state
 * paints, how a glyph bitmap maps to state images and shares cached image lists, where
 * CalcButtonLayout puts glyph and caption, and how mouse, keys, accelerators and linked actions
 * click the button and set its form's modal result. Painted results are read from Snapshot images
 * of a form whose colour differs from every colour the button paints, so a pixel the button leaves
 * alone shows the form colour. Pixel coordinates in ExpectPixels and PixelOf are taken relative to
 * the button.
 */
#include "controls/kvcxButton.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/TextEdit.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "tests/controls/PaintTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A button at (10, 10) on a form whose colour differs from everything the button paints.
class ButtonTest : public testing::Test
{
protected:
    // The form owns the button as a Qt child and deletes it; the fixture keeps only a raw pointer.
    ButtonTest()
    {
        form.SetColor(RGB(10, 20, 30));
        form.resize(200, 120);
        button = new TkvcxButton(&form);
        button->SetBounds(10, 10, 75, 25);
    }

    QImage Snap() { return Snapshot(&form); }

    TForm form;
    TkvcxButton* button;
};

// A bitmap of `colors.size()` images of 16 x 16, each filled with its colour on a magenta
// frame (the bottom-left pixel, so the transparent colour).
TBitmap Strip(std::initializer_list<QColor> colors)
{
    // Magenta fills everything but an 8 x 8 square at offset 4 in each 16-pixel cell, so two
    // colours give a 32 x 16 image with squares at x 4 to 11 and 20 to 27.
    QImage image(16 * int(colors.size()), 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    int left = 0;
    for (const QColor& color : colors) {
        painter.fillRect(left + 4, 4, 8, 8, color);
        left += 16;
    }
    return TBitmap(image);
}

} // namespace

TEST_F(ButtonTest, NewButtonHasTheKitDefaults)
{
    EXPECT_EQ(button->Width(), 75);
    // A button built without a parent has the same 75 x 25 default size.
    EXPECT_EQ(TkvcxButton().Height(), 25);
    EXPECT_EQ(TkvcxButton().Width(), 75);
    EXPECT_FALSE(button->TabStop());
    EXPECT_EQ(button->Margin(), -1);
    EXPECT_EQ(button->Spacing(), 4);
    EXPECT_TRUE(button->WhiteBorder());
    EXPECT_EQ(button->ColorFrom(), 0xFFFFFFu);
    EXPECT_EQ(button->ColorTo(), 0xC0C0C0u);
    EXPECT_EQ(button->ColorHotFrom(), 0xC0C0C0u);
    EXPECT_EQ(button->ColorHotTo(), 0xC4EEF7u);
    EXPECT_EQ(button->ColorPressedFrom(), 0xF5D8CAu);
    EXPECT_EQ(button->ColorPressedTo(), 0xF9BDA0u);
    EXPECT_EQ(button->ColorDisabledFrom(), 0xC0C0C0u);
    EXPECT_EQ(button->ColorDisabledTo(), 0xFFFFFFu);
    EXPECT_EQ(button->ColorBorder(), 0x000000u);
    EXPECT_EQ(button->ComponentSize(), TkvcxComponentSize::csSmall);

    // The image count does not take the set value: with no glyph it stays 1.
    button->SetNumGlyphs(4);
    EXPECT_EQ(button->NumGlyphs(), 1);
}

// The 75 x 25 button: outline at x 0 and 73 and y 0 and 23, the white edge one pixel right and
// below it, the gradient in (1, 1)-(72, 22) in 22 bands, corners outside the octagon showing the
// form.
TEST_F(ButtonTest, EachStatePaintsItsGradientInsideTheOctagonWithTheWhiteEdge)
{
    // A state, how to enter it, and the colours expected at the top, middle and bottom of the
    // gradient and on the outline.
    struct Case
    {
        const char* name;
        std::function<void()> enter;
        QColor top;
        QColor middle;
        QColor bottom;
        QColor outline;
    };
    // Row 11 is the tenth of 21 steps from row 1, so normal's middle is 255 + (192 − 255) × 10 /
    // 21 = 225, and hot's 218, 214, 194 come the same way, rounded; disabled also paints its
    // outline in the disabled colour instead of black.
    const std::vector<Case> cases = {
        {"normal", [] {}, Bgr(0xFFFFFF), QColor(225, 225, 225), Bgr(0xC0C0C0), Qt::black},
        {"hot", [this] { SendEnter(button); }, Bgr(0xC0C0C0), QColor(218, 214, 194), Bgr(0xC4EEF7),
         Qt::black},
        {"pressed",
         [this] {
             // Pressed and not released, so the snapshot shows the pressed state.
             SendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
         },
         Bgr(0xF5D8CA), QColor(182, 203, 247), Bgr(0xF9BDA0), Qt::black},
        {"disabled", [this] { button->setEnabled(false); }, Bgr(0xC0C0C0), QColor(222, 222, 222),
         Bgr(0xFFFFFF), Bgr(0xC0C0C0)},
    };
    const QColor formColor(10, 20, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case, so hover, press or disabling from one case cannot reach the next;
        // each button goes with its form at the end of the pass.
        TForm local;
        local.SetColor(RGB(10, 20, 30));
        local.resize(200, 120);
        button = new TkvcxButton(&local);
        button->SetBounds(10, 10, 75, 25);
        c.enter();
        const QImage image = Snapshot(&local);
        // Pixels such as (1, 0) and (0, 1) lie outside the octagon and show the form; column 74
        // and row 24 hold the white edge except at the outermost corners.
        ExpectPixels(
            image, button,
            {
                {37, 1, c.top},      {37, 11, c.middle}, {37, 22, c.bottom},  {2, 0, c.outline},
                {71, 0, c.outline},  {73, 2, c.outline}, {73, 21, c.outline}, {71, 23, c.outline},
                {2, 23, c.outline},  {0, 21, c.outline}, {0, 2, c.outline},   {72, 1, c.outline},
                {1, 0, formColor},   {0, 1, formColor},  {74, 0, formColor},  {73, 0, formColor},
                {74, 2, formColor},  {74, 3, Qt::white}, {74, 22, Qt::white}, {74, 23, Qt::white},
                {73, 24, Qt::white}, {2, 24, Qt::white}, {1, 24, Qt::white},  {0, 23, Qt::white},
                {0, 22, Qt::white},  {0, 24, formColor}, {74, 24, formColor},
            });
    }
}

TEST_F(ButtonTest, DefaultButtonAddsTwoInnerOctagonsInThePressedToColour)
{
    button->SetDefault(true);
    const QColor inset = Bgr(0xF9BDA0);
    // Both inner octagons take the pressed-to colour while the middle keeps the normal gradient
    // and the outer outline stays black.
    ExpectPixels(Snap(), button,
                 {{2, 1, inset},
                  {71, 1, inset},
                  {72, 2, inset},
                  {1, 12, inset},
                  {3, 2, inset},
                  {2, 3, inset},
                  {70, 21, inset},
                  {71, 12, inset},
                  {2, 0, Qt::black},
                  {37, 11, QColor(225, 225, 225)}});

    button->setEnabled(false);
    // Disabled, the inner octagons take the disabled-from colour.
    ExpectPixels(Snap(), button, {{2, 1, Bgr(0xC0C0C0)}, {3, 2, Bgr(0xC0C0C0)}});
}

TEST_F(ButtonTest, WithoutWhiteBorderTheOutlineTakesTheLastColumnAndRow)
{
    button->SetWhiteBorder(false);
    // The outline moves out to column 74 and row 24, the gradient now reaches row 23, and column
    // 75 lies past the button and shows the form.
    ExpectPixels(Snap(), button,
                 {{74, 2, Qt::black},
                  {72, 24, Qt::black},
                  {37, 23, Bgr(0xC0C0C0)},
                  {37, 1, Bgr(0xFFFFFF)},
                  {75, 10, QColor(10, 20, 30)}});
}

TEST(ButtonGradient, FillsAtMost256BandsFromFirstToLastColour)
{
    struct Case
    {
        int height;
        int expectedBands;
    };
    // Heights up to 256 get one band per row; taller ones are capped at 256 bands, so 600 rows
    // repeat each colour in runs.
    for (const Case& c : {Case{10, 10}, Case{256, 256}, Case{600, 256}}) {
        SCOPED_TRACE(c.height);
        QImage image(4, c.height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        FillGradient(painter, image.rect(), Qt::black, Qt::white, Qt::Vertical);
        painter.end();
        std::vector<QRgb> bands;
        // Counts runs of equal colour down column 0, each run being one band.
        for (int y = 0; y < c.height; ++y) {
            if (bands.empty() || bands.back() != image.pixel(0, y))
                bands.push_back(image.pixel(0, y));
        }
        EXPECT_EQ(int(bands.size()), c.expectedBands);
        // The first row takes the start colour and the last row the end colour exactly.
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
        EXPECT_EQ(QColor(image.pixel(0, c.height - 1)), QColor(Qt::white));
    }
    // Ten rows: row i has 255 x i / 9, rounded.
    QImage image(1, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    FillGradient(painter, image.rect(), Qt::black, Qt::white, Qt::Vertical);
    painter.end();
    // Row 4 is 255 × 4 / 9 = 113.3, giving 113, and row 5 is 141.7, giving 142.
    EXPECT_EQ(qRed(image.pixel(0, 4)), 113);
    EXPECT_EQ(qRed(image.pixel(0, 5)), 142);
}

TEST(ButtonGlyph, ImageCountFollowsWholeMultiplesOfTheHeightUpToFour)
{
    TkvButtonGlyph glyph;
    struct Case
    {
        int width;
        int height;
        int expected;
    };
    // 30 x 16 is no whole multiple: the count stays what the 32 x 16 bitmap made it.
    for (const Case& c : {Case{64, 16, 4}, Case{80, 16, 1}, Case{32, 16, 2}, Case{30, 16, 2},
                          Case{16, 16, 1}, Case{48, 16, 3}}) {
        // Width over height sets the count only when whole and at most 4: 64 gives 4, 80 (five)
        // falls back to 1, 32 gives 2, 30 keeps that 2, 16 gives 1 and 48 gives 3.
        QImage image(c.width, c.height, QImage::Format_RGB32);
        image.fill(Qt::white);
        glyph.SetGlyph(TBitmap(image));
        EXPECT_EQ(glyph.NumGlyphs(), c.expected) << c.width << " x " << c.height;
    }
    QImage strip(64, 16, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    glyph.SetGlyph(TBitmap(strip));
    // Four images across 64 pixels make each one 16 x 16.
    EXPECT_EQ(glyph.ImageSize(), QSize(16, 16));
    // Taken from the bitmap's bottom-left pixel, here blue.
    EXPECT_EQ(glyph.TransparentColor(), ColorFromRGB(Qt::blue));
}

// The glyph of a button without caption sits at (29, 4): centred in the 74 x 24 area.
TEST_F(ButtonTest, StateImagesFollowTheImageCount)
{
    const QColor first(200, 0, 0);
    const QColor second(0, 160, 0);
    button->SetGlyph(Strip({first, second}));
    // (29, 4) is ((74 − 16) / 2, (24 − 16) / 2); adding 8 samples the middle of the coloured
    // square.
    const auto glyphPixel = [this] { return PixelOf(Snap(), button, 29 + 8, 4 + 8); };

    EXPECT_EQ(Describe(glyphPixel()), Describe(first));
    // Transparent magenta shows the gradient.
    EXPECT_NE(Describe(PixelOf(Snap(), button, 29, 4)), Describe(QColor(255, 0, 255)));
    SendEnter(button);
    // Hot shows the second image; pressed goes back to the first.
    EXPECT_EQ(Describe(glyphPixel()), Describe(second));
    SendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    EXPECT_EQ(Describe(glyphPixel()), Describe(first));
    // Released outside and left, so the button is back to normal before it is disabled.
    SendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, {100, 100});
    SendLeave(button);

    // Disabled with two images: the first, white turned highlight, grey shadow.
    QImage shaded(32, 16, QImage::Format_RGB32);
    shaded.fill(QColor(255, 0, 255));
    // In the first image columns 4 to 7 are white and 8 to 11 grey, over rows 4 to 11.
    for (int x = 4; x < 8; ++x) {
        for (int y = 4; y < 12; ++y) {
            shaded.setPixel(x, y, qRgb(255, 255, 255));
            shaded.setPixel(x + 4, y, qRgb(128, 128, 128));
        }
    }
    button->SetGlyph(TBitmap(shaded));
    button->setEnabled(false);
    const QImage image = Snap();
    // (5, 6) lies in the white part and (9, 6) in the grey part.
    EXPECT_EQ(Describe(PixelOf(image, button, 29 + 5, 4 + 6)),
              Describe(ColorToRGB(clBtnHighlight)));
    EXPECT_EQ(Describe(PixelOf(image, button, 29 + 9, 4 + 6)), Describe(ColorToRGB(clBtnShadow)));
}

TEST_F(ButtonTest, SingleImageDisabledGlyphIsAShadedVersion)
{
    button->SetGlyph(Strip({QColor(200, 0, 0)}));
    button->setEnabled(false);
    const QImage image = Snap();
    // Ink in place in the shadow colour; the highlight copy shows one pixel down and right.
    EXPECT_EQ(Describe(PixelOf(image, button, 29 + 4, 4 + 4)), Describe(ColorToRGB(clBtnShadow)));
    // (12, 12) lies just past the square's last pixel at 11, where only the shifted highlight copy
    // reaches.
    EXPECT_EQ(Describe(PixelOf(image, button, 29 + 12, 4 + 12)),
              Describe(ColorToRGB(clBtnHighlight)));
}

TEST(GlyphCache, ButtonsShareOneListPerImageSizeAndTheCacheGoesWithTheLastGlyph)
{
    {
        auto a = std::make_unique<TkvcxButton>();
        auto b = std::make_unique<TkvcxButton>();
        auto c = std::make_unique<TkvcxButton>();
        a->SetGlyph(Strip({Qt::red}));
        b->SetGlyph(Strip({Qt::green}));
        QImage wide(20, 20, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        c->SetGlyph(TBitmap(wide));
        for (TkvcxButton* button : {a.get(), b.get(), c.get()})
            button->ButtonGlyph().ImageIndex(0);
        ASSERT_NE(TkvGlyphCache::Current(), nullptr);
        // a and b, both 16 x 16, share one list; c's 20 x 20 image needs a second.
        EXPECT_EQ(TkvGlyphCache::Current()->ListCount(), 2);
        EXPECT_EQ(a->ButtonGlyph().List(), b->ButtonGlyph().List());
        EXPECT_EQ(a->ButtonGlyph().ImageIndex(0), 0);
        EXPECT_EQ(b->ButtonGlyph().ImageIndex(0), 1);
        EXPECT_EQ(a->ButtonGlyph().List()->Count(), 2);

        // A released slot is handed out again before the list grows.
        a->SetGlyph(Strip({Qt::yellow}));
        // A new glyph drops its list until an index is asked for again; that request reuses slot
        // 0, so the shared list still holds 2.
        EXPECT_EQ(a->ButtonGlyph().List(), nullptr);
        EXPECT_EQ(a->ButtonGlyph().ImageIndex(0), 0);
        EXPECT_EQ(b->ButtonGlyph().List()->Count(), 2);

        c.reset();
        // Destroying c removes the only list of its image size.
        EXPECT_EQ(TkvGlyphCache::Current()->ListCount(), 1);
    }
    // With every button gone at the end of the block, no cache remains.
    EXPECT_EQ(TkvGlyphCache::Current(), nullptr);
}

TEST(ButtonLayout, PlacesGlyphAndCaptionByLayoutMarginAndSpacing)
{
    struct Case
    {
        const char* name;
        QRect client;
        QSize glyph;
        QSize text;
        TButtonLayout layout;
        int margin;
        int spacing;
        bool rightToLeft;
        QPoint glyphPos;
        QPoint textPos;
    };
    // The client area of a 75 x 25 button, as in the painting tests.
    const QRect wide(0, 0, 74, 24);
    const QSize glyph(16, 16);
    const QSize text(40, 13);
    // "centred": 16 + 4 + 40 = 60 of 74 leaves 7 each side, so glyph at 7 and text at 7 + 16 + 4 =
    // 27; "margin and spacing free" splits 74 − 56 = 18 into three gaps of 6; "spacing free" takes
    // (74 − 2 − 16 − 40) / 2 = 8, putting the text at 26; right to left gives the "glyph right"
    // places; "offset client" adds the client's (5, 3).
    const Case cases[] = {
        {"centred", wide, glyph, text, TButtonLayout::blGlyphLeft, -1, 4, false, {7, 4}, {27, 6}},
        {"glyph right",
         wide,
         glyph,
         text,
         TButtonLayout::blGlyphRight,
         -1,
         4,
         false,
         {51, 4},
         {7, 6}},
        {"right to left swaps",
         wide,
         glyph,
         text,
         TButtonLayout::blGlyphLeft,
         -1,
         4,
         true,
         {51, 4},
         {7, 6}},
        {"margin and spacing free",
         wide,
         glyph,
         text,
         TButtonLayout::blGlyphLeft,
         -1,
         -1,
         false,
         {6, 4},
         {28, 6}},
        {"spacing free",
         wide,
         glyph,
         text,
         TButtonLayout::blGlyphLeft,
         2,
         -1,
         false,
         {2, 4},
         {26, 6}},
        {"no glyph: no spacing",
         wide,
         QSize(0, 0),
         text,
         TButtonLayout::blGlyphLeft,
         -1,
         4,
         false,
         {17, 12},
         {17, 6}},
        {"glyph on top",
         QRect(0, 0, 74, 50),
         glyph,
         text,
         TButtonLayout::blGlyphTop,
         -1,
         4,
         false,
         {29, 9},
         {17, 29}},
        {"offset client",
         QRect(5, 3, 74, 24),
         glyph,
         text,
         TButtonLayout::blGlyphLeft,
         0,
         0,
         false,
         {5, 7},
         {21, 9}},
    };
    for (const Case& c : cases) {
        const TkvButtonLayoutResult result = CalcButtonLayout(c.client, c.glyph, c.text, c.layout,
                                                              c.margin, c.spacing, c.rightToLeft);
        EXPECT_EQ(result.GlyphPos, c.glyphPos) << c.name;
        EXPECT_EQ(result.TextPos, c.textPos) << c.name;
    }
}

TEST_F(ButtonTest, ClickSetsTheFormsModalResultAndRunsTheAction)
{
    TAction action;
    int executed = 0;
    action.OnExecute = [&](QObject*) { ++executed; };
    button->SetAction(&action);
    button->SetModalResult(2);
    form.SetModalResult(7);
    SendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    EXPECT_TRUE(button->Pressed());
    SendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, {5, 5});
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(executed, 1);
    // The button's modal result replaces the form's 7.
    EXPECT_EQ(form.ModalResult(), 2);

    // Released outside: no click; a modal result of 0 is set as well.
    button->SetModalResult(0);
    SendMouse(button, QEvent::MouseButtonPress, Qt::LeftButton, {5, 5});
    // Released outside the button: no click, and the modal result stays 2.
    SendMouse(button, QEvent::MouseButtonRelease, Qt::LeftButton, {100, 5});
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(form.ModalResult(), 2);
    // Click with a modal result of 0 writes the 0 as well.
    button->Click();
    EXPECT_EQ(form.ModalResult(), 0);
}

TEST_F(ButtonTest, ClickWithoutFocusPostsThePendingEditBeforeTheActionRuns)
{
    auto* edit = new TcxTextEdit(&form);
    edit->SetBounds(10, 60, 100, 21);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    auto* inner = edit->findChild<QLineEdit*>();
    ASSERT_NE(inner, nullptr);
    // Typing leaves an unposted change in the edit.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    ASSERT_TRUE(edit->EditModified());

    std::vector<QString> events;
    edit->OnEditValueChanged = [&](QObject*) { events.push_back("posted " + edit->Text()); };
    TAction action;
    action.OnExecute = [&](QObject*) { events.push_back(QStringLiteral("executed")); };
    button->SetAction(&action);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));

    // The edit posts its text before the action runs and keeps the focus.
    EXPECT_EQ(events, (std::vector<QString>{"posted abc", "executed"}));
    EXPECT_FALSE(edit->EditModified());
    EXPECT_TRUE(edit->HasFocusInWindow());
}

TEST_F(ButtonTest, EnterClicksTheDefaultButtonOrTheFocusedKitButtonAndEscapeTheCancelButton)
{
    auto* edit = new TcxTextEdit(&form);
    edit->SetBounds(10, 60, 100, 21);
    auto* other = new TkvcxButton(&form);
    other->SetBounds(100, 10, 75, 25);
    other->SetTabStop(true);
    auto* cancel = new TkvcxButton(&form);
    cancel->SetBounds(100, 40, 75, 25);
    cancel->SetCancel(true);
    button->SetDefault(true);
    std::vector<QString> clicks;
    button->OnClick = [&](QObject*) { clicks.push_back(QStringLiteral("default")); };
    other->OnClick = [&](QObject*) { clicks.push_back(QStringLiteral("other")); };
    cancel->OnClick = [&](QObject*) { clicks.push_back(QStringLiteral("cancel")); };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    edit->setFocus();
    // Return in the edit clicks the default button, which is then the active one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks, (std::vector<QString>{"default"}));
    EXPECT_TRUE(button->Active());

    // Focus on a kit button with TabStop moves Active to it, so Return clicks it instead.
    other->setFocus();
    EXPECT_TRUE(other->Active());
    EXPECT_FALSE(button->Active());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks, (std::vector<QString>{"default", "other"}));

    edit->setFocus();
    // Escape clicks the cancel button; Shift+Return clicks nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(clicks, (std::vector<QString>{"default", "other", "cancel"}));
}

TEST_F(ButtonTest, AcceleratorOfTheCaptionClicksAndShortcutsRunTheContextMenu)
{
    button->SetCaption(QStringLiteral("&Change"));
    int clicks = 0;
    button->OnClick = [&](QObject*) { ++clicks; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Alt with the underlined letter of "&Change" clicks; once disabled it does not.
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);

    TPopupMenu menu;
    int ran = 0;
    menu.Add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_K))->OnClick = [&](QObject*) {
        ++ran;
    };
    button->SetPopupMenu(&menu);
    button->SetTabStop(true);
    button->setFocus();
    // The menu's shortcut runs through the focused button without clicking it.
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(clicks, 1);
}

TEST(ButtonAction, TakesCaptionStateAndImageFromTheActionOnATransparentBackground)
{
    TForm form;
    form.SetColor(RGB(10, 20, 30));
    form.resize(120, 60);
    auto* button = new TkvcxButton(&form);
    button->SetBounds(0, 0, 75, 25);

    TImageList images(16, 16);
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    // Opaque in its bottom-left corner too: only the magenta background may turn transparent.
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            icon.setPixel(x, y, qRgb(0, 0, 200));
    // Transparent pixels turn black when converted to RGB32, and black is the mask colour given
    // here.
    images.AddMasked(TBitmap(icon.convertToFormat(QImage::Format_RGB32)), ColorFromRGB(Qt::black));
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(QColor(0, 150, 0));
    images.AddMasked(TBitmap(green), ColorFromRGB(Qt::black));
    TActionList list;
    list.SetImages(&images);
    TAction action;
    action.SetActionList(&list);
    action.SetCaption(QStringLiteral("&Change"));
    action.SetHint(QStringLiteral("Changes"));
    action.SetImageIndex(0);
    button->SetAction(&action);

    EXPECT_EQ(button->Caption(), QStringLiteral("&Change"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Changes"));
    EXPECT_EQ(button->ActionLink()->ImageIndex(), 0);
    // The glyph taken from the action is drawn on magenta, its transparent colour.
    EXPECT_EQ(button->Glyph().TransparentColor(), 0xFF00FFu);
    EXPECT_EQ(button->Glyph().Width(), 16);

    // Caption 51 wide or so: the glyph's left edge comes first; its transparent part shows the
    // gradient, its opaque corner stays blue.
    const QImage image = Snapshot(&form);
    // Computes the glyph's place as the button does, from the caption's measured size.
    const TkvButtonLayoutResult layout = CalcButtonLayout(
        QRect(0, 0, 74, 24), QSize(16, 16),
        button->fontMetrics()
            .boundingRect(QRect(0, 0, 75, 0), Qt::TextShowMnemonic, button->Caption())
            .size(),
        TButtonLayout::blGlyphLeft, -1, 4, false);
    const QPoint g = layout.GlyphPos;
    // (2, 14) lies in the blue bottom-left quarter and (12, 2) in the transparent part.
    EXPECT_EQ(Describe(PixelOf(image, button, g.x() + 2, g.y() + 14)), Describe(QColor(0, 0, 200)));
    EXPECT_NE(Describe(PixelOf(image, button, g.x() + 12, g.y() + 2)),
              Describe(QColor(255, 0, 255)));

    // Later caption and state changes of the action reach the button.
    action.SetCaption(QStringLiteral("Other"));
    action.SetEnabled(false);
    EXPECT_EQ(button->Caption(), QStringLiteral("Other"));
    EXPECT_FALSE(button->isEnabled());

    action.SetImageIndex(1);
    EXPECT_EQ(QColor(button->Glyph().Image().pixel(8, 8)), QColor(0, 150, 0));
    // An index past the list's two images leaves the glyph empty.
    action.SetImageIndex(5);
    EXPECT_TRUE(button->Glyph().Empty());
}

TEST(ButtonAction, CheckedStateReachesDownOnlyInAGroupThatAllowsAllUp)
{
    TkvcxButton button;
    TAction action;
    action.SetGroupIndex(3);
    button.SetAction(&action);
    EXPECT_EQ(button.GroupIndex(), 3);

    // Checking the action does not press the button while AllowAllUp is off.
    action.SetChecked(true);
    EXPECT_FALSE(button.Down());
    button.SetAllowAllUp(true);
    action.SetChecked(false);
    EXPECT_FALSE(button.Down());
    action.SetChecked(true);
    // With AllowAllUp on, the checked state reaches Down.
    EXPECT_TRUE(button.Down());

    // The action's group index follows only while the button's equals it.
    action.SetGroupIndex(4);
    EXPECT_EQ(button.GroupIndex(), 4);
    // Once the button's own index (9) differs, the action's changes no longer reach it.
    button.SetGroupIndex(9);
    action.SetGroupIndex(5);
    EXPECT_EQ(button.GroupIndex(), 9);
}
