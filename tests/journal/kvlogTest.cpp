/*
 * Tests the journal that records actions and exceptions of script, dataset, stored-procedure and
 * other senders as rows of a SQLite Log table. Each fixture test points the journal at a file in a
 * fresh temporary folder and sets the app name, build number and tracing. TearDown calls
 * FreeJournal, which writes whatever is still queued. Entries are queued as SQL text and written
 * by a flush that runs from the event loop, so tests call FreeJournal or Flush, or pump events,
 * before reading rows back with LogRows. The process tests rerun this same test binary to check
 * the writing at shutdown and the WINDBG echo to stderr.
 */
#include "journal/kvlog.h"

#include "dbaccess/kvDatabase.h"
#include "platform/core/Clock.h"
#include "tests/dbaccess/SqliteFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kestrin {

// A sender whose entries put their operation into SenderProp.
class TTolvHelper : public QObject
{
    Q_OBJECT
};

namespace {

using Row = std::map<QString, std::optional<QString>>;

// Every row of the journal's Log table, in order.
std::vector<Row> LogRows(const QString& fileName)
{
    // Stays empty when the file cannot be opened read-only, so a journal that was never created
    // reads as zero rows instead of failing the helper.
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even when it fails, so the handle is closed on
        // this path too.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    // ORDER BY AnNo returns entries in the order they were numbered, which is why tests can match
    // rows to their cases by index.
    if (sqlite3_prepare_v2(db, "SELECT * FROM Log ORDER BY AnNo", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // A SQL NULL gives a null pointer here, which becomes nullopt, so a NULL column
                // never compares equal to an empty string.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row[QString::fromUtf8(sqlite3_column_name(stmt, i))] =
                    text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
            }
            rows.push_back(row);
        }
    }
    // Also reached when prepare failed; stmt is still null then.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::optional<QString> Text(const char* text)
{
    // Always engaged, so it compares directly with a Row value; expectations of NULL use
    // std::nullopt instead.
    return QString::fromUtf8(text);
}

class kvlogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own journal file, so rows from one test never show up in another.
        ASSERT_TRUE(dir.isValid());
        fileName = dir.filePath("journal.db");
        SetJournalFileName(fileName);
        SetJournalAppName("Kestrin tool");
        SetJournalBuildNo("412");
        // With tracing on, action entries are queued; exception entries are queued whatever this
        // flag says.
        SetTraceToJournal(true);
    }
    void TearDown() override
    {
        // FreeJournal runs while the file name is still set, so the queue is written to this
        // test's file before the settings are cleared.
        FreeJournal();
        SetJournalFileName({});
        SetJournalAppName({});
        SetJournalBuildNo({});
        SetTraceToJournal(false);
    }
    // Runs the event loop until the journal's queue is written (or three seconds passed).
    void WaitForFlush()
    {
        QElapsedTimer clock;
        clock.start();
        // Stops as soon as the queue is empty or there is no journal; the 50 ms cap on each pass
        // keeps the 3000 ms limit checked often.
        while (Journal() && !Journal()->Queue().isEmpty() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    QTemporaryDir dir;
    QString fileName;
};

TEST_F(kvlogTest, WithoutAFileNameNothingIsCreatedOrWritten)
{
    // Overrides the name set in SetUp; both entry kinds below are then dropped, no journal object
    // is made and the folder stays empty.
    SetJournalFileName({});
    TkvScript script;
    JournalAction(&script, "BeforeExecute", "SQL --> select 1");
    const EDatabaseError error("failed");
    JournalException(&error, &script, "Open", {});
    EXPECT_EQ(Journal(), nullptr);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(kvlogTest, AnActionEntryFillsItsColumns)
{
    QObject form;
    form.setObjectName("frmOrders");
    TkvScript script(&form);
    script.setObjectName("scrUpdate");
    // Taken before the entry is made so that the stored TickCount can be bounded on both sides.
    const uint32_t before = GetTickCount();
    JournalAction(&script, "BeforeExecute", "SQL --> update tHE_Order set anValue = 1");
    // Has no owner and no object name, which gives FormName "<nil>" and a NULL ObjectName in the
    // second row.
    TkvStoredProc ownerless;
    JournalAction(&ownerless, "AfterExecProc", "Sp. name --> pHE_Check");
    // With tracing now off, the "AfterExecute" action is not queued, which is why the queue holds
    // 2 and not 3.
    SetTraceToJournal(false);
    JournalAction(&script, "AfterExecute", "not traced");
    ASSERT_TRUE(Journal());
    EXPECT_EQ(Journal()->Queue().size(), 2);
    // Writes the queued entries so that the reading connection can see them.
    FreeJournal();

    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), 2u);
    const Row& row = rows[0];
    EXPECT_EQ(row.at("AnNo"), Text("1"));
    EXPECT_TRUE(row.at("Cas").has_value());
    EXPECT_EQ(row.at("AppName"), Text("Kestrin tool"));
    EXPECT_EQ(row.at("FormName"), Text("frmOrders"));
    EXPECT_EQ(row.at("ControlName"), std::nullopt);
    EXPECT_EQ(row.at("Sendername"), Text("TkvScript"));
    EXPECT_EQ(row.at("ObjectName"), Text("scrUpdate"));
    EXPECT_EQ(row.at("Operation"), Text("BeforeExecute"));
    EXPECT_EQ(row.at("ExceptObject"), std::nullopt);
    EXPECT_EQ(row.at("BuildNo"), Text("412"));
    EXPECT_EQ(row.at("Error"), std::nullopt);
    EXPECT_EQ(row.at("SenderProp"), Text("SQL --> update tHE_Order set anValue = 1"));
    // TickCount is stored as text, so it is parsed back before being compared with the range
    // [before, now].
    const uint32_t tick = row.at("TickCount")->toUInt();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, GetTickCount());
    EXPECT_EQ(rows[1].at("FormName"), Text("<nil>"));
    EXPECT_EQ(rows[1].at("ObjectName"), std::nullopt);
    EXPECT_EQ(rows[1].at("Sendername"), Text("TkvStoredProc"));
}

