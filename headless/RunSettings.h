#pragma once
// What one run of the growth model without a window is: the parameter texts
// as the window's edits would hold them, the grid, the seed and how long it
// runs. The batch runner, the sweep and the tests mean the same run by the
// same settings.

#include "ClusterModel.h"
#include "CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sorvanel {

// A step count that never ends a run: the largest there is.
constexpr int32_t UnboundedSteps = 2147483647;

// What ended a run: its steps, a stop rule, or a state in which no cell
// can ever develop again.
enum class TStopRule { Steps, Edge, Cells, Radius, Stalled };
// "steps", "edge", "cells", "radius", "stalled"
const char* StopRuleName(TStopRule rule);

struct TRunSettings {
    // The model by its name in the registry, and its parameters in the
    // order of its description, numbers converted where they entered.
    std::string Model = DefaultModel().Name;
    TModelValues Values = DefaultModel().Defaults();
    // The noise as typed, for tables that show it so; empty: not kept.
    std::string NoiseText;
    int32_t Grid = WindowGrid; // or AutoGrid
    uint32_t Seed = 0;
    int32_t Steps = 0;
    // End the run after the tick at which the far field stops covering the
    // grid's border.
    bool StopAtEdge = false;
    // End the run after the tick at which the developed count first
    // reaches UntilCells, or the largest distance of a developed cell from
    // the seed first reaches UntilRadius cells; 0 for no such rule.
    int64_t UntilCells = 0;
    int64_t UntilRadius = 0;
    // Pixels a side of a cell in the picture: 1, 2 or 4 (the window's), or
    // FitCellPixels.
    int32_t CellPixels = 4;
    // Threads a run's steps share their rows among; the results are the
    // same for any count.
    int32_t Threads = 1;

    bool HasStopRule() const { return UntilCells > 0 || UntilRadius > 0; }
    // The model's description; throws TUsageError for a name no model has.
    const TModelInfo& Info() const;
    // The value of the model's parameter of that name; throws
    // std::out_of_range for a name it has not.
    double Value(std::string_view name) const;
    // The model's setup these settings make.
    TModelSetup Setup() const;
    // Sets the model and its parameters to their defaults.
    void SetModel(const TModelInfo& model);
};

// The texts of model parameters as a command line or a call gives them, by
// name ("noise", "5"), in the order given.
using TParameterTexts = std::vector<std::pair<std::string, std::string>>;
// Whether some model has a parameter of that name.
bool IsModelParameter(std::string_view name);
// Sets the model of that name (empty: the default) with its parameters from
// the texts, the others at their defaults. Throws TUsageError, naming the
// option ("--noise: ..."), for a model no one has, a text that does not
// convert or a parameter the model has not.
void SetModel(TRunSettings& settings, const std::string& model, const TParameterTexts& texts);

// By default a run lasts until the window would pause by itself (its
// model's default), or with a stop rule until the rule ends it. Throws
// TUsageError where there is no such count (the window's model with a death
// age of 0 or less never pauses).
int32_t DefaultSteps(const TRunSettings& settings);

// A grid as a command line gives it: "auto" or a size from MinGrid to
// MaxGrid in plain decimal; empty for anything else. GridText is its text.
std::optional<int32_t> GridValue(const std::string& text);
std::string GridText(int32_t grid);
// "'TEXT' is not a grid size from 51 to 46340 or auto", for messages.
std::string NotAGrid(const std::string& text);
// Pixels a side of a cell in a picture: 1, 2 or 4.
bool IsCellPixels(int64_t pixels);
// As many of those as keep a picture within 2048 pixels a side (1 at least).
constexpr int32_t FitCellPixels = 0;
int32_t CellPixelsFor(int32_t cellPixels, int32_t side);

// The machine's cores this process may run on, 1 at least: by default a
// pool of runs does that many at once.
int64_t MachineCores();
// The runs of a pool going on at once: jobs (0 or less: one per core), no
// more than there are runs.
size_t RunsAtOnce(int64_t jobs, size_t runs);
// The machine's cores shared among runs going on at once, 1 at least.
constexpr int32_t MaxThreads = 1024;
int32_t DefaultThreads(int64_t runsAtOnce);

} // namespace sorvanel
