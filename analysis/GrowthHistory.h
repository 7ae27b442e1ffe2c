#pragma once
// The growth history of a cluster: its size and radius of gyration as it
// grows, kept from the cells in the order they developed and died, and the
// dimension that follows from Rg ~ N^(1/D).

#include "ClusterStats.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvanel {

struct TGrowthRow {
    int64_t Developed = 0;
    int64_t Step = 0;
    int64_t MaxRadius = 0; // as the caller gives it (the run: pixels)
    std::optional<double> Gyration; // empty for no cells
};

// Rows on a log-spaced grid of N: a row the first time N reaches each of
// round(10^(j / 100)), j = 0, 1, ..., so about 100 rows a decade and every
// whole N below 40 or so. Clusters of different runs therefore share the N
// of their rows. Each change of a cell and each row costs O(1): the
// recorder keeps sums of the coordinates, never the cells.
class TGrowthHistory {
public:
    void Develop(int32_t x, int32_t y);
    void Die(int32_t x, int32_t y);
    // After a step: a row when N has reached the next level of the grid.
    void Record(int64_t step, int64_t maxRadius);
    // After the last step: its row, unless Record already wrote it.
    void Finish(int64_t step, int64_t maxRadius);

    int64_t Developed() const { return FCount; }
    std::optional<double> Gyration() const;
    const std::vector<TGrowthRow>& Rows() const { return FRows; }

    // The grid's level j.
    static int64_t Level(int32_t j);

    // Everything the recorder holds, for a run that is stopped and resumed.
    struct TState {
        int64_t Count = 0;
        bool HasOrigin = false;
        int32_t OriginX = 0, OriginY = 0;
        int64_t SumX = 0, SumY = 0, SumSquares = 0;
        int32_t NextLevel = 0;
        std::vector<TGrowthRow> Rows;
    };
    TState State() const;
    // Takes a state back; false (and nothing changed) for a level the grid
    // does not have.
    bool Restore(TState state);

private:
    void Add(int32_t x, int32_t y, int64_t sign);

    int64_t FCount = 0;
    // Sums about the first cell, exact in 64 bits: on the largest grid the
    // model can have, 2001 cells a side, they stay below 2^46.
    bool FHasOrigin = false;
    int32_t FOriginX = 0, FOriginY = 0;
    int64_t FSumX = 0, FSumY = 0, FSumSquares = 0;
    int32_t FNextLevel = 0;
    int64_t FNextCount = 1; // Level(FNextLevel), kept: Record runs every step
    std::vector<TGrowthRow> FRows;
};

// D from the slope of log N against log Rg over the upper decade of the
// rows (N from a tenth of the largest N recorded up to it); the points are
// (log Rg, log N) and the fit range the smallest and largest Rg, in cells.
// Empty when the largest N is below 10 or fewer than three rows remain.
std::optional<TDimensionFit> GrowthDimension(const std::vector<TGrowthRow>& rows);

// The local slope d log N / d log Rg at each row, fitted over the rows
// within halfDecades (in log10 N) on either side; only rows whose whole
// window lies within the history (from N = 10) get one.
struct TLocalSlope {
    int64_t Developed = 0;
    double Slope = 0;
};
std::vector<TLocalSlope> LocalSlopes(const std::vector<TGrowthRow>& rows, double halfDecades = 0.1);

} // namespace sorvanel
