// The lookup combo box as the editor of a grid column: the grid loads the cell's value into it,
// the cell's record gives further key values, Enter hands the grid its key, and the column's
// settings follow the editor's options and show in the editor.
#include "lookup/RoLookupComboBox.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/Menus.h"
#include "tests/lookup/LookupComboBoxFixture.h"
#include "tests/support/RowsDataSet.h"

#include <QTableView>

#include <gtest/gtest.h>

namespace kestrin::test {
namespace {

// Rows a test can make read-only.
class LockableRows : public RowsDataSet
{
public:
    bool readOnly = false;

protected:
    bool IsReadOnly() const override { return readOnly; }
};

// A grid below the fixture's combo box over three records of a key, an id and a note; the key
// column is edited with a lookup combo box.
class LookupInPlaceTest : public LookupComboBoxTest
{
protected:
    void SetUp() override
    {
        LookupComboBoxTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The key and its id together name a document: a cell's id comes from its record.
        TRoDataSourceInfo pairs =
            Documents(QStringLiteral("DocumentPairs"), QStringLiteral("acKey"),
                      QStringLiteral("[acName]"), {});
        pairs.KeyFields = QStringLiteral("acKey|anQId");
        RegisterDataSource(pairs);
        RegisterDataSource(Documents(QStringLiteral("DocumentKeys"), QStringLiteral("acKey"),
                                     QStringLiteral("[acKey]"), {}));
        // Free entry in a grid cell, valued by the key.
        RegisterDataSource(Documents(QStringLiteral("FreeCellDocuments"), QStringLiteral("acKey"),
                                     QStringLiteral("[acName]"), TRoFreeEntryMode::feBound));

        data.defs = {{QStringLiteral("acKey"), TFieldType::ftWideString, 10},
                     {QStringLiteral("anQId"), TFieldType::ftInteger},
                     {QStringLiteral("acNote"), TFieldType::ftWideString, 20}};
        data.rows = {{"95-0001", 1, "first"}, {"95-0002", 999, "second"}, {"zz-zz", 3, "third"}};
        data.Open();
        source.SetDataSet(&data);
        view = new TcxGridDBTableView(&form);
        for (const TFieldDef& def : data.defs)
            view->CreateColumn()->SetFieldName(def.Name);
        view->DataController().SetDataSource(&source);
        grid = new TcxGrid(&form);
        grid->SetBounds(20, 50, 460, 140);
        grid->SetActiveView(view);
        grid->show();
        keys = UseLookup(0, QStringLiteral("Documents"));
    }

    void TearDown() override
    {
        if (grid)
            grid->HideEdit();
        // Editors go once the events that end their keys have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const char* name : {"DocumentPairs", "DocumentKeys", "FreeCellDocuments"})
            UnregisterDataSource(QString::fromLatin1(name));
        LookupComboBoxTest::TearDown();
    }

    TRoLookupComboBoxProperties* UseLookup(int column, const QString& dataSource)
    {
        auto settings = std::make_unique<TRoLookupComboBoxProperties>(view->Column(column));
        settings->Lookup().SetDataSource(dataSource);
        TRoLookupComboBoxProperties* kept = settings.get();
        view->Column(column)->SetProperties(std::move(settings));
        return kept;
    }

    // Edits a cell and waits for the editor's lookups to end.
    TRoLookupComboBox* Edit(int row, int column)
    {
        grid->ShowEdit(row, column);
        auto* editor = qobject_cast<TRoLookupComboBox*>(grid->Editor());
        if (editor) {
            EXPECT_TRUE(FetchEndedIn(*editor));
        }
        return editor;
    }

    bool FetchEndedIn(TRoLookupComboBox& editor)
    {
        return ProcessEventsUntil(
            [&editor] { return !editor.Lookup().DataProvider().GetFetching(); });
    }

