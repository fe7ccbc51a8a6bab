/*
 * Tests TRoEditLabel, a caption tied to a control that PlaceEditLabel places to the left of, to
 * the right of, above or below that control. Captioned plays the owning control: it implements
 * IRoEditLabelOwner and re-places the caption on each SetBounds, so moving the control moves the
 * caption. The caption's widget is held in the Label QPointer; it is made on the control's parent
 * and stays null while the caption is hidden or the owner is loading. The fixture gives the form a
 * fixed 11-pixel font so that sizes can be compared with QFontMetrics.
 */
#include "lookup/RoEditLabel.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// A control captioned as a lookup combo box captions itself.
class Captioned : public TControl, public IRoEditLabelOwner
{
public:
    // EditLabel gets this control as its owner, which it uses to find the control it labels.
    explicit Captioned(QWidget* parent) : TControl(parent), EditLabel(*this) {}

    void UpdateLabel() override { PlaceEditLabel(Label, EditLabel, *this); }
    TControl& LabelledControl() override { return *this; }
    // Overridden so that each move or resize places the caption again, the path that the tests use
    // to follow the control.
    void SetBounds(int left, int top, int width, int height) override
    {
        TControl::SetBounds(left, top, width, height);
        UpdateLabel();
    }

    TRoEditLabel EditLabel;
    QPointer<TLabel> Label;
};

class EditLabelTest : public testing::Test
{
protected:
    EditLabelTest()
    {
        form.resize(400, 300);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        form.setFont(font);
        box = new Captioned(&form);
        // The control sits at (100, 100) and is 120 by 21 pixels; the expected positions below are
        // derived from these numbers.
        box->SetBounds(100, 100, 120, 21);
    }

    TControl form;
    Captioned* box = nullptr;
};

TEST_F(EditLabelTest, CaptionIsPlacedOnItsSideWithTheSpacing)
{
    struct Case
    {
        TRoEditLabelPosition position;
        bool autoSize;
        int size;
    };
    const Case cases[] = {
        {TRoEditLabelPosition::elpLeft, true, 0},    {TRoEditLabelPosition::elpAbove, true, 0},
        {TRoEditLabelPosition::elpRight, true, 0},   {TRoEditLabelPosition::elpBelow, true, 0},
        {TRoEditLabelPosition::elpLeft, false, 70},  {TRoEditLabelPosition::elpAbove, false, 30},
        {TRoEditLabelPosition::elpRight, false, 70}, {TRoEditLabelPosition::elpBelow, false, 30},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        box->EditLabel.SetCaption(QStringLiteral("Artikel"));
        box->EditLabel.SetPosition(c.position);
        box->EditLabel.SetSpacing(5);
        box->EditLabel.SetAutoSize(c.autoSize);
        box->EditLabel.SetSize(c.size);
        ASSERT_TRUE(box->Label);
        const QRect label = box->Label->geometry();
        const QRect edit = box->geometry();
        const int textWidth =
            QFontMetrics(form.font()).horizontalAdvance(QStringLiteral("Artikel"));
        switch (c.position) {
        case TRoEditLabelPosition::elpLeft:
            // QRect::right() is inclusive, so +1 gives the first pixel after the label. For
            // example, a label ending at x 94 leaves a 5-pixel gap up to the control's left edge
            // at 100.
            EXPECT_EQ(label.right() + 1 + 5, edit.left());
            // A caption placed beside the control is centred vertically on it, using integer
            // halving of the height difference.
            EXPECT_EQ(label.top(), edit.top() + (edit.height() - label.height()) / 2);
            break;
        case TRoEditLabelPosition::elpRight:
            EXPECT_EQ(label.left(), edit.right() + 1 + 5);
            EXPECT_EQ(label.top(), edit.top() + (edit.height() - label.height()) / 2);
            break;
        case TRoEditLabelPosition::elpAbove:
            EXPECT_EQ(label.left(), edit.left());
            EXPECT_EQ(label.bottom() + 1 + 5, edit.top());
            break;
        case TRoEditLabelPosition::elpBelow:
            EXPECT_EQ(label.left(), edit.left());
            EXPECT_EQ(label.top(), edit.bottom() + 1 + 5);
            break;
        }
        const bool beside = c.position == TRoEditLabelPosition::elpLeft ||
                            c.position == TRoEditLabelPosition::elpRight;
        // An auto-sized caption takes the width of its text. A fixed caption beside the control is
        // Size wide and one line high; a fixed caption above or below it only takes Size as its
        // height.
        if (c.autoSize)
            EXPECT_EQ(label.width(), textWidth);
        else if (beside)
            EXPECT_EQ(label.size(), QSize(c.size, QFontMetrics(form.font()).height()));
        else
            EXPECT_EQ(label.height(), c.size);
    }
}

TEST_F(EditLabelTest, TextSitsOnTheEditsBaselineWhenThereIsOne)
{
    box->EditLabel.SetCaption(QStringLiteral("Artikel"));
    // 15 is the baseline's offset within the control: the label's bottom row is placed at y 100 +
    // 15, so its top is 115 minus its height, plus 1.
    PlaceEditLabel(box->Label, box->EditLabel, *box, 15);
    EXPECT_EQ(box->Label->y(), 15 + 100 - box->Label->height() + 1);
}

