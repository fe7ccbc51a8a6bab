// The sandbox through a real client: the FreeTDS ODBC driver under unixODBC, raw ODBC calls.
#include "tests/sandbox/OdbcClient.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>

#include <atomic>
#include <mutex>
#include <thread>

namespace kestrin::test {
namespace {

// Fixture for the read-only suites. One sandbox server is shared by every test of a suite through
// the static s_server, and these tests only read from it. When s_server is null, every test of the
// fixture is skipped instead of failing.
class SandboxOdbc : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so all its tests talk to the same server
    // process and the same port.
    static void SetUpTestSuite() { s_server = SandboxServer::Start(); }
    // Resetting the pointer after the last test destroys the server. Suites that start their own
    // server set this same static again.
    static void TearDownTestSuite() { s_server.reset(); }

    // Runs before each test. It turns a missing server into a skip, so no test body reaches
    // s_server->Port() on a null pointer.
    void SetUp() override
    {
        if (!s_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

    // Fills the shared FreeTDS connection string with this suite's port and password. CP1250 is
    // the default client charset, and the byte-level tests below depend on it.
    static QString ConnectionString(const QString& charset = QStringLiteral("CP1250"))
    {
        return OdbcConnection::ConnectionString(s_server->Port(), SandboxServer::Password(),
                                                charset);
    }

    // A connection to database; fails the test when it cannot connect.
    static std::unique_ptr<OdbcConnection>
    Connect(const QString& database = QStringLiteral("master"),
            const QString& charset = QStringLiteral("CP1250"))
    {
        // The connection is heap-allocated so a test can destroy it early with reset(), which ends
        // its session while other connections stay open.
        auto connection = std::make_unique<OdbcConnection>();
        const SQLRETURN rc = connection->Connect(ConnectionString(charset), database);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions
        // returning void. A failed connect is still recorded, and the returned connection makes
        // the test's later calls fail with their own diagnostics.
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Describe(connection->Diagnostics()).toStdString();
        return connection;
    }

    // Runs one query on a fresh statement and returns the first column of the first row. The
    // statement is freed on return, so calls can follow one another on the same connection.
    static QString Scalar(OdbcConnection& connection, const QString& sql)
    {
        OdbcStatement statement(connection);
        const SQLRETURN rc = statement.Execute(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc))
            << sql.toStdString() << ": " << Describe(statement.Diagnostics()).toStdString();
        // An empty result becomes the text "<no row>", so a comparison fails with readable text
        // instead of an empty optional.
        return statement.Scalar().value_or(QStringLiteral("<no row>"));
    }

    // Runs a statement for its effect only. A fatal ASSERT here returns from this helper alone,
    // not from the calling test.
    static void Exec(OdbcConnection& connection, const QString& sql)
    {
        OdbcStatement statement(connection);
        const SQLRETURN rc = statement.Execute(sql);
        // SQL_NO_DATA is accepted because ODBC 3 returns it from SQLExecDirect for statements that
        // affect no rows, and that is not a failure here.
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
            << sql.toStdString() << ": " << Describe(statement.Diagnostics()).toStdString();
    }

    // Inline static, so the fixture and all derived fixtures share one variable. Each suite's
    // SetUpTestSuite replaces its value.
    static inline std::unique_ptr<SandboxServer> s_server;
};

// One login attempt together with the answer expected for it. A native of 0 means success;
// otherwise the server's native error number and the end of its message must match.
struct LoginCase
{
    const char* name;
    const char* user;
    const char* password; // nullptr: the fixture's password
    const char* database;
    int native; // 0: the login succeeds
    const char* message;
};

// Database names with a bracket, mixed case and non-ASCII letters must still open.
// "MasterInAnyCase" passes "SA" and "Master" to check that both names are matched without regard
// to case.
constexpr LoginCase kLoginCases[] = {
    {"Master", "sa", nullptr, "master", 0, ""},
    {"MasterInAnyCase", "SA", nullptr, "Master", 0, ""},
    {"BracketInName", "sa", nullptr, "ERP]Bracket", 0, ""},
    {"NonAsciiName", "sa", nullptr, "ERP_Čžš", 0, ""},
    {"WrongPassword", "sa", "wrong", "master", 18456, "Login failed for user 'sa'."},
    {"UnknownLogin", "nobody", nullptr, "master", 18456, "Login failed for user 'nobody'."},
    {"UnknownDatabase", "sa", nullptr, "NoSuchDb", 4060,
     "Cannot open database \"NoSuchDb\" requested by the login. The login failed."},
};

// Adds the LoginCase parameter to the shared fixture, so the login cases reuse its server and its
// skip rule.
class SandboxLogin : public SandboxOdbc, public ::testing::WithParamInterface<LoginCase>
{
};

// Connects with the case's user and password, then checks either the current database or the error
// the server reports.
TEST_P(SandboxLogin, AnswersAsTheServerDoes)
{
    const LoginCase& login = GetParam();
    OdbcConnection connection;
    // A null password in the table stands for the fixture's real password, so only the
    // WrongPassword case sends a different one.
    const QString password =
        login.password ? QString::fromUtf8(login.password) : SandboxServer::Password();
    // Built by hand instead of through ConnectionString so the UID can change per case. The
    // password goes inside braces, as ODBC connection strings allow, so characters such as ';'
    // stay part of it.
    const QString text = QStringLiteral("DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=%2;PWD={%3};"
                                        "TDS_Version=7.4;ClientCharset=CP1250")
                             .arg(s_server->Port())
                             .arg(QString::fromUtf8(login.user), password);
    // The database is passed apart from the connection string and becomes the current catalog.
    const SQLRETURN rc = connection.Connect(text, QString::fromUtf8(login.database));
    if (login.native == 0) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Describe(connection.Diagnostics()).toStdString();
        // Compared in lower case because "Master" is asked for while db_name() returns the stored
        // spelling.
        EXPECT_EQ(Scalar(connection, QStringLiteral("select db_name()")).toLower(),
                  QString::fromUtf8(login.database).toLower());
        return;
    }
    // A refused login must fail outright with SQL_ERROR, not as success with a warning.
    ASSERT_EQ(rc, SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.Diagnostics();
    // Every diagnostic record is searched for the expected native number, not just the first one.
    const auto found = std::find_if(diagnostics.begin(), diagnostics.end(),
                                    [&](const Diagnostic& d) { return d.native == login.native; });
    ASSERT_NE(found, diagnostics.end()) << Describe(diagnostics).toStdString();
    // Compared with endsWith because ODBC drivers put bracketed component prefixes in front of the
    // server's message text.
    EXPECT_TRUE(found->message.endsWith(QString::fromUtf8(login.message)))
        << found->message.toStdString();
}

// The name generator uses each case's name field, so test names read like
// Cases/SandboxLogin.AnswersAsTheServerDoes/WrongPassword. These names must stay unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SandboxLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Lists databases the way the access layer does and checks which names appear and in what order.
TEST_F(SandboxOdbc, ListsTheUserDatabasesInNameOrder)
{
    auto connection = Connect();
    OdbcStatement statement(*connection);
    // The owner_sid filter is what keeps master and tempdb out of the list, as the two checks
    // below require.
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(
        QStringLiteral("SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1"))));
    QStringList names;
    for (const QStringList& row : statement.Rows()) {
        names << row.front();
    }
    EXPECT_FALSE(names.contains(QStringLiteral("master")));
    EXPECT_FALSE(names.contains(QStringLiteral("tempdb")));
    // Names with a space, ']', ';', '}' and non-ASCII letters must all come back unchanged through
    // the driver.
    for (const char* name :
         {"ERP_One", "ERP_NoKey", "ERP_Empty", "ERP_Three", "ERP_NoTable", "ERP_User7", "ERP Blank",
          "ERP]Bracket", "ERP;Semicolon", "ERP}Brace", "ERP_Čžš", "ERP_Lookup"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    }
    // Checks only a subset of plain names. Each one must come after its neighbour; a missing name
    // gives index -1 and breaks the order check.
    const QStringList ordered{QStringLiteral("ERP_Empty"), QStringLiteral("ERP_Lookup"),
                              QStringLiteral("ERP_NoKey"), QStringLiteral("ERP_One"),
                              QStringLiteral("ERP_Three"), QStringLiteral("ERP_User7")};
    for (qsizetype i = 1; i < ordered.size(); ++i) {
        EXPECT_LT(names.indexOf(ordered[i - 1]), names.indexOf(ordered[i]))
            << ordered[i].toStdString();
    }
}

// Two sessions on different databases answer the server and session queries the access layer
// reads.
TEST_F(SandboxOdbc, ReportsTheSessionFactsTheAccessLayerReads)
{
    auto first = Connect(QStringLiteral("ERP_User7"));
    auto second = Connect(QStringLiteral("ERP_One"));
    // Separate connections must be separate sessions, so their @@SPID values differ.
    EXPECT_NE(Scalar(*first, QStringLiteral("select @@SPID")),
              Scalar(*second, QStringLiteral("select @@SPID")));
    EXPECT_EQ(Scalar(*first, QStringLiteral("select @@TRANCOUNT")), QStringLiteral("0"));
    EXPECT_EQ(Scalar(*first, QStringLiteral("select serverproperty('ProductVersion')")),
              QStringLiteral("15.0.2000.5"));
    // parsename counts parts from the right, so part 4 of "15.0.2000.5" is "15", and tinyint
    // prints it as "15".
    EXPECT_EQ(Scalar(*first, QStringLiteral("select convert(tinyint, parsename(cast(serverproperty("
                                            "'ProductVersion') as varchar(30)), 4))")),
              QStringLiteral("15"));
    // Calls the user-id function only when it exists and otherwise selects 0. ERP_User7 is
    // expected to have it (answer 7) and ERP_One not (answer 0).
    const QString userId =
        QStringLiteral("if object_id('dbo.fQX_UserGetCurrentUserID') is not null   SELECT "
                       "dbo.fQX_UserGetCurrentUserID() else   SELECT 0");
    EXPECT_EQ(Scalar(*first, userId), QStringLiteral("7"));
    EXPECT_EQ(Scalar(*second, userId), QStringLiteral("0"));
    SQLWCHAR version[64] = {};
    SQLSMALLINT length = 0;
    // The buffer length is in bytes: sizeof(version) is 128 for 64 wide characters. ODBC formats
    // SQL_DBMS_VER as ##.##.####, so "15.0.2000" comes back as "15.00.2000".
    SQLGetInfoW(first->Handle(), SQL_DBMS_VER, version, sizeof(version), &length);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(version)),
              QStringLiteral("15.00.2000"));
}

