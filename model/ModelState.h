#pragma once
// The whole state of a model without records, for a run that is stopped
// and taken up again: what the step reads and writes. Everything else the
// model keeps is bookkeeping made afresh from this, after which the next
// step computes the whole grid and so makes exactly what it would have.

#include "GrowthModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanel {

struct TModelState {
    int32_t Cols = 0;
    int32_t Rows = 0;
    int32_t StepCount = 0;
    int32_t PrevDevelopedCount = 0;
    int32_t MaxRadius = 0;
    int32_t InfluenceRange = 0;
    double NoiseAmplitude = 0;
    uint32_t Random = 0;
    int32_t GrownX = -1;
    int32_t GrownY = -1;
    int32_t DevelopedCount = 0;
    int32_t DevelopedReach = 0;
    // Cols x Rows each, in scan order.
    std::vector<double> Potential;
    std::vector<double> Buffer;
    std::vector<uint8_t> State;
    std::vector<int32_t> Age;
    std::vector<int32_t> BirthStep;
    std::vector<int32_t> Grey;
};

// Throws std::logic_error for a model with records.
TModelState SaveModelState(const TGrowthModel& model);
// Why a state cannot be a model's (sizes that do not match, a grid the
// model does not take, a cell neither developed nor not, a grown cell off
// the grid); empty when it can. Never allocates beyond the state itself.
std::string ModelStateFault(const TModelState& state);
// The model takes the state over, its grid and all, its distances measured
// from the new grid's centre cell. Throws std::logic_error for a model with
// records or a state with a fault, before changing anything.
void RestoreModelState(TGrowthModel& model, TModelState&& state);

} // namespace sorvanel
