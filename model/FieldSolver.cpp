#include "FieldSolver.h"

#include <algorithm>
#include <cstdint>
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
// Cells of a level that pay for sharing its passes among threads: each pass
// is a task a few microseconds to hand out and wait for, against about a
// nanosecond a cell, but a level left to one thread holds every other
// thread up while it runs (the quickest of 2^9 to 2^17 at 8 threads).
constexpr size_t ShareFrom = size_t{1} << 11;
// Each thread's share of a pass in two runs, so that a thread the system
// holds back leaves one to the others.
constexpr int32_t PartsPerThread = 2;

// Each cell of the spans with its four neighbours, row after row. On a
// square that does not wrap no open cell, and so no span, reaches its
// outermost ring: only a torus needs the wrapped neighbour.
template <bool Wrap, class Spans, class F>
void EachInSpans(size_t n, const Spans& spans, size_t first, size_t end, F body)
{
    for (size_t y = first; y < end; ++y) {
        const auto s = spans[y];
        if (s.Lo >= s.Hi) continue;
        const size_t row = y * n, up = (y == 0 ? n - 1 : y - 1) * n, down = (y + 1 == n ? 0 : y + 1) * n;
        for (size_t x = static_cast<size_t>(s.Lo); x < static_cast<size_t>(s.Hi); ++x) {
            const size_t l = Wrap && x == 0 ? row + n - 1 : row + x - 1;
            const size_t r = Wrap && x + 1 == n ? row : row + x + 1;
            body(row + x, l, r, up + x, down + x, x, y);
        }
    }
}

// The same cells without their neighbours, in the same order.
template <class Spans, class F>
void EachCell(size_t n, const Spans& spans, size_t first, size_t end, F body)
{
    for (size_t y = first; y < end; ++y)
        for (size_t i = y * n + static_cast<size_t>(spans[y].Lo), end = y * n + static_cast<size_t>(spans[y].Hi);
             i < end; ++i)
            body(i);
}

// The same cells a row's run at a time, [begin, end) of their indices.
template <class Spans, class F>
void EachRun(size_t n, const Spans& spans, size_t first, size_t end, F body)
{
    for (size_t y = first; y < end; ++y)
        if (spans[y].Lo < spans[y].Hi)
            body(y * n + static_cast<size_t>(spans[y].Lo), y * n + static_cast<size_t>(spans[y].Hi));
}

// The largest magnitude of m and a[begin, end). Taking the largest is
// exact in any order: four at a time side by side, each waiting only on
// its own.
double Largest(const double* a, size_t begin, size_t end, double m)
{
    double part[4] = {m, m, m, m};
    size_t i = begin;
    for (; i + 4 <= end; i += 4)
        for (size_t k = 0; k < 4; ++k) part[k] = std::max(part[k], std::fabs(a[i + k]));
    for (; i < end; ++i) part[0] = std::max(part[0], std::fabs(a[i]));
    return std::max(std::max(part[0], part[1]), std::max(part[2], part[3]));
}

// The sum of a[x] b[x] over the columns [lo, hi) of a row: four lanes by
// column, each summed in order, then the lanes. The lanes keep four
// additions in flight; taking them by column, not by place in the run,
// makes the sum the row's whatever columns about it the run takes in (the
// cells outside the open ones add zeros).
double RowDot(const double* a, const double* b, size_t lo, size_t hi)
{
    double lane[4] = {0, 0, 0, 0};
    size_t x = lo;
    for (; x < hi && (x & 3) != 0; ++x) lane[x & 3] += a[x] * b[x];
    for (; x + 4 <= hi; x += 4)
        for (size_t k = 0; k < 4; ++k) lane[k] += a[x + k] * b[x + k];
    for (; x < hi; ++x) lane[x & 3] += a[x] * b[x];
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

} // namespace

TSolveBox SolveBoxFor(int64_t reach, int32_t most)
{
    // One ring of far field about the open cells, one more for the blocks.
    const int64_t need = reach + 2;
    int32_t levels = 0;
    while ((int64_t{4} << levels) <= need) ++levels;
    const int64_t block = int64_t{1} << levels;
    const int64_t half = (need + block - 1) / block * block;
    if (half > most) return {most, levels};
    return {static_cast<int32_t>(half), levels};
}

