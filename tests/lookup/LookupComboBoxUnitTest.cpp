// The lookup combo box's parts that need no server.
#include "lookup/RoLookupComboBox.h"
#include "lookup/RoPopupWindow.h"
#include "provider/RoConnectionPool.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// With a window, the limit is the whole rows the grid shows plus one. For example, 200 / 18 = 11
// gives 12, and 17 / 18 = 0 gives 1. Without a window, or with a row height of 0, the limit is 25.
TEST(LookupRecordLimitTest, AsManyRowsAsTheGridShowsAndOneMore)
{
    struct Case
    {
        bool hasWindow;
        int gridHeight;
        int rowHeight;
        int limit;
    };
    const Case cases[] = {
        {true, 200, 18, 12},
        {true, 17, 18, 1},
        {false, 200, 18, 25},
        // A grid without a row height yet must not divide by zero.
        {true, 200, 0, 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupRecordLimit(c.hasWindow, c.gridHeight, c.rowHeight), c.limit)
            << c.gridHeight << " " << c.rowHeight;
}

// The value a lookup searches for, with the pool's server kind, read from the provider after an
// open that cannot reach a server.
class SearchValueTest : public testing::Test
{
protected:
    // Registers a source with one search field for the tests to open. No pool is set here, so a
    // test that calls no Assign runs without one.
    void SetUp() override
    {
        TRoDataSourceInfo info;
        info.Name = QStringLiteral("Offline");
        info.SQL = QStringLiteral("SELECT acKey, acName FROM tLookupDocuments");
        info.SearchFields = QStringLiteral("acKey");
        info.Columns.FieldNames = QStringLiteral("acKey|acName");
        RegisterDataSource(info);
    }
    void TearDown() override
    {
        UnregisterDataSource(QStringLiteral("Offline"));
        // SetLookupConnectionPool sets state shared by every box, so it is cleared for the tests
        // that expect no pool.
        SetLookupConnectionPool(nullptr);
    }

    // Installs a pool of the given kind whose connections always fail, then assigns value through
    // a fresh box. The assignment fails with the pool's error and leaves the value unassigned. The
    // open parameters the provider returns are therefore the ones prepared before any server was
    // needed.
    TRoDataProviderOpenParams Assign(TRoProviderKind kind, const Variant& value)
    {
        auto pool = std::make_unique<TRoConnectionPool>();
        pool->ProviderKind = kind;
        // Every attempt to connect throws, so the lookup fails right after its parameters are set.
        pool->OnCreateConnection = [](TRoConnection*) {
            throw ERoError(QStringLiteral("no server here"));
        };
        SetLookupConnectionPool(std::move(pool));
        TRoLookupComboBox box;
        box.Lookup().SetDataSource(QStringLiteral("Offline"));
        try {
            box.SetEditValue(value);
            ADD_FAILURE() << "the lookup reached no server and still passed";
        } catch (const ERoError& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("no server here"));
        }
        EXPECT_TRUE(box.EditValue().IsUnassigned());
        return box.Lookup().DataProvider().OpenParams();
    }
};

TEST_F(SearchValueTest, UnderOracleOneBlankIsLookedUpAsEmpty)
{
    // Under pkOracle, one blank becomes an empty search with LookupMode 0. Under pkSQLServer, the
    // blank stays and the mode is 2. Under pkOracle, two blanks stay as typed, also with mode 2.
    const TRoDataProviderOpenParams oracle = Assign(TRoProviderKind::pkOracle, QStringLiteral(" "));
    EXPECT_EQ(oracle.SearchValue, Variant(QString()));
    EXPECT_EQ(oracle.LookupMode, 0);
    const TRoDataProviderOpenParams sqlServer =
        Assign(TRoProviderKind::pkSQLServer, QStringLiteral(" "));
    EXPECT_EQ(sqlServer.SearchValue, Variant(QStringLiteral(" ")));
    EXPECT_EQ(sqlServer.LookupMode, 2);
    const TRoDataProviderOpenParams twoBlanks =
        Assign(TRoProviderKind::pkOracle, QStringLiteral("  "));
    EXPECT_EQ(twoBlanks.SearchValue, Variant(QStringLiteral("  ")));
    EXPECT_EQ(twoBlanks.LookupMode, 2);
}

