// What one repaint of the growth chart costs with few and with many
// segments held. A run's timer ticks every millisecond and repaints the chart
// at each tick, so a repaint should stay well under a tenth of that.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "GrowthChart.h"
#include "RChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace sorvanel;

namespace {

// A window's chart holding the pen move and `segments` segments of a
// plausible curve, shown and painted once so that its pictures are cached.
struct TShownChart {
    TRChart Chart;
    TGrowthChart Driver{Chart};
    int32_t Step = 0;
    double Prev = 0.0;

    explicit TShownChart(int segments)
    {
        Chart.resize(369, 320);
        ApplyGrowthChartSettings(Chart);
        Driver.ClearGrowthChart();
        ConfigureGrowthChart(Chart, 500);
        Chart.show();
        // repaint() paints nothing until the platform has exposed the window.
        QElapsedTimer waited;
        waited.start();
        while (!(Chart.windowHandle() && Chart.windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Fill(segments);
    }

    void Fill(int segments)
    {
        Driver.ClearGrowthChart();
        Step = 0;
        Prev = 0.0;
        for (int i = 0; i < segments; ++i) AddSegment();
        Chart.repaint();
        QCoreApplication::processEvents();
    }

    void AddSegment()
    {
        const double count = 1 + 0.6 * Step + 20 * std::sin(Step * 0.05);
        Driver.DrawGrowthSegment(Step - 1, Prev, Step, count);
        Prev = count;
        ++Step;
    }
};

void BM_ChartRepaint(benchmark::State& state)
{
    TShownChart shown(static_cast<int>(state.range(0)));
    for (auto _ : state) shown.Chart.repaint();
    state.counters["elements"] = static_cast<double>(shown.Chart.Elements().size());
}
BENCHMARK(BM_ChartRepaint)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One tick's work for the chart: a new segment and the repaint that shows it.
void BM_ChartSegmentAndRepaint(benchmark::State& state)
{
    const int held = static_cast<int>(state.range(0));
    TShownChart shown(held);
    int added = 0;
    for (auto _ : state) {
        shown.AddSegment();
        shown.Chart.repaint();
        // Keep the number of segments held near the argument.
        if (++added == 100) {
            state.PauseTiming();
            shown.Fill(held);
            added = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ChartSegmentAndRepaint)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// For comparison: the plot area drawn afresh from every element, as after a
// range change.
void BM_ChartFullRedraw(benchmark::State& state)
{
    TShownChart shown(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        shown.Chart.ShowData();
        shown.Chart.repaint();
    }
}
BENCHMARK(BM_ChartFullRedraw)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
