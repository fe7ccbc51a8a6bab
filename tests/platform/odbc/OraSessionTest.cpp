// What the Oracle session sends for its settings, recorded by a stand-in ODBC driver: no Oracle
// server exists here.
#include "platform/odbc/OraSession.h"

#include "platform/odbc/OdbcApi.h"

#include "tests/platform/odbc/OraRecording.h"
#include "tests/platform/odbc/PrintQString.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Each test gets a fresh recording file and a session that signs on as scott to ORCL through the
// recording driver.
class OraSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recording.IsValid());
        session.Driver = test::OraRecording::Driver();
        session.Server = "ORCL";
        session.Username = "scott";
        session.Password = "tiger";
    }

    test::OraRecording recording;
    TOraSession session;
};

TEST_F(OraSessionTest, ConnectSignsOnThenSetsTheSessionUp)
{
    session.Schema = "SALES";
    session.Options.DateFormat = "DD.MM.YYYY";
    session.AutoCommit = false;
    // Expected in order: the sign-on with each value in braces, the schema, the date format, then
    // attribute 102 (SQL_ATTR_AUTOCOMMIT) set to 0 because AutoCommit is false.
    session.Connect();
    EXPECT_EQ(recording.Lines(),
              QStringList({"connect DRIVER={" + test::OraRecording::Driver() +
                               "};DBQ={ORCL};UID={scott};PWD={tiger};",
                           "exec ALTER SESSION SET CURRENT_SCHEMA = SALES",
                           "exec ALTER SESSION SET NLS_DATE_FORMAT = 'DD.MM.YYYY'", "attr 102 0"}));
}

TEST_F(OraSessionTest, WithoutSettingsOnlyTheSignOnIsSent)
{
    session.Connect();
    // With default settings nothing follows the sign-on, not even an autocommit attribute.
    EXPECT_EQ(recording.Lines().size(), 1);
    session.Close();
    EXPECT_EQ(recording.Lines().last(), "disconnect");
}

TEST_F(OraSessionTest, ADirectServerBecomesAConnectDescriptor)
{
    // A host:port:SID string; with Direct set it is rewritten into a TCP descriptor instead of
    // being passed on as a name.
    session.Server = "db1.example:1521:ERP";
    session.Options.Direct = true;
    session.Connect();
    EXPECT_TRUE(recording.Lines().value(0).contains(
        "DBQ={(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=db1.example)(PORT=1521))"
        "(CONNECT_DATA=(SID=ERP)))}"))
        << recording.Lines().value(0).toStdString();
}

TEST_F(OraSessionTest, SessionValuesCannotBreakOutOfTheirStatements)
{
    // The quote inside the format is doubled, so everything after it stays inside the literal.
    session.Options.DateFormat = "YYYY-MM-DD'; DROP TABLE t; --";
    session.Connect();
    EXPECT_EQ(recording.Lines().value(1),
              "exec ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD''; DROP TABLE t; --'");
    session.Close();

    // A schema name is refused rather than quoted: Connect throws, the session stays closed, and
    // no CURRENT_SCHEMA statement is sent.
    session.Schema = "SALES; DROP TABLE t";
    EXPECT_THROW(session.Connect(), EDatabaseError);
    EXPECT_FALSE(session.Connected());
    EXPECT_FALSE(recording.Lines().join("\n").contains("CURRENT_SCHEMA"));
}

struct IsolationCase
{
    TIsolationLevel level;
    int odbcLevel;
};

// Oracle has two levels here: weaker requests go to read committed, stronger ones to serializable.
constexpr IsolationCase kIsolationCases[] = {
    {TIsolationLevel::ilReadCommitted, SQL_TXN_READ_COMMITTED},
    {TIsolationLevel::ilReadUnCommitted, SQL_TXN_READ_COMMITTED},
    {TIsolationLevel::ilRepeatableRead, SQL_TXN_SERIALIZABLE},
    {TIsolationLevel::ilIsolated, SQL_TXN_SERIALIZABLE},
    {TIsolationLevel::ilSnapshot, SQL_TXN_SERIALIZABLE},
};

TEST_F(OraSessionTest, TransactionsStartAtTheLevelOracleHas)
{
    session.Connect();
    for (const IsolationCase& c : kIsolationCases) {
        recording.Clear();
        session.StartTransaction(c.level);
        session.Commit();
        // 108 is SQL_ATTR_TXN_ISOLATION. Each transaction sets its level, turns autocommit off,
        // commits, and turns autocommit back on.
        EXPECT_EQ(recording.Lines(), QStringList({QStringLiteral("attr 108 %1").arg(c.odbcLevel),
                                                  "attr 102 0", "commit", "attr 102 1"}))
            << int(c.level);
    }
}

TEST_F(OraSessionTest, WithoutAutoCommitStatementsStayUncommittedAfterATransaction)
{
    session.AutoCommit = false;
    session.Connect();
    recording.Clear();
    session.StartTransaction(TIsolationLevel::ilReadCommitted);
    session.Commit();
    // 2 is SQL_TXN_READ_COMMITTED. Autocommit is not turned back on after the commit because it
    // was off before the transaction.
    EXPECT_EQ(recording.Lines(), QStringList({"attr 108 2", "attr 102 0", "commit"}));
}

TEST_F(OraSessionTest, ExecSQLBindsTheValuesInOrder)
{
    session.Connect();
    recording.Clear();
    // Each :name occurrence becomes ? and takes the next value, so the two uses of :a get 7 and 9.
    session.ExecSQL("UPDATE t SET a = :a, b = :b WHERE c = :a", {7, "Škofja Loka", 9});
    EXPECT_EQ(recording.Lines(),
              QStringList({"exec UPDATE t SET a = ?, b = ? WHERE c = ? [7|Škofja Loka|9]"}));
    // Fewer values than placeholders is an error.
    EXPECT_THROW(session.ExecSQL("UPDATE t SET a = :a", {}), EDatabaseError);
}

struct CharsetCase
{
    const char* charset;
    bool useUnicode;
    const char* codec;
};

// An empty charset, the UTF-8 names, and Unicode mode all give UTF-8. Windows code-page names
// match whatever their case.
constexpr CharsetCase kCharsetCases[] = {
    {"", false, "UTF-8"},
    {"EE8MSWIN1250", false, "CP1250"},
    {"cl8mswin1251", false, "CP1251"},
    {"AL32UTF8", false, "UTF-8"},
    {"UTF8", false, "UTF-8"},
    {"EE8MSWIN1250", true, "UTF-8"},
    {"CP1252", false, "CP1252"},
};

TEST_F(OraSessionTest, EightBitTextIsReadInTheClientCharacterSet)
{
    for (const CharsetCase& c : kCharsetCases) {
        session.Options.Charset = c.charset;
        session.Options.UseUnicode = c.useUnicode;
        session.Connect();
        EXPECT_EQ(session.Codec().Name(), c.codec) << c.charset << " " << c.useUnicode;
        session.Close();
    }
    session.Options.Charset = "EE8ISO8859P2";
    // A charset outside the table is refused at Connect.
    EXPECT_THROW(session.Connect(), EDatabaseError);
}

} // namespace
} // namespace kestrin
