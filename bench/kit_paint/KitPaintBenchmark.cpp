// Paints the kit's button and panel 10,000 times each into an image and compares the time with
// filling the same area once per paint. Counts the heap allocations made while painting: once
// a button's glyph images are built, a paint allocates nothing.
#include "bench/support/AllocationCounter.h"
#include "bench/support/RunRecorder.h"
#include "controls/kvcxButton.h"
#include "controls/kvcxPanel.h"
#include "platform/widgets/Form.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace kestrin {
namespace {

// Each benchmark paints this many times, and the allocation count is divided by the same number.
constexpr int kPaints = 10000;

// Makes Paint public so the benchmark can call it with its own painter, and keeps the base
// constructors.
class PaintableButton : public TkvcxButton
{
public:
    using TkvcxButton::Paint;
    using TkvcxButton::TkvcxButton;
};

class PaintablePanel : public TkvcxPanel
{
public:
    using TkvcxPanel::Paint;
    using TkvcxPanel::TkvcxPanel;
};

// A 32×16 image whose two 16-pixel halves each hold a 10×10 square at the same offset, (3,3) and
// (19,3).
TBitmap Glyph()
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    painter.fillRect(3, 3, 10, 10, Qt::darkGreen);
    painter.fillRect(19, 3, 10, 10, Qt::darkRed);
    return TBitmap(image);
}

// Runs `paint` kPaints times into an image the size of `area` and records the allocations made
// meanwhile.
template <class Paint> void RunPaints(benchmark::State& state, const QSize& area, Paint paint)
{
    // One image and painter serve every paint, so their setup is not timed.
    QImage image(area, QImage::Format_RGB32);
    QPainter painter(&image);
    paint(painter); // builds what is built once: glyph images, fonts
    // Only the timed loop is counted, e.g. 20,000 allocations over 10,000 paints gives 2.00 per
    // paint.
    const long long before = AllocationCount();
    for (auto _ : state)
        paint(painter);
    const long long made = AllocationCount() - before;
    state.counters["allocs/paint"] = double(made) / double(state.iterations());
}

void BaselineFill(benchmark::State& state)
{
    // The same 185×41 area as the panel below.
    const QSize area(185, 41);
    const QColor color(0xD8, 0xE0, 0xE5);
    RunPaints(state, area, [&](QPainter& painter) { painter.fillRect(QRect({}, area), color); });
}

void ButtonPaint(benchmark::State& state)
{
    TForm form;
    auto* button = new PaintableButton(&form);
    button->SetBounds(0, 0, 75, 25);
    button->SetCaption(QStringLiteral("&Change"));
    // The glyph is set before RunPaints, so its untimed first paint builds the glyph images.
    button->SetGlyph(Glyph());
    button->SetDefault(true);
    RunPaints(state, button->size(), [&](QPainter& painter) { button->Paint(painter); });
}

void PanelPaint(benchmark::State& state)
{
    TForm form;
    auto* panel = new PaintablePanel(&form);
    panel->SetBounds(0, 0, 185, 41);
    // A panel with an 18-pixel header and its own caption, so the header paint path is taken.
    panel->SetPanelType(TkvcxPanelType::ptSubWithHeader);
    panel->SetHeaderHeight(18);
    panel->SetHeaderCaption(QStringLiteral("&Header"));
    panel->SetCaption(QStringLiteral("Caption"));
    RunPaints(state, panel->size(), [&](QPainter& painter) { panel->Paint(painter); });
}

} // namespace
} // namespace kestrin

// With the iteration count fixed, each figure is a time per paint in microseconds.
BENCHMARK(kestrin::BaselineFill)->Iterations(kestrin::kPaints)->Unit(benchmark::kMicrosecond);
BENCHMARK(kestrin::ButtonPaint)->Iterations(kestrin::kPaints)->Unit(benchmark::kMicrosecond);
BENCHMARK(kestrin::PanelPaint)->Iterations(kestrin::kPaints)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The offscreen platform is used unless QT_QPA_PLATFORM is already set, so a display is not
    // required.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kestrin::bench::RunRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    const auto& runs = recorder.runs;
    const auto baseline = runs.find("kestrin::BaselineFill");
    // Without the baseline no ratio can be formed, so nothing is printed.
    if (baseline == runs.end())
        return 0;
    const double base = baseline->second.GetAdjustedRealTime();
    for (const char* name : {"kestrin::ButtonPaint", "kestrin::PanelPaint"}) {
        const auto run = runs.find(name);
        // A benchmark left out by a filter is skipped.
        if (run == runs.end())
            continue;
        std::printf("%s: %.2f us per paint, %.1f x the baseline fill, %.2f allocations per "
                    "paint\n",
                    name, run->second.GetAdjustedRealTime(),
                    run->second.GetAdjustedRealTime() / base,
                    run->second.counters.at("allocs/paint").value);
    }
    return 0;
}
