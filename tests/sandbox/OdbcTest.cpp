// The sandbox through a real client: the FreeTDS ODBC driver under unixODBC, raw ODBC calls.
#include "tests/sandbox/OdbcClient.h"
#include "tests/support/SandboxServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

namespace kestrin::test {
namespace {

class SandboxOdbc : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = SandboxServer::Start(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        if (!s_server) {
            GTEST_SKIP() << "kestrin-sandbox is not built";
        }
    }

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
        auto connection = std::make_unique<OdbcConnection>();
        const SQLRETURN rc = connection->Connect(ConnectionString(charset), database);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Describe(connection->Diagnostics()).toStdString();
        return connection;
    }

    static QString Scalar(OdbcConnection& connection, const QString& sql)
    {
        OdbcStatement statement(connection);
        const SQLRETURN rc = statement.Execute(sql);
        EXPECT_TRUE(SQL_SUCCEEDED(rc))
            << sql.toStdString() << ": " << Describe(statement.Diagnostics()).toStdString();
        return statement.Scalar().value_or(QStringLiteral("<no row>"));
    }

    static void Exec(OdbcConnection& connection, const QString& sql)
    {
        OdbcStatement statement(connection);
        const SQLRETURN rc = statement.Execute(sql);
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
            << sql.toStdString() << ": " << Describe(statement.Diagnostics()).toStdString();
    }

    static inline std::unique_ptr<SandboxServer> s_server;
};

struct LoginCase
{
    const char* name;
    const char* user;
    const char* password; // nullptr: the fixture's password
    const char* database;
    int native; // 0: the login succeeds
    const char* message;
};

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

class SandboxLogin : public SandboxOdbc, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(SandboxLogin, AnswersAsTheServerDoes)
{
    const LoginCase& login = GetParam();
    OdbcConnection connection;
    const QString password =
        login.password ? QString::fromUtf8(login.password) : SandboxServer::Password();
    const QString text = QStringLiteral("DRIVER=FreeTDS;SERVER=127.0.0.1;PORT=%1;UID=%2;PWD={%3};"
                                        "TDS_Version=7.4;ClientCharset=CP1250")
                             .arg(s_server->Port())
                             .arg(QString::fromUtf8(login.user), password);
    const SQLRETURN rc = connection.Connect(text, QString::fromUtf8(login.database));
    if (login.native == 0) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Describe(connection.Diagnostics()).toStdString();
        EXPECT_EQ(Scalar(connection, QStringLiteral("select db_name()")).toLower(),
                  QString::fromUtf8(login.database).toLower());
        return;
    }
    ASSERT_EQ(rc, SQL_ERROR);
    const std::vector<Diagnostic> diagnostics = connection.Diagnostics();
    const auto found = std::find_if(diagnostics.begin(), diagnostics.end(),
                                    [&](const Diagnostic& d) { return d.native == login.native; });
    ASSERT_NE(found, diagnostics.end()) << Describe(diagnostics).toStdString();
    EXPECT_TRUE(found->message.endsWith(QString::fromUtf8(login.message)))
        << found->message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SandboxOdbc, ListsTheUserDatabasesInNameOrder)
{
    auto connection = Connect();
    OdbcStatement statement(*connection);
    ASSERT_TRUE(SQL_SUCCEEDED(statement.Execute(
        QStringLiteral("SELECT name FROM sys.databases WHERE len(owner_sid)>1 ORDER BY 1"))));
    QStringList names;
    for (const QStringList& row : statement.Rows()) {
        names << row.front();
    }
    EXPECT_FALSE(names.contains(QStringLiteral("master")));
    EXPECT_FALSE(names.contains(QStringLiteral("tempdb")));
    for (const char* name :
         {"ERP_One", "ERP_NoKey", "ERP_Empty", "ERP_Three", "ERP_NoTable", "ERP_User7", "ERP Blank",
          "ERP]Bracket", "ERP;Semicolon", "ERP}Brace", "ERP_Čžš", "ERP_Lookup"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
    }
    const QStringList ordered{QStringLiteral("ERP_Empty"), QStringLiteral("ERP_Lookup"),
                              QStringLiteral("ERP_NoKey"), QStringLiteral("ERP_One"),
                              QStringLiteral("ERP_Three"), QStringLiteral("ERP_User7")};
    for (qsizetype i = 1; i < ordered.size(); ++i) {
        EXPECT_LT(names.indexOf(ordered[i - 1]), names.indexOf(ordered[i]))
            << ordered[i].toStdString();
    }
}

TEST_F(SandboxOdbc, ReportsTheSessionFactsTheAccessLayerReads)
{
    auto first = Connect(QStringLiteral("ERP_User7"));
    auto second = Connect(QStringLiteral("ERP_One"));
    EXPECT_NE(Scalar(*first, QStringLiteral("select @@SPID")),
              Scalar(*second, QStringLiteral("select @@SPID")));
    EXPECT_EQ(Scalar(*first, QStringLiteral("select @@TRANCOUNT")), QStringLiteral("0"));
    EXPECT_EQ(Scalar(*first, QStringLiteral("select serverproperty('ProductVersion')")),
              QStringLiteral("15.0.2000.5"));
    EXPECT_EQ(Scalar(*first, QStringLiteral("select convert(tinyint, parsename(cast(serverproperty("
                                            "'ProductVersion') as varchar(30)), 4))")),
              QStringLiteral("15"));
    const QString userId =
        QStringLiteral("if object_id('dbo.fQX_UserGetCurrentUserID') is not null   SELECT "
                       "dbo.fQX_UserGetCurrentUserID() else   SELECT 0");
    EXPECT_EQ(Scalar(*first, userId), QStringLiteral("7"));
    EXPECT_EQ(Scalar(*second, userId), QStringLiteral("0"));
    SQLWCHAR version[64] = {};
    SQLSMALLINT length = 0;
    SQLGetInfoW(first->Handle(), SQL_DBMS_VER, version, sizeof(version), &length);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(version)),
              QStringLiteral("15.00.2000"));
}

TEST_F(SandboxOdbc, ReadsTheParameterTablesOfTheSample)
{
    struct Expected
    {
        const char* database;
        int rows;
    };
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
            EXPECT_EQ(rows.front().size(), 4);
        }
    }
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

} // namespace
} // namespace kestrin::test