// The result column's declared width must fit the longest value of the union, not the first
// branch's type.
TEST_F(SandboxOdbc, DeclaresResultsWideEnoughForEveryValue)
{
    auto connection = Connect(QStringLiteral("ERP_One"));
    OdbcStatement statement(*connection);
    // The first branch has a varchar(2) type but yields the six-character 'abcdef'. If the column
    // were declared from that type, the value would be cut to "ab".
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral(
        "select coalesce(cast(NULL as varchar(2)), 'abcdef') union all select 'x' union all "
        "select acOlapServer + '/' + acOLAPDatabase from tZE_AnlyParameters"))));
    EXPECT_EQ(statement.Rows(),
              (std::vector<QStringList>{{QStringLiteral("abcdef")},
                                        {QStringLiteral("x")},
                                        {QStringLiteral("olap.example.local/ERP_One_OLAP")}}));
}

// Reads the parameter table from databases with 0, 1 and 3 rows and with awkward names, then reads
// from a database where the table is missing.
TEST_F(SandboxOdbc, ReadsTheParameterTablesOfTheSample)
{
    struct Expected
    {
        const char* database;
        int rows;
    };
    // Each database gets its own connection, because the current catalog is fixed when a
    // connection is opened.
    for (const Expected expected :
         {Expected{"ERP_One", 1}, Expected{"ERP_NoKey", 1}, Expected{"ERP_Empty", 0},
          Expected{"ERP_Three", 3}, Expected{"ERP Blank", 1}, Expected{"ERP}Brace", 1}}) {
        auto connection = Connect(QString::fromUtf8(expected.database));
        OdbcStatement statement(*connection);
        ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral(
            "select acOlapServer, acOLAPDatabase, acHostingUser, acHostingPassword from "
            "tZE_AnlyParameters"))))
            << expected.database;
        const auto rows = statement.Rows();
        EXPECT_EQ(int(rows.size()), expected.rows) << expected.database;
        if (!rows.empty()) {
            // All four selected columns must come back, even when some of them hold NULL.
            EXPECT_EQ(rows.front().size(), 4);
        }
    }
    // ERP_NoTable has no such table, so the query must fail with SQLSTATE 42S02 and native error
    // 208.
    auto missing = Connect(QStringLiteral("ERP_NoTable"));
    OdbcStatement statement(*missing);
    EXPECT_EQ(statement.Execute(QStringLiteral("SELECT acHostingPassword FROM tZE_AnlyParameters")),
              SQL_ERROR);
    const auto diagnostics = statement.Diagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().state, QStringLiteral("42S02"));
    EXPECT_EQ(diagnostics.front().native, 208);
    EXPECT_TRUE(diagnostics.front().message.endsWith(
        QStringLiteral("Invalid object name 'tZE_AnlyParameters'.")));
}