bool TFieldSolver::Shape(int32_t side, bool wrap, int32_t levels)
{
    if (side == FSide && wrap == FWrap && levels == FLevels) return false;
    FSide = side;
    FWrap = wrap;
    FLevels = levels;
    const size_t cells = static_cast<size_t>(side) * side;
    for (std::vector<double>* v : {&FX, &FR, &FZ, &FP, &FQ}) v->assign(cells, 0.0);
    FOpen.assign(cells, 0);
    FSpans.assign(static_cast<size_t>(side), TSpan{side, 0});
    FRowSum.assign(static_cast<size_t>(side), 0.0);
    FRowSum2.assign(static_cast<size_t>(side), 0.0);
    FSolved = false;
    FCoarse.assign(static_cast<size_t>(levels), TLevel{});
    int32_t s = side;
    for (TLevel& l : FCoarse) {
        s = (s + 1) / 2;
        l.Side = s;
        l.Stride = s + 2;
        l.Spans.assign(static_cast<size_t>(s), TSpan{s, 0});
        const size_t padded = static_cast<size_t>(s + 2) * (s + 2);
        for (std::vector<double>* v : {&l.Diagonal, &l.East, &l.South, &l.Error, &l.Right, &l.Rest})
            v->assign(padded, 0.0);
    }
    return true;
}

void TFieldSolver::SetThreads(int32_t threads)
{
    const int32_t now = FPool ? FPool->Threads() : 1;
    if (threads == now) return;
    FPool.reset();
    if (threads > 1) FPool = std::make_unique<TRowPool>(threads);
    FPartMost.assign(static_cast<size_t>(std::max(threads, 1) * PartsPerThread), 0.0);
}

void TFieldSolver::PlanRows(const std::vector<TSpan>& spans, TPlan& plan) const
{
    const size_t rows = spans.size();
    const auto width = [&](size_t y) {
        return spans[y].Lo < spans[y].Hi ? static_cast<size_t>(spans[y].Hi - spans[y].Lo) : size_t{0};
    };
    plan.Cells = 0;
    for (size_t y = 0; y < rows; ++y) plan.Cells += width(y);
    size_t parts = 1;
    if (FPool && plan.Cells >= ShareFrom)
        parts = std::min(static_cast<size_t>(FPool->Threads() * PartsPerThread), std::max<size_t>(rows / 4, 1));
    plan.Bounds.assign(1, 0);
    size_t done = 0;
    for (size_t y = 0; y < rows && plan.Bounds.size() < parts; ++y) {
        done += width(y);
        if (done * parts >= plan.Cells * plan.Bounds.size()) plan.Bounds.push_back(y + 1);
    }
    plan.Bounds.push_back(rows);
}

template <class F> void TFieldSolver::Share(const TPlan& plan, F&& body)
{
    if (plan.Parts() <= 1) {
        body(plan.Bounds.front(), plan.Bounds.back(), 0);
        return;
    }
    FPool->Run([&](int32_t part) { body(plan.Bounds[part], plan.Bounds[part + 1], part); }, plan.Parts());
}

double TFieldSolver::Most(const TPlan& plan) const
{
    double m = 0;
    for (int32_t k = 0; k < plan.Parts(); ++k) m = std::max(m, FPartMost[static_cast<size_t>(k)]);
    return m;
}

double TFieldSolver::RowTotal(const std::vector<double>& sums) const
{
    double total = 0;
    for (size_t y = 0; y < static_cast<size_t>(FSide); ++y)
        if (FSpans[y].Lo < FSpans[y].Hi) total += sums[y];
    return total;
}

