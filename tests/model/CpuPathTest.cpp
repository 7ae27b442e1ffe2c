// The processor path: what SORVANEL_CPU chooses, how a wrong choice is
// reported, and that every path this processor runs gives the same runs.

#include "CpuPath.h"
#include "ModelFakes.h"
#include "StepProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

// CTest runs this program once per path with SORVANEL_CPU set; on a
// processor without that path every test is skipped, saying why.
class TCpuPathEnvironment : public ::testing::Environment {
public:
    // An unset or empty setting lets the best path be chosen, so there is nothing to skip; a skip
    // in an environment's SetUp skips every test of the run.
    void SetUp() override
    {
        const char* setting = std::getenv("SORVANEL_CPU");
        if (setting == nullptr || *setting == '\0') return;
        // Only a known name this processor lacks is skipped here; unknown names are left to the
        // ChooseCpuPath tests.
        for (TCpuPath path : {TCpuPath::Baseline, TCpuPath::Avx2, TCpuPath::Avx512})
            if (std::string(setting) == CpuPathName(path) && !CpuPathSupported(path))
                GTEST_SKIP() << "this processor cannot run the " << setting << " path";
    }
};

// gtest takes ownership and runs the environment before any test; the pointer is kept only so that
// the initialiser runs.
const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TCpuPathEnvironment);

// Sets SORVANEL_CPU for one scope and puts back what was there.
class TCpuSetting {
public:
    explicit TCpuSetting(const char* value)
    {
        // An empty FOld means the variable was unset, which differs from being set to an empty
        // string.
        if (const char* old = std::getenv("SORVANEL_CPU")) FOld = old;
        if (value)
            setenv("SORVANEL_CPU", value, 1);
        else
            unsetenv("SORVANEL_CPU");
    }
    ~TCpuSetting()
    {
        if (FOld)
            setenv("SORVANEL_CPU", FOld->c_str(), 1);
        else
            unsetenv("SORVANEL_CPU");
    }
    // Copying is deleted so that the restore runs once.
    TCpuSetting(const TCpuSetting&) = delete;
    TCpuSetting& operator=(const TCpuSetting&) = delete;

private:
    std::optional<std::string> FOld;
};

// Returns an empty string when the setting is accepted, which makes each find check below fail.
std::string ErrorOf(const char* setting)
{
    try {
        ChooseCpuPath(setting);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(CpuPath, UnsetOrEmptyChoosesTheBestSupported)
{
    const std::vector<TCpuPath> paths = SupportedCpuPaths();
    ASSERT_FALSE(paths.empty());
    // The list runs from Baseline to the best path, and that last one is what no setting chooses.
    EXPECT_EQ(paths.front(), TCpuPath::Baseline);
    EXPECT_EQ(ChooseCpuPath(nullptr), paths.back());
    EXPECT_EQ(ChooseCpuPath(""), paths.back());
}

TEST(CpuPath, EachNameChoosesItsPathOrSaysThisProcessorCannotRunIt)
{
    for (TCpuPath path : {TCpuPath::Baseline, TCpuPath::Avx2, TCpuPath::Avx512}) {
        const char* name = CpuPathName(path);
        if (CpuPathSupported(path)) {
            EXPECT_EQ(ChooseCpuPath(name), path) << name;
        } else {
            const std::string error = ErrorOf(name);
            EXPECT_NE(error.find(std::string("SORVANEL_CPU=") + name), std::string::npos) << error;
            EXPECT_NE(error.find("cannot run"), std::string::npos) << error;
        }
    }
}

TEST(CpuPath, UnknownNamesAreRefusedWithTheChoices)
{
    // Names are matched case and space exact, so each of these is refused.
    for (const char* setting : {"AVX2", "sse2", "avx2 ", " baseline", "avx", "native", "1"}) {
        const std::string error = ErrorOf(setting);
        EXPECT_NE(error.find(std::string("'") + setting + "'"), std::string::npos) << error;
        EXPECT_NE(error.find("baseline, avx2 or avx512"), std::string::npos) << error;
    }
}

TEST(CpuPath, BuildingAModelWithAWrongChoiceThrows)
{
    TCpuSetting setting("avx1024");
    TFakeParameters parameters;
    TRecordingChart chart;
    try {
        // The model reads SORVANEL_CPU when built and lets the choice's error through.
        TGrowthModel model(404, 404, parameters, chart);
        FAIL() << "the model was built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("avx1024"), std::string::npos) << e.what();
    }
}

// One run per supported path, in this process, compared cell by cell.
struct TPathRun {
    // Each run lives behind a unique_ptr, so the Parameters and Chart its model was built with
    // stay at one address while the vector grows.
    TFakeParameters Parameters;
    TRecordingChart Chart;
    // optional lets the model be built only after its parameters are set and while the path
    // setting is in force.
    std::optional<TGrowthModel> Model;
};

TEST(CpuPath, EveryPathGivesTheSameRuns)
{
    struct TCase {
        bool aging;
        const char* death;
        uint32_t seed;
        int steps;
    };
    for (const TCase& c : {TCase{false, "500", 42, 700}, TCase{true, "60", 7, 400}}) {
        std::vector<std::unique_ptr<TPathRun>> runs;
        for (TCpuPath path : SupportedCpuPaths()) {
            // The setting lasts one loop pass, but the model keeps the path it read when built, as
            // the check below confirms.
            TCpuSetting setting(CpuPathName(path));
            auto run = std::make_unique<TPathRun>();
            run->Parameters.Aging = c.aging;
            run->Parameters.Death = c.death;
            run->Model.emplace(404, 404, run->Parameters, run->Chart);
            ASSERT_EQ(TStepProbe::Path(*run->Model), path) << CpuPathName(path);
            // Step count, radius and seed are reset alike, so every run starts from the same
            // state.
            run->Model->StepCount = 0;
            run->Model->MaxRadius = 1;
            run->Model->Random.Seed(c.seed);
            runs.push_back(std::move(run));
        }
        for (int step = 0; step < c.steps; ++step)
            for (auto& run : runs) run->Model->Tick();
        const TGrowthModel& first = *runs.front()->Model;
        for (size_t k = 1; k < runs.size(); ++k) {
            const TGrowthModel& other = *runs[k]->Model;
            // runs[k] was built for SupportedCpuPaths()[k], so this names the path that differs.
            const char* name = CpuPathName(SupportedCpuPaths()[k]);
            ASSERT_EQ(first.Random.State, other.Random.State) << name;
            ASSERT_EQ(first.MaxRadius, other.MaxRadius) << name;
            for (size_t i = 0; i < first.Cells.size(); ++i) {
                ASSERT_EQ(first.Cells[i].State(), other.Cells[i].State()) << name << " cell " << i;
                ASSERT_EQ(first.Cells[i].Potential, other.Cells[i].Potential) << name << " cell " << i;
                ASSERT_EQ(first.Cells[i].GreyLevel, other.Cells[i].GreyLevel) << name << " cell " << i;
                ASSERT_EQ(first.NextPotential[i], other.NextPotential[i]) << name << " cell " << i;
            }
            // Besides cell state, the 404 x 404 drawn images must match pixel for pixel.
            EXPECT_TRUE(std::equal(first.DrawingImage.Bits(), first.DrawingImage.Bits() + 404 * 404,
                                   other.DrawingImage.Bits()))
                << name;
        }
    }
}

} // namespace
