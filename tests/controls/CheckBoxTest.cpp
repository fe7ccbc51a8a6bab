/*
 * Exercises the check box editor: its defaults on a form, the in-place mode that changes only on
 * two presses close together, the press it swallows, double-click handling, loading and saving
 * through the settings list, and registration of its properties class. The fixture switches the
 * shared click timer off in both SetUp and TearDown so no armed state carries from one test into
 * the next. ManualTimerClock lets a test step time by exact amounts instead of sleeping. The
 * in-place cases drive presses with chosen gaps and then check both the number of toggles and
 * whether the timer is still armed.
 */
#include "controls/kvcxCheckBox.h"
#include "controls/kvskin.h"
#include "platform/core/Exceptions.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/TextEdit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "tests/platform/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Check boxes on a form, with the shared click timer on a clock the test moves by hand.
class KitCheckBoxTest : public testing::Test
{
protected:
    // With the timer off at the start, a press left armed by an earlier test cannot pair with this
    // test's first press.
    void SetUp() override { ClickTimer().SetEnabled(false); }
    // Switched off again afterwards because the timer is shared by every check box, as the sharing
    // test below shows, so no single box owns it.
    void TearDown() override { ClickTimer().SetEnabled(false); }

    TForm form;
    // Tests step this with Advance, which lets the 200 ms window run out without real waiting.
    ManualTimerClock clock;
};

} // namespace

TEST_F(KitCheckBoxTest, CheckBoxOnAFormIsTwentyOneHighTransparentAndTogglesOnOneClick)
{
    // Built with only an owner, the box is a form control rather than an in-place one, so a single
    // click toggles it.
    TkvcxCheckBox box(&form);
    EXPECT_EQ(box.Height(), 21);
    EXPECT_FALSE(box.IsInplace());
    EXPECT_FALSE(box.Properties().ChangeOnDblClick());
    EXPECT_TRUE(box.Properties().Transparent());
    EXPECT_FALSE(box.ReadOnly());
    EXPECT_EQ(box.ComponentSize(), TkvcxComponentSize::csSmall);
    EXPECT_FALSE(box.Templatable());
    EXPECT_EQ(box.IniKeyType(), TIniKeyType::ktNone);
    EXPECT_EQ(box.Style().StyleController(), &StandardEditStyleController());

    Click(&box);
    EXPECT_TRUE(box.Checked());
}

TEST_F(KitCheckBoxTest, InPlaceCheckBoxChangesOnlyOnTwoPressesWithin200ms)
{
    // One scenario: the gaps before each later press, how many OnClick toggles should result, and
    // whether the timer should still be armed at the end.
    struct Case
    {
        const char* name;
        std::vector<int> pauses; // milliseconds before each press after the first
        int toggles;
        bool armedAfter;
    };
    // Four quick presses: the first arms the timer, the second at 50 ms pairs with it and toggles,
    // the third at 100 ms arms it again, and the fourth at 150 ms pairs and toggles, giving 2
    // toggles with the timer off. With gaps of 150 and 150, only the second press toggles and the
    // third is left armed.
    const Case cases[] = {
        {"one press", {}, 0, true},
        {"150 ms apart", {150}, 1, false},
        {"250 ms apart", {250}, 0, true},
        {"three within 200 ms of each other", {150, 150}, 1, true},
        {"four quick presses", {50, 50, 50}, 2, false},
    };
    for (const Case& c : cases) {
        // Reset for each case, because a case that ends armed would otherwise pair with the next
        // case's first press.
        ClickTimer().SetEnabled(false);
        TkvcxCheckBox box(&form, true);
        ASSERT_TRUE(box.Properties().ChangeOnDblClick());
        int toggles = 0;
        // Counts OnClick rather than reading Checked, since the final state alone cannot tell one
        // toggle from three.
        box.OnClick = [&](QObject*) { ++toggles; };

        Click(&box);
        for (int pause : c.pauses) {
            clock.Advance(pause);
            Click(&box);
        }

        EXPECT_EQ(toggles, c.toggles) << c.name;
        EXPECT_EQ(ClickTimer().Enabled(), c.armedAfter) << c.name;
        // Advancing by the full window shows that an armed timer expires by itself, so an unpaired
        // press is dropped rather than kept.
        clock.Advance(200);
        EXPECT_FALSE(ClickTimer().Enabled()) << c.name << ": the timer switches itself off";
    }
}

TEST_F(KitCheckBoxTest, SwallowedPressNeitherFocusesNorReportsAMouseDown)
{
    TcxTextEdit other(&form);
    TkvcxCheckBox box(&form, true);
    form.show();
    form.activateWindow();
    // The focus check only means something once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    other.setFocus();
    int mouseDowns = 0;
    box.OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        ++mouseDowns;
    };

    // A lone press on an in-place box is the first half of a pair: it should arm the timer without
    // firing OnMouseDown or taking focus from the text edit.
    SendMouse(&box, QEvent::MouseButtonPress);

    EXPECT_EQ(mouseDowns, 0);
    EXPECT_FALSE(box.hasFocus());
    EXPECT_TRUE(ClickTimer().Enabled());
}