void TFieldSolver::WidenSpans()
{
    // Only the columns outside a row's span can hold a cell newly open.
    const int32_t n = FSide;
    for (int32_t y = 0; y < n; ++y) {
        const uint8_t* open = FOpen.data() + static_cast<size_t>(y) * n;
        TSpan& s = FSpans[static_cast<size_t>(y)];
        const bool empty = s.Lo >= s.Hi;
        int32_t lo = 0;
        while (lo < (empty ? n : s.Lo) && !open[lo]) ++lo;
        if (empty && lo == n) continue;
        int32_t hi = n;
        while (hi > (empty ? lo : s.Hi) && !open[hi - 1]) --hi;
        s = empty ? TSpan{lo, hi} : TSpan{std::min(s.Lo, lo), std::max(s.Hi, hi)};
    }
    PlanRows(FSpans, FPlan);
    // A block row's span holds the blocks of its cells' spans.
    const std::vector<TSpan>* finer = &FSpans;
    int32_t fn = n;
    for (TLevel& l : FCoarse) {
        for (int32_t y = 0; y < l.Side; ++y) {
            TSpan s{l.Side, 0};
            for (int32_t k = 2 * y; k < std::min(2 * y + 2, fn); ++k) {
                const TSpan f = (*finer)[static_cast<size_t>(k)];
                if (f.Lo >= f.Hi) continue;
                s.Lo = std::min(s.Lo, f.Lo / 2);
                s.Hi = std::max(s.Hi, (f.Hi + 1) / 2);
            }
            l.Spans[static_cast<size_t>(y)] = s;
        }
        PlanRows(l.Spans, l.Plan);
        finer = &l.Spans;
        fn = l.Side;
    }
}

template <bool Wrap> double TFieldSolver::FineResidual(const std::vector<double>& v, std::vector<double>& res)
{
    const size_t n = static_cast<size_t>(FSide);
    Share(FPlan, [&](size_t first, size_t end, int32_t part) {
        EachInSpans<Wrap>(n, FSpans, first, end, [&](size_t i, size_t l, size_t r, size_t u, size_t d, size_t, size_t) {
            res[i] = FOpen[i] ? v[l] + v[r] + v[u] + v[d] - 4 * v[i] : 0.0;
        });
        double m = 0;
        EachRun(n, FSpans, first, end, [&](size_t a, size_t b) { m = Largest(res.data(), a, b, m); });
        FPartMost[static_cast<size_t>(part)] = m;
    });
    return Most(FPlan);
}

template <bool Wrap> double TFieldSolver::FineProduct(const std::vector<double>& p, std::vector<double>& q)
{
    const size_t n = static_cast<size_t>(FSide);
    Share(FPlan, [&](size_t first, size_t end, int32_t) {
        EachInSpans<Wrap>(n, FSpans, first, end, [&](size_t i, size_t l, size_t r, size_t u, size_t d, size_t, size_t) {
            q[i] = FOpen[i] ? 4 * p[i] - (p[l] + p[r] + p[u] + p[d]) : 0.0;
        });
        // A held cell's p and q are 0: it adds nothing.
        for (size_t y = first; y < end; ++y)
            if (FSpans[y].Lo < FSpans[y].Hi)
                FRowSum[y] = RowDot(p.data() + y * n, q.data() + y * n, static_cast<size_t>(FSpans[y].Lo),
                                    static_cast<size_t>(FSpans[y].Hi));
    });
    return RowTotal(FRowSum);
}

template <bool Wrap>
void TFieldSolver::FineSweep(const std::vector<double>& rhs, std::vector<double>& e, bool forwards, int from)
{
    // Red cells (x + y even) then black ones, and back in the reverse order,
    // in the plain order of rows: for a torus of odd side, where two cells
    // of a colour meet across the edge and read each other. The sweep is
    // then not quite symmetric, which the iteration tolerates.
    const size_t n = static_cast<size_t>(FSide);
    const uint8_t* open = FOpen.data();
    const double* b = rhs.data();
    double* v = e.data();
    const size_t order[2] = {forwards ? size_t{0} : size_t{1}, forwards ? size_t{1} : size_t{0}};
    for (int half = from; half < 2; ++half)
        for (size_t y = 0, colour = order[half]; y < n; ++y) {
            const TSpan s = FSpans[y];
            if (s.Lo >= s.Hi) continue;
            const size_t row = y * n, up = (y == 0 ? n - 1 : y - 1) * n, down = (y + 1 == n ? 0 : y + 1) * n;
            const size_t lo = static_cast<size_t>(s.Lo), hi = static_cast<size_t>(s.Hi);
            for (size_t x = lo + ((lo + y + colour) & 1); x < hi; x += 2) {
                const size_t i = row + x;
                if (!open[i]) continue;
                const size_t l = Wrap && x == 0 ? row + n - 1 : i - 1, r = Wrap && x + 1 == n ? row : i + 1;
                v[i] = (b[i] + v[l] + v[r] + v[up + x] + v[down + x]) * 0.25;
            }
        }
}

