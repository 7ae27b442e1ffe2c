// The estimators against lattice fractals whose dimension is known exactly,
// wherever the fractal lies in its array.

#include "BoxCounting.h"
#include "CellMask.h"
#include "Fractals.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace sorvanel;

namespace {

struct TKnownCase {
    std::string name;
    std::function<std::vector<TCellPoint>()> build;
    double exact;
};

void PrintTo(const TKnownCase& c, std::ostream* os) { *os << c.name; }

const double Log2 = std::log(2.0), Log3 = std::log(3.0);

// Where the fractal's corner goes; the last places it on negative
// coordinates, as cells of a run measured from a centre would be.
constexpr TCellPoint Placements[] = {{0, 0}, {1, 0}, {7, 300}, {-1000, -33}};

class KnownFractal : public testing::TestWithParam<TKnownCase> {};

TEST_P(KnownFractal, BoxCountingAndSandboxFindItWherever)
{
    const TKnownCase& c = GetParam();
    const std::vector<TCellPoint> cells = c.build();
    std::optional<double> firstBox, firstSandbox;
    for (const TCellPoint at : Placements) {
        std::vector<TCellPoint> placed = cells;
        for (TCellPoint& p : placed) p.x += at.x, p.y += at.y;
        const TCellMask mask = TCellMask::FromCells(placed);
        const auto box = BoxCountingDimension(mask);
        const auto sandbox = SandboxDimension(mask);
        ASSERT_TRUE(box && sandbox) << at.x << "," << at.y;
        EXPECT_NEAR(box->Dimension, c.exact, 0.04) << "box at " << at.x << "," << at.y;
        EXPECT_NEAR(sandbox->Dimension, c.exact, 0.04) << "sandbox at " << at.x << "," << at.y;
        // Not merely close: the same figure, because only the cells count.
        if (!firstBox) firstBox = box->Dimension, firstSandbox = sandbox->Dimension;
        EXPECT_EQ(box->Dimension, *firstBox);
        EXPECT_EQ(sandbox->Dimension, *firstSandbox);
    }

    // The same fractal as a picture with a margin on two sides.
    const TCellMask bare = TCellMask::FromCells(cells);
    const size_t width = static_cast<size_t>(bare.Width()) + 40, height = static_cast<size_t>(bare.Height()) + 11;
    std::vector<uint8_t> picture(width * height, 0);
    for (const TCellPoint& p : cells) picture[(p.y + 11) * width + p.x + 40] = 255;
    const TCellMask fromPicture = TCellMask::FromBytes(picture.data(), width, height);
    EXPECT_EQ(fromPicture.Count(), bare.Count());
    EXPECT_EQ(BoxCountingDimension(fromPicture)->Dimension, *firstBox);
    EXPECT_EQ(SandboxDimension(fromPicture)->Dimension, *firstSandbox);
}

INSTANTIATE_TEST_SUITE_P(Level6, KnownFractal,
    testing::Values(TKnownCase{"line", [] { return fractals::Row(729); }, 1.0},
                    TKnownCase{"column", [] {
                                   std::vector<TCellPoint> c = fractals::Row(729);
                                   for (TCellPoint& p : c) std::swap(p.x, p.y);
                                   return c;
                               }, 1.0},
                    TKnownCase{"square", [] { return fractals::Square(729); }, 2.0},
                    TKnownCase{"carpet", [] { return fractals::Carpet(6); }, std::log(8.0) / Log3},
                    TKnownCase{"vicsek", [] { return fractals::Vicsek(6); }, std::log(5.0) / Log3},
                    TKnownCase{"gasket", [] { return fractals::Gasket(1024); }, Log3 / Log2}),
    [](const auto& info) { return info.param.name; });

TEST(Fractals, HaveTheirCellCounts)
{
    // A fault in the fixtures would pass off a wrong shape as a known one.
    EXPECT_EQ(fractals::Carpet(6).size(), 262144u); // 8^6
    EXPECT_EQ(fractals::Vicsek(6).size(), 15625u);  // 5^6
    EXPECT_EQ(fractals::Gasket(1024).size(), 59049u); // 3^10
}

TEST(BoxCounting, CountsBoxesOfSidesFromEightToAQuarterOfTheExtent)
{
    // 128 x 128: sides 8, 16, 32, with 256, 64 and 16 boxes.
    const auto fit = BoxCountingDimension(TCellMask::FromCells(fractals::Square(128)));
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->Dimension, 2.0);
    EXPECT_LT(fit->StandardError, 1e-9);
    EXPECT_DOUBLE_EQ(fit->InnerRadius, 8);
    EXPECT_DOUBLE_EQ(fit->OuterRadius, 32);
    ASSERT_EQ(fit->Points.size(), 3u);
    EXPECT_NEAR(std::exp(fit->Points[0].LogMass), 256, 1e-9);
    EXPECT_NEAR(std::exp(fit->Points[2].LogMass), 16, 1e-9);
    // A box that reaches past the cluster counts for its share inside:
    // 130 cells a side are 16.25 boxes of 8 along it, 17 counted whole,
    // which would bend a small cluster's line.
    const auto wider = BoxCountingDimension(TCellMask::FromCells(fractals::Square(130)));
    ASSERT_TRUE(wider.has_value());
    EXPECT_NEAR(std::exp(wider->Points[0].LogMass), 16.25 * 16.25, 1e-9);
    EXPECT_NEAR(wider->Dimension, 2.0, 1e-12);
    // Across a cluster thinner than a box, the box counts whole: a row is
    // one box high at every side, so it stays a line.
    const auto row = BoxCountingDimension(TCellMask::FromCells(fractals::Row(200)));
    ASSERT_TRUE(row.has_value());
    EXPECT_NEAR(std::exp(row->Points[0].LogMass), 25, 1e-9);
    EXPECT_NEAR(row->Dimension, 1.0, 1e-12);
    // Below three sides there is no estimate.
    EXPECT_FALSE(BoxCountingDimension(TCellMask::FromCells(fractals::Square(127))).has_value());
}

