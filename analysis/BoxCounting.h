#pragma once
// Box counting: how many boxes of side 2^k, laid from the corner of the
// cluster's bounding box, hold at least one cell. A box of the last column
// or row reaches past the bounding box and counts for the share of it that
// lies inside (along a side the cluster is at least a box long), so that a
// line or a square of any length gives exactly 1 or 2.

#include "CellMask.h"
#include "ClusterStats.h"

#include <optional>

namespace sorvanel {

// The slope of log N(s) against log(1 / s) for the sides s = 8, 16, 32, ...
// up to a quarter of the extent: boxes larger than that are few and mostly
// cut by the cluster's edge. The points' LogScale is log s and their
// LogMass log N(s), so the slope of the points is minus the dimension; the
// fit range is the smallest and largest side. Empty below three sides (an
// extent under 128 cells).
std::optional<TDimensionFit> BoxCountingDimension(const TCellMask& mask);

} // namespace sorvanel