void TFieldSolver::CoarseSweep(TLevel& c, bool forwards)
{
    // Red blocks then black, and back in the reverse order, as on the fine
    // level: the blocks of a colour read only the other's, so the rows of a
    // colour share out among the threads, and their divisions do not wait
    // on each other. The coarse levels do not wrap.
    const size_t s = static_cast<size_t>(c.Stride);
    double* e = c.Error.data();
    const double *dg = c.Diagonal.data(), *ea = c.East.data(), *so = c.South.data(), *rhs = c.Right.data();
    const size_t order[2] = {forwards ? size_t{0} : size_t{1}, forwards ? size_t{1} : size_t{0}};
    for (const size_t colour : order)
        Share(c.Plan, [&](size_t first, size_t end, int32_t) {
            for (size_t y = first; y < end; ++y) {
                const TSpan span = c.Spans[y];
                const size_t lo = static_cast<size_t>(span.Lo), hi = static_cast<size_t>(span.Hi);
                for (size_t x = lo + ((lo + y + colour) & 1); x < hi; x += 2) {
                    const size_t i = (y + 1) * s + x + 1;
                    if (dg[i] == 0) continue;
                    e[i] = (rhs[i] + ea[i] * e[i + 1] + ea[i - 1] * e[i - 1] + so[i] * e[i + s] + so[i - s] * e[i - s]) /
                           dg[i];
                }
            }
        });
}

namespace {

// Each block of a level's spans in the rows [first, end), by its padded
// index, row after row.
template <class Level, class F>
void EachBlock(const Level& l, size_t first, size_t end, F body)
{
    const size_t s = static_cast<size_t>(l.Stride);
    for (size_t y = first; y < end; ++y)
        for (size_t x = static_cast<size_t>(l.Spans[y].Lo); x < static_cast<size_t>(l.Spans[y].Hi); ++x)
            body((y + 1) * s + x + 1, x, y);
}

template <class Level, class F>
void EachBlock(const Level& l, F body)
{
    EachBlock(l, 0, static_cast<size_t>(l.Side), body);
}

} // namespace

void TFieldSolver::BuildLevels()
{
    if (FCoarse.empty()) return;
    TLevel& c = FCoarse.front();
    EachBlock(c, [&](size_t b, size_t, size_t) { c.Diagonal[b] = c.East[b] = c.South[b] = 0; });
    const size_t n = static_cast<size_t>(FSide), s = static_cast<size_t>(c.Stride);
    // A block's equation is its cells' summed: 4 a cell, less 2 for each
    // link between two of its open cells; a link to a neighbouring block is
    // that pair's coupling. Links round a torus's edge are left out: the
    // coarse equations stay symmetric and positive, which is all a
    // preconditioner needs.
    EachInSpans<false>(n, FSpans, 0, n, [&](size_t i, size_t, size_t, size_t, size_t, size_t x, size_t y) {
        if (!FOpen[i]) return;
        const size_t b = (y / 2 + 1) * s + x / 2 + 1;
        c.Diagonal[b] += 4;
        if (x + 1 < n && FOpen[i + 1]) {
            if (x % 2 == 0) c.Diagonal[b] -= 2;
            else c.East[b] += 1;
        }
        if (y + 1 < n && FOpen[i + n]) {
            if (y % 2 == 0) c.Diagonal[b] -= 2;
            else c.South[b] += 1;
        }
    });
    for (size_t k = 1; k < FCoarse.size(); ++k) {
        const TLevel& f = FCoarse[k - 1];
        TLevel& g = FCoarse[k];
        EachBlock(g, [&](size_t b, size_t, size_t) { g.Diagonal[b] = g.East[b] = g.South[b] = 0; });
        const size_t fn = static_cast<size_t>(f.Side), gs = static_cast<size_t>(g.Stride);
        EachBlock(f, [&](size_t i, size_t x, size_t y) {
            const size_t b = (y / 2 + 1) * gs + x / 2 + 1;
            g.Diagonal[b] += f.Diagonal[i];
            if (x % 2 == 0 && x + 1 < fn) g.Diagonal[b] -= 2 * f.East[i];
            else g.East[b] += f.East[i];
            if (y % 2 == 0 && y + 1 < fn) g.Diagonal[b] -= 2 * f.South[i];
            else g.South[b] += f.South[i];
        });
    }
}

