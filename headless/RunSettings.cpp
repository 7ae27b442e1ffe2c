/*
 * Turns command-line texts into run settings and derives the sizes a run needs. Grid and
 * cell-pixel texts are checked against their ranges. A model name and its parameter texts become a
 * TRunSettings. The cores this process may use decide how many runs go on at once and how many
 * threads each gets. Mistakes a user can make are thrown as TUsageError, named by their option.
 */
#include "RunSettings.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace sorvanel {

const char* StopRuleName(TStopRule rule)
{
    switch (rule) {
    case TStopRule::Steps: return "steps";
    case TStopRule::Edge: return "edge";
    case TStopRule::Cells: return "cells";
    case TStopRule::Radius: return "radius";
    case TStopRule::Stalled: return "stalled";
    }
    // Reached only for a value outside the named cases; it falls back to "steps".
    return "steps";
}

std::optional<int32_t> GridValue(const std::string& text)
{
    // Only the exact text "auto" selects a grid that grows.
    if (text == "auto") return AutoGrid;
    const std::optional<uint64_t> size = PlainDecimal(text, MaxGrid);
    // Non-decimal text, a value above MaxGrid and a value below MinGrid all give no grid.
    if (!size || *size < MinGrid) return std::nullopt;
    return static_cast<int32_t>(*size);
}

std::string GridText(int32_t grid)
{
    return grid == AutoGrid ? "auto" : std::to_string(grid);
}

std::string NotAGrid(const std::string& text)
{
    return "'" + text + "' is not a grid size from " + std::to_string(MinGrid) + " to " +
           std::to_string(MaxGrid) + " or auto";
}

int64_t MachineCores()
{
#if defined(__linux__)
    // The cores this process may run on: a process held to a few (taskset,
    // a batch system's allotment) that took a thread for every core of the
    // machine would keep several on one core, each waiting for the others.
    cpu_set_t allowed;
    // The floor of one covers an empty count; if the call fails, the machine's concurrency is used
    // instead.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    return std::max(1u, std::thread::hardware_concurrency());
}

size_t RunsAtOnce(int64_t jobs, size_t runs)
{
    // Never more than there are runs: 8 cores and 3 runs give 3, and jobs 10 with 4 runs give 4.
    return std::min(static_cast<size_t>(jobs > 0 ? jobs : MachineCores()), runs);
}

int32_t DefaultThreads(int64_t runsAtOnce)
{
    const int64_t cores = MachineCores();
    // Cores are divided among the runs going on at once: 8 cores and 3 runs give 2 threads each,
    // and 8 cores with 16 runs still give 1; runsAtOnce below 1 counts as 1.
    return static_cast<int32_t>(std::clamp<int64_t>(cores / std::max<int64_t>(runsAtOnce, 1), 1, MaxThreads));
}

const TModelInfo& TRunSettings::Info() const
{
    const TModelInfo* model = FindModel(Model);
    // The name is flattened to one line before it goes into the message.
    if (!model) throw TUsageError("--model: '" + OneLine(Model) + "' is not a model (" + ModelNames() + ")");
    return *model;
}

double TRunSettings::Value(std::string_view name) const
{
    const std::optional<size_t> index = Info().Find(name);
    // Both an unknown name and a Values list shorter than the model's parameters throw
    // std::out_of_range, not a usage error.
    if (!index || *index >= Values.size()) throw std::out_of_range("the model has no parameter " + std::string(name));
    return Values[*index];
}

TModelSetup TRunSettings::Setup() const
{
    TModelSetup setup;
    setup.Grid = Grid;
    setup.Seed = Seed;
    setup.Threads = Threads;
    // The setup carries only grid, seed, threads and values; the model name and cell pixels stay
    // in the settings.
    setup.Values = Values;
    return setup;
}

void TRunSettings::SetModel(const TModelInfo& model)
{
    Model = model.Name;
    // Every value is reset to the model's defaults, so values set before are lost.
    Values = model.Defaults();
}

int32_t DefaultSteps(const TRunSettings& settings)
{
    // Any stop rule makes the default step count unbounded.
    if (settings.HasStopRule()) return UnboundedSteps;
    const TModelInfo& model = settings.Info();
    const int32_t steps = model.DefaultSteps(settings.Values);
    // A model default of 0 or less has no step count to offer, so the user must give --steps.
    if (steps > 0) return steps;
    throw TUsageError("a death age of " + std::to_string(steps) +
                      " never pauses the run, so there is no default step count: give --steps");
}

bool IsModelParameter(std::string_view name)
{
    for (const TModelInfo* model : Models())
        if (model->Find(name)) return true;
    return false;
}

void SetModel(TRunSettings& settings, const std::string& model, const TParameterTexts& texts)
{
    // An empty name selects the default model.
    const TModelInfo* info = model.empty() ? &DefaultModel() : FindModel(model);
    if (!info) throw TUsageError("--model: '" + OneLine(model) + "' is not a model (" + ModelNames() + ")");
    settings.SetModel(*info);
    // Texts are applied in order, so a later text for the same parameter overwrites an earlier
    // one.
    for (const auto& [name, text] : texts) {
        const std::optional<size_t> index = info->Find(name);
        if (!index) throw TUsageError("--" + name + ": the model " + info->Name + " has no such parameter");
        try {
            settings.Values[*index] = ParameterValue(info->Parameters[*index], text);
        } catch (const EConvertError& e) {
            // Both kinds of conversion failure become usage errors prefixed with the option's
            // name.
            throw TUsageError("--" + name + ": " + e.Message());
        } catch (const std::invalid_argument& e) {
            throw TUsageError("--" + name + ": " + e.what());
        }
    }
}

bool IsCellPixels(int64_t pixels)
{
    return pixels == 1 || pixels == 2 || pixels == 4;
}

int32_t CellPixelsFor(int32_t cellPixels, int32_t side)
{
    // Only FitCellPixels is replaced, by the largest of 4 and 2 that keeps the picture within 2048
    // pixels, else 1: side 101 gives 4, 700 gives 2, 1500 gives 1.
    if (cellPixels != FitCellPixels) return cellPixels;
    for (const int32_t pixels : {4, 2})
        if (static_cast<int64_t>(side) * pixels <= 2048) return pixels;
    return 1;
}

} // namespace sorvanel