TEST(kvlogValueTest, ValuesAreStringLiteralsOrNull)
{
    struct Case
    {
        QString text;
        const char* encoded;
    };
    // Values are wrapped in single quotes, inner single quotes are doubled and NUL characters are
    // dropped; a value left empty becomes NULL. For example "it's" gives 'it''s' and "a", NUL, "b"
    // gives 'ab'.
    const Case cases[] = {
        {"BeforeOpen", "'BeforeOpen'"},  {"it's", "'it''s'"},
        {"say \"hi\"", "'say \"hi\"'"},  {QString::fromUtf16(u"a\0b", 3), "'ab'"},
        {QString(QChar(u'\0')), "NULL"}, {"", "NULL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SqlValue(c.text), QString::fromUtf8(c.encoded)) << c.encoded;
}

TEST_F(kvlogTest, ValuesAreStoredAsTheyWereGiven)
{
    struct Case
    {
        const char* name;
        QString value;
        std::optional<QString> stored;
    };
    // Quotes, column names and a statement terminator all come back as the literal text that was
    // given, which shows that each value is stored as data and not as SQL.
    const Case cases[] = {
        {"plain", "BeforeOpen", Text("BeforeOpen")},
        {"double quotes", R"(say "hi")", Text(R"(say "hi")")},
        {"single quotes", "it's 'quoted'", Text("it's 'quoted'")},
        {"a column's name", "AppName", Text("AppName")},
        {"a quoted column's name", "\"AppName\"", Text("\"AppName\"")},
        {"NUL characters", QString::fromUtf16(u"a\0b\0", 4), Text("ab")},
        {"only NUL", QString(QChar(u'\0')), std::nullopt},
        {"empty", "", std::nullopt},
        {"statement breaker", "'); DROP TABLE Log; --", Text("'); DROP TABLE Log; --")},
        {"unicode", QStringLiteral("Šumnik čžš 日本"), Text("Šumnik čžš 日本")},
    };
    TkvScript script;
    for (const Case& c : cases)
        JournalAction(&script, c.value, c.value);
    FreeJournal();
    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].at("Operation"), cases[i].stored);
        EXPECT_EQ(rows[i].at("SenderProp"), cases[i].stored);
    }
}

