/*
 * Checks the kit's labeled text edit, which creates a bound label as a sibling on its own parent,
 * places it beside itself by position and spacing when it moves or its caption changes, and passes
 * its visibility, enabled state, layout direction and parent on to that label. Further tests cover
 * an edit that outlives its label, design-time renames that copy the name into the caption, and
 * text read from and written back to an installed settings list. They also cover the inner editor
 * that appears only with focus, and the standard style's colours. The fixture fixes the label's
 * size so each placement can be checked to the pixel.
 */
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvskin.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Form.h"

#include <QLineEdit>
#include <QTest>

#include "tests/platform/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The form that every edit here is created on comes from FormTest.
class LabeledTextEditTest : public test::FormTest
{
protected:
    // An edit whose label is a fixed 61 by 13, as "Server name" in Tahoma 8 pt.
    TkvcxLabeledTextEdit* NewEdit()
    {
        auto* edit = new TkvcxLabeledTextEdit(&form);
        // Auto size is switched off first so that the bounds set next stay; callers delete the
        // returned edit themselves, through a unique_ptr.
        edit->EditLabel()->SetAutoSize(false);
        edit->EditLabel()->SetBounds(0, 0, 61, 13);
        return edit;
    }
};

} // namespace

TEST_F(LabeledTextEditTest, NewEditHasItsLabelOnTheLeftAndIsNineteenHigh)
{
    TkvcxLabeledTextEdit edit(&form);
    TkvcxBoundLabel* label = edit.EditLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(edit.LabelPosition(), TkvcxLabelPosition::lpoLeft);
    EXPECT_EQ(edit.LabelSpacing(), 3);
    EXPECT_TRUE(edit.LabelVisible());
    EXPECT_FALSE(edit.AutoSize());
    EXPECT_EQ(edit.Height(), 19);
    // The label is owned by the edit and focuses it, yet its parent is the form: it sits beside
    // the edit as a sibling, not inside it.
    EXPECT_EQ(label->Name(), QStringLiteral("SubLabel"));
    EXPECT_EQ(label->FocusControl(), &edit);
    EXPECT_EQ(label->Owner(), &edit);
    EXPECT_EQ(label->Parent(), &form);
    EXPECT_TRUE(label->Visible());
    EXPECT_TRUE(label->Transparent());
    EXPECT_EQ(edit.IniKeyType(), TIniKeyType::ktNone);
}

// The suite starts every text edit 21 high, so the kit's height rule gives 19 whatever the font;
// only an edit already 23 or more high when the rule runs keeps its height.
TEST_F(LabeledTextEditTest, EditIsNineteenHighWhateverItsFont)
{
    QFont large = FormFont();
    large.setPixelSize(20);
    // The form's default font and a 20-pixel one both yield 19, so the height does not follow the
    // font.
    for (const QFont& font : {FormFont(), large}) {
        SCOPED_TRACE(font.pixelSize());
        form.setFont(font);
        TkvcxLabeledTextEdit edit(&form);
        EXPECT_FALSE(edit.AutoSize());
        EXPECT_EQ(edit.Height(), 19);
    }

    form.setFont(large);
    // A plain edit under the large font already starts 23 or more high, so KitEditorSetUp with
    // true switches auto size on and must leave that height untouched.
    TcxTextEdit high(&form);
    high.SetWidth(100);
    ASSERT_GE(high.Height(), 23);
    const int height = high.Height();
    KitEditorSetUp(&high, true);
    EXPECT_TRUE(high.AutoSize());
    EXPECT_EQ(high.Height(), height);
}

