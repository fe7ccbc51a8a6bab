/*
 * Checks the kit's fixed look: the standard and borderless edit style controllers, and which kit
 * controls take those styles or keep the suite's own. It also covers the ribbon and form skins'
 * part colours, sprite sheets and separator drawing, the suite's translated texts and the grid
 * mode registry kept per owner and view. Almost every check compares against literal values, so
 * any change to a kit default shows up here. Controls that need a parent are built on a TForm.
 */
#include "controls/kvcxCheckListBox.h"
#include "controls/kvcxGroupBox.h"
#include "controls/kvcxMemo.h"
#include "controls/kvskin.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/SuiteTexts.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrin;

TEST(SkinTest, StandardAndBorderlessEditStylesHaveTheKitsSettings)
{
    // This is the shared instance that kit editors attach to; the memo test below compares its
    // address with the memo's controller.
    const TcxEditStyleController& standard = StandardEditStyleController();
    const TcxEditStyleValues& style = standard.Style();
    EXPECT_EQ(style.BorderStyle, TcxEditBorderStyle::ebs3D);
    EXPECT_EQ(style.ButtonStyle, TcxEditButtonStyle::btsSimple);
    EXPECT_EQ(style.ButtonTransparency, TcxEditButtonTransparency::ebtAlways);
    // ColorToRGB resolves the stored TColor to a QColor, so the check is made on actual RGB
    // components.
    EXPECT_EQ(ColorToRGB(style.Color), QColor(0xE6, 0xEA, 0xEF));
    EXPECT_EQ(style.LookAndFeel, (TcxLookAndFeel{TcxLookAndFeelKind::lfFlat, false}));
    EXPECT_EQ(style.PopupBorderStyle, TcxEditPopupBorderStyle::epbsDefault);
    EXPECT_FALSE(style.Shadow);
    // FocusedColor is an optional. Asserting first stops the test before the dereference below can
    // read an empty one.
    ASSERT_TRUE(standard.FocusedColor().has_value());
    EXPECT_EQ(ColorToRGB(*standard.FocusedColor()), QColor(239, 236, 218));

    const TcxEditStyleValues& borderless = BorderlessEditStyleController().Style();
    EXPECT_EQ(borderless.BorderStyle, TcxEditBorderStyle::ebsNone);
    EXPECT_EQ(borderless.LookAndFeel, (TcxLookAndFeel{TcxLookAndFeelKind::lfUltraFlat, false}));
    EXPECT_FALSE(borderless.Shadow);
}

TEST(SkinTest, MemoTakesTheHeightRuleOnlyWhenLow)
{
    TForm form;
    TkvcxMemo memo(&form);
    // A memo built with default bounds keeps height 89 and AutoSize on, so the height rule leaves
    // it alone.
    EXPECT_EQ(memo.Height(), 89);
    EXPECT_TRUE(memo.AutoSize());
    EXPECT_EQ(memo.Style().StyleController(), &StandardEditStyleController());

    TkvcxMemo low(&form);
    // At height 22 the memo counts as low. Calling KitEditorSetUp on it then turns AutoSize off
    // and sets the height to 19.
    low.SetBounds(0, 0, 100, 22);
    KitEditorSetUp(&low, true);
    EXPECT_FALSE(low.AutoSize());
    EXPECT_EQ(low.Height(), 19);
}

TEST(SkinTest, CheckListBoxAndGroupBoxKeepTheSuitesStyle)
{
    TForm form;
    TkvcxCheckListBox list(&form);
    TkvcxGroupBox group(&form);
    // Unlike the memo, these two kit controls get no controller, so the suite's own style still
    // applies to them.
    EXPECT_EQ(list.Style().StyleController(), nullptr);
    EXPECT_EQ(group.Style().StyleController(), nullptr);
    EXPECT_EQ(group.PanelType(), TkvcxPanelType::ptNone);
    EXPECT_EQ(list.ComponentSize(), TkvcxComponentSize::csSmall);
    EXPECT_FALSE(group.Templatable());
}

