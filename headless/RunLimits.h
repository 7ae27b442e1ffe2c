#pragma once
// What a run can reach at most, so that a run whose stop rule it can never
// meet, and that nothing else would end, is refused before its first step
// rather than left to run for ever.

#include "RunSettings.h"

#include <cstdint>

namespace sorvanel {

// The most cells developed at once after any step: the fixed grid's cells,
// or fewer where the model says so (the window's model under ageing keeps
// no more than the death age and two alive). -1 for no bound.
int64_t MostCellsAtOnce(const TRunSettings& settings);

// The largest distance in pixels (MaxRadius's unit) any cell of the fixed
// grid lies from the seed, its centre cell; -1 on a grid that grows.
int64_t FarthestCellPixels(const TRunSettings& settings);

// Throws TUsageError, naming the option and the bound, for a run that only
// its stop rules end (no step bound) when none of them can be met. The edge of a fixed grid
// whose model has no bound but the grid ends such a run for certain: its
// cluster grows until the grid is full. Settings.Steps must be the run's.
void CheckStopRulesCanBeMet(const TRunSettings& settings);

} // namespace sorvanel
