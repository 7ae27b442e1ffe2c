// The window's model without a window keeps only what its steps need and
// works the rest out when it is read. Against the same model keeping every
// array: the same cells, ages, greys and buffer after every few steps, on
// grids that grow and under ageing; and a checkpoint of either taken up by
// either goes on as if it had never stopped.

#include "Checkpoint.h"
#include "ModelInfos.h"
#include "ModelState.h"
#include "SorvanelModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sorvanel;

namespace {

// One parametrised run. Grid is a side or AutoGrid; Aging, Death and Sphere go into the model's
// values; Steps is how many steps the comparison runs, and half of it is where the checkpoint test
// stops.
struct TCompactCase {
    const char* Name;
    int32_t Grid;
    bool Aging;
    int32_t Death;
    int32_t Sphere;
    int32_t Steps;
};

// Lets gtest name a failing case by its Name rather than by its bytes.
std::ostream& operator<<(std::ostream& out, const TCompactCase& c) { return out << c.Name; }

// The seed is fixed at 17, so the compact and whole models of a case start from the same draw.
// Steps is unbounded because the tests step the models by hand.
TRunSettings SettingsOf(const TCompactCase& c)
{
    TRunSettings s;
    s.SetModel(SorvanelModelInfo());
    s.Grid = c.Grid;
    s.Seed = 17;
    s.Steps = UnboundedSteps;
    s.Values[AgingIndex] = c.Aging ? 1 : 0;
    s.Values[DeathIndex] = c.Death;
    s.Values[SphereIndex] = c.Sphere;
    return s;
}

// Both kinds are built from the same settings and differ only in EveryArray: false gives the
// compact model, as the test's Compact() assertions check.
std::unique_ptr<TSorvanelModel> Made(const TRunSettings& s, bool everyArray)
{
    TModelSetup setup = s.Setup();
    setup.EveryArray = everyArray;
    return std::make_unique<TSorvanelModel>(setup);
}

// Copies a cell array into a vector, so that EXPECT_EQ can compare whole arrays and print them on
// failure.
template <class T>
std::vector<T> Values(const TCellArray<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

// Two models hold the same state, whatever each keeps of it.
void ExpectSame(const TSorvanelModel& compact, const TSorvanelModel& whole, const std::string& when)
{
    SCOPED_TRACE(when);
    // Both models are compared through SaveModelState. So for the compact model it is the ages and
    // greys worked out on reading that meet the whole model's kept arrays.
    const TModelState a = SaveModelState(compact.Model()), b = SaveModelState(whole.Model());
    ASSERT_EQ(a.Cols, b.Cols);
    // memcmp compares the doubles bit for bit, which is stricter than ==: the same NaN bits match,
    // while 0.0 and -0.0 do not.
    EXPECT_EQ(std::memcmp(a.Potential.data(), b.Potential.data(), a.Potential.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.Buffer.data(), b.Buffer.data(), a.Buffer.size() * sizeof(double)), 0);
    EXPECT_EQ(Values(a.State), Values(b.State));
    EXPECT_EQ(Values(a.Age), Values(b.Age));
    EXPECT_EQ(Values(a.Grey), Values(b.Grey));
    // For a whole model this also checks that the saved arrays equal its own flat arrays, so the
    // saving path cannot hide a gap.
    if (!whole.Model().Compact()) {
        EXPECT_EQ(Values(b.Grey), std::vector<int32_t>(whole.Model().FlatGrey(), whole.Model().FlatGrey() + b.Grey.size()));
        EXPECT_EQ(Values(b.Age), std::vector<int32_t>(whole.Model().FlatAge(), whole.Model().FlatAge() + b.Age.size()));
    }
    EXPECT_EQ(a.MaxRadius, b.MaxRadius);
    EXPECT_EQ(a.Random, b.Random);
    // Frame rows are sampled every max(1, side/17) rows: a side of 300 checks every 17th row, 18
    // rows in all, and a side of 10 checks every row.
    const int32_t side = compact.FrameSide();
    ASSERT_EQ(side, whole.FrameSide());
    std::vector<int32_t> rowA(side), rowB(side);
    for (int32_t y = 0; y < side; y += std::max(1, side / 17)) {
        compact.GreyRow(y, rowA.data());
        whole.GreyRow(y, rowB.data());
        ASSERT_EQ(rowA, rowB) << "frame row " << y;
    }
}

class Compact : public ::testing::TestWithParam<TCompactCase> {};

TEST_P(Compact, WorksOutWhatTheWholeArraysHold)
{
    const TCompactCase& c = GetParam();
    const TRunSettings s = SettingsOf(c);
    const std::unique_ptr<TSorvanelModel> compact = Made(s, false), whole = Made(s, true);
    ASSERT_TRUE(compact->Model().Compact());
    ASSERT_FALSE(whole->Model().Compact());
    // A compact model keeps no flat arrays, so asking it for one must throw rather than hand back
    // anything.
    EXPECT_THROW(compact->Model().FlatAge(), std::logic_error);
    EXPECT_THROW(compact->Model().FlatGrey(), std::logic_error);
    ExpectSame(*compact, *whole, "after setup");
    for (int32_t step = 1; step <= c.Steps; ++step) {
        compact->Step();
        whole->Step();
        // Compares after steps 1 and 2, every 97th step and the last. With 700 steps that is 1, 2,
        // 97, 194, … 679 and 700.
        if (step % 97 == 0 || step == c.Steps || step < 3) ExpectSame(*compact, *whole, "step " + std::to_string(step));
    }
    // Equal growth counts mean both grids were enlarged at the same steps' worth of growth.
    EXPECT_EQ(compact->Growths(), whole->Growths());
}

TEST_P(Compact, CheckpointsOfEitherGoOnInEither)
{
    const TCompactCase& c = GetParam();
    const TRunSettings s = SettingsOf(c);
    const std::unique_ptr<TSorvanelModel> reference = Made(s, true);
    for (const bool fromEvery : {false, true}) {
        const std::unique_ptr<TSorvanelModel> first = Made(s, fromEvery);
        // At setup, and part way.
        for (const int32_t at : {0, c.Steps / 2}) {
            while (first->StepCount() < at) first->Step();
            // first only moves forward, so its checkpoints are taken at step 0 and then at
            // Steps/2. The checkpoint carries the settings and step count, and CheckpointBytes
            // adds the model.
            TCheckpoint checkpoint;
            checkpoint.Settings = s;
            checkpoint.StepsRun = first->StepCount();
            // The checkpoint goes through bytes and back, so the restore reads exactly what a file
            // would hold.
            const TCheckpoint read = CheckpointFromBytes(CheckpointBytes(checkpoint, *first), "test");
            for (const bool intoEvery : {false, true}) {
                SCOPED_TRACE(std::string(fromEvery ? "every" : "compact") + " into " + (intoEvery ? "every" : "compact") +
                             " at " + std::to_string(at));
                // Each checkpoint is taken up by both kinds, giving four writer and reader pairs
                // at each point.
                const std::unique_ptr<TSorvanelModel> second = Made(s, intoEvery);
                RestoreModel(read, *second, "test");
                // straight is a whole-array model run unbroken from setup to the same step, which
                // makes it the reference.
                const std::unique_ptr<TSorvanelModel> straight = Made(s, true);
                while (straight->StepCount() < at) straight->Step();
                ExpectSame(*second, *straight, "restored");
                // Sixty further steps on both show that the restored model carries on the same
                // way, not merely that it matches at the moment of restoring.
                for (int32_t k = 0; k < 60; ++k) {
                    second->Step();
                    straight->Step();
                }
                ExpectSame(*second, *straight, "60 steps on");
            }
        }
    }
}

// The cases cover growing grids with and without ageing, a fixed 121 grid run for ten times its
// death age, a fixed 81 grid at sphere 3 and a sphere of 90.
INSTANTIATE_TEST_SUITE_P(
    Runs, Compact,
    ::testing::Values(TCompactCase{"Grows", AutoGrid, false, 500, 20, 700},
                      TCompactCase{"GrowsUnderAgeing", AutoGrid, true, 150, 20, 700},
                      TCompactCase{"FixedPastTheDeathAge", 121, true, 40, 8, 400},
                      TCompactCase{"FixedToItsEdge", 81, false, 500, 3, 600},
                      TCompactCase{"WideFarField", AutoGrid, false, 500, 90, 150}),
    [](const auto& info) { return std::string(info.param.Name); });

// A checkpoint holds little more than a potential and a state a cell,
// and a birth step under ageing.
TEST(CompactCheckpoint, HoldsPotentialsStatesAndUnderAgeingBirthSteps)
{
    for (const bool aging : {false, true}) {
        // A fixed 301 grid is stepped 50 times. Steps in the case is 0 because this test steps the
        // model itself.
        const TRunSettings s = SettingsOf({"", 301, aging, 500, 20, 0});
        const std::unique_ptr<TSorvanelModel> model = Made(s, false);
        for (int k = 0; k < 50; ++k) model->Step();
        TCheckpoint checkpoint;
        checkpoint.Settings = s;
        checkpoint.StepsRun = model->StepCount();
        const std::string bytes = CheckpointBytes(checkpoint, *model);
        const double cells = static_cast<double>(model->Model().GridCols) * model->Model().GridRows;
        const double perCell = static_cast<double>(bytes.size()) / cells;
        // The two bands lie about four bytes a cell apart, and that gap is what ageing adds.
        // Dividing by every cell of the grid, not only the developed ones, makes this a per-cell
        // size.
        EXPECT_GT(perCell, aging ? 13.0 : 9.0);
        EXPECT_LT(perCell, aging ? 13.5 : 9.5);
    }
}

} // namespace
