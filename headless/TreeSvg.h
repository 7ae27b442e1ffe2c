#pragma once
// The cluster as a tree: every grown cell joined to the developed cell it
// grew from, kept as the run goes, and drawn as an SVG of paths for vector
// programs, cutters and pen plotters.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanel {

// A cell of the tree, in cells from the seed (y down, as in the picture),
// the step it developed at and its parent: an index into the same list, or
// -1 for a cell with none drawn (the seed, a cell of the set-up, or under
// ageing a cell whose parent has died).
struct TTreeCell {
    int32_t X = 0;
    int32_t Y = 0;
    int64_t Parent = -1;
    int32_t Step = 0;
    // Kept by the growing tree for a cell that died after a younger one.
    bool Alive = true;
};

// The cell a grown cell at (x, y) grew from: its first developed neighbour
// in the model's order (below, above, right, left), wrapping round the
// grid's edges as growth does; the cell itself is not its own neighbour.
// developed(x, y) says whether a cell of the cols x rows grid is developed.
// After a step the cells are those growth saw: ageing comes before growth
// within a step and nothing after it develops or kills a cell.
template <class TDeveloped>
std::optional<std::pair<int32_t, int32_t>> FirstDevelopedNeighbour(int32_t cols, int32_t rows, int32_t x, int32_t y,
                                                                   TDeveloped developed)
{
    const auto wrap = [](int32_t i, int32_t n) { return i < 0 ? n - 1 : i >= n ? 0 : i; };
    const std::pair<int32_t, int32_t> around[4] = {
        {x, wrap(y + 1, rows)}, {x, wrap(y - 1, rows)}, {wrap(x + 1, cols), y}, {wrap(x - 1, cols), y}};
    for (const auto& [nx, ny] : around) {
        if (nx == x && ny == y) continue;
        if (developed(nx, ny)) return std::pair{nx, ny};
    }
    return std::nullopt;
}
// The same on cells in scan order, 0 or 1.
std::optional<std::pair<int32_t, int32_t>> FirstDevelopedNeighbour(const uint8_t* state, int32_t cols, int32_t rows,
                                                                   int32_t x, int32_t y);

// The tree as the run grows it. Under ageing the cells die mostly in the
// order they were born, so the dead are dropped from the front and little
// more than the living is kept.
class TGrowthTree {
public:
    // A cell that developed at step, grown from the living cell at the
    // parent's position (none for the seed and the set-up).
    void Develop(int32_t x, int32_t y, int32_t step, std::optional<std::pair<int32_t, int32_t>> parent);
    // The living cell at (x, y) dies.
    void Die(int32_t x, int32_t y);
    int64_t Living() const { return static_cast<int64_t>(FAt.size()); }
    // The living cells in the order they grew, parents as indices among them.
    std::vector<TTreeCell> Cells() const;

    // For a checkpoint: the index of the oldest cell kept since the run
    // began, and the cells from it on with their parents as such indices.
    struct TState {
        int64_t First = 0;
        std::vector<TTreeCell> Cells;
    };
    TState State() const;
    // False, leaving the tree empty, for a state no run has.
    bool Restore(TState&& state);

private:
    static uint64_t Key(int32_t x, int32_t y)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y);
    }
    std::deque<TTreeCell> FCells; // parents as indices since the run began
    int64_t FFirst = 0;
    std::unordered_map<uint64_t, int64_t> FAt; // position -> its living cell
};

enum class TSvgWidth { Subtree, Uniform };
enum class TSvgColour { Black, Time };

struct TSvgStyle {
    // Subtree: a joint as wide as the cube root of the cells beyond it
    // (a channel carrying its branches' charge, Murray's law), so that the
    // figure looks like a discharge; uniform: all alike.
    TSvgWidth Width = TSvgWidth::Subtree;
    // Time: each joint coloured by the step its outer cell arrived at.
    TSvgColour Colour = TSvgColour::Black;
};

// "subtree"/"uniform", "black"/"time"; empty for another text.
std::optional<TSvgWidth> SvgWidthValue(const std::string& text);
std::optional<TSvgColour> SvgColourValue(const std::string& text);

// The tree as an SVG document, one cell a unit (a millimetre as printed):
// one path a joint, in the order the cells grew, and a dot for each cell
// that has no parent drawn. A joint across the grid's wrapped edge is drawn
// as the two halves that leave the grid on either side.
std::string TreeSvg(const std::vector<TTreeCell>& cells, const TSvgStyle& style);

} // namespace sorvanel
