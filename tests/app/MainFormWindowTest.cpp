// The window as it comes up, before anyone signs on, laid out in the forms' own font and in the
// font that stands in for it on a machine without it.
#include "app/MainFormU.h"
#include "controls/kvcxGroupBox.h"
#include "controls/kvcxLabeledTextEdit.h"
#include "controls/kvcxPanel.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Label.h"

#include <QFontInfo>
#include <QImage>
#include <QTest>

#include "tests/platform/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrin;

namespace {

std::string NameOf(const QWidget* widget)
{
    return widget->objectName().toStdString();
}

// Where a control draws on its parent, in the parent's coordinates: the bounds of the pixels it
// paints (a transparent control leaves the rest of its rectangle to what lies below).
QRect InkRect(QWidget* control)
{
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    control->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink.translated(control->pos());
}

// Nothing in a group box draws over its neighbour, every label lies inside its parent, and the
// edits are the kit's 19 pixels high.
void ExpectSoundLayout(TMainForm& form)
{
    for (TkvcxGroupBox* box : form.pnlLeft->findChildren<TkvcxGroupBox*>()) {
        SCOPED_TRACE(NameOf(box));
        std::vector<std::pair<QWidget*, QRect>> inks;
        for (TControl* child : box->findChildren<TControl*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                inks.emplace_back(child, InkRect(child));
        }
        ASSERT_GE(inks.size(), 2u);
        for (size_t i = 0; i < inks.size(); ++i) {
            for (size_t j = i + 1; j < inks.size(); ++j) {
                EXPECT_FALSE(inks[i].second.intersects(inks[j].second))
                    << NameOf(inks[i].first) << " and " << NameOf(inks[j].first) << " overlap";
            }
        }
    }
    for (TLabel* label : form.findChildren<TLabel*>()) {
        const QWidget* parent = label->Parent();
        EXPECT_TRUE(parent->rect().contains(label->geometry()))
            << "\"" << label->Caption().toStdString() << "\" at x " << label->Left() << ", width "
            << label->Width() << " in " << NameOf(parent);
    }
    for (TkvcxLabeledTextEdit* edit : form.findChildren<TkvcxLabeledTextEdit*>())
        EXPECT_EQ(edit->Height(), 19) << NameOf(edit);
}

std::unique_ptr<TMainForm> ShownForm()
{
    auto form = std::make_unique<TMainForm>();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
}

using MainFormWithoutTahoma = test::WithoutFormFonts;

} // namespace

TEST(MainFormWindow, IsLaidOutCleanlyInTheFormsFont)
{
    if (!RegisterFormFonts())
        GTEST_SKIP() << "fonts-wine is not installed";
    const std::unique_ptr<TMainForm> form = ShownForm();
    ASSERT_EQ(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    ExpectSoundLayout(*form);
}

TEST_F(MainFormWithoutTahoma, IsLaidOutCleanlyInTheFontStandingIn)
{
    const std::unique_ptr<TMainForm> form = ShownForm();
    ASSERT_NE(QFontInfo(form->font()).family(), QStringLiteral("Tahoma"));
    ExpectSoundLayout(*form);
}
