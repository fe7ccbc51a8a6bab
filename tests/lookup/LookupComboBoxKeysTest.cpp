// The lookup combo box's keys, focus, buttons and options menu against a sandbox.
#include "tests/lookup/LookupComboBoxFixture.h"
#include "tests/support/ModalDialogs.h"

#include "platform/widgets/Menus.h"

#include <QMessageBox>

namespace kestrin::test {
namespace {

// Scans the box's buttons for the first one with this tag and returns its index, or -1 when none
// has it; the tests check for -1 to show that a button is gone.
int ButtonIndex(TRoCustomLookupComboBox& box, int tag)
{
    const QList<TRoEditButton>& buttons = box.Properties().Buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i].Tag == tag)
            return i;
    }
    return -1;
}

TEST_F(LookupComboBoxTest, EnterOnTextInNoRecordRaisesUnlessFreeEntryTakesIt)
{
    // No record has "zz-zz", so Enter reports the error through the fixture's exception handler
    // and not by throwing into the test.
    Type(QStringLiteral("zz-zz"));
    Key(Qt::Key_Return);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Vnešene vrednosti ni v seznamu!")});
    EXPECT_EQ(box->Text(), QStringLiteral("zz-zz")); // kept for correction
    EXPECT_TRUE(box->EditValue().IsUnassigned());
    EXPECT_TRUE(box->InnerEdit().hasFocus());

    errors.clear();
    // The typed text stays after the data source changes, so selectAll is needed for the new keys
    // to replace "zz-zz" instead of being added to it.
    box->Lookup().SetDataSource(QStringLiteral("FreeDocuments"));
    box->InnerEdit().selectAll();
    Type(QStringLiteral("zz-zz"));
    Key(Qt::Key_Return);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("zz-zz")));
}

