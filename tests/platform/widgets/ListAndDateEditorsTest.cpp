/*
 * Tests the combo box, the date editor and modal forms on the form provided by FormTest. The date
 * tests set format settings for their scope, and the expected texts follow those settings.
 */
#include "platform/core/FormatSettings.h"
#include "platform/widgets/Button.h"
#include "platform/widgets/ComboBox.h"
#include "platform/widgets/DateEdit.h"
#include "platform/widgets/Form.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "tests/platform/widgets/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class ListAndDateEditorsTest : public FormTest
{
};

} // namespace

// The three changes counted are SetItemIndex(1), the inner combo's own change to 0, and
// SetItemIndex(7). Index 7 is out of range and leaves nothing chosen. Loading the items counts
// none.
TEST_F(ListAndDateEditorsTest, ComboBoxReportsEveryChangeOfTheChosenItem)
{
    TcxComboBox combo(&form);
    int changes = 0;
    combo.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &combo);
        ++changes;
    };
    combo.SetItems({QStringLiteral("Ključ"), QStringLiteral("Naziv")});
    EXPECT_EQ(combo.ItemIndex(), -1) << "a new list has nothing chosen";
    EXPECT_EQ(changes, 0);
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.Text(), QStringLiteral("Naziv"));
    combo.findChild<QComboBox*>(QStringLiteral("InnerComboBox"))->setCurrentIndex(0);
    EXPECT_EQ(combo.ItemIndex(), 0);
    combo.SetItemIndex(7);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(changes, 3);
}

TEST_F(ListAndDateEditorsTest, DateEditReadsAndWritesTheUsersDateFormat)
{
    FormatSettings slovenian;
    slovenian.ShortDateFormat = QStringLiteral("d.M.yyyy");
    slovenian.LongTimeFormat = QStringLiteral("H:mm:ss");
    const ScopedFormatSettings formats(slovenian);
    TcxDateEdit edit(&form);
    struct Case
    {
        QString text;
        Variant date;
    };
    // Text with a time after the short date also parses. Empty text and text not in the set format
    // give a null date. SetDate writes back the same text, or empty text for null.
    const Case cases[] = {
        {"17.5.2013", QDateTime(QDate(2013, 5, 17), QTime(0, 0))},
        {"17.5.2013 8:30:00", QDateTime(QDate(2013, 5, 17), QTime(8, 30))},
        {"", Variant::Null()},
        {"2013-05-17", Variant::Null()},
    };
    for (const Case& c : cases) {
        edit.SetText(c.text);
        EXPECT_TRUE(ValuesEqual(edit.Date(), c.date)) << qPrintable(c.text);
        edit.SetDate(c.date);
        EXPECT_EQ(edit.Text(), c.date.IsEmpty() ? QString() : c.text);
    }
}

TEST_F(ListAndDateEditorsTest, PickingADateInTheCalendarPostsItAndClosesUp)
{
    Activate();
    TcxDateEdit edit(&form);
    edit.SetBounds(200, 20, 120, 21);
    int posted = 0;
    int closed = 0;
    edit.OnEditValueChanged = [&](QObject*) { ++posted; };
    edit.OnCloseUp = [&](QObject*) { ++closed; };
    const ScopedFormatSettings formats(FormatSettings{});
    edit.SetDate(QDateTime(QDate(2013, 5, 17), QTime(0, 0)));
    edit.DropDown();
    ASSERT_TRUE(edit.DroppedDown());
    QWidget* popup = edit.Calendar()->window();
    // The popup is aligned so that its right edge matches the editor's right edge in global
    // coordinates.
    EXPECT_EQ(popup->geometry().right(), edit.mapToGlobal(QPoint(edit.width() - 1, 0)).x())
        << "the calendar's right edge is the editor's";
    EXPECT_EQ(edit.Calendar()->selectedDate(), QDate(2013, 5, 17));

    edit.Calendar()->setSelectedDate(QDate(2013, 6, 2));
    Q_EMIT edit.Calendar()->clicked(QDate(2013, 6, 2));
    EXPECT_FALSE(edit.DroppedDown());
    // Under default format settings the posted date reads as day.month.year without leading zeros.
    EXPECT_EQ(edit.Text(), QStringLiteral("2.6.2013"));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(ListAndDateEditorsTest, ShowModalEndsWithTheButtonsModalResultOrCancelOnClose)
{
    for (const bool viaButton : {true, false}) {
        TForm dialog;
        auto* button = new TButton(&dialog);
        button->SetCaption(QStringLiteral("Potrdi"));
        button->SetModalResult(mrOk);
        // The zero-delay shot fires inside ShowModal's event loop. Closing the form without a
        // button gives mrCancel.
        QTimer::singleShot(0, &dialog, [&] {
            if (viaButton)
                button->findChild<QPushButton*>()->click();
            else
                dialog.close();
        });
        EXPECT_EQ(dialog.ShowModal(), viaButton ? mrOk : mrCancel);
        EXPECT_FALSE(dialog.isVisible());
    }
}
