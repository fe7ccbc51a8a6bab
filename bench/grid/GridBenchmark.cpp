// Pages a lookup grid down through 300,000 rows, a screen of 40 rows by 6 columns a frame, while
// batches of 80 rows keep arriving ahead of the page, and compares the time per painted frame
// with drawing the same 240 ready texts. Counts the heap allocations (operator new and malloc)
// per painted frame and row, and the cells the grid formats per frame (only the visible ones
// should be).
#include "bench/support/AllocationCounter.h"
#include "bench/support/RunRecorder.h"
#include "lookup/RoGrid.h"
#include "tests/support/RowsProvider.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace kestrin {
namespace {

constexpr int kRows = 300000;
constexpr int kScreenRows = 40;
constexpr int kColumns = 6;
constexpr int kBatch = 80;
constexpr int kFrames = 2000;

// The provider's side: rows of a memory dataset, of which `arrived` have come. Counts the rows
// the grid positions on, one per formatted cell.
class Provider : public test::RowsProvider
{
public:
    Provider()
    {
        for (int c = 0; c < kColumns; ++c)
            data.defs.push_back(TFieldDef{QStringLiteral("f%1").arg(c),
                                          c % 2 ? TFieldType::ftInteger : TFieldType::ftWideString,
                                          c % 2 ? 0 : 24});
        data.rows.reserve(kRows);
        for (int r = 1; r <= kRows; ++r) {
            std::vector<Variant> row;
            for (int c = 0; c < kColumns; ++c)
                row.push_back(c % 2 ? Variant(r * 10 + c)
                                    : Variant(QStringLiteral("Dokument %1-%2").arg(r).arg(c)));
            data.rows.push_back(std::move(row));
        }
        data.Open();
        data.rows.clear();
    }

    long long seeks = 0;

    int SeekRecNo(int recNo) override
    {
        ++seeks;
        return RowsProvider::SeekRecNo(recNo);
    }
    bool GetFetching() const override { return arrived < kRows; }
};

Provider& SharedProvider()
{
    static Provider provider;
    return provider;
}

QSize ScreenSize(const TRoGrid& grid)
{
    return QSize(kColumns * 100, kScreenRows * grid.RowHeight());
}

void GridPaging(benchmark::State& state)
{
    Provider& provider = SharedProvider();
    provider.arrived = 0;
    TRoGrid grid;
    grid.SetProvider(&provider, &provider);
    for (int c = 0; c < kColumns; ++c)
        grid.AddColumn(QStringLiteral("Stolpec %1").arg(c), 100, QStringLiteral("f%1").arg(c), {},
                       c == 0);
    grid.BindColumns();
    grid.AdjustRowHeight();
    const QSize screen = ScreenSize(grid);
    grid.resize(screen.width() + grid.verticalScrollBar()->sizeHint().width(),
                screen.height() + grid.HeaderHeight());
    grid.show();
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    int top = 0;
    const auto frame = [&] {
        // Rows keep arriving ahead of the page, a batch at a time.
        for (int b = 0; b < 100 && provider.arrived < kRows; ++b) {
            provider.arrived += kBatch;
            grid.MarkFetched(provider.arrived - 1, kBatch, false);
        }
        top = (top + kScreenRows) % (kRows - kScreenRows);
        grid.verticalScrollBar()->setValue(top * grid.RowHeight());
        grid.viewport()->render(&painter);
    };
    frame(); // fonts and glyph caches
    const long long before = AllocationCount();
    const long long seeksBefore = provider.seeks;
    for (auto _ : state)
        frame();
    const double frames = double(state.iterations());
    // Everything a frame allocates, Qt's rendering and scrolling included, spread over its rows.
    const double perFrame = double(AllocationCount() - before) / frames;
    state.counters["allocs/frame"] = perFrame;
    state.counters["allocs/row"] = perFrame / kScreenRows;
    state.counters["cells/frame"] = double(provider.seeks - seeksBefore) / frames;
}

// The same screen drawn from ready texts: the least a frame can cost.
void BaselineTexts(benchmark::State& state)
{
    TRoGrid sizing;
    sizing.AdjustRowHeight();
    const QSize screen = ScreenSize(sizing);
    const int rowHeight = sizing.RowHeight();
    QImage image(screen, QImage::Format_RGB32);
    QPainter painter(&image);
    QString texts[kScreenRows][kColumns];
    for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            texts[r][c] = QStringLiteral("Dokument %1-%2").arg(r).arg(c);
    for (auto _ : state) {
        painter.fillRect(image.rect(), Qt::white);
        for (int r = 0; r < kScreenRows; ++r)
            for (int c = 0; c < kColumns; ++c)
                painter.drawText(QRect(c * 100 + 2, r * rowHeight, 96, rowHeight),
                                 Qt::AlignVCenter | Qt::TextSingleLine, texts[r][c]);
    }
}

} // namespace
} // namespace kestrin

BENCHMARK(kestrin::BaselineTexts)->Iterations(kestrin::kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(kestrin::GridPaging)->Iterations(kestrin::kFrames)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto& runs = recorder.runs;
    const auto baseline = runs.find("kestrin::BaselineTexts");
    const auto grid = runs.find("kestrin::GridPaging");
    if (baseline == runs.end() || grid == runs.end())
        return 0;
    std::printf("grid paging: %.3f ms per painted frame, %.1f x drawing the ready texts, %.2f "
                "allocations per painted row (%.1f per frame), %.0f cells formatted per frame "
                "of %d\n",
                grid->second.GetAdjustedRealTime(),
                grid->second.GetAdjustedRealTime() / baseline->second.GetAdjustedRealTime(),
                recorder.Counter("kestrin::GridPaging", "allocs/row"),
                recorder.Counter("kestrin::GridPaging", "allocs/frame"),
                recorder.Counter("kestrin::GridPaging", "cells/frame"),
                kestrin::kScreenRows * kestrin::kColumns);
    return 0;
}
