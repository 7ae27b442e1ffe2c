#include "FieldSolver.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

// Far more than a warm start needs (a few) or a cold one (some tens): a
// field still outside the tolerance then cannot be brought within it.
constexpr int32_t MostIterations = 4000;
constexpr int32_t MostRestarts = 8;
// Forward and backward sweeps on the coarsest level: it has a few tens of
// cells, and this many leave little of its error.
constexpr int32_t CoarsestSweeps = 8;
// Blocks of 2 x 2 cells carry a smooth error too weakly (a known trait of
// piecewise-constant coarse corrections); half as much again nearly halves
// the iterations.
constexpr double Boost = 1.5;

double Dot(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

} // namespace

void TFieldSolver::Shape(int32_t side, bool wrap, int32_t levels)
{
    if (side == FSide && wrap == FWrap && levels == FLevels) return;
    FSide = side;
    FWrap = wrap;
    FLevels = levels;
    const size_t cells = static_cast<size_t>(side) * side;
    for (std::vector<double>* v : {&FX, &FR, &FZ, &FP, &FQ}) v->assign(cells, 0.0);
    FOpen.assign(cells, 0);
    FCoarse.assign(static_cast<size_t>(levels), TLevel{});
    int32_t s = side;
    for (TLevel& l : FCoarse) {
        s = (s + 1) / 2;
        l.Side = s;
        l.Stride = s + 2;
        const size_t padded = static_cast<size_t>(s + 2) * (s + 2);
        for (std::vector<double>* v : {&l.Diagonal, &l.East, &l.South, &l.Error, &l.Right, &l.Rest})
            v->assign(padded, 0.0);
    }
}

// Each open cell with its four neighbours, round the edges: on a square
// that does not wrap no open cell is on its edge, so the wrapped neighbour
// is only ever read for a torus.
namespace {

template <class F>
void EachOpen(size_t n, const std::vector<uint8_t>& open, F body)
{
    for (size_t y = 0; y < n; ++y) {
        const size_t row = y * n, up = (y == 0 ? n - 1 : y - 1) * n, down = (y + 1 == n ? 0 : y + 1) * n;
        for (size_t x = 0; x < n; ++x) {
            const size_t i = row + x;
            if (!open[i]) continue;
            body(i, row + (x == 0 ? n - 1 : x - 1), row + (x + 1 == n ? 0 : x + 1), up + x, down + x);
        }
    }
}

} // namespace

void TFieldSolver::FineResidual(const std::vector<double>& v, std::vector<double>& res) const
{
    std::fill(res.begin(), res.end(), 0.0);
    EachOpen(static_cast<size_t>(FSide), FOpen, [&](size_t i, size_t l, size_t r, size_t u, size_t d) {
        res[i] = v[l] + v[r] + v[u] + v[d] - 4 * v[i];
    });
}

double TFieldSolver::FineProduct(const std::vector<double>& p, std::vector<double>& q) const
{
    std::fill(q.begin(), q.end(), 0.0);
    double pq = 0;
    EachOpen(static_cast<size_t>(FSide), FOpen, [&](size_t i, size_t l, size_t r, size_t u, size_t d) {
        q[i] = 4 * p[i] - (p[l] + p[r] + p[u] + p[d]);
        pq += p[i] * q[i];
    });
    return pq;
}

void TFieldSolver::FineSweep(const std::vector<double>& rhs, std::vector<double>& e, bool forwards, int from) const
{
    // Red cells (x + y even) then black ones, and back in the reverse order:
    // a cell of one colour reads only the other's, so a row's updates do not
    // wait on each other. On a torus of odd side two cells of a colour meet
    // across the edge; the sweep is then not quite symmetric, which the
    // iteration tolerates.
    const size_t n = static_cast<size_t>(FSide);
    const uint8_t* open = FOpen.data();
    const double* b = rhs.data();
    double* v = e.data();
    const size_t order[2] = {forwards ? size_t{0} : size_t{1}, forwards ? size_t{1} : size_t{0}};
    for (int half = from; half < 2; ++half)
        for (size_t y = 0, colour = order[half]; y < n; ++y) {
            const size_t row = y * n, up = (y == 0 ? n - 1 : y - 1) * n, down = (y + 1 == n ? 0 : y + 1) * n;
            for (size_t x = (y + colour) % 2; x < n; x += 2) {
                const size_t i = row + x;
                if (!open[i]) continue;
                const size_t l = row + (x == 0 ? n - 1 : x - 1), r = row + (x + 1 == n ? 0 : x + 1);
                v[i] = (b[i] + v[l] + v[r] + v[up + x] + v[down + x]) * 0.25;
            }
        }
}

