/*
 * Bounds what a run can reach, so that CheckStopRulesCanBeMet can refuse a run that only
 * unreachable stop rules would end. MostCellsAtOnce takes the smaller of the fixed grid's cell
 * count and the model's own bound. FarthestCellPixels measures the fixed grid's farthest corner
 * from the seed. The check compares the --until-cells and --until-radius targets with these two
 * bounds, builds one message for each rule that is out of reach, and throws when no rule the run
 * has can be met.
 */
#include "RunLimits.h"

#include "GrowingSquare.h"

#include <algorithm>
#include <string>

namespace sorvanel {
namespace {

// The model's own bound on cells alive at once for these settings; there is none when the model
// gives no MostCells function, or when that function returns none.
std::optional<int64_t> ModelBound(const TRunSettings& settings)
{
    const TModelInfo& model = settings.Info();
    return model.MostCells ? model.MostCells(settings.Setup()) : std::nullopt;
}

} // namespace

int64_t MostCellsAtOnce(const TRunSettings& settings)
{
    // -1 means no bound on a grid that grows; the side is widened to 64 bits before it is squared,
    // so a fixed grid of 101 gives 10201.
    int64_t most = settings.Grid == AutoGrid ? -1 : static_cast<int64_t>(settings.Grid) * settings.Grid;
    // The tighter bound wins; on a grid that grows, the model's bound is the only one.
    if (const std::optional<int64_t> bound = ModelBound(settings)) most = most < 0 ? *bound : std::min(most, *bound);
    return most;
}

int64_t FarthestCellPixels(const TRunSettings& settings)
{
    if (settings.Grid == AutoGrid) return -1;
    // The corner farthest from the centre cell, which is the seed.
    const int32_t centre = SquareCentre(settings.Grid);
    // The farther of the centre's distances to the first and the last row or column; the square is
    // symmetric, so the far corner lies at (far, far).
    const int32_t far = std::max(centre, settings.Grid - 1 - centre);
    return PixelDistance(far, far);
}

void CheckStopRulesCanBeMet(const TRunSettings& settings)
{
    // A run with a step bound or with no stop rule always ends, so there is nothing to check.
    if (!settings.HasStopRule() || settings.Steps != UnboundedSteps) return;
    // On a fixed grid whose model gives no cell bound, the edge rule ends the run for certain, so
    // the run passes.
    if (settings.StopAtEdge && settings.Grid != AutoGrid && !ModelBound(settings)) return;
    const std::string grid = "a grid of " + GridText(settings.Grid) + " x " + GridText(settings.Grid);
    // Why each rule the run has can never be met; empty for one that can.
    std::string cells, radius;
    if (settings.UntilCells > 0) {
        const int64_t most = MostCellsAtOnce(settings);
        const std::string never = ", so " + std::to_string(settings.UntilCells) + " is never reached";
        // A negative bound means none, so the target could still be reached.
        if (most >= 0 && settings.UntilCells > most) {
            // The message names the grid when its size is the binding bound, otherwise the model's
            // limit, with its own wording when no cell outlives its first step.
            if (settings.Grid != AutoGrid && most == static_cast<int64_t>(settings.Grid) * settings.Grid)
                cells = "--until-cells: " + grid + " holds " + std::to_string(most) + " cells" + never;
            else if (most == 0)
                cells = "--until-cells: no cell of this run outlives its first step" + never;
            else
                cells = "--until-cells: at most " + std::to_string(most) + " cells of this run live at once" + never;
        }
    }
    if (settings.UntilRadius > 0) {
        const int64_t farthest = FarthestCellPixels(settings);
        // The target is in cells and the distance in pixels, four to a cell, hence the factor 4
        // here and farthest / 4 in the message.
        if (farthest >= 0 && 4 * settings.UntilRadius > farthest)
            radius = "--until-radius: on " + grid + " no cell lies farther than " + std::to_string(farthest / 4) +
                     " cells from the seed, so " + std::to_string(settings.UntilRadius) + " is never reached";
    }
    // Either rule ends the run: it runs for ever only when neither can.
    if ((settings.UntilCells > 0 && cells.empty()) || (settings.UntilRadius > 0 && radius.empty())) return;
    // When both rules fail, the cells reason is the one reported.
    throw TUsageError(cells.empty() ? radius : cells);
}

} // namespace sorvanel
