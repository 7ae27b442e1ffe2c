#pragma once
// What benchmarks and tests may read of the step's own bookkeeping.

#include "CpuPath.h"
#include "GrowthModel.h"

#include <cstdint>

namespace sorvanel {

struct TStepProbe {
    // The processor path the model's step runs on.
    static TCpuPath Path(const TGrowthModel& model);
    // Cells the last step computed: each of them diffused twice and
    // recoloured (the settled far field is left as it is). 0 before the
    // first step and for a step run on the cell records.
    static int64_t CellsComputed(const TGrowthModel& model);
};

} // namespace sorvanel
