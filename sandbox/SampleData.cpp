/*
 * Builds the sample databases by driving an Executor as "sa" with a sink that drops results and
 * rethrows errors. Each database is created from master and then filled by a set-up batch run
 * inside it. The lookup database then gets a table created through T-SQL, whose rows are written
 * by direct SQLite calls in one transaction. Its identity counter is then moved past the last id.
 */
#include "sandbox/SampleData.h"

#include "sandbox/Executor.h"
#include "sandbox/storage/Sqlite.h"
#include "sandbox/tsql/SqlError.h"
#include "sandbox/tsql/Temporal.h"

#include <QDate>

namespace kestrin::sandbox {

namespace {

constexpr const char* kLookupDatabase = "ERP_Lookup";
constexpr const char* kLookupTable = "tLookupDocuments";
// Split over 25 years this gives exactly 8000 rows a year; perYear is truncated, so a count not
// divisible by 25 would lose the remainder.
constexpr int kLookupRows = 200000;

// Results of the set-up statements are not needed.
class DiscardingSink : public ResultSink
{
public:
    void Columns(const std::vector<ResultColumn>&) override {}
    void Row(const std::vector<ResultColumn>&, const Cell*) override {}
    void Done(std::optional<uint64_t>) override {}
    void Info(int, const QString&) override {}
    // Throwing here ends CreateSampleData at the first failed set-up statement instead of letting
    // the batch go on.
    void Error(const SqlError& error) override { throw error; }
    void DatabaseChanged(const QString&, const Database&) override {}
    void TransactionChanged(Transaction) override {}
    void ReturnStatus(int) override {}
};

// The same four columns as kPlainTable, except that acOlapServer is NOT NULL and the primary key;
// only ERP_One uses it.
const char* const kKeyedTable =
    "CREATE TABLE tZE_AnlyParameters ("
    " acOlapServer varchar(100) NOT NULL CONSTRAINT PK_tZE_AnlyParameters PRIMARY KEY,"
    " acOLAPDatabase varchar(100) NULL, acHostingUser varchar(100) NULL,"
    " acHostingPassword varchar(100) NULL)";

const char* const kPlainTable =
    "CREATE TABLE tZE_AnlyParameters ("
    " acOlapServer varchar(100) NULL, acOLAPDatabase varchar(100) NULL,"
    " acHostingUser varchar(100) NULL, acHostingPassword varchar(100) NULL)";

QString Row(const QString& database, const QString& password)
{
    // Only the database name has its apostrophes doubled; the password goes in as given. For
    // example, Row("ERP_One", "Geslo123") yields VALUES ('olap.example.local', 'ERP_One_OLAP',
    // 'host_user', N'Geslo123').
    return QStringLiteral("INSERT INTO tZE_AnlyParameters VALUES ('olap.example.local', '%1_OLAP', "
                          "'host_user', N'%2')")
        .arg(QString(database).replace(QLatin1Char('\''), QLatin1String("''")), password);
}

void FillLookupTable(Executor& executor, ResultSink& sink)
{
    // The table is created through the executor so that it gets its translated SQLite form; the
    // rows below bypass T-SQL.
    executor.ExecuteBatch(QStringLiteral("CREATE TABLE %1 (anQId int IDENTITY(1,1) NOT NULL "
                                         "PRIMARY KEY, acKey varchar(13) NOT NULL, "
                                         "acName varchar(60) NULL, adDate datetime NULL)")
                              .arg(QLatin1String(kLookupTable)),
                          sink);
    static const char* const kKinds[] = {"Račun",     "Dobavnica",   "Naročilo",  "Ponudba",
                                         "Predračun", "Reklamacija", "Izdatnica", "Prevzemnica"};
    Database& database = executor.Current();
    const int years = 25; // 1995 to 2019: keys of two centuries
    const int perYear = kLookupRows / years;
    // One SQLite transaction for all 200000 inserts; the COMMIT at the end closes it.
    ExecSqlite(database.Handle(), QStringLiteral("BEGIN"));
    SqliteStatement insert(database.Handle(),
                           QStringLiteral("INSERT INTO %1 (anQId, acKey, acName, adDate) "
                                          "VALUES (?, ?, ?, ?)")
                               .arg(QLatin1String(kLookupTable)));
    int id = 0;
    for (int y = 0; y < years; ++y) {
        const int year = 1995 + y;
        const QDate first(year, 1, 1);
        for (int n = 1; n <= perYear; ++n) {
            // For example, year 2003 and n 42 give "03-0042", and 1999 gives "99-…", so the text
            // order of the keys differs from their date order.
            const QString key = QStringLiteral("%1-%2")
                                    .arg(year % 100, 2, 10, QLatin1Char('0'))
                                    .arg(n, 4, 10, QLatin1Char('0'));
            // Spreads a year's rows over its days: n 1 gives 1 January, and n 8000 gives day
            // 7999*365/8000 = 364.
            const QDate date = first.addDays(qint64(n - 1) * 365 / perYear);
            const Timestamp stamp{date.toJulianDay() - QDate(1, 1, 1).toJulianDay(), 0};
            insert.Reset();
            // The id is bound explicitly because the direct insert skips IDENTITY. kKinds[n % 8]
            // cycles the eight document kinds.
            insert.BindAll({int64_t(++id), key,
                            QStringLiteral("%1 %2").arg(QString::fromUtf8(kKinds[n % 8]), key),
                            stamp.Canonical()});
            insert.Step();
        }
    }
    // The identity value is set to the last id so that a later T-SQL insert continues after
    // 200000. The COMMIT ends the transaction begun above.
    ExecSqlite(database.Handle(),
               QStringLiteral("CREATE INDEX ks_ix_lookup_key ON %1 (acKey);"
                              "UPDATE ks_objects SET identity_value = %2 WHERE name = '%1';"
                              "COMMIT")
                   .arg(QLatin1String(kLookupTable))
                   .arg(id));
}

} // namespace

void CreateSampleData(const QString& dataFolder)
{
    SessionState state;
    state.login = QStringLiteral("sa");
    Executor executor(dataFolder, state);
    DiscardingSink sink;
    executor.Use(QStringLiteral("master"), nullptr);
    const auto run = [&](const QString& database, const QString& sql) {
        executor.Use(database, nullptr);
        executor.ExecuteBatch(sql, sink);
    };
    const auto create = [&](const QString& database) {
        executor.Use(QStringLiteral("master"), nullptr);
        // Closing brackets are doubled for bracket quoting, so "ERP]Bracket" becomes
        // [ERP]]Bracket].
        executor.ExecuteBatch(
            QStringLiteral("CREATE DATABASE [%1]")
                .arg(QString(database).replace(QLatin1Char(']'), QLatin1String("]]"))),
            sink);
    };
    const QString plain = QLatin1String(kPlainTable);

    create(QStringLiteral("ERP_One"));
    run(QStringLiteral("ERP_One"), QLatin1String(kKeyedTable) + QLatin1Char(';') +
                                       Row(QStringLiteral("ERP_One"), QStringLiteral("Geslo123")));

    create(QStringLiteral("ERP_NoKey"));
    run(QStringLiteral("ERP_NoKey"),
        plain + QLatin1Char(';') + Row(QStringLiteral("ERP_NoKey"), QStringLiteral("Šifra#1")));

    create(QStringLiteral("ERP_Empty"));
    run(QStringLiteral("ERP_Empty"), plain);

    // Two of the three rows are alike: a write-back must still touch only one of them.
    create(QStringLiteral("ERP_Three"));
    run(QStringLiteral("ERP_Three"),
        plain + QStringLiteral("; INSERT INTO tZE_AnlyParameters VALUES "
                               "('olap1.example.local', 'ERP_Three_OLAP', 'host_user', 'Prvo1'),"
                               "('olap2.example.local', 'ERP_Three_OLAP', 'host_user', 'Drugo2'),"
                               "('olap2.example.local', 'ERP_Three_OLAP', 'host_user', 'Drugo2')"));

    // No set-up batch, so this database has no tZE_AnlyParameters table.
    create(QStringLiteral("ERP_NoTable"));

    create(QStringLiteral("ERP_User7"));
    run(QStringLiteral("ERP_User7"),
        plain + QLatin1Char(';') + Row(QStringLiteral("ERP_User7"), QStringLiteral("Geslo7")));
    // The function goes in a batch of its own, as T-SQL requires of CREATE FUNCTION.
    run(QStringLiteral("ERP_User7"),
        QStringLiteral("CREATE FUNCTION dbo.fQX_UserGetCurrentUserID() RETURNS int AS "
                       "BEGIN RETURN 7 END"));

    // Names a client must quote or escape.
    for (const QString& name : {QStringLiteral("ERP Blank"), QStringLiteral("ERP]Bracket"),
                                QStringLiteral("ERP;Semicolon"), QStringLiteral("ERP}Brace"),
                                QStringLiteral("ERP_Čžš")}) {
        create(name);
        run(name, plain + QLatin1Char(';') + Row(name, QStringLiteral("Geslo")));
    }

    create(QLatin1String(kLookupDatabase));
    run(QLatin1String(kLookupDatabase),
        plain + QLatin1Char(';') + Row(QLatin1String(kLookupDatabase), QStringLiteral("Geslo")));
    // FillLookupTable writes into whichever database is current.
    executor.Use(QLatin1String(kLookupDatabase), nullptr);
    FillLookupTable(executor, sink);
}

} // namespace kestrin::sandbox