void TFieldSolver::CoarseSweep(TLevel& c, bool forwards) const
{
    const size_t n = static_cast<size_t>(c.Side), s = static_cast<size_t>(c.Stride);
    double* e = c.Error.data();
    const double *dg = c.Diagonal.data(), *ea = c.East.data(), *so = c.South.data(), *rhs = c.Right.data();
    for (size_t k = 0; k < n; ++k) {
        const size_t y = (forwards ? k : n - 1 - k) + 1;
        for (size_t j = 0; j < n; ++j) {
            const size_t i = y * s + (forwards ? j : n - 1 - j) + 1;
            if (dg[i] == 0) continue;
            e[i] = (rhs[i] + ea[i] * e[i + 1] + ea[i - 1] * e[i - 1] + so[i] * e[i + s] + so[i - s] * e[i - s]) / dg[i];
        }
    }
}

void TFieldSolver::BuildLevels()
{
    if (FCoarse.empty()) return;
    TLevel& c = FCoarse.front();
    std::fill(c.Diagonal.begin(), c.Diagonal.end(), 0.0);
    std::fill(c.East.begin(), c.East.end(), 0.0);
    std::fill(c.South.begin(), c.South.end(), 0.0);
    const size_t n = static_cast<size_t>(FSide), s = static_cast<size_t>(c.Stride);
    // A block's equation is its cells' summed: 4 a cell, less 2 for each
    // link between two of its open cells; a link to a neighbouring block is
    // that pair's coupling. Links round a torus's edge are left out: the
    // coarse equations stay symmetric and positive, which is all a
    // preconditioner needs.
    for (size_t y = 0; y < n; ++y)
        for (size_t x = 0; x < n; ++x) {
            if (!FOpen[y * n + x]) continue;
            const size_t b = (y / 2 + 1) * s + x / 2 + 1;
            c.Diagonal[b] += 4;
            if (x + 1 < n && FOpen[y * n + x + 1]) {
                if (x % 2 == 0) c.Diagonal[b] -= 2;
                else c.East[b] += 1;
            }
            if (y + 1 < n && FOpen[(y + 1) * n + x]) {
                if (y % 2 == 0) c.Diagonal[b] -= 2;
                else c.South[b] += 1;
            }
        }
    for (size_t k = 1; k < FCoarse.size(); ++k) {
        const TLevel& f = FCoarse[k - 1];
        TLevel& g = FCoarse[k];
        std::fill(g.Diagonal.begin(), g.Diagonal.end(), 0.0);
        std::fill(g.East.begin(), g.East.end(), 0.0);
        std::fill(g.South.begin(), g.South.end(), 0.0);
        const size_t fn = static_cast<size_t>(f.Side), fs = static_cast<size_t>(f.Stride),
                     gs = static_cast<size_t>(g.Stride);
        for (size_t y = 0; y < fn; ++y)
            for (size_t x = 0; x < fn; ++x) {
                const size_t i = (y + 1) * fs + x + 1, b = (y / 2 + 1) * gs + x / 2 + 1;
                g.Diagonal[b] += f.Diagonal[i];
                if (x % 2 == 0 && x + 1 < fn) g.Diagonal[b] -= 2 * f.East[i];
                else g.East[b] += f.East[i];
                if (y % 2 == 0 && y + 1 < fn) g.Diagonal[b] -= 2 * f.South[i];
                else g.South[b] += f.South[i];
            }
    }
}

void TFieldSolver::RestrictCoarse(const TLevel& f, TLevel& c) const
{
    std::fill(c.Right.begin(), c.Right.end(), 0.0);
    const size_t n = static_cast<size_t>(f.Side), fs = static_cast<size_t>(f.Stride), s = static_cast<size_t>(c.Stride);
    for (size_t y = 0; y < n; ++y)
        for (size_t x = 0; x < n; ++x) c.Right[(y / 2 + 1) * s + x / 2 + 1] += f.Rest[(y + 1) * fs + x + 1];
}

