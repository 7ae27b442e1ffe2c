/*
 * Keeps the cluster as a tree while a run goes and writes it out as SVG. TGrowthTree numbers cells
 * from the start of the run, with FFirst as the number of the oldest cell still kept. FAt maps
 * each position to its living cell's number, so Develop finds a parent and Die finds its cell by
 * position. Cells renumbers the living for TreeSvg, which relies on every parent coming before its
 * child. State and Restore carry the deque and FFirst through a checkpoint.
 */
#include "TreeSvg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace sorvanel {

std::optional<std::pair<int32_t, int32_t>> FirstDevelopedNeighbour(const uint8_t* state, int32_t cols, int32_t rows,
                                                                   int32_t x, int32_t y)
{
    // The state is row-major, cols to a row; any nonzero byte counts as developed.
    return FirstDevelopedNeighbour(cols, rows, x, y, [&](int32_t nx, int32_t ny) {
        return state[static_cast<size_t>(ny) * cols + nx] != 0;
    });
}

void TGrowthTree::Develop(int32_t x, int32_t y, int32_t step, std::optional<std::pair<int32_t, int32_t>> parent)
{
    TTreeCell cell{x, y, -1, step};
    if (parent) {
        // Only living cells are in FAt, so a parent that has died cannot be found and throws.
        const auto at = FAt.find(Key(parent->first, parent->second));
        if (at == FAt.end())
            throw std::logic_error("the growth tree has no living cell at (" + std::to_string(parent->first) + ", " +
                                   std::to_string(parent->second) + ") for the cell grown at step " +
                                   std::to_string(step));
        cell.Parent = at->second;
    }
    // The number is counted from the start of the run: with FFirst 10 and 3 cells kept, the new
    // cell is 13.
    FAt[Key(x, y)] = FFirst + static_cast<int64_t>(FCells.size());
    FCells.push_back(cell);
}

void TGrowthTree::Die(int32_t x, int32_t y)
{
    const auto at = FAt.find(Key(x, y));
    if (at == FAt.end())
        throw std::logic_error("the growth tree has no living cell at (" + std::to_string(x) + ", " +
                               std::to_string(y) + ") to die");
    // Subtracting FFirst turns the run-wide number into a place in the deque.
    FCells[static_cast<size_t>(at->second - FFirst)].Alive = false;
    FAt.erase(at);
    // Only a dead prefix is dropped. If cell 10 is alive and 11 dies, 11 stays in the deque,
    // flagged dead, until 10 dies too.
    while (!FCells.empty() && !FCells.front().Alive) {
        FCells.pop_front();
        ++FFirst;
    }
}

std::vector<TTreeCell> TGrowthTree::Cells() const
{
    // The living, renumbered among themselves; a parent that died is none.
    std::vector<int64_t> place(FCells.size(), -1);
    std::vector<TTreeCell> cells;
    for (size_t i = 0; i < FCells.size(); ++i) {
        if (!FCells[i].Alive) continue;
        TTreeCell c = FCells[i];
        // A parent dropped from the front, or still kept but dead (its place stays -1), becomes
        // -1. A living parent already has its place, since it comes earlier.
        c.Parent = c.Parent >= FFirst ? place[static_cast<size_t>(c.Parent - FFirst)] : -1;
        place[i] = static_cast<int64_t>(cells.size());
        cells.push_back(c);
    }
    return cells;
}

TGrowthTree::TState TGrowthTree::State() const
{
    return {FFirst, std::vector<TTreeCell>(FCells.begin(), FCells.end())};
}

