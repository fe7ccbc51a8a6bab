/*
 * Checks the editor widgets on FormTest's shared form. It covers text edit auto-size and its inner
 * editor, and when typed or toggled values are posted through OnEditValueChanged, with
 * EditModified marking a value changed but not yet posted. It also covers check box state cycles
 * and input, copying properties, memo lines, check list box items and their glyphs, the group box
 * client area, and the edit properties registry. Inner Qt widgets are found by object name, so
 * InnerEdit, InnerMemo and InnerList are names these tests depend on.
 */
#include "platform/widgets/Application.h"
#include "platform/widgets/CheckBox.h"
#include "platform/widgets/CheckListBox.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/GroupBox.h"
#include "platform/widgets/Memo.h"
#include "platform/widgets/TextEdit.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "tests/platform/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// Uses FormTest's form under a fixture name of its own.
class EditorsTest : public FormTest
{
};

} // namespace

TEST_F(EditorsTest, TextEditSizesItselfToItsFontWhileAutoSize)
{
    if (!RegisterFormFonts())
        GTEST_SKIP() << "fonts-wine is not installed";
    // With AutoSize on, the height stays 21 and SetHeight(40) has no effect. Once AutoSize is off,
    // the requested height is kept.
    TcxTextEdit edit(&form);
    EXPECT_TRUE(edit.AutoSize());
    EXPECT_EQ(edit.Height(), 21) << "the suite's text edit at Tahoma 8 pt";
    edit.SetHeight(40);
    EXPECT_EQ(edit.Height(), 21);

    edit.SetAutoSize(false);
    edit.SetHeight(40);
    EXPECT_EQ(edit.Height(), 40);
}

TEST_F(EditorsTest, TextEditStartsTwentyOneHighWhateverItsFont)
{
    QFont large = FormFont();
    large.setPixelSize(20);
    // A new edit is 21 high whatever its font. The first change of bounds then sizes it to the
    // font's line height plus 10.
    for (const QFont& font : {FormFont(), large}) {
        SCOPED_TRACE(font.pixelSize());
        form.setFont(font);
        TcxTextEdit edit(&form);
        EXPECT_TRUE(edit.AutoSize());
        EXPECT_EQ(edit.Height(), 21);
        // AutoSize takes over from the next change of bounds.
        edit.SetWidth(100);
        EXPECT_EQ(edit.Height(), edit.fontMetrics().height() + 10);
    }
}

TEST_F(EditorsTest, TextEditPaintsItsTextAtDesignTimeAndShowsItsInnerEditorAtRunTime)
{
    // Designing is switched on between the two creations, so only the second edit is designing. At
    // run time the inner editor takes focus and the outer widget takes none.
    TcxTextEdit runTime(&form);
    form.State().Include(ComponentState::Designing);
    TcxTextEdit designed(&form);

    EXPECT_TRUE(runTime.InnerEditorShown());
    EXPECT_FALSE(designed.InnerEditorShown());
    EXPECT_EQ(runTime.focusPolicy(), Qt::NoFocus) << "its inner editor is the tab stop";
    EXPECT_EQ(designed.focusPolicy(), Qt::StrongFocus);
}

TEST_F(EditorsTest, TypedTextIsPostedWhenTheEditorIsLeft)
{
    TcxTextEdit edit(&form);
    TcxTextEdit other(&form);
    int posts = 0;
    edit.OnEditValueChanged = [&](QObject* sender) {
        EXPECT_EQ(sender, &edit);
        ++posts;
    };
    // Text set by the program is not an edit. Typing into the inner editor sets EditModified, and
    // leaving the editor posts once and clears the flag.
    edit.SetText(QStringLiteral("set by the program"));
    Activate();
    edit.setFocus();
    auto* inner = edit.findChild<QLineEdit*>(QStringLiteral("InnerEdit"));
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->hasFocus());

    QTest::keyClicks(inner, QStringLiteral("x"));
    EXPECT_TRUE(edit.EditModified());
    EXPECT_EQ(posts, 0);
    other.setFocus();

    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(edit.EditModified());
}

TEST_F(EditorsTest, CheckBoxToggleFollowsTheSuitesCycle)
{
    struct Case
    {
        TcxCheckBoxState from;
        bool allowGrayed;
        TcxCheckBoxState to;
    };
    using enum TcxCheckBoxState;
    // With grayed allowed, the cycle is unchecked, grayed, checked, unchecked. Without it,
    // unchecked goes straight to checked. In both cases shown, a grayed box goes to checked.
    const Case cases[] = {
        {cbsUnchecked, false, cbsChecked}, {cbsUnchecked, true, cbsGrayed},
        {cbsChecked, true, cbsUnchecked},  {cbsGrayed, true, cbsChecked},
        {cbsGrayed, false, cbsChecked},
    };
    for (const Case& c : cases) {
        TcxCheckBox box(&form);
        box.Properties().SetAllowGrayed(c.allowGrayed);
        box.SetState(c.from);
        box.Toggle();
        EXPECT_EQ(box.State(), c.to) << int(c.from) << " grayed allowed " << c.allowGrayed;
    }
}