TEST(SkinTest, RibbonSkinsAnswerTheKitsPartColours)
{
    const TkvRibbonSkin& ribbon = KitRibbonSkin();
    const TkvFormSkin& form = KitFormSkin();
    // A black skin with empty names serves as the reference for the parts that must fall through
    // to its colours unchanged.
    const TdxBlackRibbonSkin black{QString(), QString(), QString()};
    struct Case
    {
        int part;
        int state;
        TColor ribbon;
    };
    // Each case gives a part, a state and the TColor the ribbon skin must return. The form skin
    // must return the same colour for every part except 10018.
    const Case cases[] = {
        {455, 0, 0xAA9A89},   {457, 3, 0xAA9A89},   {10065, 0, 0xAA9A89}, {10066, 1, 0xAA9A89},
        {10018, 0, 0x808080}, {10130, 2, 0xFFFFFF}, {10131, 0, 0xFFFFFF}, {10132, 1, 0x595453},
        {10133, 0, 0x5C534C}, {10134, 0, 0x5C534C}, {10138, 0, 0x595453},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ribbon.GetPartColor(c.part, c.state), c.ribbon) << c.part << "/" << c.state;
        // The form skin answers this one part with its own colour, which is checked separately
        // further down.
        if (c.part != 10018) {
            EXPECT_EQ(form.GetPartColor(c.part, c.state), c.ribbon) << c.part << "/" << c.state;
        }
    }
    // For these pairs the kit skin overrides nothing and must answer exactly as the black skin.
    // That includes 10131 and 10138 in states other than the ones its overrides cover.
    for (const auto& [part, state] : {std::pair{10131, 1}, {10138, 2}, {1, 0}, {10135, 0}})
        EXPECT_EQ(ribbon.GetPartColor(part, state), black.GetPartColor(part, state)) << part;
    EXPECT_EQ(form.GetPartColor(10018, 0), TColor(0xE6E1D7));
    EXPECT_EQ(ribbon.Name(), QStringLiteral("MorVane"));
    EXPECT_EQ(form.Name(), QStringLiteral("MorVane"));
}

TEST(SkinTest, RibbonSkinsLoadTheirSpriteSheetsFromResources)
{
    // The sizes show that the sheets really decoded from resources; an image that failed to load
    // would have an empty size.
    EXPECT_EQ(KitRibbonSkin().RibbonImage().size(), QSize(93, 438));
    EXPECT_EQ(KitRibbonSkin().FormImage().size(), QSize(50, 292));
    EXPECT_EQ(KitFormSkin().RibbonImage().size(), QSize(93, 438));
}

TEST(SkinTest, SeparatorIsGreyAboveAndLightBelow)
{
    // A black fill means any pixel the separator leaves alone stays black, which shows exactly
    // which rows were painted.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // The rectangle covers rows 1 and 2 only. The separator paints its top row grey and its
        // bottom row light, and rows 0 and 3 must stay black.
        KitRibbonSkin().DrawSeparator(painter, QRect(0, 1, 4, 2));
    }
    EXPECT_EQ(image.pixelColor(1, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(image.pixelColor(1, 2), QColor(0xEB, 0xE1, 0xDC));
    EXPECT_EQ(image.pixelColor(1, 3), QColor(Qt::black));
}

TEST(SkinTest, SuiteTextsAreSlovenian)
{
    // Two English texts can share one translation, as "OK" and "Confirm" do. A text with no
    // translation comes back unchanged, as "Cancel" shows.
    const std::pair<const char*, const char*> samples[] = {
        {"OK", "Potrdi"},
        {"Confirm", "Potrdi"},
        {"<No data to display>", "<Ni podatkov>"},
        {"Delete record?", "Ste prepričani, da želite izbrisati zapis?"},
        {"Best Fit (all columns)", "Najboljše ujemanje (vsi stolpci)"},
        {"Group Footers", "Noga za grupo"},
        {"Cancel", "Cancel"},
    };
    // Both sides are read with fromUtf8 because the expected strings contain non-ASCII characters.
    for (const auto& [text, expected] : samples)
        EXPECT_EQ(SuiteText(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(SkinTest, GridModeIsKeptPerOwnerAndViewName)
{
    TdummyObj registry;
    QObject formA;
    formA.setObjectName(QStringLiteral("FormA"));
    QObject formB;
    formB.setObjectName(QStringLiteral("FormB"));
    QObject sameNameAsA;
    // This name differs from FormA only in case. The registry matches owner names without regard
    // to case, so views on both forms share one entry.
    sameNameAsA.setObjectName(QStringLiteral("forma"));
    const auto view = [](QObject* owner) {
        auto* v = new QObject(owner);
        v->setObjectName(QStringLiteral("tvMain"));
        return v;
    };
    QObject* onA = view(&formA);
    QObject* onB = view(&formB);
    QObject* onSameName = view(&sameNameAsA);
    QObject orphan;
    orphan.setObjectName(QStringLiteral("tvMain"));

    registry.SetGridMode(onA, true);
    EXPECT_TRUE(registry.IsGridMode(onA));
    EXPECT_FALSE(registry.IsGridMode(onB));
    EXPECT_TRUE(registry.IsGridMode(onSameName)) << "forms named alike share the state";

    // A view with no owner gets no entry, so setting grid mode on it has no effect.
    registry.SetGridMode(&orphan, true);
    EXPECT_FALSE(registry.IsGridMode(&orphan));

    // Clearing through the form with the alike name also clears FormA's view, because the two
    // share an entry; clearing it a second time changes nothing.
    registry.SetGridMode(onSameName, false);
    EXPECT_FALSE(registry.IsGridMode(onA));
    registry.SetGridMode(onA, false);
    EXPECT_FALSE(registry.IsGridMode(onA));
}