TEST_F(kvlogTest, ExceptionEntriesDescribeTheExceptionAndTheSender)
{
    TkvDataset dataSet;
    dataSet.setObjectName("qryOrders");
    dataSet.UpdatingTable = "tHE_Order";
    dataSet.SQL.SetText("select * from tHE_Order");
    TkvScript script;
    StringList sql;
    sql.SetText("update tHE_Order set anValue = 0");
    script.SetSQL(sql);
    TkvStoredProc storedProc;
    TTolvHelper helper;
    const EDatabaseError databaseError("Invalid object name 'tHE_Order'.");
    const std::runtime_error runtimeError("out of range");
    struct Case
    {
        const char* name;
        const std::exception* error;
        QObject* sender;
        const char* operation;
        const char* bugReport;
        Row expected;
    };
    // SenderProp is built per sender kind: a dataset gives its TableName and SQL lines, a script
    // its SQL, and a stored procedure its SP name. A non-empty bug report is added after "\r\nBug
    // Report --> ". Only the columns listed in each case are checked.
    const Case cases[] = {
        {"dataset",
         &databaseError,
         &dataSet,
         "Open",
         "OnOpen. SQL --> select * from tHE_Order",
         {{"Sendername", Text("TkvDataset")},
          {"ObjectName", Text("qryOrders")},
          {"Operation", Text("Open")},
          {"ExceptObject", Text("EDatabaseError")},
          {"Error", Text("Invalid object name 'tHE_Order'.")},
          {"SenderProp", Text("TableName --> tHE_Order\r\nSQL --> select * from tHE_Order\n\r\n"
                              "Bug Report --> OnOpen. SQL --> select * from tHE_Order")}}},
        {"script",
         &runtimeError,
         &script,
         "Execute",
         "",
         {{"Sendername", Text("TkvScript")},
          {"ExceptObject", Text("std::runtime_error")},
          {"Error", Text("out of range")},
          {"SenderProp", Text("SQL --> update tHE_Order set anValue = 0\n")}}},
        {"stored procedure",
         &databaseError,
         &storedProc,
         "ExecProc",
         "",
         {{"Sendername", Text("TkvStoredProc")}, {"SenderProp", Text("SP name --> ")}}},
        {"helper step",
         &databaseError,
         &helper,
         "Step 3 of 5",
         "",
         {{"Sendername", Text("TTolvHelper")},
          {"Operation", Text("ExecStep")},
          {"SenderProp", Text("Step 3 of 5")}}},
        {"no sender, no exception",
         nullptr,
         nullptr,
         "SaveTransLogError",
         "text",
         {{"Sendername", Text("QApplication")},
          {"ExceptObject", std::nullopt},
          {"Error", std::nullopt},
          {"SenderProp", Text("\r\nBug Report --> text")}}},
    };
    SetTraceToJournal(false); // exception entries do not depend on it
    for (const Case& c : cases)
        JournalException(c.error, c.sender, c.operation, c.bugReport);
    // An EAbort makes no row: the row count must equal the number of cases, so this call adds
    // nothing.
    const EAbort abort("silent");
    JournalException(&abort, &script, "Abort", {});
    FreeJournal();
    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].at("AppName"), Text("Kestrin tool"));
        EXPECT_EQ(rows[i].at("BuildNo"), Text("412"));
        for (const auto& [column, value] : cases[i].expected)
            EXPECT_EQ(rows[i].at(column), value) << column.toStdString();
    }
}

TEST_F(kvlogTest, TheFocusedFormAndControlAreNamed)
{
    QWidget form;
    form.setObjectName("frmMain");
    auto* edit = new QLineEdit(&form);
    edit->setObjectName("edServer");
    form.show();
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QCoreApplication::processEvents();
    // Without real focus the ControlName column cannot be checked, so the test is skipped instead
    // of failing.
    if (QApplication::focusWidget() != edit)
        GTEST_SKIP() << "this platform gives no window the focus";
    QObject dataModule;
    dataModule.setObjectName("dmOrders");
    TkvScript script(&dataModule);
    JournalAction(&script, "BeforeExecute", {});
    // A null exception still makes an entry; its FormName comes from the active form rather than
    // from the sender's owner.
    JournalException(nullptr, &script, "Execute", {});
    FreeJournal();
    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("FormName"), Text("dmOrders")); // the sender's owner
    EXPECT_EQ(rows[0].at("ControlName"), Text("edServer"));
    EXPECT_EQ(rows[1].at("FormName"), Text("frmMain")); // the active form
    EXPECT_EQ(rows[1].at("ControlName"), Text("edServer"));
}

