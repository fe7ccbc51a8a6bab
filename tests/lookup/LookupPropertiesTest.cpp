/*
 * Checks the lookup settings object with no server: how a data source name finds a registered or
 * custom definition and builds grid columns and edit buttons from it, how Assign copies settings,
 * events and column layouts between settings objects, how free entry depends on whether the owner
 * is a grid column, and how progress text reaches a popup's status line. The fixture registers the
 * ItemsList definition before each test and unregisters it after. It also owns a settings object
 * whose owner is a plain QObject, so that object belongs to no grid column.
 */
#include "lookup/RoGrid.h"
#include "lookup/RoLookupComboBoxProperties.h"
#include "lookup/RoPopupWindow.h"
#include "platform/widgets/Grid.h"
#include "provider/RoStrConst.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// A three-column definition with two search fields and feUnbound free entry. Tests copy it and
// vary its fields.
TRoDataSourceInfo Items()
{
    TRoDataSourceInfo info;
    info.Name = QStringLiteral("ItemsList");
    info.SearchFields = QStringLiteral("acIdent|acName");
    info.SQL = QStringLiteral("select acIdent, acName, anPrice from tHE_SetItem");
    info.Columns.FieldNames = QStringLiteral("acIdent|acName|anPrice");
    info.Columns.DisplayNames = QStringLiteral("Ident|Naziv|Cena");
    info.Columns.Widths = QStringLiteral("80|200|70");
    info.FreeEntryModes = TRoFreeEntryMode::feUnbound;
    return info;
}

class LookupPropertiesTest : public testing::Test
{
protected:
    // Registering in the constructor and unregistering in the destructor gives every test the same
    // registered ItemsList.
    LookupPropertiesTest() { RegisterDataSource(Items()); }
    ~LookupPropertiesTest() override { UnregisterDataSource(QStringLiteral("ItemsList")); }

    TRoLookup& Lookup() { return properties.Lookup(); }
    // Dereferenced without a check; the tests here rely on the lookup always having a grid.
    TRoGrid& Grid() { return *properties.Lookup().Grid(); }

    QObject owner;
    // Owned by a plain QObject, so these settings belong to no grid column and count as
    // stand-alone for free entry.
    TRoLookupComboBoxProperties properties{&owner};
};

TEST_F(LookupPropertiesTest, NewPropertiesAreUnassignedWithoutColumnsOrButtons)
{
    // An unset data source reads as Unassigned.
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Unassigned"));
    EXPECT_TRUE(Grid().Columns().empty());
    EXPECT_TRUE(properties.Buttons().isEmpty());
    EXPECT_EQ(Grid().objectName(), QStringLiteral("LookupGrid"));
    EXPECT_EQ(properties.DropDownRows(), 8);
    EXPECT_EQ(Lookup().MatchMode(), TRoMatchMode::mmBeginning);
    EXPECT_EQ(Lookup().TypingTimeout(), 250);
    // With no definition in use, there is nothing to copy, so the call returns false.
    EXPECT_FALSE(Lookup().CopyCurrentDefinition(*std::make_unique<TRoDataSourceInfo>()));
    // A negative row count is stored as 0.
    properties.SetDropDownRows(-3);
    EXPECT_EQ(properties.DropDownRows(), 0);
    // The suite's text settings start at their published defaults.
    const TRoTextEditSettings& text = properties.TextSettings();
    EXPECT_EQ(text.Alignment, TAlignment::taLeftJustify);
    EXPECT_TRUE(text.AutoSelect);
    EXPECT_EQ(text.CharCase, TEditCharCase::ecNormal);
    EXPECT_TRUE(text.ClearKey.isEmpty());
    EXPECT_EQ(text.EchoMode, TcxEditEchoMode::eemNormal);
    EXPECT_TRUE(text.HideSelection);
    EXPECT_EQ(text.MaxLength, 0);
    EXPECT_EQ(text.PopupAlignment, TAlignment::taLeftJustify);
    EXPECT_FALSE(text.PopupClientEdge);
}