// Each of these suites changes data, so each gets a sandbox of its own.
class SandboxWrites : public SandboxOdbc
{
protected:
    // Hides the base SetUpTestSuite with the same body, so this suite starts its own server in the
    // shared s_server. The inherited TearDownTestSuite then resets it.
    static void SetUpTestSuite() { s_server = SandboxServer::Start(); }
};

// Updates one row through three bound 8-bit parameters and reads the row back.
TEST_F(SandboxWrites, UpdatesAParameterRowThroughBoundParameters)
{
    auto connection = Connect(QStringLiteral("ERP_One"));
    OdbcStatement update(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(
        update.Prepare(QStringLiteral("UPDATE tZE_AnlyParameters SET acHostingUser=?, "
                                      "acHostingPassword=? WHERE acOlapServer=?"))));
    // Uses BindBytes' defaults of SQL_VARCHAR with size 100. The statement keeps the bytes until
    // execution.
    update.BindBytes(1, "new_user");
    update.BindBytes(2, "S\x8A"
                        "ifra"); // "Šifra" in code page 1250
    update.BindBytes(3, "olap.example.local");
    ASSERT_TRUE(SQL_SUCCEEDED(update.ExecutePrepared()))
        << Describe(update.Diagnostics()).toStdString();
    // The WHERE clause matches the one sample row, so exactly one row changes.
    EXPECT_EQ(update.RowCount(), 1);

    OdbcStatement select(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(select.Execute(
        QStringLiteral("select acHostingUser, acHostingPassword from tZE_AnlyParameters"))));
    const auto rows = select.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QStringLiteral("new_user"));
    // The expression evaluates to "SŠifra": mid(0, 1) of "SŠifra" is "S", and mid(0, 5) of "Šifra"
    // is the whole word.
    EXPECT_EQ(rows[0][1], QStringLiteral("SŠifra").mid(0, 1) + QStringLiteral("Šifra").mid(0, 5));
}

// ERP_Three holds two rows that are equal in every column, which is the case a table without a key
// must survive.
TEST_F(SandboxWrites, UpdateTopOneTouchesOneOfTwoEqualRows)
{
    auto connection = Connect(QStringLiteral("ERP_Three"));
    OdbcStatement update(*connection);
    // The guard the access layer writes for a table without a primary key.
    ASSERT_TRUE(SQL_SUCCEEDED(update.Prepare(QStringLiteral(
        "UPDATE TOP (1) tZE_AnlyParameters SET acHostingPassword=? WHERE acOlapServer=? AND "
        "(acOLAPDatabase=? OR (acOLAPDatabase IS NULL AND ? IS NULL)) AND "
        "(acHostingUser=? OR (acHostingUser IS NULL AND ? IS NULL)) AND acHostingPassword=?"))));
    update.BindBytes(1, "Changed");
    update.BindBytes(2, "olap2.example.local");
    update.BindBytes(3, "ERP_Three_OLAP");
    update.BindBytes(4, "ERP_Three_OLAP");
    update.BindBytes(5, "host_user");
    update.BindBytes(6, "host_user");
    update.BindBytes(7, "Drugo2");
    ASSERT_TRUE(SQL_SUCCEEDED(update.ExecutePrepared()))
        << Describe(update.Diagnostics()).toStdString();
    // TOP (1) limits the change to one of the two equal rows. Afterwards, one row reads 'Changed'
    // and the other still reads 'Drugo2'.
    EXPECT_EQ(update.RowCount(), 1);
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select count(*) from tZE_AnlyParameters "
                                                 "where acHostingPassword = 'Changed'")),
              QStringLiteral("1"));
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select count(*) from tZE_AnlyParameters "
                                                 "where acHostingPassword = 'Drugo2'")),
              QStringLiteral("1"));

    // With NULL bound, "acHostingUser = NULL" is unknown, so only the IS NULL branch could match a
    // row.
    OdbcStatement nulls(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(nulls.Prepare(
        QStringLiteral("UPDATE TOP (1) tZE_AnlyParameters SET acHostingUser=? WHERE "
                       "(acHostingUser=? OR (acHostingUser IS NULL AND ? IS NULL))"))));
    nulls.BindBytes(1, "x");
    nulls.BindNull(2, SQL_VARCHAR);
    nulls.BindNull(3, SQL_VARCHAR);
    ASSERT_TRUE(SQL_SUCCEEDED(nulls.ExecutePrepared()));
    EXPECT_EQ(nulls.RowCount(), 0); // no row has a NULL user
}

// Stores all 128 bytes from 0x80 to 0xFF through a parameter and checks they come back unchanged
// and compare equal in a query.
TEST_F(SandboxWrites, KeepsEveryHighByteOfAVarcharExactly)
{
    // Setup runs through the server object, not through ODBC, so only the statements under test go
    // through the driver.
    s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE RoundTrip"));
    s_server->Execute(
        QStringLiteral("RoundTrip"),
        QStringLiteral("CREATE TABLE tBytes (anId int PRIMARY KEY, acText varchar(128))"));
    QByteArray high;
    // 128 bytes, from 0x80 to 0xFF, which exactly fills varchar(128).
    for (int b = 0x80; b <= 0xFF; ++b) {
        high.append(char(b));
    }
    auto connection = Connect(QStringLiteral("RoundTrip"));
    OdbcStatement insert(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(insert.Prepare(QStringLiteral("INSERT INTO tBytes VALUES (1, ?)"))));
    insert.BindBytes(1, high, SQL_VARCHAR, 128);
    ASSERT_TRUE(SQL_SUCCEEDED(insert.ExecutePrepared()))
        << Describe(insert.Diagnostics()).toStdString();

    OdbcStatement select(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(select.Execute(QStringLiteral("SELECT acText FROM tBytes"))));
    // Read as raw SQL_C_CHAR bytes, and compared as hex so a mismatch shows which byte changed.
    const std::vector<QByteArray> values = select.ByteColumn();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].toHex(), high.toHex());

    // The server read the bytes as code page 1250: 0x8A is Š, 0xE8 is č.
    EXPECT_EQ(Scalar(*connection, QStringLiteral("SELECT count(*) FROM tBytes WHERE "
                                                 "substring(acText, 11, 1) = N'Š' AND "
                                                 "substring(acText, 105, 1) = N'č'")),
              QStringLiteral("1"));
    // A parameter in the query finds the row by the same bytes.
    OdbcStatement find(*connection);
    // Binding the same bytes in a WHERE clause must find the stored row, which checks the bytes on
    // the way in as well as out.
    ASSERT_TRUE(
        SQL_SUCCEEDED(find.Prepare(QStringLiteral("SELECT anId FROM tBytes WHERE acText = ?"))));
    find.BindBytes(1, high, SQL_VARCHAR, 128);
    ASSERT_TRUE(SQL_SUCCEEDED(find.ExecutePrepared()));
    EXPECT_EQ(find.Scalar(), QStringLiteral("1"));
}

