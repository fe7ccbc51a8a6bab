/*
 * Checks TControl, the base of the widget layer's controls. It covers the control's own visible
 * flag against Qt's visibility, change notifications, and how owner and designing state pass down
 * from the form. It also covers the Loaded notification in nesting order and how aligned children
 * divide the parent's client area. Probe counts the change hooks and can log each Loaded call by
 * the control's name.
 */
#include "platform/widgets/Control.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Label.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;

namespace {

class Probe : public TControl
{
public:
    using TControl::TControl;

    int visibleChanges = 0;
    int enabledChanges = 0;
    // When set, each Loaded call appends the control's name here. Probes left unset log nothing.
    std::vector<QString>* loadedLog = nullptr;

    // Keeps the base behaviour and only adds the log entry after it.
    void Loaded() override
    {
        TControl::Loaded();
        if (loadedLog)
            loadedLog->push_back(Name());
    }

protected:
    void VisibleChanged() override { ++visibleChanges; }
    void EnabledChanged() override { ++enabledChanges; }
};

} // namespace

TEST(ControlTest, VisibleIsTheControlsOwnFlagAndShowsOnceItHasAParent)
{
    TForm form;
    form.show();
    Probe control;

    // Both changes are counted while the control has no parent. Visible reports the flag even
    // though the widget is not on screen.
    control.SetVisible(false);
    control.SetVisible(true);
    EXPECT_TRUE(control.Visible());
    EXPECT_FALSE(control.isVisible()) << "a control without parent is no window of its own";
    EXPECT_EQ(control.visibleChanges, 2);

    control.SetParent(&form);
    EXPECT_TRUE(control.isVisible());

    // Hiding through Qt's hide() also clears the control's own flag and counts as a visible
    // change.
    control.hide();
    EXPECT_FALSE(control.Visible());
    EXPECT_EQ(control.visibleChanges, 3);

    // The cleared flag survives leaving and rejoining the form.
    control.SetParent(nullptr);
    control.SetParent(&form);
    EXPECT_FALSE(control.isVisible()) << "a hidden control stays hidden when re-parented";
}

TEST(ControlTest, EnabledChangesAreNotified)
{
    TForm form;
    Probe control(&form);
    control.setEnabled(false);
    EXPECT_FALSE(control.Enabled());
    EXPECT_EQ(control.enabledChanges, 1);
}

TEST(ControlTest, ControlsOfADesigningOwnerAreDesigning)
{
    TForm form;
    // Designing set on the form before the control is created reaches the controls it owns. A
    // control with no owner is not designing.
    form.State().Include(ComponentState::Designing);
    Probe designed(&form);
    Probe runTime;
    EXPECT_TRUE(designed.IsDesigning());
    EXPECT_FALSE(runTime.IsDesigning());
    EXPECT_EQ(designed.Owner(), &form);
}

TEST(ControlTest, ControlsBelongToTheOwnerOfWhatTheyArePlacedOn)
{
    TForm form;
    // A control placed on another control takes that control's owner, so every level under the
    // form, the label included, is owned by the form. With no form above, root owns onRoot.
    Probe panel(&form);
    Probe onPanel(&panel);
    Probe onThat(&onPanel);
    Probe root;
    Probe onRoot(&root);
    TLabel label(&panel);
    EXPECT_EQ(panel.Owner(), &form);
    EXPECT_EQ(onPanel.Owner(), &form);
    EXPECT_EQ(onThat.Owner(), &form);
    EXPECT_EQ(label.Owner(), &form);
    EXPECT_EQ(onRoot.Owner(), &root);
    EXPECT_EQ(onPanel.Parent(), &panel);
}

TEST(ControlTest, NotifyLoadedReachesTheLoadingControlsRootFirst)
{
    std::vector<QString> log;
    TForm form;
    form.SetName(QStringLiteral("form"));
    Probe outer(&form);
    Probe inner(&outer);
    Probe notLoading(&form);
    for (auto [probe, name] : {std::pair{&outer, "outer"}, {&inner, "inner"}, {&notLoading, "x"}}) {
        probe->SetName(QString::fromLatin1(name));
        probe->loadedLog = &log;
    }
    // Only form, outer and inner are loading. NotifyLoaded reaches outer before inner, skips
    // notLoading, and ends the loading state.
    form.BeginLoading();
    outer.BeginLoading();
    inner.BeginLoading();

    NotifyLoaded(&form);

    EXPECT_EQ(log, (std::vector<QString>{"outer", "inner"}));
    EXPECT_FALSE(form.IsLoading());
    EXPECT_FALSE(inner.IsLoading());
}

TEST(ControlTest, AlignedChildrenShareTheClientAreaSideBySide)
{
    TForm form;
    form.SetBounds(0, 0, 200, 100);
    struct Case
    {
        TAlign align;
        QSize size;
        QRect expected;
    };
    // On a 200x100 form the two top controls take rows 0 to 20 and 20 to 30, and the bottom
    // control starts at 85. The side controls therefore get y 30 and a height of 55. The left
    // control takes 30 pixels and the right one starts at 160, leaving 130 for the client control
    // at x 30.
    const Case cases[] = {
        {TAlign::alTop, {10, 20}, {0, 0, 200, 20}},
        {TAlign::alTop, {10, 10}, {0, 20, 200, 10}},
        {TAlign::alBottom, {10, 15}, {0, 85, 200, 15}},
        {TAlign::alLeft, {30, 10}, {0, 30, 30, 55}},
        {TAlign::alRight, {40, 10}, {160, 30, 40, 55}},
        {TAlign::alClient, {1, 1}, {30, 30, 130, 55}},
    };
    std::vector<std::unique_ptr<Probe>> controls;
    for (const Case& c : cases) {
        auto control = std::make_unique<Probe>(&form);
        // Stacked in creation order: each later top control starts below the earlier ones.
        control->SetBounds(0, int(controls.size()) * 5, c.size.width(), c.size.height());
        control->SetAlign(c.align);
        controls.push_back(std::move(control));
    }
    for (size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), cases[i].expected) << "control " << i;

    // At width 300 the client control grows to 300 - 30 - 40 = 230. Hiding the first top control
    // then moves the second to y 0.
    form.SetBounds(0, 0, 300, 100);
    EXPECT_EQ(controls[5]->geometry(), QRect(30, 30, 230, 55)) << "the client control grows";
    controls[0]->SetVisible(false);
    EXPECT_EQ(controls[1]->geometry(), QRect(0, 0, 300, 10)) << "a hidden control frees its room";
}

TEST(LabelTest, AutoSizeFitsTheCaptionAndTheAcceleratorFocusesItsControl)
{
    if (!RegisterFormFonts())
        GTEST_SKIP() << "fonts-wine is not installed";
    TForm form;
    form.setFont(FormFont());
    TLabel label(&form);
    Probe target(&form);
    target.setFocusPolicy(Qt::StrongFocus);
    label.SetFocusControl(&target);
    // The '&' makes S the accelerator and is not drawn, so auto-size measures only "Server name".
    label.SetCaption(QStringLiteral("&Server name"));

    EXPECT_EQ(label.Width(), 61) << "\"Server name\" in Tahoma 8 pt, without the marker";
    EXPECT_EQ(label.Height(), 13);

    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Alt+S on the form moves focus to the label's focus control.
    QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(target.hasFocus());
}
