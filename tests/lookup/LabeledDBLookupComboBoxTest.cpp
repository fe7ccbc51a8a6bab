/*
 * Tests the lookup combo box kit against a registry of code lists. It covers the lookup-type
 * enumeration and its names, and what the module registers at start-up. It also covers how setting
 * a lookup type pulls a code list's source, key, columns, formats and list style into the
 * properties, and how buttons, the drop-down and keys behave. Grid cells, repository items, stored
 * components and colours are tested as well. The fixture registers two code lists before each test
 * and clears that module-wide registry, the callbacks, the ellipsis handler and the clock
 * afterwards. Any combo must therefore set its type inside a test body, after SetUp has filled the
 * registry.
 */
#include "lookup/kvcxLabeledDBLookupComboBox.h"
#include "platform/core/Classes.h"
#include "provider/RoCommon.h"
#include "provider/RoDataSource.h"

#include "tests/platform/widgets/WidgetTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/RowsDataSet.h"

#include <QFrame>
#include <QKeyEvent>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// The sampled ordinals pin the stored order. Inserting or moving a type before ordinal 432 shifts
// a sample and fails here, and that would change values already stored as numbers.
TEST(LookupTypeTest, FourHundredThirtyThreeTypesInTheirStoredOrder)
{
    EXPECT_EQ(LookupTypeCount, 433);
    // Two bytes are needed because 433 values do not fit in one byte's 256.
    EXPECT_EQ(sizeof(TkvLookupType), 2u);
    struct Case
    {
        // The enumerator, the number it must convert to, and the exact text LookupTypeName must
        // return for it.
        TkvLookupType type;
        int ordinal;
        const char* name;
    };
    const Case cases[] = {
        {TkvLookupType::ltEmpty, 0, "ltEmpty"},
        {TkvLookupType::ltMS, 1, "ltMS"},
        {TkvLookupType::ltKupec, 45, "ltKupec"},
        {TkvLookupType::ltHRDelavec, 195, "ltHRDelavec"},
        {TkvLookupType::ltHFResurs, 327, "ltHFResurs"},
        {TkvLookupType::ltRMAclose, 369, "ltRMAclose"},
        {TkvLookupType::ltLangID, 431, "ltLangID"},
        {TkvLookupType::ltZEPrsnJob, 432, "ltZEPrsnJob"},
    };
    for (const Case& c : cases) {
        // The name is streamed so a failing case says which enumerator broke.
        EXPECT_EQ(int(c.type), c.ordinal) << c.name;
        EXPECT_EQ(LookupTypeName(c.type), QString::fromLatin1(c.name));
    }
    // A set collapses duplicates, so its size equals LookupTypeCount only if all 433 names differ.
    QSet<QString> names;
    for (int i = 0; i < LookupTypeCount; ++i) {
        const QString name = LookupTypeName(TkvLookupType(i));
        // The size check rejects a name that is just "lt". The ordinal is printed because a bad
        // name cannot identify itself.
        EXPECT_TRUE(name.startsWith("lt") && name.size() > 2) << i;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), LookupTypeCount) << "every name once";
}

// Start-up registers one data source per lookup type under the type's name, with all fields empty.
// It also registers the edit-properties class and the repository item class.
TEST(LookupModuleTest, StartUpRegistersAnEmptyDataSourcePerLookupType)
{
    for (int i = 0; i < LookupTypeCount; ++i) {
        const QString name = LookupTypeName(TkvLookupType(i));
        TRoDataSourceInfo info;
        // ASSERT stops at the first missing name, since checking the fields of an unfilled info
        // would only add noise.
        ASSERT_TRUE(FindDataSource(name, info)) << name.toStdString();
        EXPECT_EQ(info.Name, name);
        EXPECT_TRUE(info.SearchFields.isEmpty() && info.KeyFields.isEmpty() &&
                    info.ResultField.isEmpty() && info.DisplayValue.isEmpty() &&
                    info.SQL.isEmpty() && info.DataSet.isNull())
            << name.toStdString();
    }
    // Two names outside the enumeration are registered as well; only their presence is checked.
    TRoDataSourceInfo reserved;
    EXPECT_TRUE(FindDataSource(QStringLiteral("Unassigned"), reserved));
    EXPECT_TRUE(FindDataSource(QStringLiteral("Custom"), reserved));

    const TcxEditPropertiesClass* properties =
        FindEditPropertiesClass(QStringLiteral("TkvcxLookupComboBoxProperties"));
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->Description,
              "kvLookupComboBox|Represents a morvane lookup combo box control");
    // The dynamic_cast proves the registered factory makes the kit's derived properties, not just
    // the base class. The temporary unique_ptr frees the object at the end of the statement.
    EXPECT_NE(dynamic_cast<TkvcxLookupComboBoxProperties*>(properties->Create().get()), nullptr);
    const TComponentFactory item =
        FindClass(QStringLiteral("TkvcxEditRepositoryLookupComboBoxItem"));
    ASSERT_TRUE(bool(item));
    // The factory is called with a null owner, so the unique_ptr is the only owner of the made
    // object.
    std::unique_ptr<QObject> made(item(nullptr));
    EXPECT_NE(qobject_cast<TkvcxEditRepositoryLookupComboBoxItem*>(made.get()), nullptr);
}

// A fixed moment lets the refresh test compare the stamped LastRefresh with clock.Now() exactly.
class FixedClock : public TRoClock
{
public:
    QDateTime Now() const override { return QDateTime(QDate(2013, 5, 6), QTime(7, 8, 9)); }
};

