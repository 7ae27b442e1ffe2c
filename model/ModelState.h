#pragma once
// The whole state of a model without records, for a run that is stopped
// and taken up again: what the step reads and writes. Everything else the
// model keeps is bookkeeping made afresh from this, after which the next
// step computes the whole grid and so makes exactly what it would have.

#include "CellArray.h"
#include "ClusterModel.h"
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
    // No step since setup: the greys are setup's.
    bool SetUp = false;
    // Cols x Rows each, in scan order. The potentials and states always;
    // the others may be empty, to be worked out when restored: between
    // steps the buffer holds the potentials, the ages follow from the
    // birth steps and the last ageing (all 0 without ageing), the greys
    // from the rest, and birth steps matter only under ageing (0 without).
    TCellArray<double> Potential;
    TCellArray<double> Buffer;
    TCellArray<uint8_t> State;
    TCellArray<int32_t> Age;
    TCellArray<int32_t> BirthStep;
    TCellArray<int32_t> Grey;
};

// Every array filled in, worked out where the model does not keep it.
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

// The state as an archive holds it: the numbers, the potentials, the
// states and, with birthSteps, the birth steps; nothing else, as that
// follows from them. Written straight from the model's own arrays, read
// into a state's without a copy on the way.
void WriteModelState(const TGrowthModel& model, TStateArchive& archive, bool birthSteps);
void ReadModelState(TModelState& state, TStateArchive& archive, bool birthSteps);

} // namespace sorvanel
