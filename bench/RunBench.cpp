// Time of runs without a window.
//
// Steps: a run's steps against the size of its grid, for the same cluster:
// the default run (seed 42, noise 5, sphere 20) on fixed grids of 201, 801
// and 2001 cells a side and on a grid that grows with it, over its first 10,
// 100 and 1000 ticks. The runs are the same tick for tick (the centre cell
// is their reference), so the figures differ only by what a grid of that
// size costs a step; us/step counts every tick, the growth of the grid and
// the start-up included, and "side" is the grid's side at the end.
//
//   build/bench/run_bench --benchmark_filter=Steps
//
// Scale: a step at scale, its far field's disk filling most of a grid of
// 201 to 4001 cells a side (sphere 0.45 of the side), on 1, 2, 4 and 8 threads,
// in ns per computed cell; Reference: the plain two-pass double-precision
// Jacobi sweep over the same disk (each cell the mean of its four
// neighbours, no exactness checks, no ageing, no recolouring), the floor
// a step's memory traffic sets. Both count wall time, so that threads
// show:
//
//   build/bench/run_bench --benchmark_filter='Reference|Scale'
//
// WholeRun: the run --grid auto --until-cells 12000 --seed 3 (noise 5,
// sphere 20) on 1, 2 and 8 threads, and the plain sweep over the disk of
// each of its steps, timed apart: "run" and "plain" in seconds, "ratio"
// the one over the other.
//
//   build/bench/run_bench --benchmark_filter=WholeRun

#include "GrowthModel.h"
#include "RunSettings.h"
#include "SorvanelModel.h"
#include "StepProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
        TSorvanelModel run(settings.Setup());
        for (int64_t i = 0; i < steps; ++i) run.Step();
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

// The settings of a run whose far field fills most of an N x N grid.
TRunSettings FilledGrid(int32_t side, int32_t threads)
{
    TRunSettings settings;
    settings.Grid = side;
    SetModel(settings, "", {{"sphere", std::to_string(side * 45 / 100)}});
    settings.Seed = 42;
    settings.Threads = threads;
    return settings;
}

// Per row, the columns [first, last) within reach of the centre and the
// two cells the passes reach beyond, as the run's spans are.
std::vector<std::pair<int32_t, int32_t>> Disk(const TGrowthModel& model)
{
    const int64_t reach = static_cast<int64_t>(model.InfluenceRange) * 4 + model.MaxRadius;
    const int32_t radius = static_cast<int32_t>(reach / 4) + 2;
    std::vector<std::pair<int32_t, int32_t>> rows(static_cast<size_t>(model.GridRows), {0, 0});
    for (int32_t y = 1; y + 1 < model.GridRows; ++y) {
        const int32_t dy = y - model.CentreY();
        if (std::abs(dy) > radius) continue;
        const auto half = static_cast<int32_t>(std::sqrt(static_cast<double>(radius) * radius - double(dy) * dy));
        rows[y] = {std::max(1, model.CentreX() - half), std::min(model.GridCols - 1, model.CentreX() + half + 1)};
    }
    return rows;
}

// Wall nanoseconds per computed cell.
struct TCellClock {
    std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
    void Report(benchmark::State& state, int64_t cells) const
    {
        const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - Started;
        state.counters["ns/cell"] = cells > 0 ? spent.count() / static_cast<double>(cells) : 0;
        state.counters["cells"] = static_cast<double>(cells) / std::max<benchmark::IterationCount>(state.iterations(), 1);
    }
};

void Reference(benchmark::State& state)
{
    const TSorvanelModel run(FilledGrid(static_cast<int32_t>(state.range(0)), 1).Setup());
    const auto disk = Disk(run.Model());
    const size_t cols = static_cast<size_t>(run.Model().GridCols);
    std::vector<double> a(cols * run.Model().GridRows, 1.0), b(a.size(), 1.0);
    int64_t cells = 0;
    const TCellClock clock;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const double* in = pass == 0 ? a.data() : b.data();
            double* out = pass == 0 ? b.data() : a.data();
            for (size_t y = 0; y < disk.size(); ++y) {
                const double* here = in + y * cols;
                double* to = out + y * cols;
                for (int32_t x = disk[y].first; x < disk[y].second; ++x)
                    to[x] = (here[x + cols] + here[x - cols] + here[x + 1] + here[x - 1]) * 0.25;
                cells += pass == 0 ? disk[y].second - disk[y].first : 0;
            }
        }
        benchmark::ClobberMemory();
    }
    clock.Report(state, cells);
}