void TFieldSolver::CoarseCycle(size_t k)
{
    TLevel& c = FCoarse[k];
    std::fill(c.Error.begin(), c.Error.end(), 0.0);
    if (k + 1 == FCoarse.size()) {
        for (int32_t i = 0; i < CoarsestSweeps; ++i) {
            CoarseSweep(c, true);
            CoarseSweep(c, false);
        }
        return;
    }
    CoarseSweep(c, true);
    const size_t n = static_cast<size_t>(c.Side), s = static_cast<size_t>(c.Stride);
    for (size_t y = 1; y <= n; ++y)
        for (size_t x = 1; x <= n; ++x) {
            const size_t i = y * s + x;
            const double* e = c.Error.data();
            c.Rest[i] = c.Right[i] - (c.Diagonal[i] * e[i] - c.East[i] * e[i + 1] - c.East[i - 1] * e[i - 1] -
                                      c.South[i] * e[i + s] - c.South[i - s] * e[i - s]);
        }
    TLevel& g = FCoarse[k + 1];
    RestrictCoarse(c, g);
    CoarseCycle(k + 1);
    const size_t gs = static_cast<size_t>(g.Stride);
    for (size_t y = 0; y < n; ++y)
        for (size_t x = 0; x < n; ++x) {
            const size_t i = (y + 1) * s + x + 1;
            if (c.Diagonal[i] != 0) c.Error[i] += Boost * g.Error[(y / 2 + 1) * gs + x / 2 + 1];
        }
    CoarseSweep(c, false);
}

void TFieldSolver::Precondition(const std::vector<double>& r, std::vector<double>& z)
{
    // The forward sweep from zero: its red half is a quarter of the right
    // side, read by the black half.
    for (size_t i = 0; i < z.size(); ++i) z[i] = FOpen[i] ? r[i] * 0.25 : 0.0;
    FineSweep(r, z, true, 1);
    if (!FCoarse.empty()) {
        // What the sweep leaves of the right side, summed into the blocks.
        TLevel& c = FCoarse.front();
        std::fill(c.Right.begin(), c.Right.end(), 0.0);
        const size_t s = static_cast<size_t>(c.Stride);
        EachOpen(static_cast<size_t>(FSide), FOpen, [&](size_t i, size_t l, size_t rt, size_t u, size_t d) {
            const size_t n = static_cast<size_t>(FSide);
            c.Right[(i / n / 2 + 1) * s + i % n / 2 + 1] += r[i] - (4 * z[i] - (z[l] + z[rt] + z[u] + z[d]));
        });
        CoarseCycle(0);
        // The backward sweep's black half rewrites every black cell from its
        // red neighbours: only the red ones need the correction.
        const size_t n = static_cast<size_t>(FSide);
        for (size_t y = 0; y < n; ++y)
            for (size_t x = y % 2; x < n; x += 2)
                if (FOpen[y * n + x]) z[y * n + x] += Boost * c.Error[(y / 2 + 1) * s + x / 2 + 1];
    }
    FineSweep(r, z, false, 0);
}

int32_t TFieldSolver::Solve(double tolerance)
{
    BuildLevels();
    // The residual is four times a cell's distance from its neighbours' mean.
    const double limit = 4 * tolerance;
    const auto largest = [](const std::vector<double>& v) {
        double m = 0;
        for (const double a : v) m = std::max(m, std::fabs(a));
        return m;
    };
    int32_t iterations = 0;
    // Each round starts from the residual of the field itself, so that the
    // one carried along by the iteration cannot drift from it unnoticed.
    for (int32_t round = 0; round <= MostRestarts; ++round) {
        FineResidual(FX, FR);
        if (!(largest(FR) > limit)) return iterations;
        Precondition(FR, FZ);
        FP = FZ;
        double rz = Dot(FR, FZ);
        while (iterations < MostIterations) {
            ++iterations;
            const double pq = FineProduct(FP, FQ);
            if (!(pq > 0) || !(rz > 0)) break;
            const double alpha = rz / pq;
            double m = 0;
            for (size_t i = 0; i < FX.size(); ++i) {
                FX[i] += alpha * FP[i];
                FR[i] -= alpha * FQ[i];
                m = std::max(m, std::fabs(FR[i]));
            }
            if (!(m > limit)) break;
            Precondition(FR, FZ);
            double next = 0, zq = 0;
            for (size_t i = 0; i < FZ.size(); ++i) {
                next += FR[i] * FZ[i];
                zq += FZ[i] * FQ[i];
            }
            // Polak-Ribiere's form, z (r - r before) with r - r before =
            // -alpha q, which tolerates a preconditioner that is not quite
            // symmetric (the torus's sweeps and coarse levels).
            const double beta = -alpha * zq / rz;
            rz = next;
            for (size_t i = 0; i < FP.size(); ++i) FP[i] = FZ[i] + beta * FP[i];
        }
        if (iterations >= MostIterations) break;
    }
    FineResidual(FX, FR);
    if (!(largest(FR) > limit)) return iterations;
    throw std::runtime_error("the field could not be solved to a tolerance of " + std::to_string(tolerance));
}

} // namespace sorvanel
