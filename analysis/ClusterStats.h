#pragma once
// Figures that describe the shape of a grown cluster. Plain functions on cell
// positions, so that they can be checked on clusters whose answer is known.

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvanel {

struct TCellPoint {
    int32_t x;
    int32_t y;
};

// Root mean square distance of the cells from their centroid, in cells, on the
// plane (the grid's wrapping is ignored). Empty for no cells. The same
// cells moved as a whole give exactly the same value.
std::optional<double> RadiusOfGyration(const std::vector<TCellPoint>& cells);

// Mass-radius estimate of the fractal dimension: the least-squares slope of
// log N(r) against log r, where N(r) counts the cells within r (in cells, on
// the plane) of the centre.
//
// The radii are r = k + 1/2 for k = 2, 3, ..., floor(Rmax / 2), Rmax the
// largest distance of any cell from the centre. Half-integer radii keep a
// lattice row from falling exactly on a boundary (so a straight line through
// the centre gives exactly 1); k starts at 2 because the first shells hold a
// handful of cells that say more about the lattice than about the cluster;
// the fit stops at half the extent because the outer part of a growing
// cluster is still being filled. At least three radii are needed, so a
// cluster reaching less than 8 cells from the centre has no estimate.
// One point of a log-log fit: the natural logarithms of a length in cells
// (a radius, a box's side) and of the mass or count that goes with it.
struct TLogPoint {
    double LogScale = 0;
    double LogMass = 0;
};

// The other estimators (BoxCounting.h, Sandbox.h, GrowthHistory.h) return
// the same, each saying what its scale is.
struct TDimensionFit {
    double Dimension = 0;
    double InnerRadius = 0; // first and last r of the fit, in cells
    double OuterRadius = 0;
    int Radii = 0;          // number of r in the fit
    // Standard error of the slope from the residuals of the fit (n - 2
    // degrees of freedom); it says how straight the line is, not how much
    // the dimension varies from seed to seed.
    double StandardError = 0;
    // The points the line was fitted to, in increasing scale.
    std::vector<TLogPoint> Points;
};
std::optional<TDimensionFit> MassRadiusDimension(const std::vector<TCellPoint>& cells, TCellPoint centre);

// Mean and sample standard deviation (n - 1 in the denominator); the
// deviation is empty for fewer than two values, both for none.
struct TMeanDeviation {
    std::optional<double> Mean;
    std::optional<double> Deviation;
};
TMeanDeviation MeanAndDeviation(const std::vector<double>& values);

} // namespace sorvanel
