// The lookup combo box's typing, lookup, accept and value handling against a sandbox.
#include "tests/lookup/LookupComboBoxFixture.h"

#include "provider/RoStrConst.h"

namespace kestrin::test {
namespace {

// Each key restarts the pause. Keys land at 0, 100 and 200 ms, so the pauses that would end at 250
// and 350 ms are cut short. The only lookup runs at 450 ms, which is 250 ms after the last key.
TEST_F(LookupComboBoxTest, ThreeKeysAHundredMillisecondsApartRunOneLookupAPauseAfterTheLast)
{
    // The timings below rest on this 250 ms default.
    ASSERT_EQ(box->Lookup().TypingTimeout(), 250);
    QStringList searched;
    // Records the text of each lookup as it starts, so the list's size is the number of lookups
    // that ran.
    box->OnBeforeEditValueLookup = [&](TRoCustomLookupComboBox*, QString& text, TRoDataTypeHint&) {
        searched.append(text);
    };
    for (const char* key : {"9", "5", "-"}) {
        Type(QString::fromLatin1(key));
        clock.Advance(100);
    }
    clock.Advance(149); // 249 ms after the third key
    EXPECT_TRUE(searched.isEmpty());
    EXPECT_FALSE(PopupShowing());
    // At exactly 250 ms after the last key, the single lookup runs with the text of all three
    // keys.
    clock.Advance(1);
    EXPECT_EQ(searched, QStringList{QStringLiteral("95-")});
    ASSERT_TRUE(PopupShowing());
    // The popup opens on the matching rows, and the first row's key starts with the typed text.
    EXPECT_GT(Grid().RowCount(), 0);
    EXPECT_EQ(Grid().CellText(0, 0).Text, QStringLiteral("95-0001"));
    // A further second with no typing starts no second lookup: the pause fires once for each burst
    // of keys.
    clock.Advance(1000);
    EXPECT_EQ(searched.size(), 1);
    // errors collects what the box reported. It is joined into the failure message so that a
    // failed run shows it.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupComboBoxTest, WithoutATypingPauseEveryKeyPostsItsLookupAtOnce)
{
    // With a timeout of 0 there is no timer: each key posts its lookup as an event instead.
    box->Lookup().SetTypingTimeout(0);
    QStringList searched;
    box->OnBeforeEditValueLookup = [&](TRoCustomLookupComboBox*, QString& text, TRoDataTypeHint&) {
        searched.append(text);
    };
    Type(QStringLiteral("9"));
    // Delivering the box's posted events runs the lookup that the key posted.
    QCoreApplication::sendPostedEvents(box);
    EXPECT_EQ(searched, QStringList{QStringLiteral("9")});
    Type(QStringLiteral("5"));
    QCoreApplication::sendPostedEvents(box);
    // Each lookup searches the whole text typed so far, not only the newest key.
    EXPECT_EQ(searched, (QStringList{QStringLiteral("9"), QStringLiteral("95")}));
    EXPECT_TRUE(PopupShowing());
}

TEST_F(LookupComboBoxTest, TextInNoRecordBeepsUnlessSwitchedOffOrFreeEntryTakesIt)
{
    int beeps = 0;
    // The hook counts beeps instead of sounding them. The hook it replaces is put back at the end.
    const TBeepHook previous = SetBeepHook([&beeps] { ++beeps; });
    // Each case gives a data source, a BeepOnError setting and the number of beeps expected when
    // zz matches no row. FreeDocuments takes the text as free entry, so it stays silent even with
    // BeepOnError on.
    const struct
    {
        const char* dataSource;
        bool beepOnError;
        int beeps;
    } cases[] = {
        {"Documents", true, 1},
        {"Documents", false, 0},
        {"FreeDocuments", true, 0},
    };
    for (const auto& c : cases) {
        beeps = 0;
        box->Lookup().SetDataSource(QString::fromLatin1(c.dataSource));
        box->Properties().BeepOnError = c.beepOnError;
        // Clearing first makes each case type zz into an empty edit, not after the previous case's
        // text.
        box->InnerEdit().clear();
        TypeAndWait(QStringLiteral("zz"));
        ASSERT_TRUE(FetchEnded());
        EXPECT_EQ(Provider().GetRecordCount(), 0) << c.dataSource;
        EXPECT_EQ(beeps, c.beeps) << c.dataSource << " beepOnError " << c.beepOnError;
        // Escape closes the popup so that the next case starts with it closed.
        Key(Qt::Key_Escape);
    }
    SetBeepHook(previous);
}

TEST_F(LookupComboBoxTest, ProgramAssignmentChecksTheValueAndKeepsTheOldOneWhenItIsNotThere)
{
    // A value held by a row is taken and shown through its display text.
    box->SetEditValue(QStringLiteral("95-0003"));
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0003")));
    EXPECT_EQ(box->Text(), QStringLiteral("Ponudba 95-0003"));
    // A value that no row holds is refused with a validation error instead of being taken.
    try {
        box->SetEditValue(QStringLiteral("XX-0000"));
        FAIL() << "a value not in the data source was taken";
    } catch (const EcxEditValidationError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Vnešene vrednosti ni v seznamu!"));
    }
    // The refused assignment leaves the earlier value and its text in place.
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0003")));
    EXPECT_EQ(box->Text(), QStringLiteral("Ponudba 95-0003"));
    // Both null and an empty string clear the value and the text without a validation error. Each
    // loop first sets a held value so that the clearing can be seen.
    for (const Variant& empty : {Variant::Null(), Variant(QString())}) {
        box->SetEditValue(QStringLiteral("95-0003"));
        EXPECT_NO_THROW(box->SetEditValue(empty));
        EXPECT_TRUE(box->EditValue().IsNull());
        EXPECT_TRUE(box->Text().isEmpty());
        ASSERT_TRUE(FetchEnded()); // the empty search lists every row
    }
}

TEST_F(LookupComboBoxTest, FreeEntryReadsTheTypedWordNullOrThePattern)
{
    // One free-entry case: the data source, the text typed into an empty box, and the value it
    // must read after Return.
    struct Case
    {
        const char* dataSource;
        const char* typed;
        Variant value;
    };
    const Case cases[] = {
        // The id column cannot hold a word: it reads as null; a number stays.
        {"FreeDocumentIds", "abc", Variant::Null()},
        {"FreeDocumentIds", "123456789", Variant(QStringLiteral("123456789"))},
        // A key column takes the word.
        {"FreeDocuments", "abc", Variant(QStringLiteral("abc"))},
        // A pattern is kept as typed.
        {"FreeDocumentIds", "9%-0001", Variant(QStringLiteral("9%-0001"))},
        // Text that names a record still takes the record.
        {"FreeDocuments", "95-0002", Variant(QStringLiteral("95-0002"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataSource) + " " + c.typed);
        box->Lookup().SetDataSource(QString::fromLatin1(c.dataSource));
        // Starting each case from null makes the typed text the whole content of the edit.
        box->SetEditValue(Variant::Null());
        Type(QString::fromLatin1(c.typed));
        // Return accepts the typed text. The popup must then be closed, with no error reported.
        Key(Qt::Key_Return);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(box->EditValue(), c.value);
        EXPECT_FALSE(PopupShowing());
        // The fetch is waited for so that it cannot run into the next case.
        ASSERT_TRUE(FetchEnded());
    }
}

TEST_F(LookupComboBoxTest, DropDownOnAnEmptyControlListsEveryRow)
{
    box->SetEditValue(QStringLiteral("95-0005"));
    // The control shows nothing although it remembers a value.
    box->SetText(QString());
    // Alt+Down drops the list down. With empty text, the provider is opened with LookupMode 0 and
    // an empty search value, so the list runs from the first row.
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(PopupShowing());
    EXPECT_EQ(Provider().OpenParams().LookupMode, 0);
    EXPECT_EQ(Provider().OpenParams().SearchValue, Variant(QString()));
    EXPECT_EQ(Grid().RowCount(), LookupRows);
    EXPECT_EQ(Grid().CellText(0, 0).Text, QStringLiteral("00-0001")); // keys sort as text

    // With its text shown, the rows around the value are listed instead.
    Key(Qt::Key_Escape);
    // The fetch is waited for so that the second drop-down starts a fresh open.
    ASSERT_TRUE(FetchEnded());
    box->SetEditValue(QStringLiteral("95-0005"));
    Key(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(PopupShowing());
    // With the value's text shown, the open uses LookupMode 1 and searches for the key, and the
    // focus lands on that key's row.
    EXPECT_EQ(Provider().OpenParams().LookupMode, 1);
    EXPECT_EQ(Provider().OpenParams().SearchValue, Variant(QStringLiteral("95-0005")));
    ASSERT_GE(Grid().FocusedRow(), 0);
    EXPECT_EQ(Grid().CellText(Grid().FocusedRow(), 0).Text, QStringLiteral("95-0005"));
}

TEST_F(LookupComboBoxTest, AClickOnARowOfThePopupAcceptsItsRecord)
{
    TypeAndWait(QStringLiteral("95-000"));
    ASSERT_TRUE(PopupShowing());
    ASSERT_GE(Grid().RowCount(), 3);
    // The rectangle covers the third row (index 2): its top is two row heights down and it is 20
    // pixels wide. The click therefore lands at x 10, in the row's vertical middle. With the
    // prefix 95-000, that row is 95-0003.
    const QRect row = QRect(0, 2 * Grid().RowHeight(), 20, Grid().RowHeight());
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0003")));
    EXPECT_EQ(box->Text(), QStringLiteral("Ponudba 95-0003"));
    EXPECT_FALSE(PopupShowing());
    // An accept by mouse sets ValueChanged just as a keyboard accept does.
    EXPECT_TRUE(box->ValueChanged());
}

TEST_F(LookupComboBoxTest, AcceptingTheSameRecordAgainLeavesValueChangedAsItWas)
{
    const auto accept = [this](const QString& key) {
        // Selecting all first makes the typed key replace the old text instead of adding to it.
        box->InnerEdit().selectAll();
        Type(key);
        Key(Qt::Key_Return);
        EXPECT_EQ(box->EditValue(), Variant(key));
    };
    accept(QStringLiteral("95-0001"));
    EXPECT_TRUE(box->ValueChanged());
    // The flag is cleared by hand so that the next accept shows whether it sets the flag again.
    box->SetValueChanged(false);
    accept(QStringLiteral("95-0001"));
    EXPECT_FALSE(box->ValueChanged());
    accept(QStringLiteral("95-0002"));
    EXPECT_TRUE(box->ValueChanged());
    // An accept fills KeyValues with the accepted row's values.
    ASSERT_TRUE(box->KeyValues().has_value());
    EXPECT_EQ(box->KeyValues()->size(), 4u); // every field of the row
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupComboBoxTest, TheDisplayTextIsLookedUpOncePerValueAndDataSource)
{
    box->SetEditValue(QStringLiteral("95-0001"));
    ASSERT_EQ(box->Text(), QStringLiteral("Dobavnica 95-0001"));
    // The provider now holds other rows than the value's.
    TypeAndWait(QStringLiteral("19-8"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(FetchEnded());
    // Putting the shown text back by hand leaves the value as it was. The provider still holds
    // only the 19-8 rows.
    box->SetText(QStringLiteral("Dobavnica 95-0001"));
    // FetchId marks the provider's latest fetch. If it is unchanged after three refreshes and
    // repaints, none of them fetched the display text again.
    const quint64 fetch = Provider().FetchId();
    for (int i = 0; i < 3; ++i) {
        box->RefreshDisplayText();
        box->repaint();
    }
    EXPECT_EQ(Provider().FetchId(), fetch);
    EXPECT_EQ(box->Text(), QStringLiteral("Dobavnica 95-0001"));

    // Another data source shows the value by its own display template.
    TRoDataSourceInfo keyed = Documents(QStringLiteral("Keyed"), QStringLiteral("acKey"),
                                        QStringLiteral("[acKey] [anQId]"), {});
    box->Lookup().UseDefinition(keyed);
    EXPECT_EQ(box->Text(), QStringLiteral("95-0001 1"));
}

TEST_F(LookupComboBoxTest, AnUnregisteredDataSourceFailsWithItsName)
{
    box->Lookup().SetDataSource(QStringLiteral("NoSuchSource"));
    // Dropping down is what tries to open the unregistered source. The failure is reported once
    // through errors, and no popup opens.
    Key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("Vir podatkov 'NoSuchSource' ni globalno registriran.")});
    EXPECT_FALSE(PopupShowing());
}

TEST_F(LookupComboBoxTest, AnAbortFromOnCloseUpPutsTheAcceptSnapshotBack)
{
    box->SetEditValue(QStringLiteral("95-0001"));
    // OnCloseUp aborts every accept.
    box->Properties().OnCloseUp = [](QObject*) { throw EAbort(QString()); };
    box->InnerEdit().selectAll();
    Type(QStringLiteral("95-0002"));
    Key(Qt::Key_Return);
    // An EAbort is not reported as an error. The accept is undone instead, back to the value held
    // before it.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("95-0001")));
    // The typed text stays for correction.
    EXPECT_EQ(box->Text(), QStringLiteral("95-0002"));
}

TEST_F(LookupComboBoxTest, SetValueWithoutValidationTakesAnyValueAndSaysWhetherItChanged)
{
    box->SetEditValue(QStringLiteral("95-0001"));
    int closeUps = 0;
    box->Properties().OnCloseUp = [&](QObject*) { ++closeUps; };
    // With the second argument true, the value is taken without a check and OnCloseUp fires once;
    // the call returns false.
    EXPECT_FALSE(box->SetValue(QStringLiteral("XX-0000"), true, false));
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("XX-0000")));
    EXPECT_EQ(closeUps, 1);
    // Setting the same value again with the second argument false fires no OnCloseUp, and the call
    // returns true.
    EXPECT_TRUE(box->SetValue(QStringLiteral("XX-0000"), false, false));
    EXPECT_EQ(closeUps, 1);
    // The third argument true checks the value: YY-0000 is refused with a throw, and XX-0000
    // stays.
    EXPECT_THROW(box->SetValue(QStringLiteral("YY-0000"), false, true), EcxEditValidationError);
    EXPECT_EQ(box->EditValue(), Variant(QStringLiteral("XX-0000")));
}

} // namespace
} // namespace kestrin::test