// Customers (key acKey) and suppliers (the key is the first column) as the application's code
// lists; the registry, callbacks and handlers are cleared after each test.
class LookupComboBoxTest : public FormTest
{
protected:
    // Both code lists share customerSource, whose dataset is left closed so tests can see that
    // applying a code list opens it.
    void SetUp() override
    {
        FormTest::SetUp();
        customers.defs = {{QStringLiteral("acKey"), TFieldType::ftWideString, 10},
                          {QStringLiteral("acName"), TFieldType::ftWideString, 40},
                          {QStringLiteral("anAmount"), TFieldType::ftFloat}};
        // K3's amount is null so that sorting and painting meet a blank value.
        customers.rows = {{"K1", "Čebelarstvo Žagar", 1234.5},
                          {"K2", "Mlin", 10.0},
                          {"K3", "Lesnina", Variant::Null()}};
        customerSource.SetDataSet(&customers);

        auto list = std::make_unique<TkvCodeList>();
        list->LookupType = TkvLookupType::ltKupec;
        list->ListSource = &customerSource;
        list->KeyFieldNames = QStringLiteral("acKey");
        // Each column entry gives caption, display format, field, an order number and a width. The
        // list is built in order-number order (acKey 1, acName 2, anAmount 3), not declared order,
        // as ColumnFields shows.
        list->Columns = {
            {QStringLiteral("Naziv"), QString(), QStringLiteral("acName"), 2, 150},
            {QStringLiteral("Znesek"), QStringLiteral("#,##0.00"), QStringLiteral("anAmount"), 3,
             0},
            {QStringLiteral("Šifra"), QStringLiteral("0.0"), QStringLiteral("acKey"), 1, 40}};
        // FixedList makes the drop-down style lsEditFixedList, which also rejects typed text that
        // matches no list entry.
        list->FixedList = true;
        // The registry takes ownership; the raw pointer stays valid until TearDown clears the
        // registry.
        customerList = CodeListObjects().Add(std::move(list));

        auto suppliers = std::make_unique<TkvCodeList>();
        suppliers->LookupType = TkvLookupType::ltDobavitelj;
        suppliers->ListSource = &customerSource;
        // The key is written in capitals while the column names acKey. The tests still treat this
        // list's first column as the key, so the match ignores case.
        suppliers->KeyFieldNames = QStringLiteral("ACKEY");
        suppliers->Columns = {{QString(), QString(), QStringLiteral("acKey"), 0, 0}};
        // With only the ellipsis button visible, button index 0 is the ellipsis for this type.
        suppliers->VisibleButtons = TkvcxLookupButton::lbEllipsisButton;
        supplierList = CodeListObjects().Add(std::move(suppliers));
    }

    // The registry, callbacks, handler and clock are module-wide. Leaving any of them set would
    // leak into the next test, and SetUp would register the code lists a second time.
    void TearDown() override
    {
        CodeListObjects().Clear();
        LookupCallbacks() = TkvLookupCallbacks();
        EventHandlers().OnEllipsisButtonClick = nullptr;
        SetRoClock(nullptr);
        FormTest::TearDown();
    }

    // Formats each list column as field/caption/width in list order, e.g. "acKey/Šifra/40"; an
    // empty caption gives "acKey//0".
    static QStringList ColumnFields(const TcxLookupComboBoxProperties& properties)
    {
        QStringList fields;
        for (const TcxLookupDBGridColumn& column : properties.ListColumns())
            fields.append(column.FieldName + QLatin1Char('/') + column.Caption + QLatin1Char('/') +
                          QString::number(column.Width));
        return fields;
    }

    // Declared before any combo in a test body, these outlive every combo that points at them.
    RowsDataSet customers;
    TDataSource customerSource;
    TkvCodeList* customerList = nullptr;
    TkvCodeList* supplierList = nullptr;
};

// Checks the defaults a bare combo has before any code list is applied.
TEST_F(LookupComboBoxTest, NewPropertiesHaveTheKitsDefaults)
{
    TkvcxLookupComboBox combo(&form);
    const TkvcxLookupComboBoxProperties& p = combo.Properties();
    EXPECT_TRUE(p.ShowFieldNameValue());
    EXPECT_FALSE(p.LookupTypeIndividualSettings());
    EXPECT_EQ(p.LookupType(), TkvLookupType::ltEmpty);
    EXPECT_TRUE(p.DropDownAutoSize());
    EXPECT_FALSE(p.GridMode());
    EXPECT_TRUE(p.ListOptions().SyncMode);
    EXPECT_FALSE(p.IncrementalFiltering());
    EXPECT_TRUE(p.PostPopupValueOnTab());
    EXPECT_EQ(p.ClearKey(), QKeySequence(Qt::Key_Delete));
    // Two buttons: index 0 is the drop-down (bkDown), index 1 the ellipsis drawn as a 12×12 glyph.
    EXPECT_EQ(p.VisibleButtons(), TkvcxLookupButtons(TkvcxLookupButton::lbDropDown) |
                                      TkvcxLookupButton::lbEllipsisButton);
    ASSERT_EQ(p.Buttons().size(), 2);
    EXPECT_EQ(p.Buttons()[0].Kind, TcxEditButtonKind::bkDown);
    EXPECT_EQ(p.Buttons()[1].Kind, TcxEditButtonKind::bkGlyph);
    EXPECT_EQ(p.Buttons()[1].Glyph.size(), QSize(12, 12));
    EXPECT_EQ(combo.VisibleButtonCount(), 2);
    EXPECT_FALSE(p.InternalLookupList());
    EXPECT_TRUE(combo.BeepOnEnter());
    EXPECT_FALSE(combo.ParentColor());
}

// ltBanka has no registered code list, so only the type is stored. The earlier key names stay, no
// source is set and the dataset stays closed.
TEST_F(LookupComboBoxTest, LookupTypeWithoutCodeListChangesNothing)
{
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetKeyFieldNames(QStringLiteral("mine"));
    combo.Properties().SetLookupType(TkvLookupType::ltBanka);
    EXPECT_EQ(combo.Properties().LookupType(), TkvLookupType::ltBanka);
    EXPECT_EQ(combo.Properties().KeyFieldNames(), "mine");
    EXPECT_EQ(combo.Properties().ListSource(), nullptr);
    EXPECT_FALSE(customers.Active());
}

