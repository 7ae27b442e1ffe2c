// Dielectric breakdown's step against the window's, paired in one run on the
// same domain: a cluster of N cells grown by dielectric breakdown at eta 1
// (sphere 20), and the window's model (noise 5, sphere 20) grown until its
// largest radius is at least as large, so that both solve or diffuse over
// the same far field's disc. Each iteration times one breakdown step and
// then ten of the window's; "ratio" is the first over the second (the goal:
// at most 1). Both models share their steps among the same threads.

#include "ClusterModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace sorvanel;
using Clock = std::chrono::steady_clock;

std::unique_ptr<TClusterModel> Model(const char* name, uint32_t seed, int32_t threads)
{
    const TModelInfo& info = *FindModel(name);
    TModelSetup setup;
    setup.Grid = AutoGrid;
    setup.Seed = seed;
    setup.Values = info.Defaults();
    setup.Threads = threads;
    return info.Create(setup);
}

void Pair(benchmark::State& state)
{
    const int32_t threads = static_cast<int32_t>(state.range(1));
    const std::unique_ptr<TClusterModel> dbm = Model("dbm", 1, threads), window = Model("sorvanel", 1, threads);
    while (dbm->Developed() < state.range(0)) dbm->Step();
    while (window->MaxRadius() < dbm->MaxRadius()) window->Step();
    double dbmSeconds = 0, windowSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        dbm->Step();
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < 10; ++i) window->Step();
        const Clock::time_point end = Clock::now();
        dbmSeconds += std::chrono::duration<double>(middle - start).count();
        windowSeconds += std::chrono::duration<double>(end - middle).count();
        benchmark::DoNotOptimize(dbm->Developed());
        benchmark::DoNotOptimize(window->Developed());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dbm_us"] = 1e6 * dbmSeconds / n;
    state.counters["window10_us"] = 1e6 * windowSeconds / n;
    state.counters["ratio"] = dbmSeconds / windowSeconds;
    state.counters["domain"] = dbm->FrameSide();
}

} // namespace

BENCHMARK(Pair)
    ->ArgNames({"cells", "threads"})
    ->Args({1000, 1})
    ->Args({3000, 1})
    ->Args({3000, 8})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