TEST_F(SearchValueTest, WithoutAPoolTheProviderSaysSo)
{
    // TearDown cleared any pool, and this test sets none, so the box has no pool to use.
    TRoLookupComboBox box;
    box.Lookup().SetDataSource(QStringLiteral("Offline"));
    try {
        box.SetEditValue(QStringLiteral("95-0001"));
        FAIL() << "a lookup ran without a pool";
    } catch (const ERoError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Bazen povezav ni inicializiran!"));
    }
}

// The suite finds the combo box's settings in its registry, and the settings it makes editors
// from are the very settings those editors use.
TEST(LookupComboBoxRegistrationTest, TheRegisteredPropertiesAreTheOnesTheEditorUses)
{
    // The registry is searched by the properties class name.
    const TcxEditPropertiesClass* registered =
        FindEditPropertiesClass(QStringLiteral("TRoLookupComboBoxProperties"));
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->Description, "RoLookupComboBox|MorVane Lookup ComboBox Control");
    // Create makes a fresh settings object, and the cast checks that it is the combo box's own
    // settings type.
    std::unique_ptr<TcxCustomEditProperties> made = registered->Create();
    auto* settings = dynamic_cast<TRoLookupComboBoxProperties*>(made.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(TRoLookupComboBoxProperties::GetContainerClass().className(),
                 "kestrin::TRoLookupComboBox");
    EXPECT_STREQ(TRoLookupComboBoxProperties::GetPopupWindowClass().className(),
                 "kestrin::TRoPopupEditPopupWindow");

    TRoDataSourceInfo info;
    info.Name = QStringLiteral("Kinds");
    info.SQL = QStringLiteral("SELECT acKind FROM tKinds");
    info.Columns.FieldNames = QStringLiteral("acKind");
    // These settings are given before CreateEditor, so the editor it makes must already show them.
    settings->Lookup().UseDefinition(info);
    settings->Lookup().SetTypingTimeout(40);
    settings->SetReadOnly(true);
    // The second argument true asks for an in-place editor, which IsInplace then reports.
    std::unique_ptr<TcxCustomEdit> editor(settings->CreateEditor(nullptr, true));
    auto* box = qobject_cast<TRoLookupComboBox*>(editor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsInplace());
    EXPECT_EQ(box->metaObject(), &TRoLookupComboBoxProperties::GetContainerClass());
    // One settings object: what the suite sees is what the combo box reads.
    EXPECT_EQ(&box->TcxCustomEdit::Properties(), &box->Properties());
    EXPECT_EQ(box->Lookup().CurrentDefinition()->Name, QStringLiteral("Kinds"));
    EXPECT_EQ(box->Lookup().TypingTimeout(), 40);
    EXPECT_TRUE(box->ReadOnly());
    EXPECT_TRUE(box->InnerEdit().isReadOnly());
    // A change through the base-class accessor reaches the inner edit at once, because both
    // accessors return the same object.
    box->TcxCustomEdit::Properties().SetReadOnly(false);
    EXPECT_FALSE(box->InnerEdit().isReadOnly());
}

// The settings' text options on the combo box's edit. The combo box looks nothing up here
// (its data source is unassigned), so typed keys only edit the text.
struct TextOptionsCase
{
    const char* name;
    // set adjusts a default settings object for the case. typed is clicked into the inner edit,
    // and text is what Text must read afterwards.
    std::function<void(TRoTextEditSettings&)> set;
    bool readOnly;
    QString typed;
    QString text;
};

class LookupComboBoxTextOptionsTest : public testing::TestWithParam<TextOptionsCase>
{
};

// The cases cover case changes, MaxLength cutting typed text, both together (xyz is cut to two
// characters and upper-cased to XY), and read-only taking no keys.
const TextOptionsCase textOptionsCases[] = {
    {"normal", [](TRoTextEditSettings&) {}, false, QStringLiteral("aBc"), QStringLiteral("aBc")},
    {"upperCase", [](TRoTextEditSettings& s) { s.CharCase = TEditCharCase::ecUpperCase; }, false,
     QStringLiteral("aBc"), QStringLiteral("ABC")},
    {"lowerCase", [](TRoTextEditSettings& s) { s.CharCase = TEditCharCase::ecLowerCase; }, false,
     QStringLiteral("aBC"), QStringLiteral("abc")},
    {"maxLength", [](TRoTextEditSettings& s) { s.MaxLength = 3; }, false, QStringLiteral("abcde"),
     QStringLiteral("abc")},
    {"upperCaseWithMaxLength",
     [](TRoTextEditSettings& s) {
         s.CharCase = TEditCharCase::ecUpperCase;
         s.MaxLength = 2;
     },
     false, QStringLiteral("xyz"), QStringLiteral("XY")},
    {"readOnly", [](TRoTextEditSettings&) {}, true, QStringLiteral("abc"), QString()},
};