TEST_F(LookupComboBoxTest, TabOutOfAnUneditedControlAcceptsNothingAndAfterAnEditAcceptsTheText)
{
    box->SetEditValue(QStringLiteral("95-0001"));
    int closeUps = 0;
    box->Properties().OnCloseUp = [&](QObject*) { ++closeUps; };
    // Clears the flag that SetEditValue raised, so ValueChanged below shows only what the Tab did.
    box->SetValueChanged(false);
    Key(Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0001")));
    EXPECT_EQ(box->Text(), QStringLiteral("Dobavnica 95-0001"));
    EXPECT_EQ(closeUps, 0);
    EXPECT_FALSE(box->ValueChanged());

    // Focus comes back with the name "Dobavnica 95-0001" shown, and selectAll lets the typed key
    // replace it.
    box->InnerEdit().setFocus(Qt::TabFocusReason);
    box->InnerEdit().selectAll();
    Type(QStringLiteral("95-0002"));
    Key(Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0002")));
    EXPECT_EQ(closeUps, 1);
    EXPECT_TRUE(box->ValueChanged());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupComboBoxTest, LeavingWithTextInNoRecordPutsTheValueBack)
{
    box->SetEditValue(QStringLiteral("95-0001"));
    // Without a selection "zz" is added to the shown name, and the result matches no record.
    // Leaving by mouse then quietly puts back both value and text, while Enter in the first test
    // raised an error.
    Type(QStringLiteral("zz"));
    after->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0001")));
    EXPECT_EQ(box->Text(), QStringLiteral("Dobavnica 95-0001"));
}

TEST_F(LookupComboBoxTest, EscapeWithFreeEntryKeepsTheTypedTextAndClosesThePopup)
{
    box->Lookup().SetDataSource(QStringLiteral("FreeDocuments"));
    // TypeAndWait moves the manual clock past the typing pause, so the lookup runs and the popup
    // opens without real waiting.
    TypeAndWait(QStringLiteral("95-00"));
    ASSERT_TRUE(PopupShowing());
    Key(Qt::Key_Escape);
    EXPECT_FALSE(PopupShowing());
    EXPECT_EQ(box->Text(), QStringLiteral("95-00"));
    EXPECT_EQ(Grid().FocusedRow(), -1);
    EXPECT_TRUE(box->EditValue().IsUnassigned());
}

TEST_F(LookupComboBoxTest, PageKeysMoveByTheWholeRowsShownAndStopAtTheEnds)
{
    // The 99 matches are 95-0001 to 95-0099 in rows 0 to 98, so row r holds key 95-00(r+1).
    TypeAndWait(QStringLiteral("95-00")); // 99 documents
    ASSERT_TRUE(PopupShowing());
    ASSERT_TRUE(FetchEnded());
    ASSERT_EQ(Grid().RowCount(), 99);
    ASSERT_EQ(Grid().FocusedRow(), 0);
    // Integer division counts only whole rows, so a partly shown row is not part of a page. For
    // example, a 200-pixel viewport with 18-pixel rows gives a page of 11.
    const int page = Grid().viewport()->height() / Grid().RowHeight();
    ASSERT_GE(page, 2);
    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    };
    // PageUp at row 0 stays at 0. From 99 - page a PageDown would reach 99, so it stops at 98, the
    // last row.
    const Step steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, page},    {Qt::Key_Down, Qt::NoModifier, page + 1},
        {Qt::Key_Up, Qt::NoModifier, page},          {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_PageUp, Qt::NoModifier, 0},         {Qt::Key_End, Qt::ControlModifier, 98},
        {Qt::Key_PageUp, Qt::NoModifier, 98 - page}, {Qt::Key_Down, Qt::NoModifier, 99 - page},
        {Qt::Key_PageDown, Qt::NoModifier, 98}, // fewer rows follow than a page
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const Step& step : steps) {
        Key(step.key, step.modifiers);
        EXPECT_EQ(Grid().FocusedRow(), step.row) << step.key;
    }
    EXPECT_EQ(box->Text(), QStringLiteral("95-00")); // navigation leaves the text alone
    Key(Qt::Key_PageDown);
    Key(Qt::Key_Return);
    // Ctrl+Home went back to row 0, so this PageDown lands on row page. With a page of 11 that is
    // row 11, whose key is "95-0012".
    EXPECT_EQ(box->EditValue(),
              Variant(QStringLiteral("95-00%1").arg(page + 1, 2, 10, QChar(u'0'))));
}

TEST_F(LookupComboBoxTest, TheFetchLimitButtonComesAfterALookupAndTellsBothCounts)
{
    // The Slovenian locale groups thousands with a dot, which gives "1.000" in the message. The
    // scope guard puts the earlier default back even when an ASSERT ends the test early.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Slovenian, QLocale::Slovenia));
    const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(previous); });
    // During a lookup the message changes nothing.
    box->OnBeforeEditValueLookup = [this](TRoCustomLookupComboBox*, QString&, TRoDataTypeHint&) {
        TRoRowsCutEvent cut(5, 10);
        QCoreApplication::sendEvent(box, &cut);
    };
    TypeAndWait(QStringLiteral("95-0"));
    EXPECT_EQ(ButtonIndex(*box, RoFetchLimitButtonTag), -1);
    EXPECT_EQ(box->Properties().FetchLimitShown, -1);

    TRoRowsCutEvent cut(1000, 25000);
    QCoreApplication::sendEvent(box, &cut);
    const int button = ButtonIndex(*box, RoFetchLimitButtonTag);
    ASSERT_GE(button, 0);
    QString shown;
    // The message box is modal, so its answer must be set up before the click, or ClickButton
    // would block. The flag shows whether the dialog was met at all.
    const auto answered = AnswerNextModal([&](QWidget* dialog) {
        auto* message = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(message, nullptr);
        shown = message->text();
        message->accept();
    });
    box->ClickButton(button);
    ASSERT_TRUE(*answered);
    EXPECT_EQ(shown, QStringLiteral("Prikazanih je 1.000 zapisov od 25.000!\r\nUporabite dodatni "
                                    "filter!"));

    // A cut of zero rows takes the button away and resets both counts.
    TRoRowsCutEvent none(0, 0);
    QCoreApplication::sendEvent(box, &none);
    EXPECT_EQ(ButtonIndex(*box, RoFetchLimitButtonTag), -1);
    EXPECT_EQ(box->Properties().FetchLimitShown, -1);
    EXPECT_EQ(box->Properties().FetchLimitTotal, 0);
}

