#pragma once
// The straight line through log-log points that every estimator but the
// mass-radius one ends in.

#include "ClusterStats.h"

#include <optional>
#include <vector>

namespace sorvanel {

// Least-squares slope of LogMass against LogScale with its standard error
// from the residuals (n - 2 degrees of freedom). The fit's range is
// exp(LogScale) of the first and the last point, so the points come in
// increasing scale. Empty for fewer than three points or no spread in scale.
std::optional<TDimensionFit> FitSlope(std::vector<TLogPoint> points);

} // namespace sorvanel