// Applying ltKupec copies the source, key, columns, numeric display formats and fixed-list style,
// and opens the dataset.
TEST_F(LookupComboBoxTest, CodeListBringsItsSourceColumnsAndListStyle)
{
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    const TkvcxLookupComboBoxProperties& p = combo.Properties();
    // ShowFieldNameValue follows the code list's first declared column (acName). It does not
    // follow the first column after ordering (acKey), which is why it is false here.
    EXPECT_FALSE(p.ShowFieldNameValue()) << "the first column is not the key";
    EXPECT_EQ(p.ListSource(), &customerSource);
    EXPECT_EQ(p.KeyFieldNames(), "acKey");
    EXPECT_TRUE(customers.Active());
    EXPECT_EQ(ColumnFields(p),
              (QStringList{"acKey/Šifra/40", "acName/Naziv/150", "anAmount/Znesek/0"}));
    // "#,##0.00" is set on the float field. The "0.0" given for acKey is not set, because acKey is
    // a string field.
    EXPECT_EQ(customers.FieldByName(QStringLiteral("anAmount"))->DisplayFormat, "#,##0.00");
    EXPECT_EQ(customers.FieldByName(QStringLiteral("acKey"))->DisplayFormat, "")
        << "a display format only for a numeric field";
    EXPECT_EQ(p.DropDownListStyle(), TcxEditDropDownListStyle::lsEditFixedList);

    // With no list field names set, the shown text comes from the first list column, acKey.
    combo.SetEditValue(QStringLiteral("K1"));
    EXPECT_EQ(combo.Text(), "K1") << "the first list column is the key field's";
    combo.Properties().SetListFieldNames(QStringLiteral("acName"));
    EXPECT_EQ(combo.Text(), "Čebelarstvo Žagar");

    // Columns are added once per properties object.
    combo.Properties().ClearListColumns();
    // Building is guarded per properties object, so a second build after clearing adds nothing.
    combo.Properties().BuildListColumns();
    EXPECT_TRUE(p.ListColumns().empty());
}

// ShowFieldNameValue is forced off first to show that the supplier list turns it on: its first
// column is the key field, matched regardless of case.
TEST_F(LookupComboBoxTest, FirstColumnOnTheKeyShowsTheKeyValue)
{
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetShowFieldNameValue(false);
    combo.Properties().SetLookupType(TkvLookupType::ltDobavitelj);
    EXPECT_TRUE(combo.Properties().ShowFieldNameValue());
    EXPECT_TRUE(combo.Properties().ListColumns().empty()) << "no columns while the key shows";
    combo.SetEditValue(QStringLiteral("K2"));
    EXPECT_EQ(combo.Text(), "K2");
    // The supplier list does not set FixedList, so the style is the plain edit list.
    EXPECT_EQ(combo.Properties().DropDownListStyle(), TcxEditDropDownListStyle::lsEditList);
}

TEST_F(LookupComboBoxTest, ButtonsFollowTheVisibleSet)
{
    struct Case
    {
        // The visible button set, the index clicked, whether the ellipsis handler ran, and whether
        // the list ended open.
        TkvcxLookupButtons visible;
        int clicked;
        bool ellipsis;
        bool droppedDown;
    };
    const Case cases[] = {
        {TkvcxLookupButtons(TkvcxLookupButton::lbDropDown) | TkvcxLookupButton::lbEllipsisButton, 1,
         true, false},
        {TkvcxLookupButtons(TkvcxLookupButton::lbDropDown) | TkvcxLookupButton::lbEllipsisButton, 0,
         false, true},
        {TkvcxLookupButton::lbEllipsisButton, 0, true, false},
        {TkvcxLookupButton::lbDropDown, 0, false, true},
    };
    // The form must be shown for a drop-down to open.
    Activate();
    for (size_t i = 0; i < std::size(cases); ++i) {
        TkvcxLookupComboBox combo(&form);
        combo.Properties().SetLookupType(TkvLookupType::ltKupec);
        combo.Properties().SetVisibleButtons(cases[i].visible);
        int ellipsisClicks = 0;
        combo.Properties().OnEllipsisButtonClick = [&](QObject*) { ++ellipsisClicks; };
        // Indexes count visible buttons only. With both shown, 1 is the ellipsis; with the
        // ellipsis alone, 0 is.
        combo.ClickButton(cases[i].clicked);
        EXPECT_EQ(ellipsisClicks, cases[i].ellipsis ? 1 : 0) << "case " << i;
        EXPECT_EQ(combo.DroppedDown(), cases[i].droppedDown) << "case " << i;
        // Closes any open list before the combo goes out of scope at the end of the iteration.
        combo.CloseUp(false);
    }
}

TEST_F(LookupComboBoxTest, BeforeButtonClickCanCancelTheDropDown)
{
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    // It starts at -1 so that seeing 0 proves the handler ran and received index 0.
    int asked = -1;
    combo.Properties().OnBeforeButtonClick = [&](QObject* sender, int index, bool& cancel) {
        EXPECT_EQ(sender, &combo);
        asked = index;
        cancel = true;
    };
    combo.ClickButton(0);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(combo.DroppedDown());
}

TEST_F(LookupComboBoxTest, ModuleWideEllipsisHandlerRunsWhenTheControlHasNone)
{
    TkvcxLookupComboBox combo(&form);
    // Button 0 is the ellipsis for this type, and the control has no handler of its own.
    combo.Properties().SetLookupType(TkvLookupType::ltDobavitelj); // shows the key
    QObject* sender = nullptr;
    EventHandlers().OnEllipsisButtonClick = [&](QObject* s) { sender = s; };
    combo.ClickButton(0);
    EXPECT_EQ(sender, &combo);
    // Clicking the ellipsis builds the key-only column list, empty caption and width 0, that was
    // skipped while the key showed.
    EXPECT_EQ(ColumnFields(combo.Properties()), QStringList{"acKey//0"})
        << "the columns are built first while the key shows";
}