void Scale(benchmark::State& state)
{
    TSorvanelModel run(FilledGrid(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))).Setup());
    // The grid grows to its size and computes all of it once first.
    for (int i = 0; i < 3; ++i) run.Step();
    int64_t cells = 0;
    const TCellClock clock;
    for (auto _ : state) {
        run.Step();
        cells += TStepProbe::CellsComputed(run.Model());
    }
    clock.Report(state, cells);
    // The parts the rows were shared in: 1 where the step keeps to one thread.
    state.counters["parts"] = TStepProbe::Parts(run.Model());
}

// The plain two-pass sweep over a disk of radius cells about the centre
// of a grid of side x side, in a and b; the cells it computed.
int64_t PlainSweep(std::vector<double>& a, std::vector<double>& b, int32_t side, int32_t radius)
{
    const size_t cols = static_cast<size_t>(side);
    const int32_t centre = side / 2;
    int64_t cells = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const double* in = pass == 0 ? a.data() : b.data();
        double* out = pass == 0 ? b.data() : a.data();
        for (int32_t dy = -std::min(radius, centre - 1); dy <= std::min(radius, centre - 1); ++dy) {
            const auto half = std::min(centre - 1, static_cast<int32_t>(std::sqrt(double(radius) * radius - double(dy) * dy)));
            const size_t row = static_cast<size_t>(centre + dy) * cols;
            const double* here = in + row;
            double* to = out + row;
            for (int32_t x = centre - half; x <= centre + half; ++x)
                to[x] = (here[x + cols] + here[x - cols] + here[x + 1] + here[x - 1]) * 0.25;
            cells += pass == 0 ? 2 * half + 1 : 0;
        }
    }
    benchmark::ClobberMemory();
    return cells;
}

void WholeRun(benchmark::State& state)
{
    TRunSettings settings;
    settings.Grid = AutoGrid;
    settings.Seed = 3;
    settings.Threads = static_cast<int32_t>(state.range(0));
    double runSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        // The run, with the grid and the far field's reach of each step.
        std::vector<std::pair<int32_t, int32_t>> disks;
        const auto started = std::chrono::steady_clock::now();
        TSorvanelModel run(settings.Setup());
        while (run.Model().DevelopedCount < 12000) {
            run.Step();
            const TGrowthModel& m = run.Model();
            disks.emplace_back(m.GridCols, static_cast<int32_t>((static_cast<int64_t>(m.InfluenceRange) * 4 + m.MaxRadius) / 4 + 2));
        }
        runSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The plain sweep over the same disks, on grids of the same sides;
        // the sweeps alone are timed, not the filling of each new grid.
        std::vector<double> a, b;
        for (const auto& [side, radius] : disks) {
            if (a.size() != static_cast<size_t>(side) * side) {
                a.assign(static_cast<size_t>(side) * side, 1.0);
                b.assign(a.size(), 1.0);
            }
            const auto sweep = std::chrono::steady_clock::now();
            PlainSweep(a, b, side, radius);
            plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - sweep).count();
        }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["run"] = runSeconds / n;
    state.counters["plain"] = plainSeconds / n;
    state.counters["ratio"] = plainSeconds > 0 ? runSeconds / plainSeconds : 0;
}

BENCHMARK(WholeRun)->ArgName("threads")->Arg(1)->Arg(2)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(Reference)->ArgName("grid")->Arg(201)->Arg(401)->Arg(801)->Arg(2001)->Arg(4001)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(Scale)
    ->ArgNames({"grid", "threads"})
    ->ArgsProduct({{201, 401, 801, 2001, 4001}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