TEST_F(KitCheckBoxTest, ClickTimerIsSharedByEveryCheckBox)
{
    TkvcxCheckBox first(&form, true);
    TkvcxCheckBox second(&form, true);
    // Two different boxes pressed 100 ms apart: the second press pairs with the timer armed by the
    // first box, so only the second box toggles.
    Click(&first);
    clock.Advance(100);
    Click(&second);
    EXPECT_FALSE(first.Checked());
    EXPECT_TRUE(second.Checked());
}

TEST_F(KitCheckBoxTest, DoubleClickTogglesOnlyInDoubleClickMode)
{
    // In the default mode, a double-click press and then a release leave the box unchecked and
    // fire no OnDblClick; with ChangeOnDblClick set, the box toggles once and reports one
    // double-click.
    for (bool changeOnDblClick : {false, true}) {
        TkvcxCheckBox box(&form);
        box.Properties().SetChangeOnDblClick(changeOnDblClick);
        int doubleClicks = 0;
        box.OnDblClick = [&](QObject*) { ++doubleClicks; };

        SendMouse(&box, QEvent::MouseButtonDblClick);
        SendMouse(&box, QEvent::MouseButtonRelease);

        EXPECT_EQ(box.Checked(), changeOnDblClick);
        EXPECT_EQ(doubleClicks, changeOnDblClick ? 1 : 0);
    }
}

TEST_F(KitCheckBoxTest, DoubleClickOnAFormCheckBoxTogglesOnceForItsFirstClick)
{
    TkvcxCheckBox box(&form);
    int doubleClicks = 0;
    box.OnDblClick = [&](QObject*) { ++doubleClicks; };
    // A full double-click on a form box toggles it once for its first click, with no second toggle
    // and no OnDblClick.
    DoubleClick(&box);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(doubleClicks, 0);
}

TEST_F(KitCheckBoxTest, StateIsLoadedFromAndSavedToTheSettingsList)
{
    // The ktUser key type reads from this list; starting with Modified=F lets the test see whether
    // saving marks the list as changed.
    StringList user(QStringList{"Modified=F", "cbHash=1"});
    InstallIniKeyList(TIniKeyType::ktUser, &user);
    // Mimics streaming: the key type and name are set between BeginLoading and Loaded, so the
    // stored value is applied once loading finishes.
    const auto read = [&](const QString& name, TIniKeyType type) {
        auto box = std::make_unique<TkvcxCheckBox>(&form);
        box->BeginLoading();
        box->SetIniKeyType(type);
        box->SetIniKeyName(name);
        box->Loaded();
        return box;
    };

    auto stored = read(QStringLiteral("cbHash"), TIniKeyType::ktUser);
    EXPECT_TRUE(stored->Checked()) << "streamed unchecked, stored checked";
    stored->SetChecked(false);
    // Destroying the box writes its state back, so cbHash becomes 0 and Modified becomes T.
    stored.reset();
    EXPECT_EQ(user.Lines(), (QStringList{"Modified=T", "cbHash=0"}));

    user.Assign({"Modified=F", "cbHash=1"});
    // With ktNone the key name is ignored: nothing is read, and destroying the box leaves the list
    // unchanged.
    auto untouched = read(QStringLiteral("cbHash"), TIniKeyType::ktNone);
    EXPECT_FALSE(untouched->Checked());
    untouched.reset();
    EXPECT_EQ(user.Lines(), (QStringList{"Modified=F", "cbHash=1"}));

    user.Assign({"Modified=F", "cbHash=perhaps"});
    // A stored value that is not a boolean makes loading throw EConvertError; the list is
    // uninstalled afterwards so later tests find no ktUser list.
    EXPECT_THROW(read(QStringLiteral("cbHash"), TIniKeyType::ktUser), EConvertError);
    InstallIniKeyList(TIniKeyType::ktUser, nullptr);
}

TEST_F(KitCheckBoxTest, PropertiesAreRegisteredAndMakeKitCheckBoxes)
{
    // Looked up by class name in the registry of editor properties; an editor created from it with
    // true must be this check box type and report ChangeOnDblClick.
    const TcxEditPropertiesClass* registered =
        FindEditPropertiesClass(QStringLiteral("TkvcxCustomCheckBoxProperties"));
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->Description,
              QStringLiteral("kvCheckBox|Represents a morvane check box control"));

    std::unique_ptr<TcxCustomEditProperties> properties = registered->Create();
    std::unique_ptr<TcxCustomEdit> editor(properties->CreateEditor(&form, true));
    auto* box = dynamic_cast<TkvcxCheckBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Properties().ChangeOnDblClick());

    TkvcxCustomCheckBoxProperties source;
    source.SetChangeOnDblClick(true);
    source.SetAllowGrayed(true);
    TkvcxCustomCheckBoxProperties target;
    // Assign must carry both ChangeOnDblClick and AllowGrayed over from the source.
    target.Assign(source);
    EXPECT_TRUE(target.ChangeOnDblClick());
    EXPECT_TRUE(target.AllowGrayed());
}
