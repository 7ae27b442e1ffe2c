#pragma once
// The cells of a square about the seed, for models that keep no more of a
// cell than whether it is empty, developed or on the frontier (Eden growth,
// dielectric breakdown). The frontier is a list in the order the cells
// joined it, a cell leaving it swapped with the last, because the models
// draw over that list and a seed must repeat its draws; each frontier
// cell's place in the list makes leaving it cheap.
//
// The square grows about the seed with the cluster, or is the fixed grid
// whole, which wraps at its edges; the frame is the grid the run shows, of
// which the square is the middle.

#include "ClusterModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanel {

class TSquareCluster {
public:
    static constexpr uint8_t Empty = 0, Developed = 1, Frontier = 2;

    // Every cell of a square of that side empty.
    void Allocate(int32_t side);
    int32_t Side() const { return FSide; }
    const std::vector<uint8_t>& States() const { return FState; }
    uint8_t operator[](size_t index) const { return FState[index]; }
    const std::vector<uint32_t>& FrontierCells() const { return FFrontier; }
    int32_t DevelopedCount() const { return FDeveloped; }

    // Left, right, above, below, wrapping round at the square's edges.
    void Neighbours(size_t index, size_t (&out)[4]) const;
    // The cell leaves the frontier, and its empty neighbours join it in
    // the order Neighbours gives them.
    void Develop(size_t index);

    // The side a square grows to: a quarter more room or more, at least
    // room, on a fixed grid (grid not AutoGrid) no more than that grid.
    // Throws std::length_error past MaxGrid, naming the step.
    int64_t GrownSide(int64_t room, int32_t grid, int32_t step) const;
    // Into a square of that side about the same centre cell; returns the
    // shift of every cell along both axes (see Moved).
    int32_t MoveInto(int32_t side);
    // Where a cell of a square of oldSide lies after a shift.
    static size_t Moved(size_t index, int32_t oldSide, int32_t newSide, int32_t shift)
    {
        return (index / oldSide + shift) * static_cast<size_t>(newSide) + index % oldSide + shift;
    }

    // The square's cells in a frame of frameSide cells a side about the
    // same centre.
    TGridPoint Point(size_t index, int32_t frameSide) const;
    bool IsDeveloped(TGridPoint cell, int32_t frameSide) const;
    std::vector<TGridPoint> DevelopedCells(int32_t frameSide) const;

    // What a checkpoint keeps: the states and the frontier in its order.
    std::vector<int32_t> FrontierList() const { return {FFrontier.begin(), FFrontier.end()}; }
    // What is wrong with a pair that no run leaves, or nothing.
    static std::string Fault(int32_t side, const std::vector<uint8_t>& state, const std::vector<int32_t>& frontier);
    // A pair that Fault passes.
    void Restore(int32_t side, std::vector<uint8_t> state, const std::vector<int32_t>& frontier);

private:
    int32_t FSide = 0;
    int32_t FDeveloped = 0;
    std::vector<uint8_t> FState;
    std::vector<uint32_t> FFrontier;
    std::vector<uint32_t> FPlace;
};

} // namespace sorvanel
