// soak_check: replays a sorvanel-batch run in this process, tick by tick,
// and stops at the first tick that breaks an invariant of the model:
//   - the developed count lies in 0 .. the number of cells, and matches a
//     recount of the records at regular intervals and at the end;
//   - the count rises by at most one per tick, and by exactly the grown
//     cell when ageing is off (nothing can die then);
//   - the grown cell lies inside the grid, and is developed with a developed
//     neighbour (it was a frontier cell, and nothing dies after growth);
//   - MaxRadius never decreases and is never below the grown cell's
//     distance;
//   - every Potential stays inside 0 .. 1;
//   - every segment handed to the chart joins the previous count to this
//     one.
// It writes the same per-tick log as the batch runner, so that the soak
// script can compare the two files byte for byte: the batch runner's log
// then carries exactly the counts checked here.

#include "Conversions.h"
#include "FixedParameters.h"
#include "GrowthModel.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sorvanel;

namespace {


[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

// The segments the model draws: each must start where the previous one
// ended (at the count of the previous step) and stay within the grid.
class TCheckingChart : public TGrowthChartPort {
public:
    explicit TCheckingChart(double cells) : FCells(cells) {}

    void ClearGrowthChart() override { FLastY = 0; }
    void SetGrowthStepRange(double) override {}
    void DrawGrowthSegment(double x1, double y1, double x2, double y2) override
    {
        if (x2 != x1 + 1) Fail("a chart segment spans " + std::to_string(x2 - x1) + " steps");
        if (y1 != FLastY) Fail("a chart segment starts at " + std::to_string(y1) + ", not at the last count");
        if (!(y2 >= 0 && y2 <= FCells)) Fail("a chart segment ends at count " + std::to_string(y2));
        FLastY = y2;
        ++Segments;
    }

    int64_t Segments = 0;

private:
    double FCells;
    double FLastY = 0;
};

long long Number(const std::string& option, const std::string& text, long long low, long long high)
{
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high)
        Fail(option + ": '" + text + "' is not a number in " + std::to_string(low) + " .. " + std::to_string(high));
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        TFixedParameters parameters;
        int32_t steps = 0;
        uint32_t seed = 1;
        std::string logPath;
        bool expectFull = false;
        const std::vector<std::string> args(argv + 1, argv + argc);
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) Fail(a + " needs a value");
                return args[++i];
            };
            if (a == "--steps") steps = static_cast<int32_t>(Number(a, value(), 0, INT32_MAX));
            else if (a == "--seed") seed = static_cast<uint32_t>(Number(a, value(), 0, UINT32_MAX));
            else if (a == "--noise") parameters.Noise = sorvanel::ToDouble(sorvanel::StrToFloat(value(), '.'));
            else if (a == "--sphere") parameters.Sphere = sorvanel::StrToInt(value());
            else if (a == "--death") parameters.Death = sorvanel::StrToInt(value());
            else if (a == "--aging") parameters.Aging = true;
            else if (a == "--log") logPath = value();
            else if (a == "--expect-full") expectFull = true;
            else Fail("unknown option '" + a + "'");
        }

        // As the batch runner starts a run: the window's start-up.
        constexpr int Panel = 404;
        const int32_t side = TGrowthModel::GridSize(Panel);
        const int32_t cells = side * side;
        TCheckingChart chart(cells);
        TGrowthModel model(Panel, Panel, parameters, chart);
        model.StepCount = 0;
        model.MaxRadius = 1;
        model.Random.Seed(seed);

        std::FILE* log = nullptr;
        if (!logPath.empty()) {
            log = std::fopen(logPath.c_str(), "w");
            if (!log) Fail("cannot write '" + logPath + "'");
            std::fputs("step,x,y,developed,parent_x,parent_y\n", log);
        }

        const TCellRecords& records = model.Cells;
        auto recount = [&](int32_t step) {
            int32_t developed = 0;
            for (size_t i = 0; i < records.size(); ++i) {
                const TCell& c = records[i];
                if (c.State() != 0 && c.State() != 1)
                    Fail("step " + std::to_string(step) + ": a cell has State " + std::to_string(c.State()));
                developed += c.State();
                if (!(c.Potential >= 0.0L && c.Potential <= 1.0L))
                    Fail("step " + std::to_string(step) + ": a cell has Potential " +
                         std::to_string(static_cast<double>(c.Potential)));
            }
            if (developed != model.DevelopedCount)
                Fail("step " + std::to_string(step) + ": DevelopedCount " + std::to_string(model.DevelopedCount) +
                     ", but " + std::to_string(developed) + " cells are developed");
        };

        const int32_t reference = 4 * 50 + 2;
        int32_t previousCount = model.DevelopedCount;
        int32_t previousRadius = model.MaxRadius;
        int32_t fullAt = -1;
        int32_t grownAfterFull = 0;
        for (int32_t i = 0; i < steps; ++i) {
            model.Tick();
            const int32_t step = model.StepCount;
            const int32_t count = model.DevelopedCount;
            if (step != i + 1) Fail("tick " + std::to_string(i + 1) + " left StepCount " + std::to_string(step));
            if (count < 0 || count > cells)
                Fail("step " + std::to_string(step) + ": DevelopedCount " + std::to_string(count) + " outside 0 .. " +
                     std::to_string(cells));
            const bool grown = model.GrownX >= 0;
            if (grown) {
                if (model.GrownX >= side || model.GrownY < 0 || model.GrownY >= side)
                    Fail("step " + std::to_string(step) + ": grown cell (" + std::to_string(model.GrownX) + ", " +
                         std::to_string(model.GrownY) + ") outside the grid");
                const int32_t d = TGrowthModel::CellDistance(4 * model.GrownX + 2, 4 * model.GrownY + 2, reference,
                                                             reference);
                if (model.MaxRadius < d)
                    Fail("step " + std::to_string(step) + ": MaxRadius " + std::to_string(model.MaxRadius) +
                         " below the grown cell's distance " + std::to_string(d));
            } else if (model.GrownY != -1) {
                Fail("step " + std::to_string(step) + ": GrownY " + std::to_string(model.GrownY) + " without GrownX");
            }
            if (model.MaxRadius < previousRadius)
                Fail("step " + std::to_string(step) + ": MaxRadius fell from " + std::to_string(previousRadius) +
                     " to " + std::to_string(model.MaxRadius));
            if (count > previousCount + 1)
                Fail("step " + std::to_string(step) + ": the count rose from " + std::to_string(previousCount) +
                     " to " + std::to_string(count));
            if (!parameters.Aging && count != previousCount + (grown ? 1 : 0))
                Fail("step " + std::to_string(step) + " without ageing: the count went from " +
                     std::to_string(previousCount) + " to " + std::to_string(count));
            if (fullAt >= 0 && grown) ++grownAfterFull;
            if (fullAt < 0 && count == cells) fullAt = step;
            // The records are synchronised from the flat arrays when looked
            // at, which costs about a step: every 100th tick (and the first
            // ones, and the last) keeps long soaks affordable.
            if (step % 100 == 0 || i + 1 == steps || i < 50) {
                recount(step);
                if (grown) {
                    const int32_t x = model.GrownX, y = model.GrownY;
                    if (records(x, y).State() != 1)
                        Fail("step " + std::to_string(step) + ": the grown cell is not developed");
                    const int32_t neighbours = records(x, (y + 1) % side).State() +
                                               records(x, (y + side - 1) % side).State() +
                                               records((x + 1) % side, y).State() +
                                               records((x + side - 1) % side, y).State();
                    if (neighbours == 0)
                        Fail("step " + std::to_string(step) + ": the grown cell has no developed neighbour");
                }
            }
            if (log) {
                if (grown) {
                    // The first developed neighbour, below, above, right, left.
                    const int32_t x = model.GrownX, y = model.GrownY;
                    const int32_t around[4][2] = {
                        {x, (y + 1) % side}, {x, (y + side - 1) % side}, {(x + 1) % side, y}, {(x + side - 1) % side, y}};
                    // The flat arrays, unless the records hold what they cannot.
                    const uint8_t* state = model.SyncFlat() ? model.FlatState() : nullptr;
                    const auto developed = [&](int32_t cx, int32_t cy) {
                        return state ? state[static_cast<size_t>(cy) * side + cx] != 0 : records(cx, cy).State() == 1;
                    };
                    int32_t px = -1, py = -1;
                    for (const auto& a : around)
                        if (px < 0 && developed(a[0], a[1])) {
                            px = a[0];
                            py = a[1];
                        }
                    if (px < 0) Fail("step " + std::to_string(step) + ": the grown cell has no developed neighbour");
                    std::fprintf(log, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 "\n", step,
                                 x, y, count, px, py);
                } else {
                    std::fprintf(log, "%" PRId32 ",,,%" PRId32 ",,\n", step, count);
                }
            }
            previousCount = count;
            previousRadius = model.MaxRadius;
        }
        if (model.StepCount < 1000 && chart.Segments != model.StepCount)
            Fail(std::to_string(chart.Segments) + " chart segments for " + std::to_string(model.StepCount) + " steps");
        if (expectFull) {
            if (fullAt < 0)
                Fail("the grid never filled: " + std::to_string(model.DevelopedCount) + " of " +
                     std::to_string(cells) + " cells after " + std::to_string(steps) + " steps");
            // Without ageing each step grows exactly one cell while there
            // is a frontier, so the grid fills at the earliest possible step.
            if (!parameters.Aging && fullAt != cells - 1)
                Fail("the grid filled at step " + std::to_string(fullAt) + ", not at " + std::to_string(cells - 1));
            if (grownAfterFull != 0) Fail("cells grew on a full grid");
        }
        if (log && std::fclose(log) != 0) Fail("cannot write '" + logPath + "'");
        std::printf("soak_check: %" PRId32 " steps, %" PRId32 " developed, MaxRadius %" PRId32 "%s\n", steps,
                    model.DevelopedCount, model.MaxRadius,
                    fullAt >= 0 ? (", full at step " + std::to_string(fullAt)).c_str() : "");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_check: %s\n", e.what());
        return 1;
    }
}