TEST_F(LookupComboBoxTest, RefreshQuestionIsAskedAndStamped)
{
    // No RefreshQuestion callback means no refresh.
    EXPECT_FALSE(NeedsRefresh(TkvLookupType::ltKupec)) << "without the callback";
    FixedClock clock;
    SetRoClock(&clock);
    QList<TkvLookupType> asked;
    LookupCallbacks().RefreshQuestion = [&](TkvLookupType type, bool& refresh) {
        asked.append(type);
        refresh = true;
    };
    // ltEmpty answers false without calling the callback, as the empty asked list shows.
    EXPECT_FALSE(NeedsRefresh(TkvLookupType::ltEmpty));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(NeedsRefresh(TkvLookupType::ltKupec));
    // A yes for a type with a code list stamps that list with the injected clock's time.
    EXPECT_EQ(customerList->LastRefresh, clock.Now());
    // The callback's answer still counts when there is no code list to stamp.
    EXPECT_TRUE(NeedsRefresh(TkvLookupType::ltBanka)) << "no code list to stamp";

    // A stale list is read again when the drop-down opens.
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    // The row is added after the type was applied. Only a re-read at drop-down makes the grid show
    // four rows.
    customers.rows.push_back({"K4", "Nova", 1.0});
    combo.DropDown();
    ASSERT_TRUE(combo.DroppedDown());
    EXPECT_EQ(combo.ListGrid()->RowCount(), 4);
    RefreshOrOpen(nullptr); // nothing to do
}

TEST_F(LookupComboBoxTest, DropDownPaintsThroughTheCodeListsCellHandlerAndAcceptsARow)
{
    QList<int> drawnRows;
    // The code list's handler is used for every cell of the combo's grid. Recording column 0 only
    // gives one entry per painted row.
    customerList->OnCustomDrawCell = [&](TcxCustomLookupDBGrid*, int row,
                                         const TcxLookupGridCellViewInfo& cell,
                                         TcxViewParams& params) {
        if (cell.Column == 0)
            drawnRows.append(row);
        params.Color = QColor(Qt::yellow);
    };
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    combo.SetEditValue(QStringLiteral("K2"));
    int changes = 0;
    combo.OnEditValueChanged = [&](QObject*) { ++changes; };
    combo.DropDown();
    TcxCustomLookupDBGrid* grid = combo.ListGrid();
    ASSERT_EQ(grid->RowCount(), 3);
    // Rows are K1, K2, K3, so K2's record is row 1.
    EXPECT_EQ(grid->FocusedRow(), 1) << "the value's record";
    // CellText takes row then column. Column 1 is acName and column 2 is anAmount, where 1234.5
    // through "#,##0.00" gives "1,234.50".
    EXPECT_EQ(grid->CellText(0, 1), "Čebelarstvo Žagar");
    EXPECT_EQ(grid->CellText(0, 2), "1,234.50");
    // Grabbing forces a full paint, which runs the handler for rows 0, 1 and 2.
    const QImage image = grid->grab().toImage();
    EXPECT_EQ(drawnRows, (QList<int>{0, 1, 2}));
    // A cell of an unselected row takes the handler's colour.
    const int y = grid->RowHeight() * 3 + grid->RowHeight() / 2; // header, rows 0 and 1
    // Row 2 is K3, unfocused because focus is on row 1. With widths 40 and 150, x = 180 falls
    // inside the name column.
    EXPECT_EQ(image.pixelColor(180, y), QColor(Qt::yellow));     // right of the short text

    // Down moves from K2's row 1 to K3's row 2. Return takes that row, closes the list and fires
    // one value change.
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(combo.DroppedDown());
    EXPECT_EQ(combo.EditValue(), Variant(QStringLiteral("K3")));
    EXPECT_EQ(changes, 1);
}

TEST_F(LookupComboBoxTest, AHeaderClickSortsTheListAndTellsTheSortingHandler)
{
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec); // columns: key, name, amount
    QList<QObject*> told;
    combo.Properties().OnSortingChanged = [&told](QObject* sender) { told.append(sender); };
    combo.SetEditValue(QStringLiteral("K2"));
    combo.DropDown();
    TcxCustomLookupDBGrid* grid = combo.ListGrid();
    // Reads each row's key in displayed order, so the checks see the sort as shown.
    const auto keys = [grid] {
        QStringList shown;
        for (int row = 0; row < grid->RowCount(); ++row)
            shown.append(grid->RowKey(row).AsString());
        return shown;
    };
    // Half a row height down lands in the header row.
    const auto clickHeader = [grid](int x) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(x, grid->RowHeight() / 2));
    };
    // 40 + 150 + 10 is 10 pixels into the amount column. Ascending by amount gives K3 (null), K2
    // (10), K1 (1234.5).
    clickHeader(40 + 150 + 10); // the amount: numbers by value, the blank first
    EXPECT_EQ(keys(), (QStringList{"K3", "K2", "K1"}));
    EXPECT_EQ(grid->RowKey(grid->FocusedRow()), Variant(QStringLiteral("K2")))
        << "the focus stays on its record";
    // A second click on the same header reverses the order.
    clickHeader(40 + 150 + 10);
    EXPECT_TRUE(grid->SortDescending());
    EXPECT_EQ(keys(), (QStringList{"K1", "K2", "K3"}));
    EXPECT_EQ(told, (QList<QObject*>{&combo, &combo}));

    // The order holds when the list is read again.
    combo.CloseUp(false);
    combo.DropDown();
    // The reopened list keeps the order and sorts on column 2, the amount.
    EXPECT_EQ(keys(), (QStringList{"K1", "K2", "K3"}));
    EXPECT_EQ(grid->SortColumn(), 2);
}

TEST_F(LookupComboBoxTest, ClearKeyEmptiesTheValue)
{
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    combo.SetEditValue(QStringLiteral("K1"));
    combo.setFocus();
    // Delete is the default ClearKey, and it sets the value to null.
    QTest::keyClick(&combo, Qt::Key_Delete);
    EXPECT_TRUE(combo.EditValue().IsNull());
}

