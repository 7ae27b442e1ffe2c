#include "ClusterStats.h"

#include <algorithm>
#include <cmath>

namespace sorvanel {

std::optional<double> RadiusOfGyration(const std::vector<TCellPoint>& cells)
{
    if (cells.empty()) return std::nullopt;
    // Positions from the first cell: the same cluster anywhere in its array
    // gives the same numbers to the last bit.
    const TCellPoint origin = cells.front();
    const double n = static_cast<double>(cells.size());
    double sx = 0, sy = 0;
    for (const TCellPoint& c : cells) {
        sx += static_cast<double>(int64_t{c.x} - origin.x);
        sy += static_cast<double>(int64_t{c.y} - origin.y);
    }
    const double mx = sx / n, my = sy / n;
    double sum = 0;
    for (const TCellPoint& c : cells) {
        const double dx = static_cast<double>(int64_t{c.x} - origin.x) - mx;
        const double dy = static_cast<double>(int64_t{c.y} - origin.y) - my;
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / n);
}

std::optional<TDimensionFit> MassRadiusDimension(const std::vector<TCellPoint>& cells, TCellPoint centre)
{
    // Squared distances are integers, so counting within r = k + 1/2 is an
    // exact integer comparison: d^2 <= k^2 + k + 1/4 means d^2 <= k^2 + k.
    // The cells are counted by the first k that holds them, so the counts
    // take memory in proportion to the radius, not to the cells.
    if (cells.empty()) return std::nullopt;
    const auto squaredOf = [&centre](const TCellPoint& c) {
        const int64_t dx = static_cast<int64_t>(c.x) - centre.x;
        const int64_t dy = static_cast<int64_t>(c.y) - centre.y;
        return dx * dx + dy * dy;
    };
    int64_t farthest = 0;
    for (const TCellPoint& c : cells) farthest = std::max(farthest, squaredOf(c));

    constexpr int64_t firstK = 2;
    const double extent = std::sqrt(static_cast<double>(farthest));
    const int64_t lastK = static_cast<int64_t>(std::floor(extent / 2));
    if (lastK - firstK + 1 < 3) return std::nullopt;

    std::vector<int64_t> firstHeldBy(static_cast<size_t>(lastK) + 1, 0);
    for (const TCellPoint& c : cells) {
        const int64_t squared = squaredOf(c);
        // The least k with k^2 + k >= d^2, from the root of d^2 and a step or two.
        int64_t k = static_cast<int64_t>(std::sqrt(static_cast<double>(squared)));
        while (k > 0 && (k - 1) * (k - 1) + (k - 1) >= squared) --k;
        while (k * k + k < squared) ++k;
        if (k <= lastK) ++firstHeldBy[static_cast<size_t>(k)];
    }
    int64_t within = 0;
    for (int64_t k = 0; k < firstK; ++k) within += firstHeldBy[static_cast<size_t>(k)];

    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    int64_t usedK = 0;
    std::vector<std::pair<double, double>> points;
    for (int64_t k = firstK; k <= lastK; ++k) {
        within += firstHeldBy[static_cast<size_t>(k)];
        // The shells near the centre may be empty in a cluster that has died
        // back there; log 0 has no place in the fit.
        if (within == 0) continue;
        if (n == 0) usedK = k;
        const double lx = std::log(static_cast<double>(k) + 0.5);
        const double ly = std::log(static_cast<double>(within));
        points.emplace_back(lx, ly);
        sx += lx;
        sy += ly;
        sxx += lx * lx;
        sxy += lx * ly;
        ++n;
    }
    if (n < 3) return std::nullopt;
    const double denominator = n * sxx - sx * sx;
    if (denominator <= 0) return std::nullopt;
    TDimensionFit fit;
    fit.Dimension = (n * sxy - sx * sy) / denominator;
    fit.InnerRadius = static_cast<double>(usedK) + 0.5;
    fit.OuterRadius = static_cast<double>(lastK) + 0.5;
    fit.Radii = n;
    const double intercept = (sy - fit.Dimension * sx) / n;
    const double meanX = sx / n;
    double residuals = 0, spread = 0;
    for (const auto& [lx, ly] : points) {
        const double e = ly - (intercept + fit.Dimension * lx);
        residuals += e * e;
        spread += (lx - meanX) * (lx - meanX);
    }
    fit.StandardError = std::sqrt(residuals / (n - 2) / spread);
    fit.Points.reserve(points.size());
    for (const auto& [lx, ly] : points) fit.Points.push_back({lx, ly});
    return fit;
}

TMeanDeviation MeanAndDeviation(const std::vector<double>& values)
{
    TMeanDeviation result;
    if (values.empty()) return result;
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / n;
    result.Mean = mean;
    if (values.size() < 2) return result;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    result.Deviation = std::sqrt(squares / (n - 1));
    return result;
}

} // namespace sorvanel
