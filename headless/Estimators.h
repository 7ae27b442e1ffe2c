#pragma once
// The estimates of a run's dimension beside the mass-radius one, each under
// every name it goes by: the summary's words, the key of the JSON summary
// (which is also its column in a sweep's rows, with "_se" for its standard
// error), the name Python, the sweep's --method and dimension() give it,
// the title of its plot, and where a run keeps it. Every output lists them
// in this order; a new estimate is one more line here.

#include "GrowthRun.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace sorvanel {

struct TEstimator {
    const char* Name;    // "growth"
    const char* Summary; // "growth history", as in "dimension by growth history"
    const char* Key;     // "dimension_growth"
    const char* Title;   // "Growth-history", as in "Growth-history dimension"
    std::optional<TDimensionFit> TRunResult::*Fit;
};

inline constexpr TEstimator Estimators[] = {
    {"growth", "growth history", "dimension_growth", "Growth-history", &TRunResult::Growth},
    {"sandbox", "sandbox", "dimension_sandbox", "Sandbox", &TRunResult::Sandbox},
    {"box", "box counting", "dimension_box", "Box-counting", &TRunResult::Box},
};
inline constexpr size_t EstimatorCount = std::size(Estimators);

// The estimator's place in Estimators; empty for a name of none.
inline std::optional<size_t> FindEstimator(std::string_view name)
{
    for (size_t e = 0; e < EstimatorCount; ++e)
        if (name == Estimators[e].Name) return e;
    return std::nullopt;
}

} // namespace sorvanel