TEST_F(LookupComboBoxTest, FixedListTakesOnlyTypedTextOfTheList)
{
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    combo.Properties().SetListFieldNames(QStringLiteral("acName"));
    combo.setFocus();
    // "ml" matches "Mlin" regardless of case, so the value becomes K2.
    QTest::keyClicks(&combo, QStringLiteral("ml"));
    EXPECT_EQ(combo.EditValue(), Variant(QStringLiteral("K2")));
    // "mlx" matches no name, so the fixed list refuses the character. The text stays "ml" and the
    // value stays K2.
    QTest::keyClicks(&combo, QStringLiteral("x"));
    EXPECT_EQ(combo.EditValue(), Variant(QStringLiteral("K2"))) << "not a value of the list";
    EXPECT_EQ(combo.Text(), "ml");
}

TEST_F(LookupComboBoxTest, IndividualSettingsKeepAListSourceOfTheirOwn)
{
    QList<int> ids;
    // QPointer turns null when the object is deleted, so the later checks can see the frees
    // without touching freed memory.
    QPointer<TDataSet> made;
    // The factory gets the code list's DataSetId and hands back a new dataset the properties then
    // own.
    LookupCallbacks().DataSetFactory = [&](TDataSet*& dataSet, int id) {
        ids.append(id);
        auto* rows = new RowsDataSet;
        rows->defs = customers.defs;
        rows->rows = {{"P1", "Private", 1.0}};
        dataSet = rows;
        made = rows;
    };
    customerList->DataSetId = 77;
    QPointer<TDataSource> own;
    {
        TkvcxLookupComboBox combo(&form);
        // With individual settings on before the type, the properties get their own source around
        // the factory's dataset instead of sharing customerSource.
        combo.Properties().SetLookupTypeIndividualSettings(true);
        combo.Properties().SetLookupType(TkvLookupType::ltKupec);
        own = combo.Properties().ListSource();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(own.data(), &customerSource);
        EXPECT_EQ(own->DataSet(), made.data());
        EXPECT_EQ(ids, QList<int>{77});
        EXPECT_TRUE(made->Active());
        EXPECT_EQ(ColumnFields(combo.Properties()).size(), 3);
    }
    // Destroying the combo at the end of the block must delete both the owned source and its
    // dataset.
    EXPECT_TRUE(own.isNull()) << "the properties free the source they own";
    EXPECT_TRUE(made.isNull()) << "and its dataset";
}

TEST_F(LookupComboBoxTest, NoDatasetFactoryLeavesAnEmptySourceAlone)
{
    // The application gave the code list a source without a dataset and no factory.
    TDataSource empty;
    customerList->ListSource = &empty;
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    EXPECT_EQ(combo.Properties().ListSource(), &empty);
    EXPECT_EQ(empty.DataSet(), nullptr);
    EXPECT_EQ(ColumnFields(combo.Properties()).size(), 3) << "columns are still described";
    // With no dataset there is no record to find, so the key K1 shows as empty text.
    combo.SetEditValue(QStringLiteral("K1"));
    EXPECT_EQ(combo.Text(), "");

    TkvcxLookupComboBox individual(&form);
    individual.Properties().SetLookupType(TkvLookupType::ltKupec);
    // Here individual settings come after the type and still give a separate source. Without a
    // factory, that source has no dataset.
    individual.Properties().SetLookupTypeIndividualSettings(true);
    ASSERT_NE(individual.Properties().ListSource(), nullptr);
    EXPECT_EQ(individual.Properties().ListDataSet(), nullptr);
}

TEST_F(LookupComboBoxTest, AssignCopiesUnlessBothShowTheSameBrowsedList)
{
    // Properties without a list source yet are never "the same list".
    TkvcxLookupComboBoxProperties source;
    // Properties with no owner only store the type, so the source has no list source, and Assign
    // copies everything.
    source.SetLookupType(TkvLookupType::ltKupec); // no owner: the type is only stored
    int ellipsis = 0;
    source.OnEllipsisButtonClick = [&](QObject*) { ++ellipsis; };
    source.OnSortingChanged = [](QObject*) {};
    TkvcxLookupComboBoxProperties fresh;
    // Assign brings over the type and both handlers.
    fresh.Assign(source);
    EXPECT_EQ(fresh.LookupType(), TkvLookupType::ltKupec);
    ASSERT_TRUE(bool(fresh.OnEllipsisButtonClick));
    EXPECT_TRUE(bool(fresh.OnSortingChanged));
    EXPECT_EQ(fresh.VisibleButtons(), customerList->VisibleButtons);

    // Same type, same list source, browsed: nothing is copied.
    TkvcxLookupComboBox a(&form);
    TkvcxLookupComboBox b(&form);
    a.Properties().SetLookupType(TkvLookupType::ltKupec);
    b.Properties().SetLookupType(TkvLookupType::ltKupec);
    a.Properties().SetShowFieldNameValue(true);
    // Same type, same shared list, and the list is browsed, so Assign copies nothing. b keeps the
    // false that ltKupec's declared first column gave it.
    b.Properties().Assign(a.Properties());
    EXPECT_FALSE(b.Properties().ShowFieldNameValue());

    // Another type: everything comes over.
    b.Properties().SetLookupType(TkvLookupType::ltDobavitelj);
    ASSERT_TRUE(b.Properties().ShowFieldNameValue());
    a.Properties().SetShowFieldNameValue(false);
    // The types now differ, so type, ShowFieldNameValue and the key names all come from a.
    b.Properties().Assign(a.Properties());
    EXPECT_EQ(b.Properties().LookupType(), TkvLookupType::ltKupec);
    EXPECT_FALSE(b.Properties().ShowFieldNameValue());
    EXPECT_EQ(b.Properties().KeyFieldNames(), "acKey");
}