void TFieldSolver::BuildBlock(size_t level, size_t bx, size_t by)
{
    // As BuildLevels sums them, the block's own share alone: its
    // coefficients are whole numbers, so the sum is the same in any order.
    TLevel& g = FCoarse[level];
    const size_t gs = static_cast<size_t>(g.Stride), b = (by + 1) * gs + bx + 1;
    double diagonal = 0, east = 0, south = 0;
    if (level == 0) {
        const size_t n = static_cast<size_t>(FSide);
        for (size_t y = 2 * by; y < std::min(2 * by + 2, n); ++y)
            for (size_t x = 2 * bx; x < std::min(2 * bx + 2, n); ++x) {
                const size_t i = y * n + x;
                if (!FOpen[i]) continue;
                diagonal += 4;
                if (x + 1 < n && FOpen[i + 1]) {
                    if (x % 2 == 0) diagonal -= 2;
                    else east += 1;
                }
                if (y + 1 < n && FOpen[i + n]) {
                    if (y % 2 == 0) diagonal -= 2;
                    else south += 1;
                }
            }
    } else {
        const TLevel& f = FCoarse[level - 1];
        const size_t fn = static_cast<size_t>(f.Side), fs = static_cast<size_t>(f.Stride);
        for (size_t y = 2 * by; y < std::min(2 * by + 2, fn); ++y)
            for (size_t x = 2 * bx; x < std::min(2 * bx + 2, fn); ++x) {
                const size_t i = (y + 1) * fs + x + 1;
                diagonal += f.Diagonal[i];
                if (x % 2 == 0 && x + 1 < fn) diagonal -= 2 * f.East[i];
                else east += f.East[i];
                if (y % 2 == 0 && y + 1 < fn) diagonal -= 2 * f.South[i];
                else south += f.South[i];
            }
    }
    g.Diagonal[b] = diagonal;
    g.East[b] = east;
    g.South[b] = south;
}

void TFieldSolver::RebuildLevels()
{
    if (FCoarse.empty()) return;
    const size_t n = static_cast<size_t>(FSide);
    // A cell's block, and the blocks to its left and above, whose links to
    // it its being open or not sets.
    FBlocks.clear();
    for (const size_t i : FChanged) {
        const size_t x = i % n, y = i / n;
        FBlocks.push_back(y / 2 * n + x / 2);
        if (x > 0) FBlocks.push_back(y / 2 * n + (x - 1) / 2);
        if (y > 0) FBlocks.push_back((y - 1) / 2 * n + x / 2);
    }
    for (size_t level = 0; level < FCoarse.size(); ++level) {
        std::sort(FBlocks.begin(), FBlocks.end());
        FBlocks.erase(std::unique(FBlocks.begin(), FBlocks.end()), FBlocks.end());
        FNext.clear();
        for (const size_t k : FBlocks) {
            BuildBlock(level, k % n, k / n);
            FNext.push_back(k / n / 2 * n + k % n / 2);
        }
        FBlocks.swap(FNext);
    }
}

void TFieldSolver::RestrictCoarse(const TLevel& f, TLevel& c)
{
    // A block's sum is its four blocks' in the finer level's row order: so
    // each coarse row's two finer rows go together.
    const size_t s = static_cast<size_t>(c.Stride), fn = static_cast<size_t>(f.Side);
    Share(c.Plan, [&](size_t first, size_t end, int32_t) {
        EachBlock(c, first, end, [&](size_t b, size_t, size_t) { c.Right[b] = 0; });
        EachBlock(f, 2 * first, std::min(2 * end, fn),
                  [&](size_t i, size_t x, size_t y) { c.Right[(y / 2 + 1) * s + x / 2 + 1] += f.Rest[i]; });
    });
}