TEST_F(LookupComboBoxTest, ADoubleClickWithItsOwnHandlerDoesNotEditTheLookup)
{
    QStringList edited;
    // OnLookupEdit gets the data source's info. It runs on a double click only when no OnDblClick
    // handler takes the click.
    box->Properties().OnLookupEdit = [&](QObject*, TRoDataSourceInfo* info) {
        edited.append(info->Name);
    };
    int doubleClicks = 0;
    box->OnDblClick = [&](QObject*) { ++doubleClicks; };
    QTest::mouseDClick(&box->InnerEdit(), Qt::LeftButton);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_TRUE(edited.isEmpty());

    box->OnDblClick = nullptr;
    QTest::mouseDClick(&box->InnerEdit(), Qt::LeftButton);
    EXPECT_EQ(edited, QStringList{QStringLiteral("Documents")});
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupComboBoxTest, TheCustomButtonCallsTheHandlersAndTheyMayStopIt)
{
    const int custom = ButtonIndex(*box, RoCustomButtonTag);
    ASSERT_GE(custom, 0);
    QList<int> clicked;
    bool allow = false;
    // Before-clicks are logged negated, so the list tells which handler ran. allowDefault decides
    // whether OnButtonClick follows: the first click gives {-custom}, and the second adds -custom
    // then custom.
    box->Properties().OnBeforeButtonClick = [&](QObject*, int index, bool& allowDefault) {
        clicked.append(-index);
        allowDefault = allow;
    };
    box->Properties().OnButtonClick = [&](QObject*, int index) { clicked.append(index); };
    box->ClickButton(custom);
    EXPECT_EQ(clicked, QList<int>{-custom});
    allow = true;
    box->ClickButton(custom);
    EXPECT_EQ(clicked, (QList<int>{-custom, -custom, custom}));
}