// A column definition, the literal stored in it, what SQLDescribeColW must report for it, and its
// text form.
struct ColumnCase
{
    const char* name;
    const char* definition;
    const char* literal;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLSMALLINT nullable;
    const char* text; // the value as SQL_C_WCHAR text
};

// A size of 0 for varbinary(max) is the expected described size of that unlimited type. The "Null"
// row expects the "<null>" text that Rows() gives for a NULL value.
constexpr ColumnCase kColumnCases[] = {
    {"Int", "int NOT NULL", "2147483647", SQL_INTEGER, 10, 0, SQL_NO_NULLS, "2147483647"},
    {"BigInt", "bigint", "-9000000000", SQL_BIGINT, 19, 0, SQL_NULLABLE, "-9000000000"},
    {"SmallInt", "smallint", "-32768", SQL_SMALLINT, 5, 0, SQL_NULLABLE, "-32768"},
    {"TinyInt", "tinyint", "255", SQL_TINYINT, 3, 0, SQL_NULLABLE, "255"},
    {"Bit", "bit", "1", SQL_BIT, 1, 0, SQL_NULLABLE, "1"},
    {"Float", "float", "1.5", SQL_DOUBLE, 53, 0, SQL_NULLABLE, "1.5"},
    {"Decimal", "decimal(18,4)", "-1234.5678", SQL_NUMERIC, 18, 4, SQL_NULLABLE, "-1234.5678"},
    {"Decimal38", "decimal(38,10)", "-1234567890123456789012345678.0123456789", SQL_NUMERIC, 38, 10,
     SQL_NULLABLE, "-1234567890123456789012345678.0123456789"},
    {"UniqueIdentifier", "uniqueidentifier", "'6f9619ff-8b86-d011-b42d-00c04fc964ff'", SQL_GUID, 36,
     0, SQL_NULLABLE, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"VarChar", "varchar(30)", "'Čšž abc'", SQL_VARCHAR, 30, 0, SQL_NULLABLE, "Čšž abc"},
    {"NVarChar", "nvarchar(20)", "N'Ωmega'", SQL_WVARCHAR, 20, 0, SQL_NULLABLE, "Ωmega"},
    {"DateTime", "datetime", "'2024-02-29 13:45:30.123'", SQL_TYPE_TIMESTAMP, 23, 3, SQL_NULLABLE,
     "2024-02-29 13:45:30.123"},
    {"DateTime2", "datetime2", "'2024-02-29 13:45:30.1234567'", SQL_TYPE_TIMESTAMP, 27, 7,
     SQL_NULLABLE, "2024-02-29 13:45:30.1234567"},
    {"VarBinaryMax", "varbinary(max)", "0x0102FF", SQL_VARBINARY, 0, 0, SQL_NULLABLE, "0102ff"},
    {"Null", "int", "NULL", SQL_INTEGER, 10, 0, SQL_NULLABLE, "<null>"},
};

// Every type case shares one Types database, created once for the suite. Each case then adds its
// own table.
class SandboxColumns : public SandboxOdbc, public ::testing::WithParamInterface<ColumnCase>
{
protected:
    static void SetUpTestSuite()
    {
        // The base method starts the server. The database is created only when that worked,
        // because SetUp skips the tests otherwise.
        SandboxOdbc::SetUpTestSuite();
        if (s_server) {
            s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Types"));
        }
    }
};

TEST_P(SandboxColumns, DescribesAndReturnsEachType)
{
    const ColumnCase& column = GetParam();
    // The case name becomes the table name, for example "Int" gives "tInt", so the cases never
    // collide.
    const QString table = QStringLiteral("t%1").arg(QLatin1String(column.name));
    // For "Int" this runs "CREATE TABLE tInt (c int NOT NULL); INSERT INTO tInt VALUES
    // (2147483647)".
    s_server->Execute(
        QStringLiteral("Types"),
        QStringLiteral("CREATE TABLE %1 (c %2); INSERT INTO %1 VALUES (%3)")
            .arg(table, QString::fromUtf8(column.definition), QString::fromUtf8(column.literal)));
    auto connection = Connect(QStringLiteral("Types"));
    OdbcStatement statement(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(QStringLiteral("SELECT c FROM %1").arg(table))));
    SQLWCHAR name[64] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // The result is described before any fetch, as the access layer describes columns right after
    // it executes a query.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColW(statement.Handle(), 1, name, 64, &nameLength, &type,
                                              &size, &digits, &nullable)));
    // Uses the returned length, not a terminating zero, to read exactly the name the driver wrote.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(name), nameLength),
              QStringLiteral("c"));
    EXPECT_EQ(type, column.sqlType);
    EXPECT_EQ(size, column.size);
    EXPECT_EQ(digits, column.digits);
    EXPECT_EQ(nullable, column.nullable);
    const auto rows = statement.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QString::fromUtf8(column.text));
}