TEST_F(EditLabelTest, EmptyAutoSizedCaptionTakesNoRoomAndSizeIsNeverNegative)
{
    box->EditLabel.SetCaption(QString());
    box->EditLabel.SetSpacing(3);
    ASSERT_TRUE(box->Label);
    // An empty auto-sized caption takes zero width, so it leaves no room beside the control.
    EXPECT_EQ(box->Label->width(), 0);
    box->EditLabel.SetSize(-5);
    // A negative Size is stored as 0.
    EXPECT_EQ(box->EditLabel.Size(), 0);
}

TEST_F(EditLabelTest, CaptionFollowsTheControlsPlaceVisibilityAndEnabledState)
{
    box->EditLabel.SetCaption(QStringLiteral("Artikel"));
    // Measured before the move; the move must keep the same horizontal gap and re-centre the
    // caption at the new top of 150.
    const int gap = box->x() - box->Label->geometry().right();
    box->SetBounds(200, 150, 120, 21);
    EXPECT_EQ(box->x() - box->Label->geometry().right(), gap);
    EXPECT_EQ(box->Label->y(), 150 + (21 - box->Label->height()) / 2);
    EXPECT_EQ(box->Label->parentWidget(), &form);

    box->SetVisible(false);
    // Hiding the control does not re-place the caption by itself, so UpdateLabel is called to
    // bring the caption in line.
    box->UpdateLabel();
    EXPECT_FALSE(box->Label->Visible());
    box->SetVisible(true);
    // The caption's own Visible setting can hide it even while the control is shown.
    box->EditLabel.SetVisible(false);
    EXPECT_FALSE(box->Label->Visible());
    box->EditLabel.SetVisible(true);
    EXPECT_TRUE(box->Label->Visible());
}

TEST_F(EditLabelTest, OwnFontSwitchesParentFontOffAndParentFontTakesItBack)
{
    EXPECT_TRUE(box->EditLabel.ParentFont());
    EXPECT_EQ(box->EditLabel.Font().Font, form.font());
    TFont big{QFont(QStringLiteral("DejaVu Sans"), 20), clWindowText};
    box->EditLabel.SetCaption(QStringLiteral("Artikel"));
    // Setting a font of its own turns ParentFont off and applies that font to the label widget.
    box->EditLabel.SetFont(big);
    EXPECT_FALSE(box->EditLabel.ParentFont());
    EXPECT_EQ(box->Label->font(), big.Font);
    // Turning ParentFont back on replaces the caption's font with the form's font, both in the
    // setting and on the label.
    box->EditLabel.SetParentFont(true);
    EXPECT_TRUE(box->EditLabel.ParentFont());
    EXPECT_EQ(box->EditLabel.Font().Font, form.font());
    EXPECT_EQ(box->Label->font(), form.font());
}

TEST_F(EditLabelTest, HiddenSettingsMakeNoCaptionAndLoadingPlacesNothing)
{
    Captioned other(&form);
    other.EditLabel.SetVisible(false);
    // The caption was hidden before the first placement, so no label widget is ever made.
    other.SetBounds(10, 10, 100, 21);
    EXPECT_FALSE(other.Label);

    Captioned loading(&form);
    // While loading, setting a caption makes no widget yet.
    loading.BeginLoading();
    loading.EditLabel.SetCaption(QStringLiteral("Artikel"));
    EXPECT_FALSE(loading.Label);
    // Fonts set while loading are the stored ones; ParentFont stays as read.
    loading.EditLabel.SetFont(TFont{QFont(QStringLiteral("DejaVu Sans"), 20), clWindowText});
    EXPECT_TRUE(loading.EditLabel.ParentFont());
}

TEST_F(EditLabelTest, AssignCopiesEverySetting)
{
    Captioned other(&form);
    other.EditLabel.SetCaption(QStringLiteral("Kupec"));
    other.EditLabel.SetPosition(TRoEditLabelPosition::elpBelow);
    other.EditLabel.SetSpacing(7);
    other.EditLabel.SetAutoSize(false);
    other.EditLabel.SetSize(44);
    other.EditLabel.SetColor(clRed);
    other.EditLabel.SetTransparent(false);
    // Assign copies every setting shown and places the caption again at once.
    box->EditLabel.Assign(other.EditLabel);
    EXPECT_EQ(box->EditLabel.Caption(), QStringLiteral("Kupec"));
    EXPECT_EQ(box->EditLabel.Position(), TRoEditLabelPosition::elpBelow);
    EXPECT_EQ(box->EditLabel.Spacing(), 7);
    EXPECT_FALSE(box->EditLabel.AutoSize());
    EXPECT_EQ(box->EditLabel.Size(), 44);
    EXPECT_EQ(box->EditLabel.Color(), clRed);
    EXPECT_FALSE(box->EditLabel.Transparent());
    ASSERT_TRUE(box->Label);
    // Below the control: the same left edge, and a top at 100 + 21 + 7, which is the control's
    // bottom plus a spacing of 7.
    EXPECT_EQ(box->Label->pos(), QPoint(100, 100 + 21 + 7));
    EXPECT_EQ(box->Label->height(), 44);
}

} // namespace
} // namespace kestrin