TEST_F(LookupComboBoxTest, TheControlButtonOpensTheSharedOptionsMenu)
{
    // Flags 1|4 add the control button on the left, before the inner edit. A later event with 1
    // alone takes it away.
    TRoControlButtonEvent show(1 | 4);
    QCoreApplication::sendEvent(box, &show);
    const int button = ButtonIndex(*box, RoControlButtonTag);
    ASSERT_GE(button, 0);
    EXPECT_TRUE(box->Properties().Buttons().at(button).LeftAligned);
    EXPECT_LT(box->ButtonRect(button).left(), box->InnerEdit().geometry().left());

    box->Lookup().SetMatchMode(TRoMatchMode::mmAnywhere);
    box->ClickButton(button);
    // The options menu is shared. The click pointed it at this box and placed it at the box's
    // lower left corner in screen coordinates.
    TPopupMenu* menu = TRoCustomLookupComboBox::OptionsMenu(false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->PopupComponent(), box);
    EXPECT_EQ(menu->PopupPoint(), box->mapToGlobal(QPoint(0, box->height())));
    const QList<TMenuItem*> items = menu->Items();
    QStringList captions;
    for (const TMenuItem* item : items)
        captions.append(item->Caption());
    // Items 0 and 1 choose the match mode and only the current mode is checked. Item 3 toggles
    // highlighting, and item 7, free entry, is disabled and unchecked for Documents.
    EXPECT_EQ(captions, (QStringList{"Išči na začetku polja", "Išči kjerkoli v polju", "-",
                                     "Označi najdeni niz", "-", "Pokaži nastavitve vira podatkov",
                                     "-", "Prosti vnos in wildcardi dopuščeni"}));
    EXPECT_FALSE(items[0]->Checked());
    EXPECT_TRUE(items[1]->Checked());
    EXPECT_TRUE(items[3]->Enabled());
    EXPECT_FALSE(items[7]->Enabled());
    EXPECT_FALSE(items[7]->Checked());
    items[3]->Click();
    EXPECT_TRUE(box->Lookup().MatchHighlight());
    items[0]->Click();
    EXPECT_EQ(box->Lookup().MatchMode(), TRoMatchMode::mmBeginning);
    EXPECT_TRUE(items[0]->Checked());
    EXPECT_FALSE(items[1]->Checked());
    menu->CloseMenu();

    // Only the start is compared: the control's name, class and flags, then the data source's
    // name.
    EXPECT_TRUE(box->DataSourceInfoText().startsWith(QStringLiteral(
        "ComboBox info:\r\n{\r\n  Name: 'Lcb_Document'\r\n  ClassName: 'TRoLookupComboBox'\r\n"
        "  In-place: False\r\n  Free entry: False\r\n  Read-only: False\r\n}\r\n\r\nData "
        "source:\r\n{\r\n  Name: 'Documents'")))
        << box->DataSourceInfoText().toStdString();

    // Any other flags take the button away; the menu outlives the combo box it served.
    TRoControlButtonEvent hide(1);
    QCoreApplication::sendEvent(box, &hide);
    EXPECT_EQ(ButtonIndex(*box, RoControlButtonTag), -1);
    // Setting box to nullptr makes the fixture's TearDown skip its fetch wait and delete. The menu
    // drops its pointer to the deleted box, so a later click reaches no deleted control.
    delete box;
    box = nullptr;
    EXPECT_EQ(menu->PopupComponent(), nullptr);
    items[1]->Click();
}

TEST_F(LookupComboBoxTest, FocusLossWhileAFetchRunsLeavesNoFetchBehind)
{
    // Alt+Down asks for every one of the 200,000 documents, so the fetch is still running when
    // focus leaves.
    Key(Qt::Key_Down, Qt::AltModifier); // every row, fetched behind the popup
    ASSERT_TRUE(PopupShowing());
    ASSERT_TRUE(Provider().GetFetching());
    after->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(PopupShowing());
    EXPECT_TRUE(Provider().GetFrozen());
    // Losing focus freezes the provider, and the fetch must then stop on its own within 30
    // seconds. At most one record is left afterwards.
    EXPECT_TRUE(ProcessEventsUntil([this] { return !Provider().GetFetching(); }, 30000));
    EXPECT_LE(Provider().Data()->RecordCount(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupComboBoxTest, AnAttachedGridFillsItsPanelAndRefreshesWithTheText)
{
    QWidget panel(&form);
    panel.setGeometry(20, 60, 400, 200);
    panel.show();
    // The lookup grid moves into the panel and fills its rect, also after a resize. With no popup,
    // the box shows no drop-down button.
    box->AttachGrid(&panel);
    EXPECT_TRUE(Grid().Embedded());
    EXPECT_EQ(Grid().parentWidget(), &panel);
    EXPECT_EQ(Grid().geometry(), panel.rect());
    EXPECT_TRUE(box->Properties().Buttons().isEmpty()); // no popup to drop down
    panel.resize(300, 150);
    EXPECT_EQ(Grid().geometry(), panel.rect());

    box->SetText(QStringLiteral("95-00"));
    // RefreshLookup searches for the box's text right away, without the typing pause, and fills
    // the embedded grid without opening a popup.
    box->RefreshLookup(false, RoAllRecords);
    ASSERT_TRUE(FetchEnded());
    EXPECT_FALSE(PopupShowing());
    EXPECT_EQ(Provider().OpenParams().SearchValue, Variant(QStringLiteral("95-00")));
    EXPECT_EQ(Grid().RowCount(), 99);
    // The keys move the embedded grid's row as they move the popup's.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Grid().FocusedRow(), 98);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
} // namespace kestrin::test