INSTANTIATE_TEST_SUITE_P(Types, SandboxColumns, ::testing::ValuesIn(kColumnCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Decimal(38,10) values at both ends of the range, and tiny values, must pass through the driver
// as text without rounding, including through arithmetic on the server.
TEST_F(SandboxWrites, KeepsDecimalsExactThroughTheDriver)
{
    s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Amounts"));
    s_server->Execute(QStringLiteral("Amounts"),
                      QStringLiteral("CREATE TABLE tAmount (anId int, anValue decimal(38,10))"));
    auto connection = Connect(QStringLiteral("Amounts"));
    // In ascending order, as the query below sorts them.
    const QByteArray values[] = {"-1234567890123456789012345678.0123456789", "-0.0000000001",
                                 "0.0000000000", "12345678901234.5678000000",
                                 "9999999999999999999999999999.9999999999"};
    OdbcStatement insert(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(insert.Prepare(QStringLiteral("INSERT INTO tAmount VALUES (?, ?)"))));
    // Row i gets id i and the text values[i]. Because the values are listed in ascending order,
    // row i of the sorted read matches values[i].
    for (int i = 0; i < int(std::size(values)); ++i) {
        QByteArray text = values[i];
        SQLLEN length = text.size();
        insert.BindInt(1, i);
        // Bound by hand to the local text and length. Both live until ExecutePrepared in the same
        // iteration, and parameter 2 is bound again on the next pass.
        SQLBindParameter(insert.Handle(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 10,
                         text.data(), text.size(), &length);
        ASSERT_TRUE(SQL_SUCCEEDED(insert.ExecutePrepared()))
            << Describe(insert.Diagnostics()).toStdString();
    }
    OdbcStatement read(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(read.Execute(
        QStringLiteral("select anValue, anValue + 0, -anValue from tAmount order by anValue"))));
    const auto rows = read.Rows();
    ASSERT_EQ(rows.size(), std::size(values));
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString value = QString::fromLatin1(values[i]);
        // The expected negation removes a leading '-' ("-0.0000000001" gives "0.0000000001"),
        // keeps zero as it is, and otherwise adds a '-'.
        const QString negated = value.startsWith(QLatin1Char('-'))       ? value.mid(1)
                                : value == QLatin1String("0.0000000000") ? value
                                                                         : QLatin1Char('-') + value;
        EXPECT_EQ(rows[i], (QStringList{value, value, negated}));
    }
}

// A uniqueidentifier parameter sent as a binary SQLGUID must match the GUID stored as text. The
// second row's NEWID() keeps the match from being the only row in the table.
TEST_F(SandboxWrites, TakesUniqueIdentifierParametersAsGuids)
{
    s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Guids"));
    s_server->Execute(QStringLiteral("Guids"),
                      QStringLiteral("CREATE TABLE tKey (id uniqueidentifier, n int); INSERT "
                                     "INTO tKey VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', "
                                     "1), (NEWID(), 2)"));
    auto connection = Connect(QStringLiteral("Guids"));
    OdbcStatement find(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(find.Prepare(QStringLiteral("SELECT n FROM tKey WHERE id = ?"))));
    // Data1, Data2 and Data3 take the first three groups of the literal above, and Data4 takes its
    // last eight bytes.
    SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    SQLLEN length = sizeof guid;
    SQLBindParameter(find.Handle(), 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 16, 0, &guid,
                     sizeof guid, &length);
    ASSERT_TRUE(SQL_SUCCEEDED(find.ExecutePrepared()))
        << Describe(find.Diagnostics()).toStdString();
    EXPECT_EQ(find.Rows(), (std::vector<QStringList>{{QStringLiteral("1")}}));
}

// Follows @@TRANCOUNT through driver-level transactions and T-SQL ones, with a second session
// checking what has become visible.
TEST_F(SandboxWrites, CountsTransactionsAsTheDriverDrivesThem)
{
    s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Tx"));
    s_server->Execute(QStringLiteral("Tx"), QStringLiteral("CREATE TABLE t (a int)"));
    auto connection = Connect(QStringLiteral("Tx"));
    auto observer = Connect(QStringLiteral("Tx"));
    // count reads the transaction depth on the session under test, and seen counts rows from the
    // observer session.
    const auto count = [&] { return Scalar(*connection, QStringLiteral("select @@TRANCOUNT")); };
    const auto seen = [&] { return Scalar(*observer, QStringLiteral("select count(*) from t")); };

    // Turning autocommit off must open a transaction at once, so the depth is 1 before any
    // statement runs.
    ASSERT_TRUE(SQL_SUCCEEDED(connection->SetAutocommit(false)));
    EXPECT_EQ(count(), QStringLiteral("1"));
    Exec(*connection, QStringLiteral("insert into t values (1)"));
    // The uncommitted insert is not counted by the observer session.
    EXPECT_EQ(seen(), QStringLiteral("0"));
    ASSERT_TRUE(SQL_SUCCEEDED(connection->EndTransaction(false)));
    EXPECT_EQ(count(), QStringLiteral("1")); // a new transaction began at once
    Exec(*connection, QStringLiteral("insert into t values (2)"));
    ASSERT_TRUE(SQL_SUCCEEDED(connection->EndTransaction(true)));
    // Only row 2 is visible: row 1 was rolled back and row 2 was committed.
    EXPECT_EQ(seen(), QStringLiteral("1"));
    ASSERT_TRUE(SQL_SUCCEEDED(connection->SetAutocommit(true)));
    EXPECT_EQ(count(), QStringLiteral("0"));

    // Nested BEGINs raise the depth to 2, and COMMIT only lowers it to 1.
    Exec(*connection, QStringLiteral("BEGIN TRAN"));
    Exec(*connection, QStringLiteral("BEGIN TRANSACTION"));
    EXPECT_EQ(count(), QStringLiteral("2"));
    Exec(*connection, QStringLiteral("COMMIT"));
    EXPECT_EQ(count(), QStringLiteral("1"));
    Exec(*connection, QStringLiteral("insert into t values (3)"));
    // ROLLBACK ends every nested level at once and discards row 3, so the depth becomes 0 and the
    // observer still counts 1.
    Exec(*connection, QStringLiteral("ROLLBACK"));
    EXPECT_EQ(count(), QStringLiteral("0"));
    EXPECT_EQ(seen(), QStringLiteral("1"));

    // A session that leaves with an open transaction loses its changes.
    Exec(*connection, QStringLiteral("BEGIN TRAN insert into t values (4)"));
    // Destroying the connection ends the session while row 4's transaction is still open, and the
    // observer must not see that row.
    connection.reset();
    EXPECT_EQ(seen(), QStringLiteral("1"));
}

// The middle insert of the batch overflows acOlapServer. The statements before and after it must
// still run.
TEST_F(SandboxWrites, GoesOnAfterAFailedStatementOfABatch)
{
    auto connection = Connect(QStringLiteral("ERP_Empty"));
    OdbcStatement batch(*connection);
    // The three inserts are separated only by spaces and run as one batch.
    SQLRETURN rc = batch.Execute(
        QStringLiteral("insert into tZE_AnlyParameters (acOlapServer) values ('first') "
                       "insert into tZE_AnlyParameters (acOlapServer) values (replicate('x', 200)) "
                       "insert into tZE_AnlyParameters (acOlapServer) values ('third')"));
    bool truncation = false;
    // Walks every result of the batch and gathers the diagnostics of each one. The cap of 10 stops
    // the loop if SQL_NO_DATA never arrives.
    for (int results = 0; rc != SQL_NO_DATA && results < 10; ++results) {
        for (const Diagnostic& diagnostic : batch.Diagnostics()) {
            // 8152 is the native error that the error table below pairs with "String or binary
            // data would be truncated.".
            truncation = truncation || diagnostic.native == 8152;
        }
        rc = batch.MoreResults();
    }
    EXPECT_TRUE(truncation);
    // Both the first and the third insert must have committed, so the count is 2.
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select count(*) from tZE_AnlyParameters where "
                                                 "acOlapServer in ('first', 'third')")),
              QStringLiteral("2"));
}

