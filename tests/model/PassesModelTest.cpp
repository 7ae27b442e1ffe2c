// The window's model at any number of passes: its plain step, at the
// window's two passes, against the window's fast step, output for output
// after every step (every file a run writes is made of these), on the fixed
// grid that wraps, with ageing, and on a grid that grows; a checkpoint of
// it goes on as if never stopped; and the passes count's texts.

#include "ClusterModel.h"
#include "ModelInfos.h"
#include "PassesModel.h"
#include "SorvanelModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sorvanel;

namespace {

struct PassesCase {
    const char* name;
    int32_t grid;
    double noise;
    int32_t sphere;
    bool aging;
    int32_t death;
    int32_t steps;
};

void PrintTo(const PassesCase& c, std::ostream* os) { *os << c.name; }

TModelSetup SetupOf(const PassesCase& c, double passes)
{
    TModelSetup s;
    s.Grid = c.grid;
    s.Seed = 11;
    s.Values = SorvanelModelInfo().Defaults();
    s.Values[NoiseIndex] = c.noise;
    s.Values[SphereIndex] = c.sphere;
    s.Values[AgingIndex] = c.aging;
    s.Values[DeathIndex] = c.death;
    s.Values[PassesIndex] = passes;
    return s;
}

void ExpectSameRows(const TClusterModel& a, const TClusterModel& b)
{
    ASSERT_EQ(a.FrameSide(), b.FrameSide());
    const int32_t n = a.FrameSide();
    std::vector<int32_t> greyA(n), greyB(n);
    std::vector<double> fieldA(n), fieldB(n);
    for (int32_t y = 0; y < n; ++y) {
        a.GreyRow(y, greyA.data());
        b.GreyRow(y, greyB.data());
        ASSERT_EQ(greyA, greyB) << "row " << y;
        ASSERT_TRUE(a.FieldRow(y, fieldA.data()) && b.FieldRow(y, fieldB.data()));
        ASSERT_EQ(fieldA, fieldB) << "row " << y;
    }
    EXPECT_EQ(a.DevelopedCells(), b.DevelopedCells());
}

class PlainPasses : public testing::TestWithParam<PassesCase> {};

TEST_P(PlainPasses, AtTwoMakeTheWindowsRunStepForStep)
{
    const PassesCase& c = GetParam();
    const TModelSetup setup = SetupOf(c, 2);
    const std::unique_ptr<TClusterModel> fast = SorvanelModelInfo().Create(setup);
    const std::unique_ptr<TClusterModel> plain = CreatePassesModel(setup, 2);
    ExpectSameRows(*fast, *plain);
    for (int32_t i = 0; i < c.steps; ++i) {
        SCOPED_TRACE(i);
        fast->Step();
        plain->Step();
        ASSERT_EQ(fast->Grown(), plain->Grown());
        ASSERT_EQ(fast->Died(), plain->Died());
        ASSERT_EQ(fast->Developed(), plain->Developed());
        ASSERT_EQ(fast->MaxRadius(), plain->MaxRadius());
        ASSERT_EQ(fast->CanGrow(), plain->CanGrow());
        ASSERT_EQ(fast->FrameSide(), plain->FrameSide());
        ASSERT_EQ(fast->Seed(), plain->Seed());
        ASSERT_EQ(fast->Growths(), plain->Growths());
        ASSERT_EQ(fast->ClearOfBorder(), plain->ClearOfBorder());
        if (i % 97 == 0 || i + 1 == c.steps) ExpectSameRows(*fast, *plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PlainPasses,
    testing::Values(PassesCase{"windowGrid", WindowGrid, 5, 20, false, 500, 500},
                    PassesCase{"wrappingEdge", 61, 1, 10, false, 500, 700},
                    PassesCase{"ageing", WindowGrid, 0.5, 20, true, 40, 400},
                    PassesCase{"ageingSettled", WindowGrid, 5, 20, true, 6, 200},
                    PassesCase{"noNoise", WindowGrid, 0, 20, false, 500, 150},
                    PassesCase{"growingGrid", AutoGrid, 5, 20, false, 500, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

// A model's outputs after steps, relative to its seed.
std::vector<int32_t> Trace(TClusterModel& m, int32_t steps)
{
    std::vector<int32_t> trace;
    for (int32_t i = 0; i < steps; ++i) {
        m.Step();
        const auto g = m.Grown();
        trace.push_back(g ? g->x - m.Seed().x : -99999);
        trace.push_back(g ? g->y - m.Seed().y : -99999);
        trace.push_back(m.Developed());
    }
    return trace;
}

// The state as a list of fields, written and read back.
class TMemoryArchive : public TStateArchive {
public:
    bool Reading() const override { return FReading; }
    void Field(bool& v) override { Walk(v); }
    void Field(int32_t& v) override { Walk(v); }
    void Field(uint32_t& v) override { Walk(v); }
    void Field(int64_t& v) override { Walk(v); }
    void Field(double& v) override { Walk(v); }
    void Field(std::vector<uint8_t>& v) override { Walk(v); }
    void Field(std::vector<int32_t>& v) override { Walk(v); }
    void Field(std::vector<double>& v) override { Walk(v); }
    void Rewind() { FReading = true, FAt = 0; }

private:
    template <class T>
    void Walk(T& v)
    {
        if (!FReading) {
            FItems.push_back(std::make_shared<T>(v));
        } else {
            v = *std::static_pointer_cast<T>(FItems.at(FAt++));
        }
    }
    bool FReading = false;
    size_t FAt = 0;
    std::vector<std::shared_ptr<void>> FItems;
};

TEST(PlainPassesModel, OtherCountsGrowTheirOwnClustersAndGoOnFromACheckpoint)
{
    const PassesCase c{"", AutoGrid, 5, 20, true, 300, 0};
    const std::vector<int32_t> two = Trace(*CreatePassesModel(SetupOf(c, 2), 2), 600);
    for (const int32_t passes : {1, 4, ConvergedPasses}) {
        SCOPED_TRACE(passes);
        const std::vector<int32_t> whole = Trace(*CreatePassesModel(SetupOf(c, passes), passes), 600);
        EXPECT_NE(whole, two);
        const std::unique_ptr<TClusterModel> first = CreatePassesModel(SetupOf(c, passes), passes);
        std::vector<int32_t> resumed = Trace(*first, 350);
        TMemoryArchive archive;
        first->Archive(archive);
        archive.Rewind();
        const std::unique_ptr<TClusterModel> second = CreatePassesModel(SetupOf(c, passes), passes);
        second->Archive(archive);
        const std::vector<int32_t> rest = Trace(*second, 250);
        resumed.insert(resumed.end(), rest.begin(), rest.end());
        EXPECT_EQ(resumed, whole);
    }
}

// The solved field depends on the cluster alone, not on the grid that
// holds it: on a grid that grows, on a fixed grid grown into, and on a fixed
// grid held whole from the first step (which wraps round), the same cells
// develop and every potential about the seed is the same bit for bit, as
// long as the far field lies inside the fixed grid.
struct HeldCase {
    const char* name;
    const TModelInfo& (*info)();
    int32_t grid;
    std::vector<std::pair<size_t, double>> values;
    int32_t steps;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class FieldAboutTheSeed : public testing::TestWithParam<HeldCase> {};

TEST_P(FieldAboutTheSeed, IsTheSameOnAnyGridThatHoldsIt)
{
    const HeldCase& c = GetParam();
    const auto make = [&](int32_t grid, bool whole) {
        TModelSetup s;
        s.Grid = grid;
        s.Seed = 5;
        s.Values = c.info().Defaults();
        for (const auto& [index, value] : c.values) s.Values[index] = value;
        s.WholeGrid = whole;
        return c.info().Create(s);
    };
    std::unique_ptr<TClusterModel> models[] = {make(AutoGrid, false), make(c.grid, false), make(c.grid, true)};
    // The potentials of the square of side cells about the seed.
    const auto field = [](const TClusterModel& m, int32_t half) {
        const int32_t n = m.FrameSide();
        std::vector<double> row(static_cast<size_t>(n)), out;
        for (int32_t dy = -half; dy <= half; ++dy) {
            EXPECT_TRUE(m.FieldRow(m.Seed().y + dy, row.data()));
            out.insert(out.end(), row.begin() + (m.Seed().x - half), row.begin() + (m.Seed().x + half + 1));
        }
        return out;
    };
    for (int32_t step = 0; step < c.steps; ++step) {
        for (auto& m : models) m->Step();
        ASSERT_TRUE(models[1]->ClearOfBorder() && models[2]->ClearOfBorder()) << "step " << step;
        if (step % 50 != 49 && step + 1 != c.steps) continue;
        SCOPED_TRACE("step " + std::to_string(step));
        // The square about the seed the grown grid holds.
        const int32_t half = std::min(models[0]->Seed().x, models[0]->FrameSide() - 1 - models[0]->Seed().x);
        const std::vector<double> grown = field(*models[0], half);
        for (size_t k = 1; k < 3; ++k) {
            EXPECT_EQ(models[k]->Developed(), models[0]->Developed());
            const std::vector<double> held = field(*models[k], half);
            size_t first = 0;
            while (first < grown.size() && held[first] == grown[first]) ++first;
            EXPECT_EQ(first, grown.size()) << "grid " << k << ": cell " << first % (2 * half + 1) << ","
                                           << first / (2 * half + 1) << " of the square about the seed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, FieldAboutTheSeed,
    testing::Values(HeldCase{"converged", &SorvanelModelInfo, 161, {{PassesIndex, ConvergedPasses}}, 400},
                    HeldCase{"dielectricBreakdown", &DbmModelInfo, 161, {{0, 1.0}}, 400}),
    [](const auto& info) { return std::string(info.param.name); });

// The field dielectric breakdown drew its cell from is solved: every cell
// inside the far field's disc but the cluster's is within the tolerance of
// its neighbours' mean, as the far field recedes step by step and the grid
// grows, on a grid that grows and on a fixed one (the cells next to the one
// just grown excepted: it is 0 now).
TEST(DbmField, IsSolvedInsideTheFarFieldEveryStep)
{
    for (const int32_t grid : {AutoGrid, 201}) {
        SCOPED_TRACE(grid);
        TModelSetup s;
        s.Grid = grid;
        s.Seed = 3;
        s.Values = DbmModelInfo().Defaults();
        s.Values[0] = 1.5;
        const double sphere = s.Values[1], tolerance = s.Values[2];
        const std::unique_ptr<TClusterModel> m = DbmModelInfo().Create(s);
        for (int32_t step = 0; step < 600; ++step) {
            const double edge = m->MaxRadius() + 4 * sphere;
            m->Step();
            if (step % 25 != 24) continue;
            const int32_t n = m->FrameSide();
            const TGridPoint seed = m->Seed(), grown = *m->Grown();
            std::vector<std::vector<double>> rows(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
            for (int32_t y = 0; y < n; ++y) ASSERT_TRUE(m->FieldRow(y, rows[static_cast<size_t>(y)].data()));
            int32_t checked = 0;
            for (int32_t y = 1; y + 1 < n; ++y)
                for (int32_t x = 1; x + 1 < n; ++x) {
                    if (std::hypot(4.0 * (x - seed.x), 4.0 * (y - seed.y)) > edge - 1 || m->IsDeveloped({x, y}) ||
                        std::abs(x - grown.x) + std::abs(y - grown.y) <= 1)
                        continue;
                    const auto at = [&](int32_t xx, int32_t yy) { return rows[static_cast<size_t>(yy)][static_cast<size_t>(xx)]; };
                    const double mean = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
                    ASSERT_LE(std::fabs(mean - at(x, y)), tolerance * (1 + 1e-9))
                        << "step " << step << ", cell " << x - seed.x << "," << y - seed.y;
                    ++checked;
                }
            EXPECT_GT(checked, 0);
        }
    }
}

TEST(PlainPassesModel, PassesAreACountFromOneOrConverged)
{
    const TModelParameter& p = SorvanelModelInfo().Parameters.at(PassesIndex);
    EXPECT_EQ(ParameterValue(p, p.Default), 2);
    EXPECT_EQ(ParameterValue(p, "1"), 1);
    EXPECT_EQ(ParameterValue(p, "16"), 16);
    EXPECT_EQ(ParameterValue(p, "converged"), ConvergedPasses);
    for (const char* bad : {"0", "-1", "", "two", "1.5", "+2", "1e3", "Converged", "10000000"})
        EXPECT_THROW(ParameterValue(p, bad), std::invalid_argument) << bad;
}

} // namespace
