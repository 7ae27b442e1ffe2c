// Diffusion-limited aggregation through the model registry, as a run grows
// it (--model dla --grid auto, seed 1, stick 1):
//  - Grow/N: N particles from the seed, in particles per second of the
//    process's time on its core (the walk is serial; on a busy machine the
//    wall clock counts its waits for a core too), the model's start-up and
//    every growth of its grid included; "model_MB" is what the model itself
//    holds at the end (its bits, maps and arrivals on the final grid),
//    "rss_MB" the process's peak resident size so far.
//  - Figures/N: the figures a run works out from N cells once it stops,
//    timed apart on the cluster of Grow/N: the cell list, radius of
//    gyration and mass-radius fit ("mass_radius_s"), the cell mask
//    ("mask_s"), the sandbox ("sandbox_s") and box counting ("box_s").
//
//   build/bench/dla_bench

#include "BoxCounting.h"
#include "CellMask.h"
#include "ClusterModel.h"
#include "ClusterStats.h"
#include "Sandbox.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

using namespace sorvanel;

std::unique_ptr<TClusterModel> Grown(int32_t particles)
{
    const TModelInfo& dla = *FindModel("dla");
    TModelSetup setup;
    setup.Grid = AutoGrid;
    setup.Seed = 1;
    setup.Values = dla.Defaults();
    std::unique_ptr<TClusterModel> model = dla.Create(setup);
    while (model->Developed() < particles) model->Step();
    return model;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Grow(benchmark::State& state)
{
    const int32_t particles = static_cast<int32_t>(state.range(0));
    int32_t side = 0;
    for (auto _ : state) {
        const std::unique_ptr<TClusterModel> model = Grown(particles);
        side = model->FrameSide();
        benchmark::DoNotOptimize(model->MaxRadius());
    }
    state.counters["particles/s"] =
        benchmark::Counter(static_cast<double>(particles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const long double square = static_cast<long double>(side) * side;
    // Two bits a cell, a byte a 4 x 4 block, two bytes a 32 x 32 one, an arrival.
    state.counters["model_MB"] = static_cast<double>((square / 4 + square / 16 + square / 512 + 4.0L * particles) / 1048576);
    state.counters["side"] = side;
    state.counters["rss_MB"] = PeakMegabytes();
}

double Seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Figures(benchmark::State& state)
{
    static std::map<int64_t, std::pair<std::vector<TCellPoint>, TGridPoint>> clusters;
    auto& [cells, seed] = clusters[state.range(0)];
    if (cells.empty()) {
        const std::unique_ptr<TClusterModel> model = Grown(static_cast<int32_t>(state.range(0)));
        for (const TGridPoint& c : model->DevelopedCells()) cells.push_back({c.x, c.y});
        seed = model->Seed();
    }
    double massRadius = 0, mask = 0, sandbox = 0, box = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RadiusOfGyration(cells));
        benchmark::DoNotOptimize(MassRadiusDimension(cells, {seed.x, seed.y}));
        massRadius += Seconds(t);
        t = std::chrono::steady_clock::now();
        const TCellMask m = TCellMask::FromCells(cells);
        mask += Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SandboxDimension(m));
        sandbox += Seconds(t);
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(BoxCountingDimension(m));
        box += Seconds(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mass_radius_s"] = massRadius / n;
    state.counters["mask_s"] = mask / n;
    state.counters["sandbox_s"] = sandbox / n;
    state.counters["box_s"] = box / n;
    state.counters["rss_MB"] = PeakMegabytes();
}

BENCHMARK(Grow)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Figures)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