TEST_F(LookupPropertiesTest, RegisteredNameTakesItsSpellingAndBuildsColumnsAndButtons)
{
    // The name matches regardless of case and takes the registered spelling.
    Lookup().SetDataSource(QStringLiteral("itemslist"));
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("ItemsList"));
    EXPECT_TRUE(Lookup().Built());
    EXPECT_TRUE(Lookup().FreeEntryAllowed());
    ASSERT_EQ(Grid().Columns().size(), 3u);
    // Columns come from the pipe-separated lists in the same position, so column 1 gets Naziv and
    // a width of 200. It is a search field because acName is listed in SearchFields; anPrice is
    // not listed.
    EXPECT_EQ(Grid().Columns()[1].Caption, QStringLiteral("Naziv"));
    EXPECT_EQ(Grid().Columns()[1].Width, 200);
    EXPECT_TRUE(Grid().Columns()[1].Info.IsSearchField);
    EXPECT_FALSE(Grid().Columns()[2].Info.IsSearchField);
    ASSERT_EQ(properties.Buttons().size(), 2);
    // The drop-down button comes first, so DropDownButtonIndex is 0, and the custom button with
    // its 12 by 12 glyph follows.
    EXPECT_EQ(properties.Buttons()[0].Tag, RoDropDownButtonTag);
    EXPECT_EQ(properties.Buttons()[0].Kind, TRoEditButtonKind::bkDown);
    EXPECT_EQ(properties.Buttons()[1].Tag, RoCustomButtonTag);
    EXPECT_EQ(properties.Buttons()[1].Glyph.size(), QSize(12, 12));
    EXPECT_EQ(properties.DropDownButtonIndex(), 0);

    // An empty name goes back to Unassigned.
    Lookup().SetDataSource(QString());
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Unassigned"));
}

TEST_F(LookupPropertiesTest, HiddenButtonsAndEmbeddedGridsGiveNoButtons)
{
    TRoDataSourceInfo info = Items();
    // Hiding both buttons leaves none, and DropDownButtonIndex reports -1 when there is no
    // drop-down button.
    info.HiddenButtons = TRoLookupButtons(TRoLookupButton::btDropDown) | TRoLookupButton::btCustom;
    Lookup().UseDefinition(info);
    EXPECT_TRUE(properties.Buttons().isEmpty());
    EXPECT_EQ(properties.DropDownButtonIndex(), -1);
    info.HiddenButtons = TRoLookupButton::btCustom;
    Lookup().UseDefinition(info);
    EXPECT_EQ(properties.Buttons().size(), 1);
    // Embedding the grid makes DropDownButtonIndex -1 at once. The button list changes only when
    // the definition is applied again.
    Grid().SetEmbedded(true);
    EXPECT_EQ(properties.DropDownButtonIndex(), -1);
    Lookup().UseDefinition(info);
    EXPECT_TRUE(properties.Buttons().isEmpty());
}

TEST_F(LookupPropertiesTest, UnregisteredNameIsKeptUnbuiltUntilItIsRegistered)
{
    // A name not yet registered is kept as given, with nothing built and no definition.
    Lookup().SetDataSource(QStringLiteral("Later"));
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Later"));
    EXPECT_FALSE(Lookup().Built());
    EXPECT_EQ(Lookup().CurrentDefinition(), nullptr);
    EXPECT_FALSE(Lookup().EnsureBuilt());
    EXPECT_FALSE(Lookup().HasDisplayValue());
    TRoDataSourceInfo later = Items();
    later.Name = QStringLiteral("LATER");
    later.DisplayValue = QStringLiteral("[acName]");
    RegisterDataSource(later);
    // Once a definition of that name is registered, EnsureBuilt finds it and the name takes the
    // registered spelling (LATER).
    EXPECT_TRUE(Lookup().EnsureBuilt());
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("LATER"));
    EXPECT_TRUE(Lookup().HasDisplayValue());
    EXPECT_FALSE(properties.UseLeftAlignmentOnEditing);
    // The fixture removes only ItemsList, so this test unregisters its own definition.
    UnregisterDataSource(QStringLiteral("LATER"));
}