TEST_F(EditorsTest, CheckBoxChangesOnClickAndSpaceButNotWhileReadOnly)
{
    TcxCheckBox box(&form);
    int clicks = 0;
    box.OnClick = [&](QObject*) { ++clicks; };

    // A click and Space each toggle the box and fire OnClick. Once ReadOnly is set, a click leaves
    // the state alone.
    Click(&box);
    EXPECT_TRUE(box.Checked());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 2);

    box.Properties().SetReadOnly(true);
    Click(&box);
    EXPECT_FALSE(box.Checked());
}

TEST_F(EditorsTest, CheckBoxCountsADoubleClickAsASecondClick)
{
    TcxCheckBox box(&form);
    int doubleClicks = 0;
    box.OnDblClick = [&](QObject*) { ++doubleClicks; };
    // The double click toggles twice, ending unchecked, and fires OnDblClick once.
    DoubleClick(&box);
    EXPECT_FALSE(box.Checked()) << "toggled twice";
    EXPECT_EQ(doubleClicks, 1);
}

TEST_F(EditorsTest, CheckBoxPostsAtOnceOnlyWithImmediatePost)
{
    // Without ImmediatePost a toggle only marks the value modified. With it the value is posted at
    // once and the flag is left clear.
    for (bool immediate : {false, true}) {
        TcxCheckBox box(&form);
        int posts = 0;
        box.OnEditValueChanged = [&](QObject*) { ++posts; };
        box.Properties().SetImmediatePost(immediate);
        box.Toggle();
        EXPECT_EQ(posts, immediate ? 1 : 0);
        EXPECT_EQ(box.EditModified(), !immediate);
    }
}

TEST_F(EditorsTest, PropertiesAssignCopiesEverySetting)
{
    TcxCustomCheckBoxProperties source;
    source.SetAllowGrayed(true);
    source.SetReadOnly(true);
    source.SetImmediatePost(true);
    TcxCustomCheckBoxProperties target;
    // Assign copies all three check box settings. For text edit properties, it carries the echo
    // mode.
    target.Assign(source);
    EXPECT_TRUE(target.AllowGrayed());
    EXPECT_TRUE(target.ReadOnly());
    EXPECT_TRUE(target.ImmediatePost());

    TcxTextEditProperties password;
    password.SetEchoMode(TcxEditEchoMode::eemPassword);
    TcxTextEditProperties copy;
    copy.Assign(password);
    EXPECT_EQ(copy.EchoMode(), TcxEditEchoMode::eemPassword);
}

TEST_F(EditorsTest, MemoLinesAreTheProgramsAndTypingMarksTheValueModified)
{
    TcxMemo memo(&form);
    // A new memo starts 89 high. Lines added by the program leave EditModified false, and only
    // typing into the inner memo sets it.
    EXPECT_EQ(memo.Height(), 89);
    memo.Lines().Add(QStringLiteral("first"));
    memo.Lines().Add(QStringLiteral("second"));
    EXPECT_EQ(memo.Lines().Count(), 2);
    EXPECT_EQ(memo.Lines()[1], QStringLiteral("second"));
    EXPECT_FALSE(memo.EditModified());

    auto* inner = memo.findChild<QWidget*>(QStringLiteral("InnerMemo"));
    ASSERT_NE(inner, nullptr);
    QTest::keyClicks(inner, QStringLiteral("x"));
    EXPECT_TRUE(memo.EditModified());

    memo.Lines().Clear();
    EXPECT_EQ(memo.Lines().Count(), 0);
}

TEST_F(EditorsTest, CheckListBoxItemsKeepTextAndState)
{
    TcxCheckListBox list(&form);
    TcxCheckListBoxItems& items = list.Items();
    items.BeginUpdate();
    // Add returns each new item's index, counting from 0, inside the BeginUpdate/EndUpdate pair.
    EXPECT_EQ(items.Add(QStringLiteral("master")), 0);
    EXPECT_EQ(items.Add(QStringLiteral("Sales")), 1);
    items.EndUpdate();
    items.SetChecked(1, true);
    // SetChecked and SetState both write an item's state, and a grayed state reads back through
    // State.
    items.SetState(0, TcxCheckBoxState::cbsGrayed);

    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.Text(1), QStringLiteral("Sales"));
    EXPECT_TRUE(items.Checked(1));
    EXPECT_EQ(items.State(0), TcxCheckBoxState::cbsGrayed);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
}

