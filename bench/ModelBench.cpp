// Time of the simulation step, once per processor path this machine runs
// (SORVANEL_CPU is set before each model is built):
//  - Run3000: the default run (seed 42, noise 5, sphere 20, death 500) for
//    3000 ticks as the window makes them, every cell painted;
//  - Ageing5000: seed 7, death 500, ageing on, 5000 ticks;
//  - StepAt: single steps of the default run early, midway and late;
//  - GridSize: grids of N x N cells (panel 4N x 4N, distances from the
//    centre cell), each run until the tick after which the far field no
//    longer covers the border, with the cells computed per step.
// Also: the cost of building a model, as a run's start-up pays it.

#include "CpuPath.h"
#include "FixedParameters.h"
#include "GrowthModel.h"
#include "StepProbe.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace sorvanel;

void UsePath(TCpuPath path) { setenv("SORVANEL_CPU", CpuPathName(path), 1); }

struct TRun {
    TFixedParameters Parameters;
    TNullChart Chart;
    std::unique_ptr<TGrowthModel> Model;

    TRun(uint32_t seed, bool aging, int panel = 404,
         TDistanceReference reference = TDistanceReference::FixedCell)
    {
        Parameters.Aging = aging;
        Model = std::make_unique<TGrowthModel>(panel, panel, Parameters, Chart, reference);
        // As the window's creation handler leaves it.
        Model->StepCount = 0;
        Model->MaxRadius = 1;
        Model->Random.Seed(seed);
    }
};

void PerStep(benchmark::State& state, double steps)
{
    state.counters["us/step"] =
        benchmark::Counter(steps * state.iterations() / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WholeRun(benchmark::State& state, TCpuPath path, uint32_t seed, bool aging, int steps)
{
    UsePath(path);
    for (auto _ : state) {
        TRun run(seed, aging);
        for (int i = 0; i < steps; ++i) run.Model->Tick();
        benchmark::DoNotOptimize(run.Model->DevelopedCount);
    }
    PerStep(state, steps);
}

// A fresh model is brought to the step outside the timing for each batch of
// steps, so every timed step starts from the state the run has there.
void StepAt(benchmark::State& state, TCpuPath path, int at)
{
    UsePath(path);
    constexpr int batch = 10;
    std::unique_ptr<TRun> run;
    int done = batch;
    for (auto _ : state) {
        if (done == batch) {
            state.PauseTiming();
            run = std::make_unique<TRun>(42, false);
            for (int i = 0; i < at; ++i) run->Model->Tick();
            done = 0;
            state.ResumeTiming();
        }
        run->Model->Tick();
        ++done;
    }
}

void GridSize(benchmark::State& state, TCpuPath path, int cells)
{
    UsePath(path);
    int64_t steps = 0;
    int64_t computed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TRun run(42, false, 4 * cells, TDistanceReference::CentreCell);
        state.ResumeTiming();
        steps = 0;
        computed = 0;
        while (run.Model->FarFieldCoversBorder()) {
            run.Model->Tick();
            ++steps;
            computed += TStepProbe::CellsComputed(*run.Model);
        }
    }
    PerStep(state, static_cast<double>(steps));
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["cells/step"] = static_cast<double>(computed) / static_cast<double>(steps);
    state.counters["grid cells"] = static_cast<double>(cells) * cells;
}

void Build(benchmark::State& state, TCpuPath path)
{
    UsePath(path);
    for (auto _ : state) {
        TRun run(42, false);
        benchmark::DoNotOptimize(run.Model->DevelopedCount);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (TCpuPath path : SupportedCpuPaths()) {
        const std::string name = CpuPathName(path);
        benchmark::RegisterBenchmark(("Run3000/" + name).c_str(), WholeRun, path, 42u, false, 3000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Ageing5000/" + name).c_str(), WholeRun, path, 7u, true, 5000)
            ->Unit(benchmark::kMillisecond);
        for (int at : {0, 1500, 2990})
            benchmark::RegisterBenchmark(("StepAt/" + name + "/" + std::to_string(at)).c_str(), StepAt, path, at)
                ->Unit(benchmark::kMicrosecond);
        for (int cells : {101, 201, 401, 801})
            benchmark::RegisterBenchmark(("GridSize/" + name + "/" + std::to_string(cells)).c_str(), GridSize, path,
                                         cells)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        benchmark::RegisterBenchmark(("Build/" + name).c_str(), Build, path)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
