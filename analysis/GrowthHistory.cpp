/*
 * Keeps a cluster's running count and its coordinate sums as cells develop and die. From these it
 * gives the radius of gyration without storing cells, and writes a row each time the count first
 * reaches the next level of a logarithmic grid. State and Restore carry this across a stopped run.
 * GrowthDimension fits one slope over the rows' upper decade, and LocalSlopes fits a moving window
 * along them.
 */
#include "GrowthHistory.h"

#include "SlopeFit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvanel {

int64_t TGrowthHistory::Level(int32_t j)
{
    // Level 0 is 1, level 100 is 10, level 150 is round(31.62) = 32; low levels repeat a value,
    // such as levels 0 and 1 both giving 1.
    return std::llround(std::pow(10.0, j / 100.0));
}

void TGrowthHistory::Add(int32_t x, int32_t y, int64_t sign)
{
    // The first cell ever added becomes the origin and stays so even after it dies; every sum is
    // taken about it.
    if (!FHasOrigin) {
        FHasOrigin = true;
        FOriginX = x;
        FOriginY = y;
    }
    const int64_t dx = static_cast<int64_t>(x) - FOriginX, dy = static_cast<int64_t>(y) - FOriginY;
    FCount += sign;
    FSumX += sign * dx;
    FSumY += sign * dy;
    FSumSquares += sign * (dx * dx + dy * dy);
}

void TGrowthHistory::Develop(int32_t x, int32_t y) { Add(x, y, 1); }
void TGrowthHistory::Die(int32_t x, int32_t y) { Add(x, y, -1); }

std::optional<double> TGrowthHistory::Gyration() const
{
    if (FCount <= 0) return std::nullopt;
    const long double n = static_cast<long double>(FCount);
    const long double mx = FSumX / n, my = FSumY / n;
    // Variance as the mean square less the squared mean; the clamp below keeps a rounding dip
    // under zero out of the root.
    const long double variance = FSumSquares / n - mx * mx - my * my;
    return static_cast<double>(std::sqrt(std::max<long double>(0, variance)));
}

void TGrowthHistory::Record(int64_t step, int64_t maxRadius)
{
    if (FCount < FNextCount) return;
    // The loop below then passes every level at or below the count, so a jump from 1 to 5 cells
    // writes one row and waits for the first level above 5.
    FRows.push_back({FCount, step, maxRadius, Gyration()});
    while (FNextCount <= FCount) FNextCount = Level(++FNextLevel);
}

void TGrowthHistory::Finish(int64_t step, int64_t maxRadius)
{
    // Skips a second row for a step that Record already wrote.
    if (FRows.empty() || FRows.back().Step != step) FRows.push_back({FCount, step, maxRadius, Gyration()});
}

TGrowthHistory::TState TGrowthHistory::State() const
{
    return {FCount, FHasOrigin, FOriginX, FOriginY, FSumX, FSumY, FSumSquares, FNextLevel, FRows};
}

bool TGrowthHistory::Restore(TState state)
{
    // Levels past 10^18 would not fit the count.
    if (state.NextLevel < 0 || state.NextLevel > 1800) return false;
    FCount = state.Count;
    FHasOrigin = state.HasOrigin;
    FOriginX = state.OriginX;
    FOriginY = state.OriginY;
    FSumX = state.SumX;
    FSumY = state.SumY;
    FSumSquares = state.SumSquares;
    FNextLevel = state.NextLevel;
    // The next count is not part of the state; it is recomputed from the level.
    FNextCount = Level(FNextLevel);
    FRows = std::move(state.Rows);
    return true;
}

std::optional<TDimensionFit> GrowthDimension(const std::vector<TGrowthRow>& rows)
{
    int64_t largest = 0;
    for (const TGrowthRow& row : rows) largest = std::max(largest, row.Developed);
    if (largest < 10) return std::nullopt;
    std::vector<TLogPoint> points;
    // Keeps the rows within a decade of the largest: with 5000 cells at most, the rows from 500
    // up.
    for (const TGrowthRow& row : rows)
        if (10 * row.Developed >= largest && row.Gyration && *row.Gyration > 0)
            points.push_back({std::log(*row.Gyration), std::log(static_cast<double>(row.Developed))});
    // Under dying, Rg need not rise with the rows, so the points are put in order of scale for the
    // fit.
    std::stable_sort(points.begin(), points.end(),
                     [](const TLogPoint& a, const TLogPoint& b) { return a.LogScale < b.LogScale; });
    return FitSlope(std::move(points));
}

std::vector<TLocalSlope> LocalSlopes(const std::vector<TGrowthRow>& rows, double halfDecades)
{
    // The rows as N first reached them; under ageing the last row may lie
    // below, and a cluster that shrank says nothing about its growth.
    std::vector<double> xs, ys;
    std::vector<int64_t> ns;
    for (const TGrowthRow& row : rows) {
        if (!ns.empty() && row.Developed <= ns.back()) continue;
        if (!row.Gyration || !(*row.Gyration > 0)) continue;
        ns.push_back(row.Developed);
        xs.push_back(std::log(*row.Gyration));
        ys.push_back(std::log10(static_cast<double>(row.Developed)));
    }
    std::vector<TLocalSlope> slopes;
    if (ns.empty()) return slopes;
    const double top = ys.back();
    size_t first = 0, last = 0; // the window [first, last)
    for (size_t i = 0; i < ns.size(); ++i) {
        // The window must fit between N = 10 and the last kept N; with halfDecades 0.1, a row
        // needs log10 N from 1.1 to 0.1 below the top. Both window ends only move forward, since
        // ys rise.
        if (ys[i] - halfDecades < 1 || ys[i] + halfDecades > top) continue;
        while (ys[first] < ys[i] - halfDecades) ++first;
        while (last < ns.size() && ys[last] <= ys[i] + halfDecades) ++last;
        const double n = static_cast<double>(last - first);
        if (n < 3) continue;
        double mx = 0, my = 0;
        for (size_t k = first; k < last; ++k) mx += xs[k], my += ys[k];
        mx /= n;
        my /= n;
        double sxx = 0, sxy = 0;
        for (size_t k = first; k < last; ++k) {
            sxx += (xs[k] - mx) * (xs[k] - mx);
            sxy += (xs[k] - mx) * (ys[k] - my);
        }
        // ys are in log10, xs in ln: the slope in ln N needs ln 10.
        if (sxx > 0) slopes.push_back({ns[i], sxy / sxx * std::log(10.0)});
    }
    return slopes;
}

} // namespace sorvanel