TEST_F(kvlogTest, EntriesOfASecondAreWrittenByOneTickInOneTransaction)
{
    TkvScript script;
    for (int i = 0; i < 3; ++i)
        JournalAction(&script, "BeforeExecute", QString::number(i));
    ASSERT_TRUE(Journal());
    // Three entries are queued but not yet written: the flush waits for the event loop, so the
    // file still has no rows.
    EXPECT_TRUE(Journal()->FlushPending());
    EXPECT_TRUE(LogRows(fileName).empty());
    WaitForFlush();
    EXPECT_EQ(LogRows(fileName).size(), 3u);
    EXPECT_FALSE(Journal()->FlushPending());

    // One statement of the batch fails: none of the batch is written.
    JournalAction(&script, "BeforeExecute", "3");
    // Raw SQL put into the same queue as the journal's own entries; the table does not exist, so
    // this statement fails inside the batch.
    Journal()->QueueStatement("insert into NoSuchTable values (1); ");
    JournalAction(&script, "BeforeExecute", "4");
    Journal()->Flush();
    // Still 3 because the whole transaction is rolled back, including entries "3" and "4".
    EXPECT_EQ(LogRows(fileName).size(), 3u);
    EXPECT_TRUE(Journal()->FlushPending()); // tried again a second later
}

TEST_F(kvlogTest, ALockedJournalIsWrittenOnceTheLockIsGone)
{
    TkvScript script;
    JournalAction(&script, "BeforeExecute", "first");
    Journal()->Flush();
    ASSERT_EQ(LogRows(fileName).size(), 1u);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(fileName).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock in a second connection, so the journal's next write
    // cannot get in.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    JournalAction(&script, "BeforeExecute", "second");
    JournalAction(&script, "BeforeExecute", "third");
    Journal()->Flush(); // waits out the busy time-out, then keeps the batch
    EXPECT_TRUE(Journal()->FlushPending());
    // Two entries but one queued item: the failed batch is kept as a single item.
    EXPECT_EQ(Journal()->Queue().size(), 1);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // Once the lock is released, the next flush writes the kept batch and then the new entry,
    // which keeps second, third and fourth in order.
    JournalAction(&script, "BeforeExecute", "fourth");
    Journal()->Flush();
    EXPECT_TRUE(Journal()->Queue().isEmpty());
    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].at("SenderProp"), Text("second"));
    EXPECT_EQ(rows[2].at("SenderProp"), Text("third"));
    EXPECT_EQ(rows[3].at("SenderProp"), Text("fourth"));
}

TEST_F(kvlogTest, AFolderThatCannotTakeTheFileKeepsEntriesQueuedWithoutHarm)
{
    // /proc exists, and nobody, not even root, creates files in it.
    for (const QString& name : {dir.filePath("missing/journal.db"), QString("/proc/journal.db")}) {
        SCOPED_TRACE(name.toStdString());
        SetJournalFileName(name);
        TkvScript script;
        JournalAction(&script, "BeforeExecute", "kept");
        const EDatabaseError error("failed");
        JournalException(&error, &script, "Execute", {});
        ASSERT_TRUE(Journal());
        // The file could not be created, yet entries are still accepted into the queue.
        EXPECT_FALSE(Journal()->IsOpen());
        Journal()->Flush();
        // Flush leaves a single queued item that holds the action's value as the SQL literal
        // 'kept'.
        EXPECT_EQ(Journal()->Queue().size(), 1);
        EXPECT_TRUE(Journal()->Queue().first().contains("'kept'"));
        EXPECT_TRUE(Journal()->FlushPending());
        EXPECT_FALSE(QFileInfo::exists(name));
        // Freed here so that the next name in the loop gets a fresh journal object.
        FreeJournal();
    }
}

