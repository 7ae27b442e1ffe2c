#pragma once
// What one run of the growth model without a window is: the parameter texts
// as the window's edits would hold them, the grid, the seed and how long it
// runs. The batch runner, the sweep and the tests mean the same run by the
// same settings.

#include "CommandLine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sorvanel {

// The window's grid, and the sizes a run may ask for: below 51 cells a side
// the grid sizing has no room for the fixed reference cell; above, as far
// as memory goes (the run's estimate is checked before its first step), up
// to a grid whose cells an int32_t still counts.
constexpr int32_t WindowGrid = 101;
constexpr int32_t MinGrid = 51;
constexpr int32_t MaxGrid = 46340;
// --grid auto: a domain that starts as small as the far field allows and
// grows with the cluster, so that its edge is never reached.
constexpr int32_t AutoGrid = 0;
// A step count that never ends a run: the largest there is.
constexpr int32_t UnboundedSteps = 2147483647;

// What ended a run.
enum class TStopRule { Steps, Edge, Cells, Radius };
const char* StopRuleName(TStopRule rule); // "steps", "edge", "cells", "radius"

struct TRunSettings {
    std::string Noise = "5";
    std::string Sphere = "20";
    std::string Death = "500";
    bool Aging = false;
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
};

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

// The machine's cores shared among runs going on at once, 1 at least.
constexpr int32_t MaxThreads = 1024;
int32_t DefaultThreads(int64_t runsAtOnce);

// The parameter texts as the model converts them.
struct TRunValues {
    double Noise = 0;
    int32_t Sphere = 0;
    int32_t Death = 0;
};

// Converts the texts with the model's own conversions, so that a text is
// refused exactly when the model would refuse it, with the model's message
// after the option's name. Throws TUsageError.
TRunValues CheckRunTexts(const TRunSettings& settings);

} // namespace sorvanel
