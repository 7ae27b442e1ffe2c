// The growth tree: the parent each grown cell is given, the tree kept as
// cells die and grow again, and the SVG drawn from it.

#include "FixedParameters.h"
#include "GrowthModel.h"
#include "TreeSvg.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace sorvanel;

namespace {

std::vector<uint8_t> States(const TGrowthModel& model)
{
    const int32_t n = model.GridCols;
    std::vector<uint8_t> out(static_cast<size_t>(n) * model.GridRows);
    for (int32_t y = 0; y < model.GridRows; ++y)
        for (int32_t x = 0; x < n; ++x) out[static_cast<size_t>(y) * n + x] = model.Cells(x, y).State() == 1;
    return out;
}

// Each path as "D wWIDTH", read without a regular expression, which the
// sanitizer build's compiler warns about inside the library.
std::vector<std::string> Paths(const std::string& svg)
{
    std::vector<std::string> paths;
    const std::string open = "<path d=\"", width = "\" stroke-width=\"";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        const size_t d = at + open.size(), w = svg.find(width, d);
        const size_t end = svg.find('"', w + width.size());
        paths.push_back(svg.substr(d, w - d) + " w" + svg.substr(w + width.size(), end - w - width.size()));
    }
    return paths;
}

} // namespace

// The run finds the parent after the tick. That is the cell growth saw only
// because ageing comes before growth in a step and nothing after growth
// develops or kills a cell: the phases one by one, with deaths beside the
// growing cell in the same step, show it.
TEST(GrowthTree, TheParentSeenAfterTheStepIsTheOneGrowthSaw)
{
    TFixedParameters p;
    p.Death = 25;
    p.Aging = true;
    TNullChart chart;
    TGrowthModel model(404, 404, p, chart);
    model.StepCount = 0;
    model.MaxRadius = 1;
    model.Random.Seed(5);
    const TGrowthModel& view = model;
    const int32_t n = model.GridCols;
    std::vector<uint8_t> last = States(view);
    int grown = 0, deathsBeside = 0;
    for (int i = 0; i < 600; ++i) {
        model.AgeCells();
        model.RaiseFarField();
        model.DiffusionPass();
        model.DiffusionPass();
        const std::vector<uint8_t> seen = States(view);
        model.GrowOneCell();
        model.RecolourCells();
        model.StepCount += 1;
        const std::vector<uint8_t> after = States(view);
        if (model.GrownX >= 0) {
            ++grown;
            const auto atGrowth = FirstDevelopedNeighbour(seen.data(), n, n, model.GrownX, model.GrownY);
            ASSERT_TRUE(atGrowth) << "step " << model.StepCount;
            EXPECT_EQ(FirstDevelopedNeighbour(after.data(), n, n, model.GrownX, model.GrownY), atGrowth)
                << "step " << model.StepCount;
            for (const auto& [dx, dy] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
                const size_t k = static_cast<size_t>((model.GrownY + dy + n) % n) * n + (model.GrownX + dx + n) % n;
                deathsBeside += last[k] && !seen[k];
            }
        }
        last = after;
    }
    EXPECT_GT(grown, 500);
    EXPECT_GT(deathsBeside, 10) << "too few cells died beside a growing one to show the order";
}

TEST(GrowthTree, TheFirstDevelopedNeighbourGoesBelowAboveRightLeftAndWraps)
{
    // A 3 x 3 torus; the cell at (0, 0) looks at (0, 1), (0, 2), (1, 0), (2, 0).
    struct TCase {
        std::vector<std::pair<int, int>> Developed;
        std::optional<std::pair<int32_t, int32_t>> Parent;
    };
    const std::vector<TCase> cases = {
        {{{0, 1}, {0, 2}, {1, 0}, {2, 0}}, std::pair{0, 1}},
        {{{0, 2}, {1, 0}, {2, 0}}, std::pair{0, 2}},
        {{{1, 0}, {2, 0}}, std::pair{1, 0}},
        {{{2, 0}, {1, 1}}, std::pair{2, 0}},
        {{{1, 1}, {2, 2}}, std::nullopt},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> state(9, 0);
        state[0] = 1; // the cell itself, once grown, is no neighbour of its own
        for (const auto& [x, y] : c.Developed) state[static_cast<size_t>(y) * 3 + x] = 1;
        EXPECT_EQ(FirstDevelopedNeighbour(state.data(), 3, 3, 0, 0), c.Parent);
    }
    // A grid one cell wide is its own neighbour across the wrap.
    const uint8_t alone[3] = {1, 0, 0};
    EXPECT_EQ(FirstDevelopedNeighbour(alone, 1, 3, 0, 0), std::nullopt);
}