TEST_F(LookupComboBoxTest, KeyShownInANumericGridColumnTakesTheFieldsFormat)
{
    RowsDataSet orders;
    orders.defs = {{QStringLiteral("anCustomer"), TFieldType::ftInteger}};
    orders.rows = {{1234}};
    orders.Open();
    orders.FieldByName(QStringLiteral("anCustomer"))->DisplayFormat = QStringLiteral("#,##0.0");
    TDataSource ordersSource;
    ordersSource.SetDataSet(&orders);
    TcxGridDBTableView view(&form);
    view.DataController().SetDataSource(&ordersSource);
    TcxGridColumn* column = view.CreateColumn();
    column->SetFieldName(QStringLiteral("anCustomer"));
    // The column takes ownership of the properties; p stays valid while the column lives.
    auto properties = std::make_unique<TkvcxLookupComboBoxProperties>();
    TkvcxLookupComboBoxProperties* p = properties.get();
    column->SetProperties(std::move(properties));
    ASSERT_TRUE(p->ShowFieldNameValue());
    // ShowFieldNameValue defaults on, so the text is the key itself, formatted with the integer
    // field's "#,##0.0": 1234 gives "1,234.0".
    EXPECT_EQ(column->DisplayText(1234), "1,234.0");
    // A numeric string is formatted too: "12" gives "12.0". A non-numeric value such as "abc" is
    // shown unchanged.
    EXPECT_EQ(column->DisplayText(QStringLiteral("12")), "12.0");
    EXPECT_EQ(column->DisplayText(QStringLiteral("abc")), "abc");

    // Unlike ownerless properties, these have a column owner, so the code list is applied.
    p->SetLookupType(TkvLookupType::ltKupec); // the column owns the properties
    EXPECT_EQ(p->KeyFieldNames(), "acKey");
}

// Orders grouped by their customer, the customer edited in the rows with the kit's combo box.
TEST_F(LookupComboBoxTest, InAGridCellTabOrEnterThatTakesTheRowAlsoMovesTheGridOn)
{
    RowsDataSet orders;
    orders.defs = {{QStringLiteral("anNo"), TFieldType::ftInteger},
                   {QStringLiteral("acCustomer"), TFieldType::ftWideString, 10}};
    orders.rows = {{1, "K2"}, {2, "K3"}, {3, "K3"}};
    orders.Open();
    TDataSource ordersSource;
    ordersSource.SetDataSet(&orders);
    auto* view = new TcxGridDBTableView(&form);
    view->DataController().SetDataSource(&ordersSource);
    view->CreateColumn()->SetFieldName(QStringLiteral("anNo"));
    TcxGridColumn* customer = view->CreateColumn();
    customer->SetFieldName(QStringLiteral("acCustomer"));
    auto properties = std::make_unique<TkvcxLookupComboBoxProperties>();
    TkvcxLookupComboBoxProperties* p = properties.get();
    customer->SetProperties(std::move(properties));
    p->SetLookupType(TkvLookupType::ltKupec);
    p->SetListFieldNames(QStringLiteral("acName"));
    // A second column on the same field, grouped, gives group rows ahead of each customer's
    // orders.
    TcxGridColumn* group = view->CreateColumn();
    group->SetFieldName(QStringLiteral("acCustomer"));
    group->SetGroupIndex(0);
    auto* grid = new TcxGrid(&form);
    grid->SetBounds(0, 0, 400, 300);
    grid->SetActiveView(view);
    Activate();
    // Takes a zero-based record index, converts it to the dataset's one-based RecNo, and moves the
    // dataset cursor there.
    const auto customerOf = [&orders](int record) {
        orders.SetRecNo(record + 1);
        return orders.FieldByName(QStringLiteral("acCustomer"))->Value().AsString();
    };
    // Opens the list, moves up `ups` rows from the value's row, then presses `key`. The ASSERT
    // leaves only this lambda, not the test.
    const auto pick = [](TkvcxLookupComboBox* combo, int ups, Qt::Key key) {
        combo->DropDown();
        ASSERT_TRUE(combo->DroppedDown());
        for (int i = 0; i < ups; ++i)
            QTest::keyClick(combo->ListGrid(), Qt::Key_Up);
        QTest::keyClick(combo->ListGrid(), key);
        EXPECT_FALSE(combo->DroppedDown());
    };

    // Rows: K2, order 1, K3, order 2, order 3. Order 3 goes to K1 and so moves up to row 1; the
    // grid goes on from row 4, to order 2 in row 5.
    grid->ShowEdit(4, 1);
    auto* combo = qobject_cast<TkvcxLookupComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    // Row 4, column 1 is order 3's customer cell, K3.
    EXPECT_EQ(combo->Text(), "Lesnina");
    // From K3's list row 2, two Ups reach K1 in row 0.
    pick(combo, 2, Qt::Key_Return);
    EXPECT_EQ(customerOf(2), "K1");
    // Regrouped, the rows are K1, order 3, K2, order 1, K3, order 2, so row 5 is order 2.
    EXPECT_EQ(grid->FocusedRowIndex(), 5);
    auto* next = qobject_cast<TkvcxLookupComboBox*>(grid->Editor());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, combo);
    // Moving on shows a new editor for order 2, whose value is K3.
    EXPECT_EQ(next->EditValue(), Variant(QStringLiteral("K3")));

    // Tab takes the row as well and goes to the next cell: the next record's first column.
    grid->ShowEdit(3, 1); // order 1
    combo = qobject_cast<TkvcxLookupComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    // Zero Ups keeps K2. Tab takes it and moves on to order 2's number cell, which gets no editor.
    pick(combo, 0, Qt::Key_Tab); // K2 again: the record keeps its row
    EXPECT_EQ(customerOf(0), "K2");
    EXPECT_EQ(grid->Editor(), nullptr) << "the number column is not edited";
    EXPECT_EQ(grid->FocusedRowIndex(), 5);

    // A record the filter no longer shows takes its editor away: the key ends there.
    view->SetFilter({{2, TcxFilterOperator::foEqual, QStringLiteral("K3")}});
    ASSERT_EQ(view->ViewRows().size(), 2u); // K3, order 2
    grid->ShowEdit(1, 1);
    combo = qobject_cast<TkvcxLookupComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    // One Up from K3 reaches K2. The record stops passing the filter, and its editor is removed
    // instead of moving on.
    pick(combo, 1, Qt::Key_Return);
    EXPECT_EQ(customerOf(1), "K2");
    EXPECT_EQ(grid->Editor(), nullptr);
}