TEST_F(LabeledTextEditTest, LabelIsPlacedOnItsSideWithTheSpacing)
{
    struct Case
    {
        TkvcxLabelPosition position;
        int spacing;
        QSize labelSize;
        QPoint expected;
    };
    using enum TkvcxLabelPosition;
    // For the edit at (76, 30, 184, 19): left gives x = 76 - 61 - 3 = 12 and y = 30 + (19 - 13) /
    // 2 = 33; right gives 76 + 184 + 3 = 263; above gives 30 - 13 - 3 = 14; below gives 30 + 19 +
    // 5 = 54; a 24-high label on the right with no spacing lands at 260 and 30 + (19 - 24) / 2 =
    // 28.
    const Case cases[] = {
        {lpoLeft, 3, {61, 13}, {12, 33}},
        {lpoRight, 3, {61, 13}, {263, 33}},
        {lpoAbove, 3, {61, 13}, {76, 14}},
        {lpoBelow, 5, {61, 13}, {76, 54}},
        // Three pixels taller than the edit: one pixel above its top (truncating division).
        {lpoLeft, 3, {61, 22}, {12, 29}},
        {lpoRight, 0, {61, 24}, {260, 28}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TkvcxLabeledTextEdit> edit(NewEdit());
        // The label's size, position and spacing are all set before the edit's bounds, because the
        // label is placed when the edit moves, not when the position is written.
        edit->EditLabel()->SetBounds(0, 0, c.labelSize.width(), c.labelSize.height());
        edit->SetLabelPosition(c.position);
        edit->SetLabelSpacing(c.spacing);
        edit->SetBounds(76, 30, 184, 19);
        EXPECT_EQ(edit->EditLabel()->pos(), c.expected) << int(c.position);
        EXPECT_EQ(edit->EditLabel()->size(), c.labelSize) << "the label keeps its size";
    }
}

TEST_F(LabeledTextEditTest, WritingThePositionAloneLeavesTheLabelUntilTheNextMove)
{
    std::unique_ptr<TkvcxLabeledTextEdit> edit(NewEdit());
    edit->SetBounds(76, 30, 184, 19);
    // Writing the position does not move the label, which still sits at its left place (12, 33).
    edit->SetLabelPosition(TkvcxLabelPosition::lpoAbove);
    EXPECT_EQ(edit->EditLabel()->pos(), QPoint(12, 33));

    // Setting the caption places the label again, now above at (76, 14); the caption is read back
    // from the label.
    edit->SetCaption(QStringLiteral("Server name"));
    EXPECT_EQ(edit->EditLabel()->pos(), QPoint(76, 14));
    EXPECT_EQ(edit->Caption(), QStringLiteral("Server name"));
}

TEST_F(LabeledTextEditTest, LabelFollowsVisibilityEnabledStateAndParent)
{
    TForm other; // outlives the edit it takes over
    std::unique_ptr<TkvcxLabeledTextEdit> edit(NewEdit());
    TkvcxBoundLabel* label = edit->EditLabel();

    // Hiding the edit hides the label; showing it again shows the label even with LabelVisible
    // false, and LabelVisible keeps its value.
    edit->SetVisible(false);
    EXPECT_FALSE(label->Visible());
    edit->SetLabelVisible(false);
    edit->SetVisible(true);
    EXPECT_TRUE(label->Visible()) << "showing the edit shows the label";
    EXPECT_FALSE(edit->LabelVisible());

    edit->setEnabled(false);
    EXPECT_FALSE(label->Enabled());
    edit->setEnabled(true);
    EXPECT_TRUE(label->Enabled());

    // The layout direction is passed on to the label.
    edit->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(label->layoutDirection(), Qt::RightToLeft);

    // LabelVisible is false again before the move, to show that re-parenting ignores it.
    edit->SetLabelVisible(false);
    edit->SetParent(&other);
    EXPECT_EQ(label->Parent(), &other);
    EXPECT_TRUE(label->Visible()) << "re-parenting shows the label whatever LabelVisible says";
}

TEST_F(LabeledTextEditTest, LabelDestroyedFromOutsideIsForgotten)
{
    TForm other; // outlives the edit it takes over
    std::unique_ptr<TkvcxLabeledTextEdit> edit(NewEdit());
    // Once the label is deleted the edit reports none, and each call below that would touch the
    // label leaves the edit working: the caption reads empty and the geometry is as set.
    delete edit->EditLabel();
    EXPECT_EQ(edit->EditLabel(), nullptr);

    edit->SetBounds(10, 10, 100, 19);
    edit->SetParent(&other);
    edit->SetCaption(QStringLiteral("ignored"));
    edit->SetLabelVisible(true);
    edit->SetVisible(false);
    edit->setEnabled(false);
    EXPECT_EQ(edit->Caption(), QString());
    EXPECT_EQ(edit->geometry(), QRect(10, 10, 100, 19));
}

TEST_F(LabeledTextEditTest, FormDestroyedBeforeTheEditLeavesNoDanglingLabel)
{
    auto* parent = new TForm;
    TkvcxLabeledTextEdit* edit = new TkvcxLabeledTextEdit(parent);
    // The label is moved onto the form about to be deleted while the edit lives on the test form,
    // so the label dies with that form; the edit must then report no label, and deleting the edit
    // afterwards must not touch it.
    TkvcxBoundLabel* label = edit->EditLabel();
    edit->SetParent(&form);
    label->SetParent(parent);
    delete parent;
    EXPECT_EQ(edit->EditLabel(), nullptr);
    delete edit;
}

TEST_F(LabeledTextEditTest, RenamingAtDesignTimeCarriesTheCaptionAlong)
{
    struct Case
    {
        const char* caption;
        const char* expected;
    };
    // An empty caption, or one equal to the old name apart from case, takes the new name; any
    // other caption stays.
    const Case cases[] = {
        {"", "edtServer"},
        {"EDTOLD", "edtServer"},
        {"Server name", "Server name"},
    };
    // Marking the form as designing makes each edit created on it report design time.
    form.State().Include(ComponentState::Designing);
    for (const Case& c : cases) {
        TkvcxLabeledTextEdit edit(&form);
        ASSERT_TRUE(edit.IsDesigning());
        edit.SetName(QStringLiteral("edtOld"));
        edit.EditLabel()->SetCaption(QString::fromLatin1(c.caption));
        edit.SetText(QStringLiteral("text"));

        // The rename runs with caption and text already set, so it decides from the caption in
        // place at that moment.
        edit.SetName(QStringLiteral("edtServer"));

        EXPECT_EQ(edit.Caption(), QString::fromLatin1(c.expected)) << c.caption;
        EXPECT_EQ(edit.Text(), QString()) << "design-time rename empties the text";
        EXPECT_EQ(edit.Name(), QStringLiteral("edtServer"));
    }
}

// Outside design time a rename touches neither caption nor text.
TEST_F(LabeledTextEditTest, RenamingAtRunTimeOnlyRenames)
{
    TkvcxLabeledTextEdit edit(&form);
    edit.SetName(QStringLiteral("edtOld"));
    edit.SetText(QStringLiteral("text"));
    edit.SetName(QStringLiteral("edtServer"));
    EXPECT_EQ(edit.Caption(), QString());
    EXPECT_EQ(edit.Text(), QStringLiteral("text"));
}

TEST_F(LabeledTextEditTest, TextIsLoadedFromAndSavedToTheSettingsList)
{
    // The user settings list holds a Modified flag and one stored entry keyed by an edit name.
    StringList user(QStringList{"Modified=F", "edtServer=stored"});
    InstallIniKeyList(TIniKeyType::ktUser, &user);
    // Each edit is set up as during loading: text, key type and key name are written first and the
    // list is read only when NotifyLoaded ends loading, so a stored entry replaces the form's
    // text.
    const auto readEdit = [&](const QString& name, const QString& text) {
        auto edit = std::make_unique<TkvcxLabeledTextEdit>(&form);
        edit->BeginLoading();
        edit->SetText(text);
        edit->SetIniKeyType(TIniKeyType::ktUser);
        edit->SetIniKeyName(name);
        NotifyLoaded(&form);
        return edit;
    };

    EXPECT_EQ(readEdit(QStringLiteral("edtServer"), QStringLiteral("form"))->Text(),
              QStringLiteral("stored"));
    // Reading does not write: the list keeps its lines and Modified stays F.
    EXPECT_EQ(user.Lines(), (QStringList{"Modified=F", "edtServer=stored"})) << "same value";

    auto edit = readEdit(QStringLiteral("edtUser"), QStringLiteral("sa"));
    EXPECT_EQ(edit->Text(), QStringLiteral("sa")) << "no entry: the form's text";
    // Destroying the edit writes its text back: edtUser=sa is appended and Modified turns T.
    edit.reset();
    EXPECT_EQ(user.Lines(), (QStringList{"Modified=T", "edtServer=stored", "edtUser=sa"}));

    // With Modified reset, an edit that writes back the value already stored leaves Modified at F,
    // so only a change marks the list.
    user.SetValue(QStringLiteral("Modified"), QStringLiteral("F"));
    readEdit(QStringLiteral("edtUser"), QStringLiteral("sa")).reset();
    EXPECT_EQ(user.Lines(), (QStringList{"Modified=F", "edtServer=stored", "edtUser=sa"}));
    // The list is a local, so it is uninstalled before it goes out of scope.
    InstallIniKeyList(TIniKeyType::ktUser, nullptr);
}

TEST_F(LabeledTextEditTest, InnerEditorShowsOnlyWhileTheEditHasTheFocus)
{
    TkvcxLabeledTextEdit edit(&form);
    TcxTextEdit plain(&form);
    plain.SetBounds(0, 100, 100, 21);
    // A labeled edit keeps its inner editor hidden until focused, unlike a plain edit, which shows
    // it from the start.
    EXPECT_FALSE(edit.InnerEditorShown());
    EXPECT_TRUE(plain.InnerEditorShown());

    // The window is activated first so that setFocus really moves the focus.
    Activate();
    edit.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(edit.InnerEditorShown());
    // The focus passes on to the inner line edit.
    EXPECT_TRUE(edit.findChild<QLineEdit*>(QStringLiteral("InnerEdit"))->hasFocus());

    plain.setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(edit.InnerEditorShown());
    EXPECT_TRUE(plain.InnerEditorShown());
}

TEST_F(LabeledTextEditTest, NewEditHasTheStandardStyleAndAPlainEditTheSuitesDefault)
{
    TkvcxLabeledTextEdit edit(&form);
    edit.SetBounds(10, 10, 100, 19);
    TcxTextEdit plain(&form);
    plain.SetBounds(10, 40, 100, 21);
    TcxTextEdit other(&form);
    other.SetBounds(10, 70, 100, 21);

    // The labeled edit takes the standard style controller and a 3D border; the plain edit has no
    // controller and default style values.
    EXPECT_EQ(edit.Style().StyleController(), &StandardEditStyleController());
    EXPECT_EQ(edit.Style().Values().BorderStyle, TcxEditBorderStyle::ebs3D);
    EXPECT_EQ(plain.Style().StyleController(), nullptr);
    EXPECT_EQ(plain.Style().Values(), TcxEditStyleValues());

    const QColor kitColor(0xE6, 0xEA, 0xEF);
    const QColor kitFocused(239, 236, 218);
    const QColor window = ColorToRGB(clWindow);
    // Samples a pixel 4 in from the right and 3 down, just inside the top right corner.
    const auto inside = [](TcxTextEdit& e) {
        return e.grab().toImage().pixelColor(e.Width() - 4, 3);
    };
    EXPECT_EQ(edit.BackgroundColor(), kitColor);
    EXPECT_EQ(inside(edit), kitColor);
    EXPECT_EQ(inside(plain), window);

    Activate();
    edit.setFocus(Qt::TabFocusReason);
    // Focus switches the kit colour to its focused shade, both as reported and as painted; losing
    // the focus switches it back.
    EXPECT_EQ(edit.BackgroundColor(), kitFocused);
    EXPECT_EQ(inside(edit), kitFocused);
    plain.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(plain.BackgroundColor(), window) << "the suite's default has no focus colour";
    EXPECT_EQ(edit.BackgroundColor(), kitColor);
}
