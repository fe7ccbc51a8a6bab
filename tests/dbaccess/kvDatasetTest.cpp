/*
 * Tests TkvDataset on the SQLite fixture, and CleanNumberText on its own. The tests cover how
 * typed numbers lose separators and signs, what a failed open does, how opens are traced and
 * journaled, and Edit on an empty result. They also cover AutoTransactOnPost, trimmed strings
 * still finding their row, the options the dataset overrides, field rebuilding and upper-case
 * names, the report wrapper each dataset gets, and OpenOrRefresh on the default database.
 */
#include "tests/dbaccess/SqliteFixture.h"

#include "platform/core/FormatSettings.h"

namespace kestrin {
namespace {

using test::SqliteDatabaseTest;

TEST(kvDatasetTest, NumberCleanupSortsOutSeparatorsAndSigns)
{
    struct Case
    {
        const char* text;
        bool integerKind;
        const char* expected;
    };
    // Decimal separator comma, thousand separator full stop.
    const Case cases[] = {
        {"1.234,56", false, "1234,56"},
        {"1,234.56", false, "1234,56"},
        {"1.234", false, "1234"},
        {"(12,5)", false, "-12,5"},
        {"12-", false, "-12"},
        {"+5+", false, "+5"},
        {"1.234,0", true, "12340"},
        {"  7,5  ", false, "7,5"},
        {"12,5", false, "12,5"},
        {"1.234.567", false, "1234567"},
        {"1.234.567,89", false, "1234567,89"},
        {"€ 1.234,56", false, "1234,56"},
        {"EUR 1.234,56", false, "EUR 1234,56"}, // "E" is kept for exponents
        {"- 12", false, "-12"},
        {"1,5", true, "15"},
        {"", false, ""},
        {"abc", false, "c"},
    };
    for (const Case& c : cases) {
        // The decimal separator is passed before the thousand separator.
        EXPECT_EQ(CleanNumberText(QString::fromUtf8(c.text), c.integerKind, QLatin1Char(','),
                                  QLatin1Char('.')),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
}

TEST_F(SqliteDatabaseTest, NumericFieldsCleanTypedTextWhileOpen)
{
    // Comma decimals with full-stop grouping, matching the text typed below, for the scope of the
    // test.
    ScopedFormatSettings formats({QLatin1Char(','), QLatin1Char('.')});
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anQId, anValue, anAmount from tZE order by anQId");
    QStringList seen;
    ds.AddField("anQId", TFieldType::ftInteger);
    TField* value = ds.AddField("anValue", TFieldType::ftInteger);
    // A handler of the field's own is kept and gets the cleaned text.
    TField* persistentAmount = ds.AddField("anAmount", TFieldType::ftFloat);
    persistentAmount->OnSetText = [&](TField* f, const QString& text) {
        seen.append(text);
        f->SetAsString(text);
    };
    ds.Open();
    ds.Edit();
    // "1.234,0" on an integer field cleans to "12340", as in the table above.
    value->SetText("1.234,0");
    EXPECT_EQ(value->AsInteger(), 12340);
    // The field's own handler is called once, with the cleaned "-1234,5", and stores -1234.5.
    persistentAmount->SetText("(1.234,5)");
    EXPECT_EQ(persistentAmount->AsFloat(), -1234.5);
    EXPECT_EQ(seen, QStringList({"-1234,5"}));
    value->SetText("");
    EXPECT_TRUE(value->IsNull()); // an emptied number clears the field
    ds.Cancel();
    ds.Close();
    // Closing puts the handlers back as they were; reopening does not stack the clean-up.
    EXPECT_FALSE(value->OnSetText);
    ASSERT_TRUE(persistentAmount->OnSetText);
    ds.Open();
    ds.Edit();
    // After reopening, the handler receives one entry, "2500,5", so the clean-up runs a single
    // time.
    persistentAmount->SetText("2.500,5");
    EXPECT_EQ(seen, QStringList({"-1234,5", "2500,5"}));
    ds.Cancel();
}

TEST_F(SqliteDatabaseTest, AnOpenFailureLeavesTheDatasetClosedAndIsTraced)
{
    QStringList traced;
    QStringList journal;
    // OnTrace gets only the Before Open step, and OnTraceError gets the failure with the Hidden
    // Exception caption, the SQL and the driver's message.
    database.OnTrace = [&](QObject*, const QString& caption, const QString&, uint16_t, uint32_t) {
        traced.append(caption);
    };
    database.OnTraceError = [&](const std::exception& e, QObject* sender, const QString& text,
                                int a, int b, const QString& caption) {
        traced.append(caption + " | " + text + " | " + QString::fromUtf8(e.what()));
        EXPECT_EQ(a + b, 0);
        EXPECT_NE(sender, nullptr);
    };
    InstallJournalHandlers(
        {{}, [&](const std::exception*, QObject*, const QString&, const QString& bugReport) {
             journal.append(bugReport);
         }});
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select * from missing");
    // The error is not raised to the caller. It reaches the journal's error handler with the SQL
    // as its bug report, and the dataset stays closed.
    EXPECT_NO_THROW(ds.Open());
    InstallJournalHandlers({});
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.IsEmpty());
    ASSERT_EQ(traced.size(), 2);
    EXPECT_EQ(traced[0], "Before Open");
    EXPECT_TRUE(traced[1].startsWith("Hidden Exception | On Open SQL: select * from missing\n | "
                                     "no such table: missing"))
        << traced[1].toStdString();
    EXPECT_EQ(journal, QStringList({"OnOpen. SQL --> select * from missing\n"}));
    // Edit on the closed dataset must raise EDatabaseError with this message; FAIL marks the test
    // failed if nothing is raised.
    try {
        ds.Edit();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Cannot perform this operation on a closed dataset");
    }
}

TEST_F(SqliteDatabaseTest, OpensAreTracedWithTheRecordCount)
{
    struct Call
    {
        QString caption, text;
        uint16_t elapsed;
        uint32_t start;
    };
    std::vector<Call> calls;
    // Open traces twice: Before Open with the SQL text and elapsed 0, then After Open with the
    // record count. Both calls carry the same start value, which fits in 16 bits.
    database.OnTrace = [&](QObject* sender, const QString& caption, const QString& text,
                           uint16_t elapsed, uint32_t start) {
        EXPECT_NE(qobject_cast<TkvDataset*>(sender), nullptr);
        calls.push_back({caption, text, elapsed, start});
    };
    QStringList actions;
    // Only the action handler is set. With SetTraceToJournal on, each open step also reaches it as
    // an action with the SQL.
    InstallJournalHandlers({[&](QObject*, const QString& operation, const QString& detail) {
                                actions.append(operation + ": " + detail);
                            },
                            {}});
    SetTraceToJournal(true);
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select * from tZE");
    ds.Open();
    SetTraceToJournal(false);
    InstallJournalHandlers({});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Before Open");
    EXPECT_EQ(calls[0].text, "select * from tZE\n");
    EXPECT_EQ(calls[0].elapsed, 0);
    EXPECT_EQ(calls[1].caption, "After Open");
    EXPECT_EQ(calls[1].text, "Records: 2");
    EXPECT_EQ(calls[1].start, calls[0].start);
    EXPECT_LE(calls[0].start, 0xFFFFu);
    EXPECT_EQ(actions, QStringList({"BeforeOpen: SQL --> select * from tZE\n",
                                    "AfterOpen: SQL --> select * from tZE\n"}));
}

TEST_F(SqliteDatabaseTest, EditOnAnEmptyResultInsertsARow)
{
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select anQId, acName from tZE where anQId = 9");
    ds.Open();
    ASSERT_TRUE(ds.IsEmpty());
    // Edit on an empty result switches to insert, so Post adds row 9 as a new row.
    ds.Edit();
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("anQId")->SetAsInteger(9);
    ds.FieldByName("acName")->SetText("ninth");
    ds.Post();
    EXPECT_EQ(
        database.SelectInt("select count(*) from tZE where anQId = 9 and acName = 'ninth'", 0), 1);
}

TEST_F(SqliteDatabaseTest, AutoTransactOnPostWrapsEachPost)
{
    std::vector<bool> afterPost;
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.AutoTransactOnPost = true;
    // AfterPostEx runs after each post. fromError is true for the refused post and false for the
    // one that succeeds, as the vector checks.
    ds.AfterPostEx = [&](TDataSet* dataSet, bool fromError) {
        EXPECT_EQ(dataSet, &ds);
        afterPost.push_back(fromError);
    };
    ds.SQL.SetText("select anQId, anValue from tZE order by anQId");
    ds.Open();

    // A refused post rolls back the transaction it started, then reports and raises.
    ds.Append();
    ds.FieldByName("anQId")->SetAsInteger(1); // duplicate key
    EXPECT_THROW(ds.Post(), EDatabaseError);
    EXPECT_FALSE(database.InTransaction());
    ds.Cancel();

    ds.First();
    ds.Edit();
    ds.FieldByName("anValue")->SetAsInteger(11);
    ds.Post();
    EXPECT_FALSE(database.InTransaction()); // committed
    EXPECT_EQ(afterPost, (std::vector<bool>{true, false}));

    // Inside a transaction of the caller's, a post neither starts nor ends one.
    database.StartTransaction();
    ds.Edit();
    ds.FieldByName("anValue")->SetAsInteger(12);
    ds.Post();
    EXPECT_TRUE(database.InTransaction());
    database.Rollback();
    // The caller's rollback undid 12, leaving the 11 that the earlier automatic transaction
    // committed.
    EXPECT_EQ(database.SelectInt("select anValue from tZE where anQId = 1", 0), 11);
}

TEST_F(SqliteDatabaseTest, TrimmedTextStillFindsItsUntrimmedRow)
{
    Exec("create table np (acName varchar(10), anValue integer)");
    Exec("insert into np values ('abc  ', 1)");
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.SQL.SetText("select acName, anValue from np");
    ds.Open();
    // With TrimVarChar on by default, 'abc  ' reads as "abc". The update still finds that row,
    // since the count matches the stored value with its trailing spaces.
    EXPECT_EQ(ds.FieldByName("acName")->AsString(), "abc");
    ds.Edit();
    ds.FieldByName("anValue")->SetAsInteger(2);
    ds.Post();
    EXPECT_EQ(
        database.SelectInt("select count(*) from np where acName = 'abc  ' and anValue = 2", 0), 1);
}

TEST_F(SqliteDatabaseTest, SettingsThatTheDatasetOverrides)
{
    TkvDataset ds;
    EXPECT_TRUE(ds.FetchAll());
    ds.SetFetchAll(false);
    // SetFetchAll(false) leaves FetchAll true. SetQueryRecCount(true) leaves QueryRecCount false
    // even with the option set, and SetEditable(false) turns ReadOnly on.
    EXPECT_TRUE(ds.FetchAll());
    ds.Options.QueryRecCount = true;
    ds.SetQueryRecCount(true);
    EXPECT_FALSE(ds.QueryRecCount());
    ds.SetEditable(false);
    EXPECT_TRUE(ds.ReadOnly);
    EXPECT_TRUE(ds.Options.TrimVarChar);
    EXPECT_FALSE(ds.Options.StrictUpdate);
}

TEST_F(SqliteDatabaseTest, RebuildingFieldsKeepsTheirSettingsAndFollowsTheTable)
{
    TkvDataset ds;
    ds.SetName("q");
    ds.SetDatabase(&database);
    ds.RebuildFieldsBeforeOpen = true;
    ds.FieldNamesToUpperCase = true;
    ds.SQL.SetText("select * from tZE order by anQId");
    // A persistent field with its own label and OnGetText, to check that a rebuild keeps both.
    TField* name = ds.AddField("acName", TFieldType::ftString, 30);
    name->SetDisplayLabel("Name");
    name->OnGetText = [](TField*, QString& text, bool) { text = "<" + text + ">"; };
    ds.Open();
    // Open builds all five table columns anew. The match for acName takes the upper-case name, a
    // component name of the dataset's name plus the field name, and the kept label and OnGetText.
    EXPECT_EQ(ds.FieldCount(), 5);
    TField* rebuilt = ds.FieldByName("ACNAME");
    EXPECT_EQ(rebuilt->FieldName(), "ACNAME");
    EXPECT_EQ(rebuilt->Name(), "qACNAME");
    EXPECT_EQ(rebuilt->DisplayLabel(), "Name");
    EXPECT_EQ(rebuilt->Text(), "<first>");
    ds.Close();
    // A column added while the dataset is closed appears on the next open, and the kept settings
    // survive this second rebuild.
    Exec("alter table tZE add column acNote varchar(10)");
    ds.Open();
    EXPECT_NE(ds.FindField("ACNOTE"), nullptr);
    EXPECT_EQ(ds.FieldByName("ACNAME")->DisplayLabel(), "Name");
}

TEST_F(SqliteDatabaseTest, FieldNamesToUpperCaseNamesDefaultFields)
{
    TkvDataset ds;
    ds.SetDatabase(&database);
    ds.FieldNamesToUpperCase = true;
    ds.SQL.SetText("select anQId, acName from tZE");
    ds.Open();
    // Default fields are named in upper case, yet FieldByName still finds them from a lower-case
    // name.
    EXPECT_EQ(ds.Fields(0)->FieldName(), "ANQID");
    EXPECT_EQ(ds.FieldByName("acname")->AsString(), "first");
}

TEST_F(SqliteDatabaseTest, EveryDatasetHasANamedReportWrapper)
{
    // Made on the heap so the registry can be checked after delete; the pointer is only compared
    // afterwards.
    auto* ds = new TkvDataset;
    EXPECT_TRUE(ReportDataSets().contains(ds));
    ASSERT_NE(ds->ReportWrapper(), nullptr);
    // The wrapper points back at its dataset, does not open its source, and takes the dataset's
    // name when the dataset is renamed.
    EXPECT_EQ(ds->ReportWrapper()->DataSet, ds);
    EXPECT_FALSE(ds->ReportWrapper()->OpenDataSource);
    ds->SetName("qParameters");
    EXPECT_EQ(ds->ReportWrapper()->Name(), "qParameters");
    delete ds;
    EXPECT_FALSE(ReportDataSets().contains(ds));
}

TEST_F(SqliteDatabaseTest, ADatasetWithoutDatabaseOpensOnTheDefaultOne)
{
    // A null dataset is accepted and nothing happens.
    OpenOrRefresh(nullptr); // nothing
    TkvDataset ds;
    ds.SQL.SetText("select count(*) from tZE");
    database.Disconnect();
    SetDefaultDatabase(&database);
    // With no database of its own, the dataset takes the default one, connects it and opens.
    OpenOrRefresh(&ds);
    // Cleared before the checks, yet ds keeps the database it bound while opening.
    SetDefaultDatabase(nullptr);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.Database(), &database);
    EXPECT_TRUE(database.Connected());
    EXPECT_EQ(ds.Fields(0)->AsInteger(), 2);
    Exec("insert into tZE (anQId) values (5)");
    // On an active dataset a second call refreshes it, so the new row raises the count from 2 to
    // 3.
    OpenOrRefresh(&ds);
    EXPECT_EQ(ds.Fields(0)->AsInteger(), 3);
}

} // namespace
} // namespace kestrin