TEST_F(LookupPropertiesTest, CustomDefinitionsAreNamedAsStoredAndFollowTheirDeletion)
{
    auto& def = Lookup().CustomDataSourceDefs().Add();
    def.SetName(QStringLiteral("Partners"));
    def.SetSearchFields(QStringLiteral("acSubject"));
    def.SetSQL(QStringLiteral("select acSubject from tHE_SetSubj"));

    // The lookup is made by name regardless of case and stores the definition's own spelling,
    // while DataSource reads Custom.
    Lookup().SetCustomDataSource(QStringLiteral("PARTNERS"));
    EXPECT_EQ(Lookup().CustomDataSource(), QStringLiteral("Partners"));
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Custom"));
    ASSERT_NE(Lookup().CurrentDefinition(), nullptr);
    EXPECT_EQ(Lookup().CurrentDefinition()->SearchFields, QStringLiteral("acSubject"));

    try {
        // A name not in the list throws and keeps the definition already in use.
        Lookup().SetCustomDataSource(QStringLiteral("Missing"));
        ADD_FAILURE() << "no error";
    } catch (const ERoError& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Vir podatkov 'Missing' ni definiran v seznamu virov."));
    }
    EXPECT_EQ(Lookup().CustomDataSource(), QStringLiteral("Partners"));

    // Deleting the definition in use leaves "Custom" on the lookup's own definition.
    Lookup().CustomDataSourceDefs().Delete(0);
    // Deleting the definition in use empties CustomDataSource.
    EXPECT_EQ(Lookup().CustomDataSource(), QString());
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Custom"));

    auto& again = Lookup().CustomDataSourceDefs().Add();
    again.SetName(QStringLiteral("Partners"));
    Lookup().SetCustomDataSource(QStringLiteral("Partners"));
    // An empty custom name goes back to Unassigned, not to Custom.
    Lookup().SetCustomDataSource(QString());
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Unassigned"));
}

TEST_F(LookupPropertiesTest, OwnDefinitionIsNamedCustomAndTakesSearchFieldsFromTheFilter)
{
    TRoDataSourceInfo info = Items();
    // A definition without a name is given the name Custom.
    info.Name.clear();
    Lookup().UseDefinition(info);
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Custom"));
    ASSERT_NE(Lookup().CurrentDefinition(), nullptr);
    EXPECT_EQ(Lookup().CurrentDefinition()->Name, QStringLiteral("Custom"));
    // The lookup's own search fields replace those of the definition in use, and a copy of that
    // definition shows them.
    Lookup().SetOwnSearchFields(QStringLiteral("acName"));
    EXPECT_EQ(Lookup().CurrentDefinition()->SearchFields, QStringLiteral("acName"));
    TRoDataSourceInfo copy;
    EXPECT_TRUE(Lookup().CopyCurrentDefinition(copy));
    EXPECT_EQ(copy.SearchFields, QStringLiteral("acName"));
}

TEST_F(LookupPropertiesTest, AssignCarriesTheDataSourceMatchOptionsAndTwoEvents)
{
    QObject otherOwner;
    TRoLookupComboBoxProperties source(&otherOwner);
    source.Lookup().SetDataSource(QStringLiteral("ItemsList"));
    source.Lookup().SetMatchHighlight(true);
    source.Lookup().SetMatchMode(TRoMatchMode::mmAnywhere);
    source.Lookup().SetTypingTimeout(400);
    source.Popup.PopupSizeable = true;
    TRoTextEditSettings text;
    text.CharCase = TEditCharCase::ecUpperCase;
    text.MaxLength = 16;
    text.Alignment = TAlignment::taRightJustify;
    source.SetTextSettings(text);
    source.BeepOnError = false;
    source.SetReadOnly(true);
    source.SelectAllOnMouseActivate = false;
    source.ValidateOnEnter = false;
    int errors = 0;
    // OnError is carried over by Assign, and OnParamValueRequired is not.
    source.OnError = [&](TRoConnection*, quint64, ERoDataProviderError&, bool&) { ++errors; };
    source.OnParamValueRequired = [](const QString&, Variant&) {};
    properties.Assign(source);
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("ItemsList"));
    EXPECT_EQ(Grid().Columns().size(), 3u);
    EXPECT_TRUE(Lookup().MatchHighlight());
    EXPECT_EQ(Lookup().MatchMode(), TRoMatchMode::mmAnywhere);
    EXPECT_EQ(Lookup().TypingTimeout(), 400);
    EXPECT_TRUE(properties.Popup.PopupSizeable);
    EXPECT_EQ(properties.TextSettings(), text);
    EXPECT_FALSE(properties.BeepOnError);
    EXPECT_TRUE(properties.ReadOnly());
    EXPECT_FALSE(properties.SelectAllOnMouseActivate);
    EXPECT_FALSE(properties.ValidateOnEnter);
    EXPECT_TRUE(properties.OnError);
    EXPECT_FALSE(properties.OnParamValueRequired);

    TRoLookupComboBoxProperties own(&otherOwner);
    TRoDataSourceInfo info = Items();
    info.Name = QStringLiteral("Mine");
    own.Lookup().UseDefinition(info);
    // Assigning settings that use their own definition keeps that definition's name, Mine, while
    // DataSource reads Custom.
    properties.Assign(own);
    EXPECT_EQ(Lookup().DataSource(), QStringLiteral("Custom"));
    EXPECT_EQ(Lookup().CurrentDefinition()->Name, QStringLiteral("Mine"));
}