void TFieldSolver::CoarseCycle(size_t k)
{
    TLevel& c = FCoarse[k];
    Share(c.Plan, [&](size_t first, size_t end, int32_t) {
        EachBlock(c, first, end, [&](size_t b, size_t, size_t) { c.Error[b] = 0; });
    });
    if (k + 1 == FCoarse.size()) {
        for (int32_t i = 0; i < CoarsestSweeps; ++i) {
            CoarseSweep(c, true);
            CoarseSweep(c, false);
        }
        return;
    }
    CoarseSweep(c, true);
    const size_t s = static_cast<size_t>(c.Stride);
    const double* e = c.Error.data();
    Share(c.Plan, [&](size_t first, size_t end, int32_t) {
        EachBlock(c, first, end, [&](size_t i, size_t, size_t) {
            c.Rest[i] = c.Right[i] - (c.Diagonal[i] * e[i] - c.East[i] * e[i + 1] - c.East[i - 1] * e[i - 1] -
                                      c.South[i] * e[i + s] - c.South[i - s] * e[i - s]);
        });
    });
    TLevel& g = FCoarse[k + 1];
    RestrictCoarse(c, g);
    CoarseCycle(k + 1);
    const size_t gs = static_cast<size_t>(g.Stride);
    Share(c.Plan, [&](size_t first, size_t end, int32_t) {
        EachBlock(c, first, end, [&](size_t i, size_t x, size_t y) {
            if (c.Diagonal[i] != 0) c.Error[i] += Boost * g.Error[(y / 2 + 1) * gs + x / 2 + 1];
        });
    });
    CoarseSweep(c, false);
}

template <bool Wrap>
void TFieldSolver::Precondition(const std::vector<double>& r, std::vector<double>& z, const std::vector<double>* q)
{
    const size_t n = static_cast<size_t>(FSide);
    const uint8_t* open = FOpen.data();
    const double* b = r.data();
    double* v = z.data();
    const auto rowDots = [&](size_t y) {
        const size_t lo = static_cast<size_t>(FSpans[y].Lo), hi = static_cast<size_t>(FSpans[y].Hi);
        if (lo >= hi) return;
        FRowSum[y] = RowDot(b + y * n, v + y * n, lo, hi);
        if (q) FRowSum2[y] = RowDot(v + y * n, q->data() + y * n, lo, hi);
    };
    // On a torus of odd side two cells of a colour meet across the edge, and
    // read each other: there the sweeps go as they are written, row after
    // row on one thread.
    if (Wrap && n % 2 == 1) {
        EachCell(n, FSpans, 0, n, [&](size_t i) { z[i] = FOpen[i] ? r[i] * 0.25 : 0.0; });
        FineSweep<Wrap>(r, z, true, 1);
        if (!FCoarse.empty()) {
            CoarseRight<Wrap>(r, z);
            CoarseCycle(0);
            const TLevel& c = FCoarse.front();
            const size_t s = static_cast<size_t>(c.Stride);
            for (size_t y = 0; y < n; ++y) {
                const TSpan span = FSpans[y];
                const size_t lo = static_cast<size_t>(span.Lo), hi = static_cast<size_t>(span.Hi);
                for (size_t x = lo + ((lo + y) & 1); x < hi; x += 2)
                    if (FOpen[y * n + x]) z[y * n + x] += Boost * c.Error[(y / 2 + 1) * s + x / 2 + 1];
            }
        }
        FineSweep<Wrap>(r, z, false, 0);
        for (size_t y = 0; y < n; ++y) rowDots(y);
        return;
    }
    // Elsewhere a cell of one colour reads only the other's, and each pass
    // below makes the values the plain order would, with fewer passes over
    // the field. The forward sweep from zero: its red half is a quarter of
    // the right side, so the black half reads those quarters straight from
    // it, in the same pass.
    const auto rows = [&](size_t y) {
        struct TRows {
            size_t Row, Up, Down;
        };
        return TRows{y * n, (y == 0 ? n - 1 : y - 1) * n, (y + 1 == n ? 0 : y + 1) * n};
    };
    Share(FPlan, [&](size_t first, size_t end, int32_t) {
        for (size_t y = first; y < end; ++y) {
            const size_t lo = static_cast<size_t>(FSpans[y].Lo), hi = static_cast<size_t>(FSpans[y].Hi);
            const auto [row, up, down] = rows(y);
            const auto quarter = [&](size_t j) { return open[j] ? b[j] * 0.25 : 0.0; };
            for (size_t x = lo; x < hi; ++x) v[row + x] = quarter(row + x);
            for (size_t x = lo + ((lo + y + 1) & 1); x < hi; x += 2) {
                const size_t i = row + x;
                if (!open[i]) continue;
                const size_t l = Wrap && x == 0 ? row + n - 1 : i - 1, r = Wrap && x + 1 == n ? row : i + 1;
                v[i] = (b[i] + quarter(l) + quarter(r) + quarter(up + x) + quarter(down + x)) * 0.25;
            }
        }
    });
    // The backward sweep: black cells from their red neighbours with the
    // coarse correction (which only they read, the red half rewriting every
    // red cell after them), then red cells from the black, and each row's
    // sums of products once its red cells are done.
    const TLevel* c = FCoarse.empty() ? nullptr : &FCoarse.front();
    if (c) {
        CoarseRight<Wrap>(r, z);
        CoarseCycle(0);
    }
    Share(FPlan, [&](size_t first, size_t end, int32_t) {
        const size_t s = c ? static_cast<size_t>(c->Stride) : 0;
        // A row's blocks' corrections, by column.
        const auto blocks = [&](size_t y) { return c ? c->Error.data() + (y / 2 + 1) * s + 1 : nullptr; };
        for (size_t y = first; y < end; ++y) {
            const size_t lo = static_cast<size_t>(FSpans[y].Lo), hi = static_cast<size_t>(FSpans[y].Hi);
            const auto [row, up, down] = rows(y);
            const double *here = blocks(y), *above = blocks(up / n), *below = blocks(down / n);
            const auto red = [&](size_t j, const double* e, size_t x) {
                return e && open[j] ? v[j] + Boost * e[x / 2] : v[j];
            };
            for (size_t x = lo + ((lo + y + 1) & 1); x < hi; x += 2) {
                const size_t i = row + x;
                if (!open[i]) continue;
                const size_t lx = Wrap && x == 0 ? n - 1 : x - 1, rx = Wrap && x + 1 == n ? 0 : x + 1;
                v[i] = (b[i] + red(row + lx, here, lx) + red(row + rx, here, rx) + red(up + x, above, x) +
                        red(down + x, below, x)) *
                       0.25;
            }
        }
    });
    Share(FPlan, [&](size_t first, size_t end, int32_t) {
        for (size_t y = first; y < end; ++y) {
            const size_t lo = static_cast<size_t>(FSpans[y].Lo), hi = static_cast<size_t>(FSpans[y].Hi);
            const auto [row, up, down] = rows(y);
            for (size_t x = lo + ((lo + y) & 1); x < hi; x += 2) {
                const size_t i = row + x;
                if (!open[i]) continue;
                const size_t l = Wrap && x == 0 ? row + n - 1 : i - 1, r = Wrap && x + 1 == n ? row : i + 1;
                v[i] = (b[i] + v[l] + v[r] + v[up + x] + v[down + x]) * 0.25;
            }
            rowDots(y);
        }
    });
}

