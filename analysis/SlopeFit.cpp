#include "SlopeFit.h"

#include <cmath>

namespace sorvanel {

std::optional<TDimensionFit> FitSlope(std::vector<TLogPoint> points)
{
    const size_t count = points.size();
    if (count < 3) return std::nullopt;
    const double n = static_cast<double>(count);
    // Centred sums: the scales of a large cluster sit far from 0 in log,
    // and the plain sums would lose the slope's digits to cancellation.
    double mx = 0, my = 0;
    for (const TLogPoint& p : points) {
        mx += p.LogScale;
        my += p.LogMass;
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (const TLogPoint& p : points) {
        sxx += (p.LogScale - mx) * (p.LogScale - mx);
        sxy += (p.LogScale - mx) * (p.LogMass - my);
    }
    if (!(sxx > 0)) return std::nullopt;
    TDimensionFit fit;
    fit.Dimension = sxy / sxx;
    double residuals = 0;
    for (const TLogPoint& p : points) {
        const double e = p.LogMass - my - fit.Dimension * (p.LogScale - mx);
        residuals += e * e;
    }
    fit.StandardError = std::sqrt(residuals / (n - 2) / sxx);
    fit.InnerRadius = std::exp(points.front().LogScale);
    fit.OuterRadius = std::exp(points.back().LogScale);
    fit.Radii = static_cast<int>(count);
    fit.Points = std::move(points);
    return fit;
}

} // namespace sorvanel
