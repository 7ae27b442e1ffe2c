/*
 * Mirrors the model's step as nested loops over an N x N grid kept in flat vectors indexed x * N +
 * y. Setup clears every cell, gives each its rounded pixel distance from the reference cell,
 * develops the centre cell and paints a 4 x 4 grey block per cell. Step ages cells when ageing is
 * on, raises cells past the far-field boundary to potential 1, and runs two diffusion passes
 * through the nexts buffer. It then grows the frontier cell with the largest potential plus noise,
 * recolours and repaints every cell, and records a chart segment. The fields steps, radius, random
 * and prevCount carry from one Step to the next, and callers may overwrite radius and random after
 * Setup.
 */
#pragma once
// A deliberately plain second implementation of the growth model, written
// from the rules alone: nested loops over a two-dimensional grid and nothing
// shared with the model's code. Whole runs of the model and of the batch
// runner are checked against it bit for bit.

#include "ModelFakes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sorvanel::testing {

// The potential is kept as long double so that comparisons with the model's cells are exact; a
// state of 0 means undeveloped.
struct TPlainCell {
    long double potential = 0;
    int32_t state = 0, distance = 0, birth = 0, age = 0, grey = 0;
};

// Settings already parsed to numbers: noise scales each draw, sphere is the far-field margin in
// cells (4 pixels each), death is the largest age that survives, and aging turns the death pass
// on.
struct TPlainParameters {
    double noise;
    int32_t sphere;
    int32_t death;
    bool aging;
};

// Rounds in the current rounding mode, which is ties-to-even by default: 2.5 gives 2 and 1.5 gives
// 2.
inline long long PlainRound(long double v) { return std::llrint(v); }

class TPlainModel {
public:
    // An n x n grid whose distances are measured from cell (refX, refY).
    TPlainModel(int n, int refX, int refY)
        : N(n), RefX(refX), RefY(refY), cells(static_cast<size_t>(n) * n), nexts(static_cast<size_t>(n) * n),
          picture(static_cast<size_t>(16) * n * n, 0xFFFFFFFFu)
    {
    }
    // The window's grid, measured from (50, 50).
    TPlainModel() : TPlainModel(101, 50, 50) {}

    const int N, RefX, RefY;
    std::vector<TPlainCell> cells; // [x * N + y]
    // Diffusion never writes the entries of developed cells, so these keep their old value and are
    // still copied back into the cell after each pass.
    std::vector<double> nexts;
    std::vector<uint32_t> picture; // row after row of 4N pixels
    // State of the draw generator, stepped once for each frontier cell.
    uint32_t random = 0;
    // prevCount is the developed count at the last charted step, and it stops changing from step
    // 1000 on.
    int32_t steps = 0, radius = 0, prevCount = 0, sphere = 0;
    double noise = 0;
    // grownX stays -1 when no cell grew in the last Step.
    int grownX = -1, grownY = -1, count = 0;
    std::vector<TSegment> segments;

    TPlainCell& cell(int x, int y) { return cells[static_cast<size_t>(x) * N + y]; }
    const TPlainCell& cell(int x, int y) const { return cells[static_cast<size_t>(x) * N + y]; }
    double& next(int x, int y) { return nexts[static_cast<size_t>(x) * N + y]; }
    double next(int x, int y) const { return nexts[static_cast<size_t>(x) * N + y]; }
    uint32_t Pixel(int px, int py) const { return picture[static_cast<size_t>(py) * 4 * N + px]; }
    // N / 2 rounded half to even: 101 / 2 = 50.5 gives 50.
    int CentreX() const { return static_cast<int>(PlainRound(N / 2.0L)); }

    void Paint(int x, int y)
    {
        // Grey is masked to 8 bits, so a grey of 256 paints black.
        const uint32_t g = static_cast<uint32_t>(cell(x, y).grey) & 255u;
        for (int py = 4 * y; py < 4 * y + 4; ++py)
            for (int px = 4 * x; px < 4 * x + 4; ++px)
                picture[static_cast<size_t>(py) * 4 * N + px] = 0xFF000000u | g << 16 | g << 8 | g;
    }

