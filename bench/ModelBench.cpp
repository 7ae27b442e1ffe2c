// Time of one simulation step of the default run (seed 42, noise 5, sphere
// 20, death 500) early, midway and at the end of the run, and of a whole
// 500-step run. Every step paints every cell, as the window's does.

#include "FixedParameters.h"
#include "GrowthModel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace sorvanel;


struct TRun {
    TFixedParameters Parameters;
    TNullChart Chart;
    TGrowthModel Model{404, 404, Parameters, Chart};

    explicit TRun(int steps)
    {
        Model.StepCount = 0;
        Model.MaxRadius = 1;
        Model.Random.Seed(42);
        for (int i = 0; i < steps; ++i) Model.Tick();
    }
};

// A fresh model is brought to the step outside the timing for each batch of
// steps, so every timed step starts from the state the run has there.
void StepAt(benchmark::State& state)
{
    const int at = static_cast<int>(state.range(0));
    constexpr int batch = 10;
    std::unique_ptr<TRun> run;
    int done = batch;
    for (auto _ : state) {
        if (done == batch) {
            state.PauseTiming();
            run = std::make_unique<TRun>(at);
            done = 0;
            state.ResumeTiming();
        }
        run->Model.Step();
        ++run->Model.StepCount;
        ++done;
    }
    state.SetLabel("steps " + std::to_string(at) + ".." + std::to_string(at + batch - 1));
}
BENCHMARK(StepAt)->Arg(0)->Arg(250)->Arg(490)->Unit(benchmark::kMicrosecond);

void WholeRun(benchmark::State& state)
{
    for (auto _ : state) {
        TRun run(500);
        benchmark::DoNotOptimize(run.Model.DevelopedCount);
    }
    state.counters["per step"] =
        benchmark::Counter(500.0 * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeRun)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