// A combo using a repository item gets the item's list. A yes from RefreshQuestion reopens that
// list at drop-down, counted by the dataset's opens.
TEST_F(LookupComboBoxTest, RepositoryItemsListIsRefreshedForItsEditors)
{
    TkvcxEditRepositoryLookupComboBoxItem item(&form);
    item.Properties().SetLookupType(TkvLookupType::ltKupec);
    LookupCallbacks().RefreshQuestion = [](TkvLookupType, bool& refresh) { refresh = true; };
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.SetRepositoryItem(&item);
    const int opens = customers.opens;
    combo.DropDown();
    EXPECT_GT(customers.opens, opens) << "the item's list was read again";
    EXPECT_EQ(combo.ListGrid()->RowCount(), 3);
    combo.CloseUp(false);
}

// GridMode and IncrementalFiltering set during loading are switched off by Loaded.
TEST_F(LookupComboBoxTest, LoadedSwitchesGridModeAndFilteringOffAgain)
{
    TkvcxLookupComboBox combo(&form);
    combo.BeginLoading();
    combo.Properties().SetGridMode(true);
    combo.Properties().SetIncrementalFiltering(true);
    combo.Loaded();
    EXPECT_FALSE(combo.Properties().GridMode());
    EXPECT_FALSE(combo.Properties().IncrementalFiltering());
}

TEST_F(LookupComboBoxTest, ListChangesShowAtOnceWithoutTheInternalLookupList)
{
    struct Case
    {
        // Label for messages, whether the kit's combo is used, an optional InternalLookupList
        // setting, and whether a change shows only after a drop-down.
        const char* editor;
        bool kit;
        std::optional<bool> internalList; // none: as the editor comes
        bool staleUntilDropDown;
    };
    const Case cases[] = {
        {"the suite's editor", false, std::nullopt, true},
        {"the suite's editor, list switched off", false, false, false},
        {"the suite's editor, list switched on", false, true, true},
        {"the kit's combo box", true, std::nullopt, false},
    };
    Activate();
    for (const Case& c : cases) {
        // Each case starts from the same name and a closed dataset, so one case's refresh cannot
        // leak into the next.
        customers.rows[1][1] = QStringLiteral("Mlin");
        customers.Close();
        std::unique_ptr<TcxCustomDBLookupEdit> edit;
        if (c.kit) {
            auto combo = std::make_unique<TkvcxLookupComboBox>(&form);
            combo->Properties().SetLookupType(TkvLookupType::ltKupec);
            edit = std::move(combo);
        } else {
            edit = std::make_unique<TcxCustomDBLookupEdit>(&form);
            edit->Properties().SetKeyFieldNames(QStringLiteral("acKey"));
            // The base editor gets its source by hand and needs its dataset opened explicitly; the
            // kit's combo gets both from the code list.
            edit->Properties().SetListSource(&customerSource);
            customers.Open();
        }
        TcxLookupComboBoxProperties& properties = edit->Properties();
        properties.SetListFieldNames(QStringLiteral("acName"));
        if (c.internalList)
            properties.SetInternalLookupList(*c.internalList);
        edit->SetEditValue(QStringLiteral("K2"));
        EXPECT_EQ(edit->Text(), "Mlin") << c.editor;

        customers.rows[1][1] = QStringLiteral("Mlinar");
        customers.Refresh();
        EXPECT_EQ(edit->Text(), c.staleUntilDropDown ? "Mlin" : "Mlinar") << c.editor;
        // Typed text is looked up in the same list as the shown text. A stale list cannot find
        // "mlinar" any more than it shows it.
        EXPECT_EQ(properties.FindByText(QStringLiteral("mlinar")).IsUnassigned(),
                  c.staleUntilDropDown)
            << c.editor << ": typed text is looked up in the same list";
        // Opening and closing the drop-down re-reads the list in every case, which ends the
        // staleness.
        edit->DropDown();
        edit->CloseUp(false);
        EXPECT_EQ(edit->Text(), "Mlinar") << c.editor << ": the drop-down reads the list again";
    }
}

TEST_F(LookupComboBoxTest, ARefreshAtPopupStartLeavesTheSharedListOnTheValuesRecord)
{
    LookupCallbacks().RefreshQuestion = [](TkvLookupType, bool& refresh) { refresh = true; };
    Activate();
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    combo.SetEditValue(QStringLiteral("K2"));
    // Reads the key under the shared dataset's cursor, which the combo moves to its value's
    // record.
    const auto currentKey = [this] {
        return customers.FieldByName(QStringLiteral("acKey"))->Value().AsString();
    };
    ASSERT_EQ(currentKey(), "K2") << "the list follows the value";

    // Another user added a customer ahead of K2: the record numbers move.
    customers.rows.insert(customers.rows.begin(), {"K0", "Novak", 5.0});
    // The refresh at popup start re-reads four rows and still leaves the cursor on K2.
    combo.DropDown();
    ASSERT_EQ(combo.ListGrid()->RowCount(), 4);
    EXPECT_EQ(currentKey(), "K2");

    // A cancelled popup keeps the value it started with.
    QTest::keyClick(combo.ListGrid(), Qt::Key_Down);
    QTest::keyClick(combo.ListGrid(), Qt::Key_Escape);
    EXPECT_FALSE(combo.DroppedDown());
    EXPECT_EQ(combo.EditValue(), Variant(QStringLiteral("K2")));
    EXPECT_EQ(currentKey(), "K2");
}

// Takes Enter as a dialog key, as a form's default button does.
class EnterTaker : public TControl
{
public:
    using TControl::TControl;
    int taken = 0;

    // Returns true only for Return, counting it, so the combo can see that the form took the key.
    bool DialogKey(const QKeyEvent& event) override
    {
        if (event.key() != Qt::Key_Return)
            return false;
        ++taken;
        return true;
    }
};

