#include "RunSettings.h"

#include <algorithm>
#include <thread>

namespace sorvanel {

const char* StopRuleName(TStopRule rule)
{
    switch (rule) {
    case TStopRule::Steps: return "steps";
    case TStopRule::Edge: return "edge";
    case TStopRule::Cells: return "cells";
    case TStopRule::Radius: return "radius";
    }
    return "steps";
}

std::optional<int32_t> GridValue(const std::string& text)
{
    if (text == "auto") return AutoGrid;
    const std::optional<uint64_t> size = PlainDecimal(text, MaxGrid);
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

int32_t DefaultThreads(int64_t runsAtOnce)
{
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int32_t>(std::clamp<int64_t>(cores / std::max<int64_t>(runsAtOnce, 1), 1, MaxThreads));
}

bool IsCellPixels(int64_t pixels)
{
    return pixels == 1 || pixels == 2 || pixels == 4;
}

int32_t CellPixelsFor(int32_t cellPixels, int32_t side)
{
    if (cellPixels != FitCellPixels) return cellPixels;
    for (const int32_t pixels : {4, 2})
        if (static_cast<int64_t>(side) * pixels <= 2048) return pixels;
    return 1;
}

} // namespace sorvanel
