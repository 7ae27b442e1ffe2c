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
