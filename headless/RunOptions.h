#pragma once
// The options of one run, as sorvanel-batch takes them and Python's run()
// takes them as keywords: the model and its parameters, the grid, the stop
// rules, the seed, the threads and the picture's scale. A program adds them
// to its own table; the values land in TRunOptions, which the program's
// options derive from.

#include "OptionTable.h"
#include "RunSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace sorvanel {

// The bounds of the run's options, for every program that takes them.
constexpr int64_t MaxSeed = 4294967295;
constexpr int64_t MaxSteps = 2147483647;
constexpr int64_t MaxUntilCells = 2147483647;
constexpr int64_t MaxUntilRadius = 2147483647 / 4;

struct TRunOptions {
    // The run as given; its seed, steps and threads are set from the
    // options below once their defaults are known.
    TRunSettings Run;
    // The model and its parameters' texts, which set Run's.
    std::string Model;
    TParameterTexts Parameters;
    std::optional<int32_t> Steps;
    std::optional<int32_t> Threads;
    std::optional<uint32_t> Seed;
};

// "'TEXT' is not 1, 2 or 4" after the option's name.
int32_t CellPixelsValue(const std::string& name, const std::string& text);
// The texts of a model parameter as a command line gives it: a flag
// (where every model that has it takes it as one) "1", a text as it is.
void AddParameterText(TRunOptions& options, const std::string& parameter, bool flag, TArgumentReader& r);

// Adds the run's options, in the order --help lists them.
template <class T>
void AddRunOptions(TOptionTable<T>& table)
{
    static_assert(std::is_base_of_v<TRunOptions, T>);
    table.Add(ModelOption(false), [](TArgumentReader& r, T& t) { t.Model = r.Value(); });
    table.Integer("--steps", "N", 0, MaxSteps, "a step count",
                  "ticks to run, 0 to 2147483647 (default: the model's, the window's death age; with a stop rule, no "
                  "bound)",
                  [](T& t, int64_t v) { t.Steps = static_cast<int32_t>(v); });
    for (TOption o : ParameterOptions(false)) {
        const bool flag = o.Kind == TOptionKind::Flag;
        const std::string name = o.Parameter;
        table.Add(std::move(o), [flag, name](TArgumentReader& r, T& t) { AddParameterText(t, name, flag, r); });
    }
    TOption grid;
    grid.Name = "--grid";
    grid.Value = "N|auto";
    grid.Kind = TOptionKind::Text;
    grid.Help = "an N x N grid, 51 to 46340 as far as memory goes (default 101, the window's); distances are "
                "measured from the centre cell on a grid of another size, not from (50, 50); auto: a grid that "
                "grows with the cluster, so that its edge is never reached; the log's x,y then count from the seed "
                "cell";
    table.Add(grid, [](TArgumentReader& r, T& t) {
        const std::string text = r.Value();
        const std::optional<int32_t> value = GridValue(text);
        if (!value) throw TUsageError("--grid: " + NotAGrid(text));
        t.Run.Grid = *value;
    });
    table.Flag("--stop-at-edge",
               "end the run after the tick at which the far field stops covering the grid's border (the summary's "
               "edge step)",
               [](T& t) { t.Run.StopAtEdge = true; });
    table.Integer("--until-cells", "K", 1, MaxUntilCells, "a cell count",
                  "end the run after the tick at which K cells are first developed",
                  [](T& t, int64_t v) { t.Run.UntilCells = v; });
    table.Integer("--until-radius", "R", 1, MaxUntilRadius, "a radius in cells",
                  "end the run after the tick at which a developed cell first lies R cells from the seed (the max "
                  "radius, in cells)",
                  [](T& t, int64_t v) { t.Run.UntilRadius = v; });
    table.Integer("--seed", "N", 0, MaxSeed, "a seed", "generator seed, 0 to 4294967295 (default: from the clock, printed)",
                  [](T& t, int64_t v) { t.Seed = static_cast<uint32_t>(v); });
    table.Integer("--threads", "T", 1, MaxThreads, "a thread count",
                  "threads each run's steps share, 1 to 1024 (default: the cores shared among the runs going on at "
                  "once); the results are the same for any count",
                  [](T& t, int64_t v) { t.Threads = static_cast<int32_t>(v); });
    TOption pixels;
    pixels.Name = "--cell-pixels";
    pixels.Value = "P";
    pixels.Kind = TOptionKind::Integer;
    pixels.Min = 1;
    pixels.Max = 4;
    pixels.What = "a pixel count";
    pixels.Choices = {"1", "2", "4"};
    pixels.Help = "1, 2 or 4 pixels a side of a cell in the picture (default 4, the window's)";
    table.Add(pixels, [](TArgumentReader& r, T& t) { t.Run.CellPixels = CellPixelsValue(r.Name(), r.Value()); });
}

// The run's options alone, as Python's run() checks its keywords.
const TOptionTable<TRunOptions>& RunOptionTable();

} // namespace sorvanel