TEST(Sandbox, IsReproducibleBySeedAndVariesWithIt)
{
    const TCellMask mask = TCellMask::FromCells(fractals::Carpet(5));
    const auto a = SandboxDimension(mask, 7), b = SandboxDimension(mask, 7), c = SandboxDimension(mask, 8);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->Dimension, b->Dimension);
    EXPECT_NE(a->Dimension, c->Dimension);
    // Radii from 2 to a quarter of the extent (243 / 4): sides 5 to 121.
    EXPECT_DOUBLE_EQ(a->InnerRadius, 5);
    EXPECT_DOUBLE_EQ(a->OuterRadius, 121);
    for (size_t i = 1; i < a->Points.size(); ++i) EXPECT_GT(a->Points[i].LogScale, a->Points[i - 1].LogScale);
}

TEST(Sandbox, LeavesOutSandboxesCutByTheEdge)
{
    // Sandboxes about cells near the edge of a filled square would hold
    // less than (2r + 1)^2 and bend the line below 2; left out, the line is
    // exact. A row is thinner than any sandbox, so every one counts.
    for (const auto& [cells, exact] : {std::pair{fractals::Square(200), 2.0}, std::pair{fractals::Row(200), 1.0}}) {
        const auto fit = SandboxDimension(TCellMask::FromCells(cells));
        ASSERT_TRUE(fit.has_value());
        EXPECT_NEAR(fit->Dimension, exact, 1e-12);
        EXPECT_LT(fit->StandardError, 1e-9);
    }
}

TEST(Sandbox, UsesEveryCellWhenThereAreFewerThanTheCentresAskedFor)
{
    // Drawing fewer cells than there are is a sample; drawing all is the
    // whole average, whatever the seed.
    const TCellMask mask = TCellMask::FromCells(fractals::Vicsek(4)); // 625 cells
    EXPECT_EQ(SandboxDimension(mask, 1, 625)->Dimension, SandboxDimension(mask, 2, 5000)->Dimension);
}

TEST(Estimators, RefuseWhatHasNoScaleToFit)
{
    for (const TCellMask& mask : {TCellMask(), TCellMask::FromCells({{5, 5}}), TCellMask::FromCells(fractals::Row(15))}) {
        EXPECT_FALSE(BoxCountingDimension(mask).has_value());
        EXPECT_FALSE(SandboxDimension(mask).has_value());
    }
    EXPECT_FALSE(SandboxDimension(TCellMask::FromCells(fractals::Square(100)), 1, 0).has_value());
}

TEST(CellMask, CutsToTheCellsAndCountsEachOnce)
{
    const TCellMask mask = TCellMask::FromCells({{-3, 10}, {4, 12}, {4, 12}});
    EXPECT_EQ(mask.Count(), 2);
    EXPECT_EQ(mask.Left(), -3);
    EXPECT_EQ(mask.Top(), 10);
    EXPECT_EQ(mask.Width(), 8);
    EXPECT_EQ(mask.Height(), 3);
    EXPECT_TRUE(mask.At(0, 0));
    EXPECT_TRUE(mask.At(7, 2));
    EXPECT_FALSE(mask.At(7, 0));

    const uint8_t none[6] = {};
    EXPECT_TRUE(TCellMask::FromBytes(none, 3, 2).Empty());
}

} // namespace