// Items show the suite's check box glyph, drawn by the list's look and feel, with room between
// the glyphs of neighbouring rows; a click on a glyph or Space toggles its item.
TEST_F(EditorsTest, CheckListBoxDrawsTheSuitesGlyphsApartAndTogglesThem)
{
    TcxCheckListBox list(&form);
    list.SetBounds(10, 10, 200, 120);
    for (const char* name : {"master", "Sales", "Payroll"})
        list.Items().Add(QString::fromLatin1(name));
    list.Items().SetChecked(1, true);
    std::vector<int> clicked;
    list.OnClickCheck = [&](QObject*, int index) { clicked.push_back(index); };
    Activate();
    auto* inner = list.findChild<QListWidget*>(QStringLiteral("InnerList"));
    ASSERT_NE(inner, nullptr);
    const auto glyph = [&](int row) {
        const QRect item = inner->visualRect(inner->model()->index(row, 0));
        // The glyph is 13x13, 2 pixels in from the item's left and centred vertically. A 19-high
        // row at top 0, for example, puts it at y (19 - 13) / 2 = 3.
        return QRect(item.left() + 2, item.top() + (item.height() - 13) / 2, 13, 13);
    };

    // The viewport is grabbed once and every pixel is read from that image.
    const QImage image = inner->viewport()->grab().toImage();
    const auto pixel = [&](QPoint at) { return QColor(image.pixel(at)).name().toStdString(); };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const QRect box = glyph(row);
        // The standard look and feel's sunken frame around a window-coloured box.
        EXPECT_EQ(pixel(box.topLeft()), ColorToRGB(clBtnShadow).name().toStdString());
        EXPECT_EQ(pixel(box.bottomRight()), ColorToRGB(clBtnHighlight).name().toStdString());
        EXPECT_EQ(pixel(box.topLeft() + QPoint(1, 1)),
                  ColorToRGB(cl3DDkShadow).name().toStdString());
        const QString fill = ColorToRGB(row == 1 ? clWindowText : clWindow).name();
        EXPECT_EQ(pixel(box.topLeft() + QPoint(3, 5)), fill.toStdString()) << "the tick";
        if (row > 0) {
            // At least 3 pixels must lie between one glyph's bottom and the next glyph's top.
            EXPECT_GE(box.top() - glyph(row - 1).bottom(), 3) << "glyphs apart";
        }
    }

    // A click on glyph 0 toggles it. A click 40 pixels right of glyph 2 lands on the text and only
    // makes row 2 current, and Space then toggles it, so OnClickCheck reports 0 and then 2.
    QTest::mouseClick(inner->viewport(), Qt::LeftButton, {}, glyph(0).center());
    QTest::mouseClick(inner->viewport(), Qt::LeftButton, {}, glyph(2).center() + QPoint(40, 0));
    EXPECT_TRUE(list.Items().Checked(0));
    EXPECT_FALSE(list.Items().Checked(2)) << "a click on the text selects only";
    EXPECT_EQ(inner->currentRow(), 2);
    QTest::keyClick(inner, Qt::Key_Space);
    EXPECT_TRUE(list.Items().Checked(2));
    EXPECT_EQ(clicked, (std::vector<int>{0, 2}));
}

TEST_F(EditorsTest, GroupBoxAlignsItsChildrenInsideFrameAndBelowCaption)
{
    TcxGroupBox group(&form);
    group.SetCaption(QStringLiteral("Server connection"));
    group.SetBounds(0, 0, 200, 100);
    TcxMemo memo(&group);
    memo.SetAlign(TAlign::alClient);

    // The alClient memo fills the box inside its frame and starts at least one font line down,
    // below the caption.
    const QRect client = memo.geometry();
    EXPECT_GE(client.top(), group.fontMetrics().height()) << "below the caption";
    EXPECT_GT(client.left(), 0);
    EXPECT_LT(client.right(), 199);
    EXPECT_LT(client.bottom(), 99);
}

TEST(EditPropertiesRegistryTest, ClassesAreFoundByNameUntilUnregistered)
{
    // Registers a class under a name with a description and a factory. The factory's properties
    // create a text edit, which reports IsInplace when CreateEditor is given true.
    RegisterEditPropertiesClass({QStringLiteral("TTestProperties"), QStringLiteral("test|A test"),
                                 [] { return std::make_unique<TcxTextEditProperties>(); }});
    const TcxEditPropertiesClass* found =
        FindEditPropertiesClass(QStringLiteral("TTestProperties"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Description, QStringLiteral("test|A test"));
    std::unique_ptr<TcxCustomEditProperties> properties = found->Create();
    std::unique_ptr<TcxCustomEdit> editor(properties->CreateEditor(nullptr, true));
    EXPECT_NE(dynamic_cast<TcxTextEdit*>(editor.get()), nullptr);
    EXPECT_TRUE(editor->IsInplace());

    // After unregistering, lookup by the same name returns null.
    UnregisterEditPropertiesClass(QStringLiteral("TTestProperties"));
    EXPECT_EQ(FindEditPropertiesClass(QStringLiteral("TTestProperties")), nullptr);
}
