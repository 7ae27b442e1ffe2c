/*
 * Keeps a square of cell states with a frontier list and each frontier cell's place in that list,
 * so a cell leaves the list in constant time by taking the last entry into its slot. Develop keeps
 * the developed count, the frontier list and the places in step with the states as cells grow.
 * GrownSide picks a larger side, and MoveInto copies every state and the frontier, in its order,
 * into a square of that side about the same centre. Point, IsDeveloped and DevelopedCells map
 * square indices into a larger frame by the difference of the two centres. Fault checks a
 * checkpoint's pair, and Restore rebuilds the places and the count from a pair that passes.
 */
#include "SquareCluster.h"

#include "GrowingSquare.h"

#include <algorithm>
#include <stdexcept>

namespace sorvanel {

void TSquareCluster::Allocate(int32_t side)
{
    FSide = side;
    FDeveloped = 0;
    FState.assign(static_cast<size_t>(side) * side, Empty);
    // A place is read only for frontier cells, so the zeros elsewhere are never used as list
    // positions.
    FPlace.assign(FState.size(), 0);
    FFrontier.clear();
}

void TSquareCluster::Neighbours(size_t index, size_t (&out)[4]) const
{
    const size_t cols = static_cast<size_t>(FSide), count = FState.size();
    const size_t x = index % cols;
    // On a side of 5, index 0 gets 4 on its left, 1 on its right, 20 above and 5 below: each edge
    // wraps to the opposite one.
    out[0] = x == 0 ? index + cols - 1 : index - 1;
    out[1] = x + 1 == cols ? index + 1 - cols : index + 1;
    out[2] = index < cols ? index + count - cols : index - cols;
    out[3] = index + cols >= count ? index + cols - count : index + cols;
}

void TSquareCluster::Develop(size_t index)
{
    // The last entry moves into the leaving cell's slot and its place is updated. When the leaving
    // cell is itself the last, it writes itself and is then popped. An Empty cell, such as a seed,
    // skips this.
    if (FState[index] == Frontier) {
        const uint32_t k = FPlace[index];
        FFrontier[k] = FFrontier.back();
        FPlace[FFrontier[k]] = k;
        FFrontier.pop_back();
    }
    FState[index] = Developed;
    ++FDeveloped;
    size_t next[4];
    Neighbours(index, next);
    for (const size_t n : next) {
        if (FState[n] != Empty) continue;
        FState[n] = Frontier;
        // The place is the list's length before the push, so FPlace[n] indexes n's own entry.
        FPlace[n] = static_cast<uint32_t>(FFrontier.size());
        FFrontier.push_back(static_cast<uint32_t>(n));
    }
}

int64_t TSquareCluster::GrownSide(int64_t room, int32_t grid, int32_t step) const
{
    const int64_t now = SquareRoom(FSide);
    // The room grows by at least a quarter of the current room, and by at least 2 when that
    // quarter is smaller: room 40 asks for at least 50, room 4 for at least 6.
    int64_t side = SideWithRoom(std::max<int64_t>(room, now + std::max<int64_t>(now / 4, 2)));
    if (grid != AutoGrid && (side - 1) / 2 > SquareRoom(grid)) side = grid;
    if (grid == AutoGrid && side > MaxGrid)
        throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                " cells a side at step " + std::to_string(step));
    return side;
}

int32_t TSquareCluster::MoveInto(int32_t side)
{
    // Allocate below zeroes the developed count and empties the arrays, so the count, states and
    // frontier are taken first.
    const int32_t old = FSide, developed = FDeveloped;
    const std::vector<uint8_t> state = std::move(FState);
    std::vector<uint32_t> frontier = std::move(FFrontier);
    const int32_t shift = SquareCentre(side) - SquareCentre(old);
    Allocate(side);
    // With an old side of 5, a new side of 9 and a shift of 2, index 7 (row 1, column 2) goes to 3
    // * 9 + 4 = 31.
    for (size_t i = 0; i < state.size(); ++i) FState[Moved(i, old, side, shift)] = state[i];
    for (size_t k = 0; k < frontier.size(); ++k) {
        frontier[k] = static_cast<uint32_t>(Moved(frontier[k], old, side, shift));
        FPlace[frontier[k]] = static_cast<uint32_t>(k);
    }
    FFrontier = std::move(frontier);
    FDeveloped = developed;
    return shift;
}

TGridPoint TSquareCluster::Point(size_t index, int32_t frameSide) const
{
    const int32_t offset = SquareCentre(frameSide) - SquareCentre(FSide);
    return {static_cast<int32_t>(index % FSide) + offset, static_cast<int32_t>(index / FSide) + offset};
}

bool TSquareCluster::IsDeveloped(TGridPoint cell, int32_t frameSide) const
{
    const int32_t offset = SquareCentre(frameSide) - SquareCentre(FSide);
    const int32_t x = cell.x - offset, y = cell.y - offset;
    if (x < 0 || y < 0 || x >= FSide || y >= FSide) return false;
    return FState[static_cast<size_t>(y) * FSide + x] == Developed;
}

std::vector<TGridPoint> TSquareCluster::DevelopedCells(int32_t frameSide) const
{
    std::vector<TGridPoint> cells;
    cells.reserve(static_cast<size_t>(FDeveloped));
    for (size_t i = 0; i < FState.size(); ++i)
        if (FState[i] == Developed) cells.push_back(Point(i, frameSide));
    return cells;
}

std::string TSquareCluster::Fault(int32_t side, const std::vector<uint8_t>& state, const std::vector<int32_t>& frontier)
{
    if (state.size() != static_cast<size_t>(side) * side) return "cell arrays that do not match the grid";
    size_t frontierCells = 0;
    for (const uint8_t s : state) {
        if (s > Frontier) return "a cell that is neither developed, nor frontier, nor empty";
        frontierCells += s == Frontier;
    }
    // Equal counts, together with the range, state and repeat checks below, mean the list names
    // every frontier cell exactly once.
    if (frontier.size() != frontierCells) return "a frontier that does not match the grid";
    std::vector<bool> seen(state.size());
    for (const int32_t i : frontier) {
        if (i < 0 || static_cast<size_t>(i) >= state.size() || state[i] != Frontier || seen[i])
            return "a frontier that does not match the grid";
        seen[i] = true;
    }
    return {};
}

void TSquareCluster::Restore(int32_t side, std::vector<uint8_t> state, const std::vector<int32_t>& frontier)
{
    FSide = side;
    FState = std::move(state);
    FFrontier.assign(frontier.begin(), frontier.end());
    FPlace.assign(FState.size(), 0);
    for (size_t k = 0; k < FFrontier.size(); ++k) FPlace[FFrontier[k]] = static_cast<uint32_t>(k);
    // The count is rebuilt from the states rather than carried in the checkpoint.
    FDeveloped = static_cast<int32_t>(std::count(FState.begin(), FState.end(), Developed));
}

} // namespace sorvanel
