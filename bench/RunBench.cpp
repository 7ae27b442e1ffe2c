// Time of a run's steps against the size of its grid, for the same cluster:
// the default run (seed 42, noise 5, sphere 20) on fixed grids of 201, 801
// and 2001 cells a side and on a grid that grows with it, over its first 10,
// 100 and 1000 ticks. The runs are the same tick for tick (the centre cell
// is their reference), so the figures differ only by what a grid of that
// size costs a step; us/step counts every tick, the growth of the grid and
// the start-up included, and "side" is the grid's side at the end.
//
//   build/bench/run_bench --benchmark_filter=Steps

#include "RunDomain.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sorvanel;

void Steps(benchmark::State& state)
{
    TRunSettings settings;
    settings.Grid = static_cast<int32_t>(state.range(0));
    settings.Seed = 42;
    const int64_t steps = state.range(1);
    int32_t side = 0;
    for (auto _ : state) {
        TRunDomain run(settings);
        for (int64_t i = 0; i < steps; ++i) run.Tick();
        benchmark::DoNotOptimize(run.Model().DevelopedCount);
        side = run.Model().GridCols;
    }
    state.counters["us/step"] = benchmark::Counter(static_cast<double>(steps) * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["side"] = side;
}

BENCHMARK(Steps)
    ->ArgNames({"grid", "steps"})
    ->ArgsProduct({{201, 801, 2001, AutoGrid}, {10, 100, 1000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