TEST(GrowthTree, KeepsTheLivingAndFindsTheCellNowAtAPlace)
{
    TGrowthTree tree;
    tree.Develop(0, 0, 0, std::nullopt);
    tree.Develop(1, 0, 1, std::pair{0, 0});
    tree.Develop(2, 0, 2, std::pair{1, 0});
    tree.Die(0, 0); // the seed
    tree.Develop(0, 0, 3, std::pair{1, 0});  // grown again where the seed was
    tree.Develop(0, 1, 4, std::pair{0, 0});  // from the new cell there
    tree.Die(1, 0);
    const std::vector<TTreeCell> cells = tree.Cells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].Parent, -1) << "its parent has died";
    EXPECT_EQ(cells[1].Parent, -1);
    EXPECT_EQ(cells[2].Parent, 1);
    EXPECT_THROW(tree.Develop(5, 5, 5, std::pair{1, 0}), std::logic_error) << "no living cell there";
    EXPECT_THROW(tree.Die(1, 0), std::logic_error);

    TGrowthTree again;
    ASSERT_TRUE(again.Restore(tree.State()));
    again.Develop(3, 0, 6, std::pair{2, 0});
    tree.Develop(3, 0, 6, std::pair{2, 0});
    EXPECT_EQ(again.Cells().back().Parent, tree.Cells().back().Parent);
    EXPECT_EQ(again.Cells().back().Parent, 0);

    // States no run has: a parent that grew after its child, a negative start.
    TGrowthTree::TState bad = tree.State();
    bad.Cells[1].Parent = bad.First + 1;
    EXPECT_FALSE(again.Restore(std::move(bad)));
    EXPECT_EQ(again.Living(), 0);
    EXPECT_FALSE(again.Restore({-1, {}}));
}

TEST(TreeSvg, JointsJoinParentAndChildAndWidenTowardsTheRoot)
{
    // A trunk (0,0)-(0,1)-(0,2) with twigs at (1,2) and (-1,2), a cell across
    // a wrapped edge at (4,0) from (0,0) on a 5-wide torus, and a root of
    // its own.
    const std::vector<TTreeCell> cells = {
        {0, 0, -1, 0}, {0, 1, 0, 1}, {0, 2, 1, 2}, {1, 2, 2, 3}, {-1, 2, 2, 4}, {4, 0, 0, 5}, {7, 7, -1, 6}};
    const std::vector<std::string> subtree = Paths(TreeSvg(cells, {}));
    ASSERT_EQ(subtree.size(), 5u);
    EXPECT_EQ(subtree[0], "M0 0L0 1 w0.900");
    EXPECT_EQ(subtree[1], "M0 1L0 2 w0.829");
    EXPECT_EQ(subtree[2], "M0 2L1 2 w0.611");
    EXPECT_EQ(subtree[3], "M0 2L-1 2 w0.611");
    EXPECT_EQ(subtree[4], "M0 0L-0.5 0M4 0L4.5 0 w0.611") << "the two halves leaving the grid";
    for (const std::string& path : Paths(TreeSvg(cells, {TSvgWidth::Uniform, TSvgColour::Black})))
        EXPECT_NE(path.find(" w0.300"), std::string::npos) << path;

    const std::string svg = TreeSvg(cells, {});
    EXPECT_NE(svg.find("viewBox=\"-2 -1 10 9\""), std::string::npos) << svg;
    EXPECT_NE(svg.find("<circle cx=\"0\" cy=\"0\" r=\"0.450\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<circle cx=\"7\" cy=\"7\" r=\"0.306\"/>"), std::string::npos) << svg;

    const std::string timed = TreeSvg(cells, {TSvgWidth::Subtree, TSvgColour::Time});
    EXPECT_NE(timed.find("fill=\"#440154\""), std::string::npos) << "the earliest, the seed";
    EXPECT_NE(timed.find("fill=\"#fde725\""), std::string::npos) << "the latest, a root";
    EXPECT_EQ(timed.find("stroke=\"#000000\""), std::string::npos);

    EXPECT_THROW(TreeSvg({{0, 0, 0, 0}}, {}), std::invalid_argument);
    EXPECT_NE(TreeSvg({}, {}).find("</svg>"), std::string::npos);
}
