#pragma once
// The step's inner loops over one grid row, compiled once per instruction
// set (StepKernels.cpp) and picked by CpuPath at run time. All of them give
// bit for bit the results of the plain cell-by-cell rules.

#include "CpuPath.h"

#include <cstddef>
#include <cstdint>

namespace sorvanel {

// One diffusion pass over the columns [First, Last) of a row: each
// undeveloped cell gets the mean of its neighbours below, above, right and
// left (summed in that order, each sum rounded as extended precision and
// then double round it), a developed cell the value it keeps.
struct TDiffuseRow {
    const double* Below; // the pass's input, row y + 1 (wrapped)
    const double* Above; // row y - 1 (wrapped)
    const double* Here;  // row y
    const double* Keep;  // what developed cells hold after the pass
    double* Out;         // may be Keep, never an input row
    const uint8_t* State;
    int32_t First;
    int32_t Last;
    int32_t Cols;
};

// Grey levels of the columns [First, Last) of a row after a step, and the
// potentials copied into the buffer. Columns whose painted grey (low eight
// bits) changes are listed in Changed, and Painted is updated for them;
// with Painted null (no canvas) neither is written and none is listed.
struct TRecolourRow {
    const double* Potential;
    double* Next;
    const uint8_t* State;
    const int32_t* Age;
    int32_t* Grey;
    int32_t* Painted;
    uint32_t* Changed; // room for Last - First + 8 entries
    int32_t First;
    int32_t Last;
};

// Ageing of a whole row of Cols cells: Age := Step - BirthStep, and cells
// older than Death get Age 0; their potential becomes 0 where it lies in
// [First, Last). Developed cells that die are listed in Died (room for Cols
// entries); their State is left to the caller.
struct TAgeRow {
    const int32_t* BirthStep;
    int32_t* Age;
    double* Potential;
    const uint8_t* State;
    const uint64_t* Developed; // a bit per developed cell, bit x % 64 of word x / 64
    uint32_t* Died;
    int32_t Step;
    int32_t Death;
    int32_t Cols;
    int32_t First;
    int32_t Last;
};

// The columns of [First, Last) of a row whose potential or buffer entry is
// anything but +0 (a -0 counts as nonzero), as bits set in a row of 64-bit
// words (bit x % 64 of word x / 64).
struct TScanRow {
    const double* Potential;
    const double* Next;
    uint64_t* Nonzero;
    int32_t First;
    int32_t Last;
};

struct TStepKernels {
    TCpuPath Path;
    void (*DiffuseRow)(const TDiffuseRow& row);
    int32_t (*RecolourRow)(const TRecolourRow& row); // returns the number of changed columns
    int32_t (*AgeRow)(const TAgeRow& row);           // returns the number of developed cells that died
    void (*ScanRow)(const TScanRow& row);
    // Of AgeRow only the potentials of the cells that die, in [First, Last).
    void (*ZeroDyingRow)(const TAgeRow& row);
};

// The kernels of a path; the path must be supported (CpuPathSupported).
const TStepKernels& StepKernelsFor(TCpuPath path);

// (Potential + 0.5) * 170 in extended precision, rounded half to even: the
// grey of an undeveloped cell.
int32_t PotentialGrey(double potential);

} // namespace sorvanel