TEST_F(LookupComboBoxTest, EnterBeepsUnlessSwitchedOffOrTakenByTheForm)
{
    int beeps = 0;
    // The hook is replaced for this test and the previous one restored at the end, so later tests
    // beep as before.
    const TBeepHook previous = SetBeepHook([&beeps] { ++beeps; });
    struct Case
    {
        // Whether the combo beeps on Enter, whether an EnterTaker sits on the form, and the beeps
        // expected.
        bool beepOnEnter;
        bool defaultButton;
        int beeps;
    };
    // A beep comes only when BeepOnEnter is on and no control takes Enter.
    const Case cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}, {false, true, 0}};
    Activate();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        beeps = 0;
        TkvcxLookupComboBox combo(&form);
        combo.Properties().SetLookupType(TkvLookupType::ltKupec);
        combo.SetBeepOnEnter(c.beepOnEnter);
        std::unique_ptr<EnterTaker> taker;
        // The taker is made per case and destroyed at the end of the iteration, so only the cases
        // that want it have one.
        if (c.defaultButton)
            taker = std::make_unique<EnterTaker>(&form);
        QTest::keyClick(&combo, Qt::Key_Return);
        EXPECT_EQ(beeps, c.beeps) << "case " << i;
        if (taker) {
            EXPECT_EQ(taker->taken, 1) << "case " << i << ": taken once";
        }

        // Enter in the open drop-down takes its row and is the combo box's own.
        combo.DropDown();
        // Enter in the open list takes the row. It neither beeps nor reaches the taker, so the
        // beep count is unchanged.
        QTest::keyClick(combo.ListGrid(), Qt::Key_Return);
        EXPECT_FALSE(combo.DroppedDown());
        EXPECT_EQ(beeps, c.beeps) << "case " << i;
    }
    SetBeepHook(previous);
}

TEST_F(LookupComboBoxTest, ParentColorShowsTheParentsColour)
{
    constexpr TColor sand = 0x80C0E0; // $BBGGRR
    form.SetColor(sand);
    TkvcxLookupComboBox combo(&form);
    combo.Properties().SetLookupType(TkvLookupType::ltKupec);
    // Samples a pixel just inside the content's lower-left corner, so the check sees what was
    // actually painted, not just the property.
    const auto painted = [&combo] {
        const QRect content = combo.ContentRect();
        return combo.grab().toImage().pixelColor(content.left() + 1, content.bottom() - 1);
    };
    EXPECT_EQ(combo.BackgroundColor(), ColorToRGB(clWindow));
    EXPECT_EQ(painted(), ColorToRGB(clWindow));

    // With ParentColor on, both the reported and the painted colour switch to the form's colour.
    combo.SetParentColor(true);
    EXPECT_EQ(combo.BackgroundColor(), ColorToRGB(sand));
    EXPECT_EQ(painted(), ColorToRGB(sand));
    form.SetColor(clSilver);
    EXPECT_EQ(painted(), ColorToRGB(clSilver)) << "it follows the parent";

    // On an editor, the parent's colour is the one that editor shows.
    TkvcxLookupComboBox inner(&combo);
    inner.SetParentColor(true);
    EXPECT_EQ(inner.BackgroundColor(), ColorToRGB(clSilver));
}

TEST_F(LookupComboBoxTest, AStoredRepositoryItemTakesItsCodeListWhenReadOutsideDesign)
{
    // A stored item as a name/value list. The type comes before the buttons in this list.
    const TStoredComponent stored{QStringLiteral("TkvcxEditRepositoryLookupComboBoxItem"),
                                  QStringLiteral("CustomerItem"),
                                  {{"Properties.ShowFieldNameValue", "False"},
                                   {"Properties.LookupType", "ltKupec"},
                                   {"Properties.VisibleButtons", "[lbEllipsisButton]"}}};
    // Reading outside design applies the code list once loading ends, so key and source are set.
    std::unique_ptr<QObject> read(ReadComponent(stored, &form));
    auto* item = qobject_cast<TkvcxEditRepositoryLookupComboBoxItem*>(read.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), "CustomerItem");
    EXPECT_FALSE(item->IsLoading());
    const TkvcxLookupComboBoxProperties& p = item->Properties();
    EXPECT_EQ(p.LookupType(), TkvLookupType::ltKupec);
    EXPECT_EQ(p.KeyFieldNames(), "acKey") << "the code list was applied";
    EXPECT_EQ(p.ListSource(), &customerSource);
    // The buttons are applied after the type, so the stored set replaces the code list's.
    EXPECT_EQ(p.VisibleButtons(), TkvcxLookupButtons(TkvcxLookupButton::lbEllipsisButton))
        << "written after the type, so it wins over the code list's";

    // A designer reading the same item only stores the type.
    TComponent designer;
    // A designing owner makes the reader store only the type, without applying the code list.
    designer.State().Include(ComponentState::Designing);
    std::unique_ptr<QObject> designed(ReadComponent(stored, &designer));
    const auto& d =
        qobject_cast<TkvcxEditRepositoryLookupComboBoxItem*>(designed.get())->Properties();
    EXPECT_EQ(d.LookupType(), TkvLookupType::ltKupec);
    EXPECT_TRUE(d.KeyFieldNames().isEmpty());
    EXPECT_EQ(d.ListSource(), nullptr);

    struct Bad
    {
        const char* property;
        const char* value;
    };
    // Each bad value must raise EReadError: an unknown type name, an unknown button in a set, a
    // set without brackets, and a boolean other than True or False.
    for (const Bad& bad : {Bad{"Properties.LookupType", "ltNoSuchList"},
                           Bad{"Properties.VisibleButtons", "[lbDropDown,lbCalculator]"},
                           Bad{"Properties.VisibleButtons", "lbDropDown"},
                           Bad{"Properties.ShowFieldNameValue", "Yes"}}) {
        EXPECT_THROW(ReadComponent({stored.ClassName,
                                    QStringLiteral("Bad"),
                                    {{QLatin1String(bad.property), QLatin1String(bad.value)}}},
                                   &form),
                     EReadError)
            << bad.property << " = " << bad.value;
    }
}

} // namespace