template <bool Wrap> void TFieldSolver::CoarseRight(const std::vector<double>& r, const std::vector<double>& z)
{
    // What the forward sweep leaves of the right side, summed into the
    // blocks: a block's two rows of cells together, in order.
    const size_t n = static_cast<size_t>(FSide);
    TLevel& c = FCoarse.front();
    const size_t s = static_cast<size_t>(c.Stride);
    Share(c.Plan, [&](size_t first, size_t end, int32_t) {
        EachBlock(c, first, end, [&](size_t b, size_t, size_t) { c.Right[b] = 0; });
        EachInSpans<Wrap>(n, FSpans, 2 * first, std::min(2 * end, n),
                          [&](size_t i, size_t l, size_t rt, size_t u, size_t d, size_t x, size_t y) {
                              if (!FOpen[i]) return;
                              c.Right[(y / 2 + 1) * s + x / 2 + 1] += r[i] - (4 * z[i] - (z[l] + z[rt] + z[u] + z[d]));
                          });
    });
}

template <bool Wrap> int32_t TFieldSolver::Iterate(double limit, bool known)
{
    const size_t n = static_cast<size_t>(FSide);
    int32_t iterations = 0;
    // Each round starts from the residual of the field itself, so that the
    // one carried along by the iteration cannot drift from it unnoticed.
    for (int32_t round = 0; round <= MostRestarts; ++round) {
        double m = 0;
        if (round == 0 && known) {
            // The last solve's residual, but where a changed cell reaches:
            // the same numbers as if every cell's were made anew.
            const double* v = FX.data();
            for (const size_t changed : FChanged) {
                const size_t x = changed % n, y = changed / n;
                const size_t row = y * n, up = (y == 0 ? n - 1 : y - 1) * n, down = (y + 1 == n ? 0 : y + 1) * n;
                const size_t around[5] = {changed, row + (x == 0 ? n - 1 : x - 1), row + (x + 1 == n ? 0 : x + 1),
                                          up + x, down + x};
                for (const size_t i : around) {
                    const size_t ix = i % n, iy = i / n, irow = iy * n;
                    const size_t l = irow + (ix == 0 ? n - 1 : ix - 1), r = irow + (ix + 1 == n ? 0 : ix + 1);
                    const size_t u = (iy == 0 ? n - 1 : iy - 1) * n + ix, d = (iy + 1 == n ? 0 : iy + 1) * n + ix;
                    FR[i] = FOpen[i] ? v[l] + v[r] + v[u] + v[d] - 4 * v[i] : 0.0;
                }
            }
            Share(FPlan, [&](size_t first, size_t end, int32_t part) {
                double most = 0;
                EachRun(n, FSpans, first, end, [&](size_t a, size_t b) { most = Largest(FR.data(), a, b, most); });
                FPartMost[static_cast<size_t>(part)] = most;
            });
            m = Most(FPlan);
        } else {
            m = FineResidual<Wrap>(FX, FR);
        }
        if (!(m > limit)) return iterations;
        Precondition<Wrap>(FR, FZ, nullptr);
        Share(FPlan, [&](size_t first, size_t end, int32_t) {
            EachCell(n, FSpans, first, end, [&](size_t i) { FP[i] = FZ[i]; });
        });
        double rz = RowTotal(FRowSum);
        while (iterations < MostIterations) {
            ++iterations;
            const double pq = FineProduct<Wrap>(FP, FQ);
            if (!(pq > 0) || !(rz > 0)) break;
            const double alpha = rz / pq;
            Share(FPlan, [&](size_t first, size_t end, int32_t part) {
                double most = 0;
                EachRun(n, FSpans, first, end, [&](size_t a, size_t b) {
                    double *x = FX.data(), *r = FR.data();
                    const double *p = FP.data(), *q = FQ.data();
                    for (size_t i = a; i < b; ++i) {
                        x[i] += alpha * p[i];
                        r[i] -= alpha * q[i];
                    }
                    most = Largest(r, a, b, most);
                });
                FPartMost[static_cast<size_t>(part)] = most;
            });
            m = Most(FPlan);
            if (!(m > limit)) break;
            Precondition<Wrap>(FR, FZ, &FQ);
            const double next = RowTotal(FRowSum), zq = RowTotal(FRowSum2);
            // Polak-Ribiere's form, z (r - r before) with r - r before =
            // -alpha q, which tolerates a preconditioner that is not quite
            // symmetric (the torus's sweeps and coarse levels).
            const double beta = -alpha * zq / rz;
            rz = next;
            Share(FPlan, [&](size_t first, size_t end, int32_t) {
                EachRun(n, FSpans, first, end, [&](size_t a, size_t b) {
                    double* p = FP.data();
                    const double* z = FZ.data();
                    for (size_t i = a; i < b; ++i) p[i] = z[i] + beta * p[i];
                });
            });
        }
        if (iterations >= MostIterations) break;
    }
    if (!(FineResidual<Wrap>(FX, FR) > limit)) return iterations;
    return -1;
}

int32_t TFieldSolver::Solve(double tolerance)
{
    // Where many cells changed, anew is as quick.
    const bool known = FKnown && FSolved && FChanged.size() < FX.size() / 16;
    FKnown = FSolved = false;
    WidenSpans();
    if (known) RebuildLevels();
    else BuildLevels();
    // The residual is four times a cell's distance from its neighbours' mean.
    const double limit = 4 * tolerance;
    const int32_t iterations = FWrap ? Iterate<true>(limit, known) : Iterate<false>(limit, known);
    FChanged.clear();
    FSolved = iterations >= 0;
    if (iterations >= 0) return iterations;
    throw std::runtime_error("the field could not be solved to a tolerance of " + std::to_string(tolerance));
}

} // namespace sorvanel
