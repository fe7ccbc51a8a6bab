/*
 * Tests the skin manager's two registries. Skinnable controls register from their own constructors
 * and drop out of the list when they are destroyed. Editors are tied to a style controller through
 * a style match, which goes away when either the editor or the controller is deleted.
 * SkinnableProbe records every SetSkinned call, so a test can see what the manager told a control
 * at registration. The state flags of the parent TForm decide whether that call is made at all.
 */
#include "controls/kvSkinManager.h"
#include "controls/kvcxCheckBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvskin.h"
#include "platform/widgets/Form.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;

namespace {

// A skinnable control as the panel, button and page control are: registered by its constructor.
class SkinnableProbe : public TControl, public IkvSkinnableControl
{
public:
    // Registering in the constructor means the control is in the list before the caller can use
    // it, the same way the real skinnable controls join.
    explicit SkinnableProbe(QWidget* parent) : TControl(parent)
    {
        TkvSkinManager::RegisterControl(this);
    }

    // Appending rather than overwriting lets a test tell "never told" (an empty vector) apart from
    // "told false".
    void SetSkinned(bool skinned) override { told.push_back(skinned); }

    std::vector<bool> told;
};

// Only compares pointers against the singleton's list, so it also works on the address of a
// control that has already been deleted.
bool Registered(QObject* control)
{
    return TkvSkinManager::Instance().RegisteredControls().contains(control);
}

} // namespace

TEST(SkinManagerTest, ControlsAreToldNotSkinnedAtRunTimeAlsoWhileTheFormIsRead)
{
    struct Case
    {
        const char* name;
        ComponentState::Flag formState;
        bool told;
    };
    // Only the Designing flag suppresses the call. At run time, and while the form has Loading
    // set, the control is told false exactly once, because the manager is not skinned.
    const Case cases[] = {
        {"run time", ComponentState::Flag(0), true},
        {"form being read", ComponentState::Loading, true},
        {"design time", ComponentState::Designing, false},
    };
    for (const Case& c : cases) {
        TForm form;
        if (c.formState)
            form.State().Include(c.formState);
        SkinnableProbe probe(&form);
        EXPECT_TRUE(Registered(&probe)) << c.name;
        EXPECT_EQ(probe.told, c.told ? std::vector<bool>{false} : std::vector<bool>{}) << c.name;
    }
}

TEST(SkinManagerTest, DestroyedControlsLeaveTheList)
{
    TForm form;
    // Heap allocation lets the probe be deleted while the form is still alive, so only the
    // control's own destruction is what removes it from the list.
    auto* probe = new SkinnableProbe(&form);
    ASSERT_TRUE(Registered(probe));
    delete probe;
    EXPECT_FALSE(Registered(probe));
}

TEST(SkinManagerTest, ControlsThatAreNotSkinnableAreNotRegistered)
{
    TForm form;
    TControl plain(&form);
    // A plain TControl does not implement IkvSkinnableControl, so RegisterControl leaves it out of
    // the list.
    TkvSkinManager::RegisterControl(&plain);
    EXPECT_FALSE(Registered(&plain));
}

TEST(SkinManagerTest, EditorsGetTheStyleControllerThroughAStyleMatchTheyOwn)
{
    TForm form;
    TcxEditStyleController controller;
    auto* edit = new TcxTextEdit(&form);
    TkvSkinManager::RegisterEditor(edit, &controller);

    EXPECT_EQ(edit->Style().StyleController(), &controller);
    // Looks through every style match for the one whose editor is the given widget. A nullptr
    // result means no match for it remains.
    const auto matchOf = [](QWidget* editor) -> TStyleMatch* {
        for (TStyleMatch* match : TkvSkinManager::Instance().StyleMatches()) {
            if (match->Editor() == editor)
                return match;
        }
        return nullptr;
    };
    TStyleMatch* match = matchOf(edit);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->Controller(), &controller);
    // The match is owned by the edit, so deleting the edit below must also remove the match from
    // the list.
    EXPECT_EQ(match->Owner(), edit);

    delete edit;
    EXPECT_EQ(matchOf(edit), nullptr);
}

TEST(SkinManagerTest, StyleMatchGoesAwayWithItsController)
{
    TForm form;
    TcxTextEdit edit(&form);
    auto* controller = new TcxEditStyleController;
    TkvSkinManager::RegisterEditor(&edit, controller);
    // The count is taken after registering, so the expected drop of one is exactly this editor's
    // match.
    const qsizetype matches = TkvSkinManager::Instance().StyleMatches().size();

    delete controller;

    EXPECT_EQ(TkvSkinManager::Instance().StyleMatches().size(), matches - 1);
    EXPECT_EQ(edit.Style().StyleController(), nullptr);
    // Once its controller is gone, the editor's style falls back to default-constructed values.
    EXPECT_EQ(edit.Style().Values(), TcxEditStyleValues()) << "back to the suite's style";
}

TEST(SkinManagerTest, KitEditorsAreRegisteredWithTheStandardStyle)
{
    TForm form;
    TkvcxLabeledTextEdit edit(&form);
    TkvcxCheckBox checkBox(&form);
    // Both kit editors register with the standard controller while they are being constructed;
    // this test makes no RegisterEditor call of its own.
    for (QWidget* editor : {static_cast<QWidget*>(&edit), static_cast<QWidget*>(&checkBox)}) {
        bool found = false;
        for (TStyleMatch* match : TkvSkinManager::Instance().StyleMatches())
            found = found || (match->Editor() == editor &&
                              match->Controller() == &StandardEditStyleController());
        EXPECT_TRUE(found) << editor->metaObject()->className();
    }
    // Registering editors does not switch the manager into skinned mode.
    EXPECT_FALSE(TkvSkinManager::Instance().IsSkinned());
}
