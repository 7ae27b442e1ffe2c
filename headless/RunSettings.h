#pragma once
// What one run of the growth model without a window is: the parameter texts
// as the window's edits would hold them, the grid, the seed and how long it
// runs. The batch runner, the sweep and the tests mean the same run by the
// same settings.

#include "CommandLine.h"

#include <cstdint>
#include <string>

namespace sorvanel {

// The window's grid, and the sizes a run may ask for: below 51 cells a side
// the grid sizing has no room for the fixed reference cell, and above 2001
// one picture alone takes a quarter of a gigabyte.
constexpr int32_t WindowGrid = 101;
constexpr int32_t MinGrid = 51;
constexpr int32_t MaxGrid = 2001;

struct TRunSettings {
    std::string Noise = "5";
    std::string Sphere = "20";
    std::string Death = "500";
    bool Aging = false;
    int32_t Grid = WindowGrid;
    uint32_t Seed = 0;
    int32_t Steps = 0;
    // End the run after the tick at which the far field stops covering the
    // grid's border.
    bool StopAtEdge = false;
};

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