    void Setup(const TPlainParameters& p)
    {
        prevCount = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                TPlainCell& c = cell(x, y);
                c.state = 0;
                c.potential = 0;
                c.grey = 0;
                c.birth = 0;
                // Four pixels per cell: cell (53, 54) with reference (50, 50) lies 12 and 16
                // pixels off, so its distance is 20.
                const long double dx = 4 * (x - RefX), dy = 4 * (y - RefY);
                c.distance = static_cast<int32_t>(PlainRound(static_cast<double>(std::sqrt(dx * dx + dy * dy))));
                Paint(x, y);
            }
        const int centre = CentreX();
        cell(centre, centre).state = 1;
        cell(centre, centre).grey = 255;
        Paint(centre, centre);
        radius = 4;
        segments.clear();
        noise = p.noise;
        sphere = p.sphere;
    }

    // Whether the far field still covers every cell of the outermost rows
    // and columns.
    bool FarFieldCoversBorder() const
    {
        int32_t nearest = INT32_MAX;
        for (int i = 0; i < N; ++i)
            nearest = std::min({nearest, cell(i, 0).distance, cell(i, N - 1).distance, cell(0, i).distance,
                                cell(N - 1, i).distance});
        // Widened to long long so that a sphere near INT32_MAX cannot overflow the multiply.
        return static_cast<long long>(sphere) * 4 + radius < nearest;
    }

    void Step(const TPlainParameters& p)
    {
        // Any cell older than death is reset, developed or not; birth is kept, so the next Step
        // measures age from the old birth again.
        if (p.aging)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    TPlainCell& c = cell(x, y);
                    c.age = steps - c.birth;
                    if (c.age > p.death) {
                        c.age = 0;
                        c.potential = 0;
                        c.state = 0;
                    }
                }
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                if (static_cast<long long>(sphere) * 4 + radius < cell(x, y).distance) cell(x, y).potential = 1;
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    // Developed cells are skipped, so their next entry keeps whatever it held.
                    if (cell(x, y).state != 0) continue;
                    // Neighbours wrap at the edges: row N - 1 sits above row 0, and column N - 1
                    // sits left of column 0.
                    const long double nb[4] = {cell(x, (y + 1) % N).potential, cell(x, (y + N - 1) % N).potential,
                                               cell((x + 1) % N, y).potential, cell((x + N - 1) % N, y).potential};
                    double sum = 0;
                    // The neighbour is added at extended precision and only the sum is rounded to
                    // double, once per addition.
                    for (long double v : nb) sum = static_cast<double>(sum + v);
                    next(x, y) = sum / 4;
                }
            // The copy-back waits until the whole pass is done, so each pass reads only the
            // potentials left by the previous pass.
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) cell(x, y).potential = next(x, y);
        }
        // best starts at 0 and the comparison is strict, so a value must rise above zero to grow,
        // and on a tie the first cell in y-then-x order wins.
        long double best = 0;
        grownX = grownY = -1;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const int k = cell(x, (y + 1) % N).state + cell(x, (y + N - 1) % N).state +
                              cell((x + 1) % N, y).state + cell((x + N - 1) % N, y).state;
                if (k >= 1 && cell(x, y).state == 0) {
                    // One draw per undeveloped cell with at least one developed neighbour;
                    // unsigned wraparound keeps the state modulo 2^32.
                    random = random * 134775813u + 1u;
                    const long double r = random / 4294967296.0L;
                    const long double value = cell(x, y).potential + r * noise;
                    if (value > best) {
                        best = value;
                        grownX = x;
                        grownY = y;
                    }
                }
            }
        if (grownX >= 0) {
            TPlainCell& c = cell(grownX, grownY);
            c.state = 1;
            c.potential = 0;
            c.birth = steps;
            c.age = 0;
            // radius only ever grows.
            if (c.distance > radius) radius = c.distance;
            // Zeroing the buffer entry keeps the new cell at potential 0 when later passes copy
            // the buffer back.
            next(grownX, grownY) = 0;
        }
        count = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                TPlainCell& c = cell(x, y);
                if (c.state > 0) {
                    ++count;
                    // Age halved and rounded half to even: age 3 gives 1.5, so 2; age 5 gives 2.5,
                    // so 2.
                    c.grey = static_cast<int32_t>(PlainRound(c.age * 0.5L));
                } else {
                    // Potential 0 gives 85 and potential 1 gives 255.
                    c.grey = static_cast<int32_t>(PlainRound((c.potential + 0.5L) * 170));
                }
                Paint(x, y);
            }
        // The segment runs from (steps - 1, prevCount) to (steps, count), so the first one starts
        // at step -1.
        if (steps < 1000) {
            segments.push_back({steps - 1.0, static_cast<double>(prevCount), static_cast<double>(steps),
                                static_cast<double>(count)});
            prevCount = count;
        }
        ++steps;
    }
};

} // namespace sorvanel::testing