// SQLPrimaryKeysW must report the key of the keyed table and nothing for the keyless copy of it.
TEST_F(SandboxOdbc, AnswersPrimaryKeysForTheAccessLayer)
{
    // The statement is declared after the connection, so it is freed first. The rows are copied
    // out before either one goes away.
    const auto keys = [&](const QString& database) {
        auto connection = Connect(database);
        OdbcStatement statement(*connection);
        const std::u16string table = QStringLiteral("tZE_AnlyParameters").toStdU16String();
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLPrimaryKeysW(statement.Handle(), nullptr, 0, nullptr, 0,
                            reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(table.c_str())),
                            SQLSMALLINT(table.size()))))
            << Describe(statement.Diagnostics()).toStdString();
        return statement.Rows();
    };
    const auto keyed = keys(QStringLiteral("ERP_One"));
    ASSERT_EQ(keyed.size(), 1u);
    // mid(2) drops TABLE_CAT and TABLE_SCHEM. What is left is TABLE_NAME, COLUMN_NAME, KEY_SEQ and
    // PK_NAME.
    EXPECT_EQ(keyed[0].mid(2),
              (QStringList{QStringLiteral("tZE_AnlyParameters"), QStringLiteral("acOlapServer"),
                           QStringLiteral("1"), QStringLiteral("PK_tZE_AnlyParameters")}));
    // ERP_NoKey has the same table without a primary key, so the catalog call returns no rows.
    EXPECT_TRUE(keys(QStringLiteral("ERP_NoKey")).empty());
}

// Catalog calls must return the columns of one table and every table of the current database.
TEST_F(SandboxOdbc, AnswersColumnsAndTablesOfTheCatalog)
{
    auto connection = Connect(QStringLiteral("ERP_Lookup"));
    OdbcStatement columns(*connection);
    const std::u16string table = QStringLiteral("tLookupDocuments").toStdU16String();
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLColumnsW(columns.Handle(), nullptr, 0, nullptr, 0,
                                  reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(table.c_str())),
                                  SQLSMALLINT(table.size()), nullptr, 0)))
        << Describe(columns.Diagnostics()).toStdString();
    QStringList described;
    for (const QStringList& row : columns.Rows()) {
        // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, NULLABLE
        described << QStringList{row[3], row[4], row[5], row[6], row[10]}.join(QLatin1Char(' '));
    }
    // DATA_TYPE uses ODBC codes: 4 is SQL_INTEGER, 12 is SQL_VARCHAR and 93 is SQL_TYPE_TIMESTAMP.
    // NULLABLE 0 marks a NOT NULL column.
    EXPECT_EQ(described, (QStringList{QStringLiteral("anQId 4 int identity 10 0"),
                                      QStringLiteral("acKey 12 varchar 13 0"),
                                      QStringLiteral("acName 12 varchar 60 1"),
                                      QStringLiteral("adDate 93 datetime 23 1")}));

    OdbcStatement tables(*connection);
    const std::u16string any = QStringLiteral("%").toStdU16String();
    // The table type is passed in single quotes, a form ODBC accepts for a list of types.
    const std::u16string type = QStringLiteral("'TABLE'").toStdU16String();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTablesW(
        tables.Handle(), nullptr, 0, nullptr, 0,
        reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(any.c_str())), SQLSMALLINT(any.size()),
        reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(type.c_str())),
        SQLSMALLINT(type.size()))))
        << Describe(tables.Diagnostics()).toStdString();
    QStringList names;
    for (const QStringList& row : tables.Rows()) {
        // Column 2 of an SQLTables row is TABLE_NAME.
        names << row[2];
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("tLookupDocuments"),
                                  QStringLiteral("tZE_AnlyParameters")}));
}

// One failing statement together with the native number, SQLSTATE and message ending the client
// must get for it.
struct ErrorCase
{
    const char* name;
    const char* sql;
    int native;
    const char* state;
    const char* message;
};

// Most cases run against ERP_NoKey's tZE_AnlyParameters. "Truncation" tries to change that table,
// and the test checks afterwards that nothing changed.
constexpr ErrorCase kErrorCases[] = {
    {"InvalidObject", "select * from tNothing", 208, "42S02", "Invalid object name 'tNothing'."},
    {"UnknownProcedure", "exec pNothing 1", 2812, "42000",
     "Could not find stored procedure 'pNothing'."},
    {"SyntaxNear", "select 1 +", 102, "42000", "Incorrect syntax near '+'."},
    {"SyntaxNearKeyword", "select * from where", 156, "42000",
     "Incorrect syntax near the keyword 'WHERE'."},
    {"Truncation", "update tZE_AnlyParameters set acHostingUser = replicate('x', 101)", 8152,
     "22001", "String or binary data would be truncated."},
    {"Conversion", "select cast(acOlapServer as int) from tZE_AnlyParameters", 245, "22018",
     "Conversion failed when converting the varchar value 'olap.example.local' to data type int."},
    {"InvalidColumn", "select acNothing from tZE_AnlyParameters", 207, "42S22",
     "Invalid column name 'acNothing'."},
    {"Unsupported", "MERGE tZE_AnlyParameters USING x ON 1 = 1", 102, "42000",
     "The sandbox does not support MERGE statements."},
    {"DivideByZero", "select 1 / 0", 8134, "22012", "Divide by zero error encountered."},
    {"IntOverflow", "select 2147483647 * 2", 8115, "HY019",
     "Arithmetic overflow error converting expression to data type int."},
    {"IntOverflowInACondition", "select 1 from tZE_AnlyParameters where -2147483647 - 2 < 0", 8115,
     "HY019", "Arithmetic overflow error converting expression to data type int."},
    {"RaiseError", "raiserror('Stock of %s is short by %d.', 16, 1, 'A-1', 3)", 50000, "42000",
     "Stock of A-1 is short by 3."},
    {"Throw", "throw 50001, 'The period is closed.', 1", 50001, "42000", "The period is closed."},
    {"BigintOverflow", "select cast(9223372036854775807 as bigint) + 1", 8115, "HY019",
     "Arithmetic overflow error converting expression to data type bigint."},
};

