// The clause edits the provider makes for one lookup (SetWhere, SetOrderBy, SetSelectList,
// CountSQL) on a 2 KB statement with joins and subqueries, against one plain tokenizer pass over
// the same text, in one run. Prints the ratio of the four edits together to the pass (target:
// at most 6). Times are CPU time, so that other work on the machine does not decide the ratio.
#include "bench/support/Interleaving.h"
#include "bench/support/RunRecorder.h"
#include "platform/sqltext/SqlTokenizer.h"
#include "provider/RoSQLParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace kestrin {
namespace {

constexpr int Repetitions = 12;

// A data source's statement as the ERP writes them: joins, subqueries in the column list and
// the condition, comments, literals and an ORDER BY list with expressions.
QString Statement()
{
    QString sql = QStringLiteral(
        "SELECT o.acKey, o.acKeyView, o.adDate, o.acReceiver, p.acName AS acReceiverName,\n"
        "       o.anValue, o.anForPay, o.acCurrency, o.acStatus, o.acDoc1, o.acDoc2,\n"
        "       (SELECT COUNT(*) FROM tHE_OrderItem i WHERE i.acKey = o.acKey) AS anItems,\n"
        "       (SELECT MAX(i.adDeliveryDeadline) FROM tHE_OrderItem i\n"
        "         WHERE i.acKey = o.acKey AND i.anQty > 0) AS adLastDeadline,\n"
        "       CASE WHEN o.acStatus IN ('1', '2') THEN 'Odprto' ELSE 'Zaprto' END AS acState,\n"
        "       ISNULL(d.acName, '') AS acDepartmentName, w.acName AS acWarehouseName\n"
        "  FROM tHE_Order o\n"
        "  JOIN tHE_SetSubj p ON p.acSubject = o.acReceiver\n"
        "  LEFT JOIN tHE_SetDepartment d ON d.acDepartment = o.acDepartment\n"
        "  LEFT JOIN tHE_SetWarehouse w ON w.acWarehouse = o.acWarehouse -- main warehouse\n"
        "  LEFT JOIN (SELECT acKey, SUM(anPVValue) AS anPaid FROM tHE_Payment\n"
        "              WHERE acType IN ('P', 'R') GROUP BY acKey) pay ON pay.acKey = o.acKey\n"
        " WHERE o.acDocType IN (SELECT t.acDocType FROM tPA_SetDocType t\n"
        "                        WHERE t.acSetOf = 'F' AND t.acType = 'N' /* orders only */)\n"
        "   AND o.adDate >= '20130101' AND (o.acStatus <> 'X' OR o.anForPay > 0)\n"
        "   AND p.acName NOT LIKE '%-- test%' AND o.acNote <> 'ORDER BY'\n"
        "   AND EXISTS (SELECT 1 FROM tHE_OrderItem i2 JOIN tHE_SetItem s ON s.acIdent = "
        "i2.acIdent\n"
        "               WHERE i2.acKey = o.acKey AND s.acClassif IN ('A', 'B', 'C'))\n");
    // Pad with further conditions of the same kind up to 2 KB.
    for (int i = 0; sql.size() < 1900; ++i)
        sql += QStringLiteral("   AND o.anField%1 BETWEEN %1 AND %2\n").arg(i).arg(i * 7 + 3);
    sql += QStringLiteral(" ORDER BY o.adDate DESC, substring(o.acKey, 1, 2), o.acKeyView");
    return sql;
}

const QString& Sql()
{
    static const QString sql = Statement();
    return sql;
}

void TokenizerPass(benchmark::State& state)
{
    for (auto _ : state) {
        SqlTokenizer tokenizer(Sql(), SqlDialect::SqlServer);
        SqlToken token;
        int count = 0;
        while (tokenizer.Next(token))
            ++count;
        benchmark::DoNotOptimize(count);
    }
}

void FourEdits(benchmark::State& state)
{
    for (auto _ : state) {
        TRoSQLParser parser(Sql(), sdSQLServer);
        benchmark::DoNotOptimize(
            parser.SetWhere(QStringLiteral("o.acReceiver LIKE :Param1"), false));
        benchmark::DoNotOptimize(parser.SetOrderBy(QStringLiteral("o.acKey DESC"), false));
        benchmark::DoNotOptimize(parser.SetSelectList(
            QStringLiteral("CASE WHEN o.acKey = :Param2 THEN 1 ELSE 2 END RoKeyOrderHelper"), false,
            false));
        benchmark::DoNotOptimize(parser.CountSQL(false));
    }
}

// Each edit alone, to show where the time goes.
template <typename Edit> void OneEdit(benchmark::State& state, Edit edit)
{
    for (auto _ : state) {
        TRoSQLParser parser(Sql(), sdSQLServer);
        benchmark::DoNotOptimize(edit(parser));
    }
}

} // namespace
} // namespace kestrin

int main(int argc, char** argv)
{
    using namespace kestrin;
    bench::InitializeInterleaved(argc, argv);
    std::printf("statement: %lld characters\n", static_cast<long long>(Sql().size()));
    auto options = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2)
            ->Repetitions(Repetitions)
            ->DisplayAggregatesOnly();
    };
    options(benchmark::RegisterBenchmark("TokenizerPass", TokenizerPass));
    options(benchmark::RegisterBenchmark("FourEdits", FourEdits));
    options(benchmark::RegisterBenchmark(
        "SetWhere", OneEdit<QString (*)(TRoSQLParser&)>, [](TRoSQLParser& p) {
            return p.SetWhere(QStringLiteral("o.acReceiver LIKE :Param1"), false);
        }));
    options(benchmark::RegisterBenchmark(
        "SetOrderBy", OneEdit<QString (*)(TRoSQLParser&)>,
        [](TRoSQLParser& p) { return p.SetOrderBy(QStringLiteral("o.acKey DESC"), false); }));
    options(benchmark::RegisterBenchmark(
        "SetSelectList", OneEdit<QString (*)(TRoSQLParser&)>, [](TRoSQLParser& p) {
            return p.SetSelectList(QStringLiteral("RoKeyOrderHelper"), false, false);
        }));
    options(benchmark::RegisterBenchmark("CountSQL", OneEdit<QString (*)(TRoSQLParser&)>,
                                         [](TRoSQLParser& p) { return p.CountSQL(false); }));
    bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto pass = recorder.runs.find("TokenizerPass");
    const auto edits = recorder.runs.find("FourEdits");
    if (pass != recorder.runs.end() && edits != recorder.runs.end()) {
        const double passTime = pass->second.GetAdjustedCPUTime();
        const double editsTime = edits->second.GetAdjustedCPUTime();
        std::printf("four clause edits %.2f us, one tokenizer pass %.2f us: ratio %.2f (target "
                    "<= 6.00)\n",
                    editsTime, passTime, editsTime / passTime);
    }
    return 0;
}
