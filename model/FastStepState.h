#pragma once
// What the step on flat arrays keeps from one step to the next, beside the
// cells themselves (GrowthStep.cpp).
//
// The rule it computes. A diffusion pass gives each undeveloped cell c, its
// neighbours b(elow), a(bove), r(ight), l(eft) wrapping round the grid,
//
//     out(c) = double(double(double(double(in(b) + in(a)) + in(r)) + in(l)) / 4)
//
// each sum taken in extended precision and rounded to double, and a
// developed cell its buffer entry. The first pass goes from the potentials
// into the buffer, the second from the buffer into the potentials; before
// them ageing sets dying cells to 0 and the far field (Distance > 4 *
// InfluenceRange + MaxRadius) is raised to 1. Then each frontier cell f, in
// scan order, advances the generator once, s := s * 134775813 + 1 (mod 2^32),
// and the first f with the largest
//
//     value(f) = Potential(f) + (s / 2^32) * NoiseAmplitude   (extended)
//
// above 0 develops.
//
// What is kept, in scan order or in rows of Words 64-bit words (bit x % 64
// of word x / 64 of row y):
//  - DevelopedNeighbours, Frontier (a bit per frontier cell), FrontierCount
//    (per row) and DevelopedMap (a bit per developed cell): always current,
//    kept cell by cell as cells develop and die.
//  - Spans: per row the columns [first, last) a step computes; outside lies
//    far field whose whole diamond of radius 2 is far field too, holding
//    potential 1, buffer 1 and grey 255 for good. Valid for cells within
//    SpanReach while SpansSettled; until then (and after a step whose reach
//    shrank) a step computes every row whole and settles them.
//  - Near: per row the columns within the far field's boundary NearBoundary
//    ({-1, -1} where they are not one run); valid while NearKnown.
//  - Under ageing only, bits within the spans: SpanBits (the spans, as of
//    SpanBitsOf); Nonzero (potential or buffer entry other than +0, found
//    afresh each step); FirstPass and SecondPass (the cells each pass
//    computes: Nonzero spread by one cell, and by one more); Active (the
//    cells outside which every undeveloped cell is +0 after the last step,
//    valid while ActiveKnown); DiedBits (the developed cells that died this
//    step); Recoloured (the cells this step recolours).
//  - OnlyDevelopedAge: under ageing, per row, whether every undeveloped
//    cell was past the death age AgeDeath at step AgeStep (valid while
//    AgeKnown and the steps follow one another): those rows age only their
//    developed cells.
//  - Settled: once every undeveloped cell is past the death age and every
//    developed cell holds +0, the passes start from the same field every
//    step until a cell they reach changes. Settled holds their result on
//    the cells SettledBits, computed from the nonzero cells SettledNonzero
//    with the boundary SettledBoundary; valid while SettledValid.
//  - Parts: the rows of this step split among threads (PartRows[k] is the
//    first row of part k, one past the end last), each part's scratch.
//  - The buffer (TGrowthModel::NextPotential) holds the potentials after a
//    step; with the greys left to be read and no developed cell where the
//    far field is raised, it is not kept at all (the model's FBufferStale).

#include "RowPool.h"
#include "StepKernels.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sorvanel {

using TColumnSpan = std::pair<int32_t, int32_t>;

struct TFastStepState {
    // The row kernels for the processor, chosen when the model is built.
    const TStepKernels* Kernels = &StepKernelsFor(ChooseCpuPath());

    std::vector<uint8_t> DevelopedNeighbours;
    std::vector<uint64_t> Frontier;
    std::vector<int32_t> FrontierCount;
    std::vector<uint64_t> DevelopedMap;
    int32_t Words = 0;

    std::vector<TColumnSpan> Spans;
    int64_t SpanReach = 0;
    bool SpansSettled = false;
    std::vector<TColumnSpan> Near;
    int64_t NearBoundary = -1;
    bool NearKnown = false;

    std::vector<uint64_t> SpanBits;
    std::vector<TColumnSpan> SpanBitsOf;
    std::vector<uint64_t> Nonzero;
    std::vector<uint64_t> Recoloured;
    std::vector<uint64_t> FirstPass;
    std::vector<uint64_t> SecondPass;
    std::vector<uint64_t> Active;
    std::vector<uint64_t> DiedBits;
    bool ActiveKnown = false;

    std::vector<uint8_t> OnlyDevelopedAge;
    int32_t AgeDeath = 0;
    int32_t AgeStep = 0;
    bool AgeKnown = false;

    std::vector<double> Settled;
    std::vector<uint64_t> SettledBits;
    std::vector<uint64_t> SettledNonzero;
    int64_t SettledBoundary = -1;
    bool SettledValid = false;

    // Scratch list for the row kernels.
    std::vector<uint32_t> RowList;
    // The threads of SetThreads.
    std::unique_ptr<TRowPool> Pool;
    std::vector<int32_t> PartRows;
    // A line of its own each, as the threads write them as they go.
    struct alignas(64) TPart {
        std::vector<uint32_t> RowList;
        // Without a buffer, the first pass's rows: the part's first two
        // and last two, which the borders need, and three that the rows
        // between take in turn.
        std::vector<double> PassRows;
        int64_t Computed = 0;
        // The draws of the rows above the part's; the generator's state
        // after the part's own, and their first best in scan order.
        uint64_t Before = 0;
        uint32_t Start = 0; // the generator's state at the part's first row
        uint32_t End = 0;
        long double Best = 0;
        size_t Chosen = 0;
    };
    std::vector<TPart> Parts;
    // Cells the last step computed (diffused twice and recoloured).
    int64_t CellsComputed = 0;

    // The bookkeeping made afresh, as it is once the cells have changed
    // behind the step's back: nothing known but the frontier, which the
    // caller rebuilds.
    void Forget()
    {
        SpansSettled = false;
        NearKnown = false;
        ActiveKnown = false;
        SpanBitsOf.clear();
        AgeKnown = false;
        SettledValid = false;
    }
};

// How one step runs, chosen once at its start (TGrowthModel::PlanStep).
enum class TStepStrategy {
    // Under ageing: only the cells near a nonzero potential or buffer
    // entry are computed, or none once the field has settled.
    Ageing,
    // No ageing, no canvas, parts of four rows at least: both passes, the
    // recolouring and the draw in one sweep over the rows.
    Fused,
    // Each phase over the spans in turn.
    Plain,
};

struct TStepPlan {
    TStepStrategy Strategy = TStepStrategy::Plain;
    int32_t DeathAge = 0;
    // The far field's boundary, and the reach of the spans (no less than
    // the farthest developed cell).
    int64_t Boundary = 0;
    int64_t Reach = 0;
    // The spans are the whole rows this step, and settled after it.
    bool Whole = false;
    // The spans are not those of the last step.
    bool SpansChanged = false;
    // Fused only: the first pass's rows kept per part, no buffer at all.
    bool Bufferless = false;
    // The arrays the passes go between; Next is null without a buffer.
    double* Potential = nullptr;
    double* Next = nullptr;
};

} // namespace sorvanel