    LockableRows data;
    TDataSource source;
    TcxGridDBTableView* view = nullptr;
    TcxGrid* grid = nullptr;
    TRoLookupComboBoxProperties* keys = nullptr;
};

TEST_F(LookupInPlaceTest, TheCellsValueIsShownAsLoadedEvenWhenReadOnlyOrNotInTheList)
{
    keys->SetReadOnly(true);
    TRoLookupComboBox* editor = Edit(0, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->IsInplace());
    EXPECT_EQ(editor->GridColumn(), view->Column(0));
    EXPECT_EQ(editor->EditValue(), Variant(QStringLiteral("95-0001")));
    EXPECT_EQ(editor->Text(), QStringLiteral("Dobavnica 95-0001"));
    EXPECT_FALSE(editor->State().testFlag(TRoLookupComboBoxState::ValueFromLoad));
    // A program may not change a read-only editor's value.
    editor->SetEditValue(QStringLiteral("95-0002"));
    EXPECT_EQ(editor->EditValue(), Variant(QStringLiteral("95-0001")));

    // A stored value no longer in the list is shown, not refused.
    keys->SetReadOnly(false);
    editor = Edit(2, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditValue(), Variant(QStringLiteral("zz-zz")));
    EXPECT_FALSE(editor->ModifiedAfterEnter());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupInPlaceTest, ACellsFurtherKeyValuesComeFromItsRecordButNotForAProgramsValue)
{
    keys = UseLookup(0, QStringLiteral("DocumentPairs"));
    TRoLookupComboBox* editor = Edit(0, 0);
    ASSERT_NE(editor, nullptr);
    const TRoDataProvider& provider = editor->Lookup().DataProvider();
    EXPECT_EQ(provider.OpenParams().KeyValuesDataSet, &data);
    EXPECT_EQ(editor->Text(), QStringLiteral("Dobavnica 95-0001"));

    // 95-0002 with the id 999 is no document.
    editor = Edit(1, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditValue(), Variant(QStringLiteral("95-0002")));
    EXPECT_EQ(editor->Text(), QString());

    // A value the program assigns is checked by its key alone, and stored in the record.
    editor->SetEditValue(QStringLiteral("95-0002"));
    EXPECT_TRUE(FetchEndedIn(*editor));
    EXPECT_EQ(editor->Lookup().DataProvider().OpenParams().KeyValuesDataSet, nullptr);
    EXPECT_EQ(editor->Text(), QStringLiteral("Naročilo 95-0002"));
    editor->SetEditValue(QStringLiteral("95-0004"));
    EXPECT_TRUE(FetchEndedIn(*editor));
    EXPECT_EQ(view->DataController().Value(1, 0), Variant(QStringLiteral("95-0004")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupInPlaceTest, EnterStoresThePickAndMovesTheGridOneRowWhileTheEditorTakesNoKey)
{
    TRoLookupComboBox* editor = Edit(0, 0);
    ASSERT_NE(editor, nullptr);
    editor->InnerEdit().setFocus(Qt::OtherFocusReason);
    editor->InnerEdit().selectAll();
    QTest::keyClicks(&editor->InnerEdit(), QStringLiteral("95-0003"));

    // The grid hears of Enter once; meanwhile a key for the editor changes nothing.
    const TKeyEvent gridKeys = editor->OnKeyDown;
    int enters = 0;
    bool enterToGrid = false;
    QString textMeanwhile;
    editor->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_Return) {
            ++enters;
            enterToGrid = editor->State().testFlag(TRoLookupComboBoxState::EnterToGrid);
            QTest::keyClick(&editor->InnerEdit(), Qt::Key_X);
            textMeanwhile = editor->Text();
        }
        gridKeys(sender, key, shift);
    };
    QTest::keyClick(&editor->InnerEdit(), Qt::Key_Return);
    EXPECT_EQ(enters, 1);
    EXPECT_TRUE(enterToGrid);
    EXPECT_EQ(textMeanwhile, QStringLiteral("Ponudba 95-0003"));
    EXPECT_EQ(view->DataController().Value(0, 0), Variant(QStringLiteral("95-0003")));
    EXPECT_EQ(grid->FocusedRowIndex(), 1);
    auto* next = qobject_cast<TRoLookupComboBox*>(grid->Editor());
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, editor);
    EXPECT_TRUE(FetchEndedIn(*next));
    EXPECT_EQ(next->EditValue(), Variant(QStringLiteral("95-0002")));

