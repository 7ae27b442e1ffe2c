#pragma once
// The Laplace field about a cluster, solved to a tolerance: every open cell
// the mean of its four neighbours, the fixed cells (the cluster at 0, the
// far field at 1) held. Conjugate gradients, preconditioned by one V-cycle
// of a multigrid whose coarse cells are 2 x 2 blocks of the finer level and
// whose coarse equations are the fine ones summed over the blocks (so they
// follow the cluster's ragged edge exactly, at every level), smoothed by
// red-black Gauss-Seidel, red then black before the coarse correction and
// black then red after it.
//
// The work keeps to the columns of each row where a cell has been open
// since the shape was set: the far field's disc, not its square.
//
// A large solve shares its rows among threads. Every value is made by the
// same operations in the same order whatever the threads: a sum of products
// is taken row by row (in four lanes by column, then the lanes), then the
// rows in order; a sweep's cells of one colour read only the other's; and
// the coarse coefficients are whole numbers. So a solve is the same bit for
// bit on any thread count and machine path. The domain is a square of cells
// given by the caller; its blocks are counted from the square's corner, so
// that a caller who places the square the same way about the seed gets the
// same solve whatever grid holds it.

#include "RowPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sorvanel {

// The square a solve takes about the seed, for a far field whose open cells
// lie within reach cells of it in each direction: half its side, a
// multiple of its coarsest block, and its coarsenings; half at most most.
// It follows from the far field alone, so that a model that counts it from
// the seed solves the same cluster alike on any grid that holds the square.
struct TSolveBox {
    int32_t Half;
    int32_t Levels;
};
TSolveBox SolveBoxFor(int64_t reach, int32_t most);

class TFieldSolver {
public:
    // A square of side cells; wrap: its edges meet (a torus), else no open
    // cell lies on its outermost ring. Levels: the coarsenings, each halving
    // the side (rounding up). Reallocates only when the shape changes, and
    // says so: the caller then fills every cell, where otherwise it need
    // fill only those it changed since the last solve.
    bool Shape(int32_t side, bool wrap, int32_t levels);
    // Threads a solve may share its rows among (1: the caller's alone).
    void SetThreads(int32_t threads);
    int32_t Side() const { return FSide; }

    // The cells, row after row: open (solved) or held; and the potential,
    // held cells at their values, open cells at a first guess. Fill both,
    // then Solve.
    std::vector<uint8_t>& Open() { return FOpen; }
    std::vector<double>& Potential() { return FX; }
    // The cells changed, open or potential, since the last solve, when the
    // caller knows them: NameChanges, then Changed for each (none: nothing
    // changed). The solve then redoes only what they reach. Without them
    // (or after a new shape) it takes every cell as changed.
    void Changed(size_t index) { FChanged.push_back(index); }
    void NameChanges() { FKnown = true; }

    // Iterates until no open cell differs from the mean of its neighbours by
    // more than tolerance. Returns the iterations made; throws
    // std::runtime_error when the field cannot be brought within it.
    int32_t Solve(double tolerance);

private:
    // A row's columns from the first cell open in it since the shape was
    // set to the last, [Lo, Hi); empty when Lo >= Hi. Every cell outside
    // them has held still since, and its entries in the working vectors
    // are zero: the work is confined to them.
    struct TSpan {
        int32_t Lo = 0, Hi = 0;
    };
    // A level's rows in runs about equal in cells, one a part of a shared
    // pass: a single run where the level is too small to pay for threads.
    struct TPlan {
        std::vector<size_t> Bounds{0, 0};
        size_t Cells = 0;
        int32_t Parts() const { return static_cast<int32_t>(Bounds.size()) - 1; }
    };

    struct TLevel {
        int32_t Side = 0, Stride = 0;
        // In blocks, the padding not counted.
        std::vector<TSpan> Spans;
        TPlan Plan;
        // Padded by a ring of zeros, so that no neighbour needs a test.
        std::vector<double> Diagonal, East, South, Error, Right, Rest;
    };

    void WidenSpans();
    void PlanRows(const std::vector<TSpan>& spans, TPlan& plan) const;
    // body(first row, end row, part) for each run of the plan, side by side.
    template <class F> void Share(const TPlan& plan, F&& body);
    // The largest of the parts' largest magnitudes.
    double Most(const TPlan& plan) const;
    // The sum of the rows' sums, in order.
    double RowTotal(const std::vector<double>& sums) const;
    void BuildLevels();
    // Only the blocks that the changed cells touch, at every level.
    void RebuildLevels();
    void BuildBlock(size_t level, size_t x, size_t y);
    // z = M r, and each row's r z (FRowSum) and, given q, z q (FRowSum2).
    template <bool Wrap>
    void Precondition(const std::vector<double>& r, std::vector<double>& z, const std::vector<double>* q);
    // The first coarse level's right side: what the forward sweep leaves.
    template <bool Wrap> void CoarseRight(const std::vector<double>& r, const std::vector<double>& z);
    // r = b - A x; returns its largest magnitude.
    template <bool Wrap> double FineResidual(const std::vector<double>& x, std::vector<double>& r);
    // q = A p; returns p q.
    template <bool Wrap> double FineProduct(const std::vector<double>& p, std::vector<double>& q);
    // The colours from the from-th of the sweep's two on, row after row on
    // this thread.
    template <bool Wrap> void FineSweep(const std::vector<double>& rhs, std::vector<double>& e, bool forwards, int from);
    template <bool Wrap> int32_t Iterate(double limit, bool known);
    void CoarseSweep(TLevel& l, bool forwards);
    void CoarseCycle(size_t k);
    void RestrictCoarse(const TLevel& fine, TLevel& coarse);

    int32_t FSide = 0;
    bool FWrap = false;
    int32_t FLevels = 0;
    std::vector<uint8_t> FOpen;
    std::vector<double> FX, FR, FZ, FP, FQ;
    std::vector<TSpan> FSpans;
    TPlan FPlan;
    std::vector<TLevel> FCoarse;
    // Whether the caller has said which cells changed (and FR is the
    // residual of the last solve's field), and which.
    bool FKnown = false, FSolved = false;
    std::vector<size_t> FChanged, FBlocks, FNext;

    std::unique_ptr<TRowPool> FPool;
    // Each row's sums of products, and each part's largest magnitude (one
    // part until threads are set).
    std::vector<double> FRowSum, FRowSum2, FPartMost{0.0};
};

} // namespace sorvanel