TEST_F(kvlogTest, FreeingTheJournalWritesWhatIsQueued)
{
    TkvScript script;
    JournalAction(&script, "BeforeExecute", "last second");
    // The entry is only pending, not yet written, when FreeJournal is called.
    ASSERT_TRUE(Journal()->FlushPending());
    FreeJournal();
    const std::vector<Row> rows = LogRows(fileName);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("SenderProp"), Text("last second"));
}

using kvlogSqliteTest = test::SqliteDatabaseTest;

TEST_F(kvlogSqliteTest, TheAnomalyWritersEntryReachesTheQueueOnTheMainThread)
{
    QTemporaryDir journalDir;
    const QString journalFile = journalDir.filePath("journal.db");
    SetJournalFileName(journalFile);
    ASSERT_TRUE(Journal());
    // The log hook throws, so the failure of SaveTransToLog is reported to the journal as an
    // exception entry.
    database.OnSaveTransToLog = [](TkvDatabase*, const QString&) {
        throw EDatabaseError(QStringLiteral("log unavailable"));
    };
    SetDefaultDatabase(&database);
    SaveTransToLog("Overlapped StartTransaction, TransactionCount = 1");
    // Waits for the writer threads; their entry is posted to the main thread, which is why the
    // queue is still empty afterwards.
    TSaveTransLogThread::WaitForAll();
    SetDefaultDatabase(nullptr);
    // The entry waits for the main thread's event loop.
    EXPECT_TRUE(Journal()->Queue().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Journal()->Queue().size(), 1);
    FreeJournal();
    // This fixture does not clear the journal settings itself, so the file name is reset here.
    SetJournalFileName({});
    const std::vector<Row> rows = LogRows(journalFile);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("Operation"), Text("SaveTransLogError"));
    EXPECT_EQ(rows[0].at("Error"), Text("log unavailable"));
    EXPECT_EQ(rows[0].at("SenderProp"),
              Text("\r\nBug Report --> Overlapped StartTransaction, TransactionCount = 1"));
}

// Runs in a process of its own (see below): one action entry, then an ordinary exit.
TEST(kvlogProcess, DISABLED_MakesOneEntryAndExits)
{
    // The file name comes from the parent test's environment. There is no FreeJournal here, so the
    // row can only be written by the process's own shutdown.
    SetJournalFileName(qEnvironmentVariable("KESTRIN_TEST_JOURNAL"));
    SetTraceToJournal(true);
    TkvScript script;
    script.setObjectName("scrExit");
    JournalAction(&script, "BeforeExecute", "SQL --> it's late");
}

TEST(kvlogProcess, ShutdownWritesTheQueueAndWindbgEchoesEntriesToStderr)
{
    struct Case
    {
        const char* name;
        QStringList switches;
        bool echoed;
    };
    const Case cases[] = {
        {"no switch", {}, false},
        {"dash", {"-WINDBG"}, true},
        {"slash, lower case", {"/windbg"}, true},
        {"other switch", {"-WINDBGX"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString fileName = dir.filePath("journal.db");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRIN_TEST_JOURNAL", fileName);
        child.setProcessEnvironment(env);
        // Reruns this same executable, letting only the disabled child test run, and appends the
        // switch under test.
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{"--gtest_also_run_disabled_tests",
                                "--gtest_filter=kvlogProcess.DISABLED_MakesOneEntryAndExits"} +
                        c.switches);
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        const std::vector<Row> rows = LogRows(fileName);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].at("SenderProp"), Text("SQL --> it's late"));
        // The echo lists the entry's values as SQL literals joined by commas, with the inner quote
        // doubled.
        const QString echo =
            "'<nil>',NULL,'TkvScript','scrExit','BeforeExecute','SQL --> it''s late'";
        // Only the exact switch, with a dash or a slash and in any case, turns on the echo;
        // "-WINDBGX" does not.
        EXPECT_EQ(QString::fromLocal8Bit(child.readAllStandardError()).contains(echo), c.echoed);
    }
}

} // namespace
} // namespace kestrin

#include "kvlogTest.moc"