bool TGrowthTree::Restore(TState&& state)
{
    FCells.clear();
    FAt.clear();
    FFirst = 0;
    // The tree is cleared first, so every refusal below leaves it empty.
    if (state.First < 0) return false;
    std::unordered_map<uint64_t, int64_t> at;
    for (size_t i = 0; i < state.Cells.size(); ++i) {
        const TTreeCell& c = state.Cells[i];
        const int64_t index = state.First + static_cast<int64_t>(i);
        // A parent grew before its child; one dropped is below First.
        if (c.Parent >= index || c.Parent < -1) return false;
        // Die never leaves a dead cell at the front, so a state that starts with one is refused.
        if (i == 0 && !c.Alive) return false;
        // Two living cells at one position would make the position map ambiguous.
        if (c.Alive && !at.emplace(Key(c.X, c.Y), index).second) return false;
    }
    // Nothing is taken from the state until every cell has passed its checks.
    FFirst = state.First;
    FCells.assign(state.Cells.begin(), state.Cells.end());
    FAt = std::move(at);
    return true;
}

std::optional<TSvgWidth> SvgWidthValue(const std::string& text)
{
    if (text == "subtree") return TSvgWidth::Subtree;
    if (text == "uniform") return TSvgWidth::Uniform;
    return std::nullopt;
}

std::optional<TSvgColour> SvgColourValue(const std::string& text)
{
    if (text == "black") return TSvgColour::Black;
    if (text == "time") return TSvgColour::Time;
    return std::nullopt;
}

