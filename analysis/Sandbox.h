#pragma once
// The sandbox estimate: the mass within r of many centres inside the
// cluster, averaged over the centres, against r. Unlike the mass-radius
// figure about the seed, it does not care where the cluster started.

#include "CellMask.h"
#include "ClusterStats.h"

#include <cstdint>
#include <optional>

namespace sorvanel {

// A sandbox is the square of side 2r + 1 around a centre cell, so a line
// holds exactly 2r + 1 cells and a filled square (2r + 1)^2; the radii run
// log-spaced from 2 to a quarter of the extent. The centres are up to
// `centres` distinct cells of the cluster, drawn with the seed. The mean
// for a radius leaves out the sandboxes that would reach past the bounding
// box along a side that has room for them, so that the cluster's edge does
// not empty the large ones; a side shorter than the sandbox is seen whole
// from anywhere.
//
// The points are log(2r + 1) against log of the mean mass; the fit range
// is the smallest and largest side 2r + 1. Empty below three radii (an
// extent under 16 cells).
std::optional<TDimensionFit> SandboxDimension(const TCellMask& mask, uint64_t seed = 1, int32_t centres = 1000);

} // namespace sorvanel