// Free entry follows the definition's mode for the kind of editor: feBound for the editor of a
// grid column (whose cells are a dataset's fields), feUnbound for a stand-alone one.
struct FreeEntryCase
{
    // One owner kind, the free entry modes of the definition, and whether free entry must be
    // allowed.
    const char* name;
    bool ofGridColumn;
    TRoFreeEntryModes modes;
    bool allowed;
};

class LookupFreeEntryTest : public LookupPropertiesTest,
                            public testing::WithParamInterface<FreeEntryCase>
{
};

const FreeEntryCase freeEntryCases[] = {
    {"standAloneUnbound", false, TRoFreeEntryMode::feUnbound, true},
    {"standAloneBoundOnly", false, TRoFreeEntryMode::feBound, false},
    {"columnBound", true, TRoFreeEntryMode::feBound, true},
    {"columnUnboundOnly", true, TRoFreeEntryMode::feUnbound, false},
    {"columnNone", true, {}, false},
};

INSTANTIATE_TEST_SUITE_P(Owners, LookupFreeEntryTest, testing::ValuesIn(freeEntryCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(LookupFreeEntryTest, FreeEntryFollowsTheEditorsBinding)
{
    TcxGridDBTableView view;
    QObject standAlone;
    // The owner is either a column made by the view or a plain QObject.
    QObject* owner =
        GetParam().ofGridColumn ? static_cast<QObject*>(view.CreateColumn()) : &standAlone;
    TRoLookupComboBoxProperties ownerProperties(owner);
    // The settings find a grid column exactly when their owner is one.
    EXPECT_EQ(ownerProperties.Lookup().GridColumn() != nullptr, GetParam().ofGridColumn);
    TRoDataSourceInfo info = Items();
    info.FreeEntryModes = GetParam().modes;
    ownerProperties.Lookup().UseDefinition(info);
    EXPECT_EQ(ownerProperties.Lookup().FreeEntryAllowed(), GetParam().allowed);
}

// The suite gives a grid column's settings to each in-place editor it makes: the editor learns
// the column, and with the same definition keeps the column order and widths its user gave it,
// which the column's own grid keeps meanwhile.
TEST_F(LookupPropertiesTest, InPlaceEditorKeepsItsColumnLayoutForTheSameDefinition)
{
    TcxGridDBTableView view;
    TcxGridColumn* column = view.CreateColumn();
    TRoLookupComboBoxProperties columnProperties(column);
    columnProperties.Lookup().SetDataSource(QStringLiteral("ItemsList"));
    TRoGrid& columnGrid = *columnProperties.Lookup().Grid();

    // Assign gives these settings the column, as an in-place editor for that column would get it.
    properties.Assign(columnProperties);
    EXPECT_EQ(Lookup().GridColumn(), column);
    // Moving anPrice to the front and narrowing it to 55 gives the layout below. Each place pairs
    // a column's index in the definition with its width.
    Grid().MoveColumn(2, 0);
    Grid().SetColumnWidth(0, 55);
    const std::vector<TRoGridColumnPlace> users{{2, 55}, {0, 80}, {1, 200}};
    ASSERT_EQ(Grid().ColumnLayout(), users);

    // Assigning again with the same definition keeps the user's layout instead of rebuilding it
    // from the definition.
    properties.Assign(columnProperties);
    EXPECT_EQ(Grid().ColumnLayout(), users);
    EXPECT_EQ(Grid().Columns()[0].Caption, QStringLiteral("Cena"));
    EXPECT_EQ(Grid().Columns()[0].Info.FieldName, QStringLiteral("anPrice"));
    // The column's own settings hold the same layout.
    EXPECT_EQ(columnGrid.ColumnLayout(), users);

    // Another definition brings its own layout.
    TRoDataSourceInfo other = Items();
    other.Name = QStringLiteral("Other");
    other.Columns.Widths = QStringLiteral("81|201|71");
    columnProperties.Lookup().UseDefinition(other);
    // A different definition replaces the layout with its own widths, in definition order.
    properties.Assign(columnProperties);
    EXPECT_EQ(Grid().ColumnLayout(), (std::vector<TRoGridColumnPlace>{{0, 81}, {1, 201}, {2, 71}}));

    // Settings of a stand-alone combo box leave the layout to the definition and the editor to
    // no column.
    Grid().SetColumnWidth(1, 150);
    QObject otherOwner;
    TRoLookupComboBoxProperties standAlone(&otherOwner);
    standAlone.Lookup().UseDefinition(other);
    // Stand-alone settings give no column, and width 201 comes back from the definition over the
    // 150 set just before.
    properties.Assign(standAlone);
    EXPECT_EQ(Lookup().GridColumn(), nullptr);
    EXPECT_EQ(Grid().Columns()[1].Width, 201);
}

TEST(GridColumnLayout, LayoutOfOtherColumnsChangesNothing)
{
    TRoGrid grid;
    grid.AddColumn(QStringLiteral("A"), 50, QStringLiteral("a"), {}, false);
    grid.AddColumn(QStringLiteral("B"), 60, QStringLiteral("b"), {}, false);
    const std::vector<TRoGridColumnPlace> before = grid.ColumnLayout();
    for (const std::vector<TRoGridColumnPlace>& wrong :
         {std::vector<TRoGridColumnPlace>{{0, 70}}, {{0, 70}, {0, 80}}, {{1, 70}, {2, 80}}}) {
        // Each of these layouts is ignored: one has too few places, one names the same column
        // twice, and one names a column that does not exist.
        grid.SetColumnLayout(wrong);
        EXPECT_EQ(grid.ColumnLayout(), before);
    }
    // A layout with each column once is taken. The width 10 reads back as 20.
    grid.SetColumnLayout({{1, 10}, {0, 70}});
    EXPECT_EQ(grid.ColumnLayout(), (std::vector<TRoGridColumnPlace>{{1, 20}, {0, 70}}));
}

// An editor with a popup window, for the status line's progress.
class Editor : public IRoLookupEditor
{
public:
    virtual ~Editor() = default;
    // window is built from edit, and edit is declared first, so it exists by then.
    Editor(TRoGrid& grid) : window(grid, edit) {}
    void CancelPopup() override { window.hide(); }
    TRoPopupEditPopupWindow* PopupWindow() const override
    {
        // The interface returns a non-const window from a const method, so the constness is cast
        // away.
        return const_cast<TRoPopupEditPopupWindow*>(&window);
    }
    QString EditValueText() const override { return {}; }
    void RefreshDisplayText() override {}
    bool IsInplace() const override { return false; }
    QString SearchText() const override { return {}; }
    TColor TextColor() const override { return clWindowText; }
    bool HasFocus() const override { return false; }
    void SortDirectionChanged(bool) override {}
    void AcceptRecord(int) override {}

    QWidget edit;
    TRoPopupEditPopupWindow window;
};

TEST_F(LookupPropertiesTest, ProgressReachesThePopupsStatusLine)
{
    Editor editor(Grid());
    // Linking the editor lets the lookup's progress reach the editor's popup window.
    properties.SetEditor(&editor);
    Lookup().Progress(RoStatusConnecting, 0, false);
    EXPECT_EQ(editor.window.ViewInfo().StatusText(), QString::fromUtf16(u"Povezujem..."));
    // With a count and a total, the status text shows both numbers.
    Lookup().Progress(2000, 5000, true);
    EXPECT_EQ(editor.window.ViewInfo().StatusText(),
              QString::fromUtf16(u"Prenašam... (2000 of 5000)"));
    // Finishing with a count of 0 shows the text for no matching records.
    Lookup().Progress(RoStatusFinished, 0, true);
    EXPECT_EQ(editor.window.ViewInfo().StatusText(),
              QString::fromUtf16(u"Ni zapisov, ki bi ustrezali vnosu."));
    // The fixture's settings outlive this local editor, so the link is removed before the editor
    // is destroyed.
    properties.SetEditor(nullptr);
    editor.window.hide();
}

} // namespace
} // namespace kestrin