// Each instance is named by its case's name field.
INSTANTIATE_TEST_SUITE_P(Options, LookupComboBoxTextOptionsTest,
                         testing::ValuesIn(textOptionsCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(LookupComboBoxTextOptionsTest, TypedTextFollowsTheSettings)
{
    TRoLookupComboBox box;
    TRoTextEditSettings settings;
    GetParam().set(settings);
    box.Properties().SetTextSettings(settings);
    box.Properties().SetReadOnly(GetParam().readOnly);
    // The keys go to the inner edit as a user's typing would, so the typing rules apply to them.
    QTest::keyClicks(&box.InnerEdit(), GetParam().typed);
    EXPECT_EQ(box.Text(), GetParam().text);
}

TEST(LookupComboBoxTextOptionsTest, ProgramTextIsNotCutAndOptionsReachTheEdit)
{
    TRoLookupComboBox box;
    TRoTextEditSettings settings;
    settings.MaxLength = 3;
    settings.EchoMode = TcxEditEchoMode::eemPassword;
    settings.Alignment = TAlignment::taRightJustify;
    box.Properties().SetTextSettings(settings);
    // A value's text may be longer than the user may type.
    box.SetValue(QStringLiteral("abcdef"), false, false);
    EXPECT_EQ(box.Text(), QStringLiteral("abcdef"));
    settings.CharCase = TEditCharCase::ecUpperCase;
    box.Properties().SetTextSettings(settings);
    // CharCase applies to a value's text as well, unlike MaxLength: xy reads XY.
    box.SetValue(QStringLiteral("xy"), false, false);
    EXPECT_EQ(box.Text(), QStringLiteral("XY"));
    EXPECT_EQ(box.InnerEdit().echoMode(), QLineEdit::Password);
    // Only the horizontal bits are compared, because the alignment can carry vertical flags as
    // well.
    EXPECT_EQ(box.InnerEdit().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    settings.Alignment = TAlignment::taCenter;
    box.Properties().SetTextSettings(settings);
    EXPECT_EQ(box.InnerEdit().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST(LookupComboBoxTextOptionsTest, TabbingInSelectsTheTextOnlyWithAutoSelect)
{
    for (const bool autoSelect : {true, false}) {
        SCOPED_TRACE(autoSelect);
        // Each loop builds a fresh form, with a plain edit placed before the box in the tab order.
        QWidget form;
        auto* before = new QLineEdit(&form);
        auto* box = new TRoLookupComboBox(&form);
        box->SetBounds(0, 30, 150, 21);
        box->SetValue(QStringLiteral("abc"), false, false);
        TRoTextEditSettings settings;
        settings.AutoSelect = autoSelect;
        box->Properties().SetTextSettings(settings);
        form.show();
        form.activateWindow();
        // Qt gives keyboard focus only inside the active window, so the test waits until the form
        // is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(box->InnerEdit().hasFocus());
        // Lets the events posted by the focus change run before the selection is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(box->InnerEdit().hasSelectedText(), autoSelect);
    }
}

// The clear key empties the text as if the user deleted it; without one the key does nothing.
TEST(LookupComboBoxTextOptionsTest, ClearKeyEmptiesTheTextWhenWritable)
{
    struct Case
    {
        QKeySequence clearKey;
        bool readOnly;
        QString text;
        bool modified;
    };
    // Every case presses F2. With no clear key, the text stays abc. With F2 as the clear key, a
    // writable edit is emptied and marked modified. A read-only edit keeps abc.
    const Case cases[] = {{QKeySequence(), false, QStringLiteral("abc"), false},
                          {QKeySequence(Qt::Key_F2), false, QString(), true},
                          {QKeySequence(Qt::Key_F2), true, QStringLiteral("abc"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clearKey.toString().toStdString() + (c.readOnly ? " read-only" : ""));
        TRoLookupComboBox box;
        box.SetValue(QStringLiteral("abc"), false, false);
        TRoTextEditSettings settings;
        settings.ClearKey = c.clearKey;
        box.Properties().SetTextSettings(settings);
        box.SetReadOnly(c.readOnly);
        QTest::keyClick(&box.InnerEdit(), Qt::Key_F2);
        EXPECT_EQ(box.Text(), c.text);
        EXPECT_EQ(box.ModifiedAfterEnter(), c.modified);
    }
}

} // namespace
} // namespace kestrin