namespace {

// Widths in cells: thin twigs, a trunk nearly a cell wide.
constexpr double ThinnestJoint = 0.12;
constexpr double WidestJoint = 0.9;
constexpr double UniformJoint = 0.3;

// From early (deep violet) to late (yellow), evenly bright steps between.
constexpr std::array<std::array<double, 3>, 5> TimeColours = {
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

std::string ColourAt(double t)
{
    // t is scaled to 0..4. With t = 0.6 that gives 2.4, so i = 2 and f = 0.4, and red is 33 + 0.4
    // × 61 ≈ 57. Capping i at 3 makes t = 1 land exactly on the last colour.
    t = std::clamp(t, 0.0, 1.0) * (TimeColours.size() - 1);
    const size_t i = std::min(static_cast<size_t>(t), TimeColours.size() - 2);
    const double f = t - static_cast<double>(i);
    char text[8];
    int rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<int>(std::lround(TimeColours[i][k] + f * (TimeColours[i + 1][k] - TimeColours[i][k])));
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

// Halves of a cell appear only at a wrapped edge; whole cells as integers.
std::string Coordinate(double value)
{
    char text[32];
    // Whole values print without a decimal point; halves, from wrapped joints, print with one.
    if (value == std::floor(value))
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Width(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// -1, 0 or 1: the step from a parent to its child, a wrapped one turned
// back into the single step it is on the torus.
int32_t UnitStep(int64_t d) { return d > 1 ? -1 : d < -1 ? 1 : static_cast<int32_t>(d); }

} // namespace

std::string TreeSvg(const std::vector<TTreeCell>& cells, const TSvgStyle& style)
{
    const size_t n = cells.size();
    // Parents come before their children, so one pass from the last cell
    // back gives every cell the number of cells beyond it.
    std::vector<int64_t> beyond(n, 1);
    // Parents come earlier, so a child's count is complete before it is added to its parent's. For
    // a chain seed→a→b the counts are b 1, a 2, seed 3.
    for (size_t i = n; i-- > 0;) {
        const int64_t p = cells[i].Parent;
        if (p >= static_cast<int64_t>(i)) throw std::invalid_argument("a tree cell's parent grew after it");
        if (p >= 0) beyond[static_cast<size_t>(p)] += beyond[i];
    }
    int64_t widest = 1;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    int32_t firstStep = 0, lastStep = 0;
    for (size_t i = 0; i < n; ++i) {
        const TTreeCell& c = cells[i];
        // Only joints set widest. A root's count can exceed it, which is why widthOf clamps share
        // at 1.
        if (c.Parent >= 0) widest = std::max(widest, beyond[i]);
        if (i == 0) {
            minX = maxX = c.X;
            minY = maxY = c.Y;
            firstStep = lastStep = c.Step;
        }
        minX = std::min(minX, c.X);
        maxX = std::max(maxX, c.X);
        minY = std::min(minY, c.Y);
        maxY = std::max(maxY, c.Y);
        firstStep = std::min(firstStep, c.Step);
        lastStep = std::max(lastStep, c.Step);
    }
    const auto widthOf = [&](size_t i) {
        if (style.Width == TSvgWidth::Uniform) return UniformJoint;
        // The seed's dot, beyond every joint, is as wide as the widest joint.
        const double share = std::min(1.0, static_cast<double>(beyond[i]) / widest);
        // The cube root widens small branches. A share of 1/8 gives 0.12 + 0.78 × 0.5 = 0.51.
        return ThinnestJoint + (WidestJoint - ThinnestJoint) * std::cbrt(share);
    };
    const auto colourOf = [&](size_t i) {
        const double span = static_cast<double>(lastStep) - firstStep;
        // When every cell has the same step, span is 0 and every cell takes the first colour.
        return ColourAt(span > 0 ? (static_cast<double>(cells[i].Step) - firstStep) / span : 0);
    };

    // A cell's centre at whole units, a margin of one cell about the cluster.
    const int64_t left = static_cast<int64_t>(minX) - 1, top = static_cast<int64_t>(minY) - 1;
    // The cells span maxX − minX, plus one cell of margin on each side; the viewBox starts one
    // cell before minX.
    const int64_t width = static_cast<int64_t>(maxX) - minX + 2, height = static_cast<int64_t>(maxY) - minY + 2;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
           "mm\" height=\"" + std::to_string(height) + "mm\" viewBox=\"" + std::to_string(left) + " " +
           std::to_string(top) + " " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
    svg += "<title>Sorvanel cluster of " + std::to_string(n) + " cells</title>\n";
    // In black, the stroke is set once on the group; in time, each path sets its own.
    const char* black = style.Colour == TSvgColour::Black ? " stroke=\"#000000\"" : "";
    svg += std::string("<g id=\"joints\" fill=\"none\"") + black + " stroke-linecap=\"round\">\n";
    for (size_t i = 0; i < n; ++i) {
        const TTreeCell& c = cells[i];
        if (c.Parent < 0) continue;
        const TTreeCell& p = cells[static_cast<size_t>(c.Parent)];
        const int64_t dx = static_cast<int64_t>(c.X) - p.X, dy = static_cast<int64_t>(c.Y) - p.Y;
        const int32_t ux = UnitStep(dx), uy = UnitStep(dy);
        std::string d = "M" + Coordinate(p.X) + " " + Coordinate(p.Y) + "L";
        // A neighbour's step is at most 1 either way. On a 101-wide grid, a parent at x = 100 with
        // a child at x = 0 gives dx = −100 and ux = 1. It is drawn as 100 to 100.5 and 0 to −0.5.
        if (ux == dx && uy == dy) {
            d += Coordinate(c.X) + " " + Coordinate(c.Y);
        } else {
            d += Coordinate(p.X + 0.5 * ux) + " " + Coordinate(p.Y + 0.5 * uy) + "M" + Coordinate(c.X) + " " +
                 Coordinate(c.Y) + "L" + Coordinate(c.X - 0.5 * ux) + " " + Coordinate(c.Y - 0.5 * uy);
        }
        svg += "<path d=\"" + d + "\" stroke-width=\"" + Width(widthOf(i)) + "\"";
        if (style.Colour == TSvgColour::Time) svg += " stroke=\"" + colourOf(i) + "\"";
        svg += "/>\n";
    }
    svg += "</g>\n";
    svg += std::string("<g id=\"roots\"") + (style.Colour == TSvgColour::Black ? " fill=\"#000000\"" : "") + ">\n";
    for (size_t i = 0; i < n; ++i) {
        // Roots are the seed, cells of the set-up and cells whose parent was dropped or died.
        if (cells[i].Parent >= 0) continue;
        svg += "<circle cx=\"" + Coordinate(cells[i].X) + "\" cy=\"" + Coordinate(cells[i].Y) + "\" r=\"" +
               Width(widthOf(i) / 2) + "\"";
        if (style.Colour == TSvgColour::Time) svg += " fill=\"" + colourOf(i) + "\"";
        svg += "/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

} // namespace sorvanel
