#pragma once
// What benchmarks and tests may read of the step's own bookkeeping.

#include "CpuPath.h"
#include "GrowthModel.h"

#include <cstdint>

namespace sorvanel {

struct TStepProbe {
    // The processor path the model's step runs on.
    static TCpuPath Path(const TGrowthModel& model);
    // Cells the last step on the flat arrays recoloured, having diffused
    // them (at most) twice; the settled far field, and under ageing the
    // cells that stay +0, are left as they are. 0 before the first step.
    static int64_t CellsComputed(const TGrowthModel& model);
    // Parts the last step's rows were shared among: its threads at work.
    static int32_t Parts(const TGrowthModel& model);
};

} // namespace sorvanel