    // Tab moves on to the next cell, which is not edited.
    next->InnerEdit().setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&next->InnerEdit(), Qt::Key_Tab);
    EXPECT_EQ(grid->Editor(), nullptr);
    EXPECT_EQ(grid->TableView()->currentIndex(), grid->TableView()->model()->index(1, 1));
    EXPECT_EQ(view->DataController().Value(1, 0), Variant(QStringLiteral("95-0002")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(LookupInPlaceTest, AStoreTheRecordCannotTakeIsDroppedQuietlyWithTheValueBack)
{
    keys = UseLookup(0, QStringLiteral("FreeCellDocuments"));
    struct Case
    {
        int row;
        bool readOnly;
        const char* typed; // empty: the text is deleted
        Variant stored;
    };
    const Case cases[] = {
        // The dataset turns read-only while the text is typed.
        {0, true, "abc", Variant(QStringLiteral("95-0001"))},
        {1, true, "", Variant(QStringLiteral("95-0002"))},
        // A record that can be edited takes the text.
        {2, false, "abc", Variant(QStringLiteral("abc"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        data.readOnly = false;
        grid->SetFocusedRowIndex(c.row);
        TRoLookupComboBox* editor = Edit(c.row, 0);
        ASSERT_NE(editor, nullptr);
        const Variant loaded = editor->EditValue();
        editor->InnerEdit().setFocus(Qt::OtherFocusReason);
        editor->InnerEdit().selectAll();
        if (*c.typed)
            QTest::keyClicks(&editor->InnerEdit(), QString::fromLatin1(c.typed));
        else
            QTest::keyClick(&editor->InnerEdit(), Qt::Key_Backspace);
        data.readOnly = c.readOnly;

        // What the editor holds when the grid hears of Enter.
        const TKeyEvent gridKeys = editor->OnKeyDown;
        Variant valueAtGrid;
        bool modifiedAtGrid = true;
        editor->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers shift) {
            if (key == Qt::Key_Return) {
                valueAtGrid = editor->EditValue();
                modifiedAtGrid = editor->ModifiedAfterEnter();
            }
            gridKeys(sender, key, shift);
        };
        QTest::keyClick(&editor->InnerEdit(), Qt::Key_Return);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        EXPECT_EQ(valueAtGrid, c.readOnly ? loaded : c.stored);
        EXPECT_FALSE(modifiedAtGrid);
        EXPECT_EQ(view->DataController().Value(c.row, 0), c.stored);
        EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
        errors.clear();
    }
}

TEST_F(LookupInPlaceTest, OptionsChosenInACellStayWithItsColumn)
{
    TRoLookupComboBox* editor = Edit(0, 0);
    ASSERT_NE(editor, nullptr);
    TPopupMenu* menu = TRoCustomLookupComboBox::OptionsMenu(true);
    menu->SetPopupComponent(editor);
    const QList<TMenuItem*> items = menu->Items();
    items[1]->Click();
    EXPECT_EQ(editor->Lookup().MatchMode(), TRoMatchMode::mmAnywhere);
    EXPECT_EQ(keys->Lookup().MatchMode(), TRoMatchMode::mmAnywhere);
    items[3]->Click();
    EXPECT_TRUE(keys->Lookup().MatchHighlight());
    // The stand-alone combo box has no column to tell.
    menu->SetPopupComponent(box);
    items[0]->Click();
    EXPECT_EQ(box->Lookup().MatchMode(), TRoMatchMode::mmBeginning);
    EXPECT_EQ(keys->Lookup().MatchMode(), TRoMatchMode::mmAnywhere);

    editor = Edit(1, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Lookup().MatchMode(), TRoMatchMode::mmAnywhere);
    EXPECT_TRUE(editor->Lookup().MatchHighlight());
}

TEST_F(LookupInPlaceTest, AColumnsNewDataSourceShowsInTheEditorOfItsCellOnly)
{
    TRoLookupComboBoxProperties* notes = UseLookup(2, QStringLiteral("Documents"));
    TRoLookupComboBox* editor = Edit(0, 0);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Text(), QStringLiteral("Dobavnica 95-0001"));
    keys->Lookup().SetDataSource(QStringLiteral("DocumentKeys"));
    EXPECT_EQ(editor->Lookup().DataSource(), QStringLiteral("DocumentKeys"));
    EXPECT_EQ(editor->Text(), QStringLiteral("95-0001"));

    // Another column's settings leave this editor alone.
    notes->Lookup().SetDataSource(QStringLiteral("Documents"));
    notes->Lookup().SetMatchMode(TRoMatchMode::mmAnywhere);
    notes->Lookup().SetDataSource(QStringLiteral("DocumentPairs"));
    EXPECT_EQ(editor->Lookup().DataSource(), QStringLiteral("DocumentKeys"));
    EXPECT_EQ(editor->Text(), QStringLiteral("95-0001"));

    // Without an editor nothing is shown.
    grid->HideEdit();
    keys->Lookup().SetDataSource(QStringLiteral("Documents"));
    EXPECT_EQ(keys->Lookup().DataSource(), QStringLiteral("Documents"));
}

} // namespace
} // namespace kestrin::test