// Adds the ErrorCase parameter to the shared read-only fixture.
class SandboxErrors : public SandboxOdbc, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(SandboxErrors, ReachTheClientAsTheServerSendsThem)
{
    const ErrorCase& error = GetParam();
    auto connection = Connect(QStringLiteral("ERP_NoKey"));
    OdbcStatement statement(*connection);
    const SQLRETURN rc = statement.Execute(QString::fromUtf8(error.sql));
    // An error in the result stream surfaces on the fetch.
    std::vector<Diagnostic> diagnostics = statement.Diagnostics();
    // Errors raised while rows are produced come after a successful execute. The fetch must fail,
    // and its diagnostics replace the ones read before.
    if (SQL_SUCCEEDED(rc)) {
        EXPECT_EQ(SQLFetch(statement.Handle()), SQL_ERROR);
        diagnostics = statement.Diagnostics();
    }
    // Only the first record is compared, so the server's error must come before any other record.
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front().native, error.native);
    EXPECT_EQ(diagnostics.front().state, QLatin1String(error.state));
    EXPECT_TRUE(diagnostics.front().message.endsWith(QString::fromUtf8(error.message)))
        << diagnostics.front().message.toStdString();
    // The session goes on, and a failed change changed nothing.
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select acHostingUser from tZE_AnlyParameters")),
              QStringLiteral("host_user"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Ten threads, each with its own connection and statement, run the same parameter query at once on
// different sessions.
TEST_F(SandboxOdbc, ServesTenSessionsAtOnce)
{
    constexpr int kSessions = 10;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    QStringList spids;
    std::mutex mutex;
    for (int i = 0; i < kSessions; ++i) {
        // i is captured by value so each thread keeps its own index, while the shared counters are
        // captured by reference.
        threads.emplace_back([&, i] {
            OdbcConnection connection;
            if (!SQL_SUCCEEDED(
                    connection.Connect(ConnectionString(), QStringLiteral("ERP_Lookup")))) {
                return;
            }
            OdbcStatement statement(connection);
            statement.Prepare(
                QStringLiteral("select count(*), @@spid from tLookupDocuments where acKey like ?"));
            // i % 5 yields prefixes from "95-%" to "99-%", each used by two threads. For example,
            // i = 7 gives "97-%".
            statement.BindBytes(1, QByteArray::number(95 + i % 5) + "-%");
            if (!SQL_SUCCEEDED(statement.ExecutePrepared())) {
                return;
            }
            const auto rows = statement.Rows();
            // A thread counts as a success only when it got exactly one row whose count is 8000.
            // Any failure before that returns early without counting.
            if (rows.size() == 1 && rows[0][0] == QStringLiteral("8000")) {
                // The QStringList is not thread-safe, so appends happen under the mutex. The
                // counter is atomic by itself.
                const std::lock_guard lock(mutex);
                spids << rows[0][1];
                ++succeeded;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(succeeded.load(), kSessions);
    // After duplicates are removed, ten entries prove that the ten sessions had ten different
    // SPIDs.
    spids.removeDuplicates();
    EXPECT_EQ(spids.size(), kSessions);
}

// Covers how the driver sends parameters: prepare before execute, typed binary parameters,
// re-execution, a stored procedure call with output values, and arrays of parameters.
TEST_F(SandboxWrites, ServesEveryWayTheDriverSendsParameters)
{
    s_server->Execute(QStringLiteral("master"), QStringLiteral("CREATE DATABASE Calls"));
    s_server->Execute(QStringLiteral("Calls"),
                      QStringLiteral("CREATE TABLE tItem (anQId int IDENTITY(1,1) PRIMARY KEY, "
                                     "acName varchar(20) NOT NULL, anQty decimal(18,4) NULL, "
                                     "adWhen datetime NULL, abBlob varbinary(max) NULL)"));
    // pScale sets @result to @value times @factor, selects @value, and returns 3. With 6 and 7,
    // the test expects 42, a row "6" and status 3.
    s_server->Execute(QStringLiteral("Calls"),
                      QStringLiteral("CREATE PROCEDURE pScale @value int, @factor int = 10, "
                                     "@result int OUTPUT AS BEGIN SET @result = @value * @factor "
                                     "SELECT @value AS value RETURN 3 END"));
    auto connection = Connect(QStringLiteral("Calls"));

    // SQLPrepare and SQLNumResultCols before SQLExecute: the driver asks with sp_prepare.
    OdbcStatement prepared(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(
        prepared.Prepare(QStringLiteral("SELECT acName, anQty FROM tItem WHERE anQId = ?"))));
    SQLSMALLINT columns = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNumResultCols(prepared.Handle(), &columns)))
        << Describe(prepared.Diagnostics()).toStdString();
    // The prepared query selects two columns, so 2 must be known before it has been executed.
    EXPECT_EQ(columns, 2);

    // An insert with typed parameters, then @@IDENTITY.
    OdbcStatement insert(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(insert.Prepare(
        QStringLiteral("INSERT INTO tItem (acName, anQty, adWhen, abBlob) VALUES (?, ?, ?, ?)"))));
    // The item name goes through BindBytes with size 20, matching acName varchar(20).
    insert.BindBytes(1, "screw", SQL_VARCHAR, 20);
    SQL_NUMERIC_STRUCT quantity{};
    quantity.precision = 18;
    quantity.scale = 4;
    // In SQL_NUMERIC_STRUCT, sign 1 means positive. val holds the unscaled integer, which scale 4
    // divides by 10^4.
    quantity.sign = 1;
    // 12345678 / 10^4 = 1234.5678.
    const uint32_t scaled = 12345678; // 1234.5678
    std::memcpy(quantity.val, &scaled, sizeof scaled);
    SQLLEN quantityLength = sizeof quantity;
    // ODBC ignores the buffer length for fixed-size C types, so 0 is passed here and on the
    // timestamp.
    SQLBindParameter(insert.Handle(), 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 18, 4,
                     &quantity, 0, &quantityLength);
    // The fraction is in nanoseconds: 123000000 is .123, the precision datetime keeps.
    SQL_TIMESTAMP_STRUCT when{2024, 2, 29, 13, 45, 30, 123000000};
    SQLLEN whenLength = sizeof when;
    SQLBindParameter(insert.Handle(), 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                     23, 3, &when, 0, &whenLength);
    // 100000 bytes of i * 7 truncated to char. This is far more than a single varchar can hold, so
    // it is sent as SQL_LONGVARBINARY.
    QByteArray blob(100000, '\0');
    for (int i = 0; i < blob.size(); ++i) {
        blob[i] = char(i * 7);
    }
    SQLLEN blobLength = blob.size();
    SQLBindParameter(insert.Handle(), 4, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                     SQLULEN(blob.size()), 0, blob.data(), blob.size(), &blobLength);
    ASSERT_TRUE(SQL_SUCCEEDED(insert.ExecutePrepared()))
        << Describe(insert.Diagnostics()).toStdString();
    EXPECT_EQ(Scalar(*connection, QStringLiteral("Select @@IDENTITY")), QStringLiteral("1"));
    // A second execute of the same prepared insert adds a copy with identity 2. That row is the
    // one the prepared select reads next.
    ASSERT_TRUE(SQL_SUCCEEDED(insert.ExecutePrepared())); // sp_execute on the prepared handle
    EXPECT_EQ(Scalar(*connection, QStringLiteral("Select @@IDENTITY")), QStringLiteral("2"));

    // The parameter is bound only now, after SQLNumResultCols ran on the prepared statement, and
    // it picks the copy with id 2.
    prepared.BindInt(1, 2);
    ASSERT_TRUE(SQL_SUCCEEDED(prepared.ExecutePrepared()))
        << Describe(prepared.Diagnostics()).toStdString();
    const auto rows = prepared.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("screw"), QStringLiteral("1234.5678")}));
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select convert(varchar, adWhen, 121) from tItem "
                                                 "where anQId = 1")),
              QStringLiteral("2024-02-29 13:45:30.123"));

    OdbcStatement read(*connection);
    ASSERT_TRUE(
        SQL_SUCCEEDED(read.Execute(QStringLiteral("select abBlob from tItem where anQId = 1"))));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(read.Handle())));
    // One spare byte lets a single SQLGetData return the whole value. The reported length then
    // confirms that nothing was cut.
    QByteArray back(blob.size() + 1, '\0');
    SQLLEN backLength = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLGetData(read.Handle(), 1, SQL_C_BINARY, back.data(), back.size(), &backLength)));
    EXPECT_EQ(backLength, blob.size());
    EXPECT_EQ(back.left(blob.size()), blob);
    // Ends read's open result before the next statement runs on the same connection.
    read.Close();

    // {call ...}: an RPC by name with an output parameter and a return value.
    OdbcStatement call(*connection);
    SQLINTEGER status = 0;
    SQLINTEGER value = 6;
    SQLINTEGER factor = 7;
    SQLINTEGER result = 0;
    SQLLEN statusLength = 0;
    SQLLEN valueLength = 0;
    SQLLEN factorLength = 0;
    SQLLEN resultLength = 0;
    // Parameter 1 is the procedure's return value, the "? =" of the call syntax, and only receives
    // data.
    SQLBindParameter(call.Handle(), 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0,
                     &statusLength);
    SQLBindParameter(call.Handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0,
                     &valueLength);
    SQLBindParameter(call.Handle(), 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &factor, 0,
                     &factorLength);
    // INPUT_OUTPUT, because pScale declares @result as OUTPUT. The 42 is written back into result.
    SQLBindParameter(call.Handle(), 4, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                     &result, 0, &resultLength);
    ASSERT_TRUE(SQL_SUCCEEDED(call.Execute(QStringLiteral("{? = call pScale(?, ?, ?)}"))))
        << Describe(call.Diagnostics()).toStdString();
    EXPECT_EQ(call.Rows(), (std::vector<QStringList>{{QStringLiteral("6")}}));
    // Output parameters and the return status arrive only after every result has been read, so the
    // loop drains them before the checks.
    while (call.MoreResults() != SQL_NO_DATA) {
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ(result, 42);

    // Arrays of parameters: one batch of literal statements (direct), many calls (prepared).
    for (const bool prepare : {false, true}) {
        OdbcStatement many(*connection);
        // A parameter set size of 3 runs the statement once per row of the bound arrays.
        SQLSetStmtAttr(many.Handle(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
        // Column-wise binding: the three names sit 20 bytes apart, the buffer length given to
        // SQLBindParameter, and each length is SQL_NTS.
        char names[3][20] = {"one", "two", "three"};
        SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
        SQLBindParameter(many.Handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names,
                         20, lengths);
        const QString sql = QStringLiteral("INSERT INTO tItem (acName) VALUES (?)");
        const SQLRETURN rc =
            prepare ? (many.Prepare(sql), many.ExecutePrepared()) : many.Execute(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Describe(many.Diagnostics()).toStdString();
    }
    // Two passes of three rows each give a count of 6.
    EXPECT_EQ(Scalar(*connection, QStringLiteral("select count(*) from tItem where acName in "
                                                 "('one', 'two', 'three')")),
              QStringLiteral("6"));
}

// Calls sp_executesql through ODBC call syntax and checks that its output parameter comes back
// through a bound INPUT_OUTPUT buffer.
TEST_F(SandboxOdbc, ReturnsTheOutputParametersOfExecuteSql)
{
    auto connection = Connect();
    OdbcStatement statement(*connection);
    // Parameters 1 and 2 are the statement text and its parameter declarations, sent as wide text.
    statement.BindText(1, QStringLiteral("set @result = @factor * 7"));
    statement.BindText(2, QStringLiteral("@result int output, @factor int"));
    SQLINTEGER result = 0;
    // factor 6 times the 7 in the statement text gives the expected 42.
    SQLINTEGER factor = 6;
    SQLLEN resultLength = 0;
    SQLLEN factorLength = 0;
    SQLBindParameter(statement.Handle(), 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                     &result, 0, &resultLength);
    SQLBindParameter(statement.Handle(), 4, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                     &factor, 0, &factorLength);
    const SQLRETURN rc = statement.Execute(QStringLiteral("{call sp_executesql(?, ?, ?, ?)}"));
    // SQL_NO_DATA is accepted because the executed statement only assigns a variable and produces
    // no rows.
    ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        << Describe(statement.Diagnostics()).toStdString();
    // The output value may arrive only after all results are read, so result is checked after the
    // drain.
    while (SQL_SUCCEEDED(statement.MoreResults())) {
    }
    EXPECT_EQ(result, 42);
}

} // namespace
} // namespace kestrin::test
