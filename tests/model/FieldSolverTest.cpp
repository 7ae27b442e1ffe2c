// The field solver against plain relaxation: Jacobi sweeps, run until they
// no longer change the field, on the shapes the dielectric breakdown model
// gives it (a cluster inside a far field, and a torus with little far
// field), and the tolerance it promises checked cell by cell.

#include "FieldSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sorvanel;

namespace {

struct SolverCase {
    const char* name;
    int32_t side;
    bool wrap;
    int32_t levels;
};

void PrintTo(const SolverCase& c, std::ostream* os) { *os << c.name; }

// A ragged cluster about the centre (held at 0) and, off the torus, a far
// field beyond a circle (held at 1); on the torus a short bar of far field.
void Fill(const SolverCase& c, std::vector<uint8_t>& open, std::vector<double>& phi)
{
    const int32_t n = c.side, mid = n / 2;
    open.assign(static_cast<size_t>(n) * n, 1);
    phi.assign(open.size(), 0.5);
    uint32_t random = 12345;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const size_t i = static_cast<size_t>(y) * n + x;
            const double r = std::hypot(x - mid, y - mid);
            random = random * 134775813u + 1u;
            if (r < n / 6.0 && (random >> 28) < 7) {
                open[i] = 0;
                phi[i] = 0;
            } else if (c.wrap ? (y == 1 && x > 3 && x < 9) : r > n / 2.0 - 3) {
                open[i] = 0;
                phi[i] = 1;
            }
        }
}

std::vector<double> Relaxed(const SolverCase& c, const std::vector<uint8_t>& open, std::vector<double> phi)
{
    const int32_t n = c.side;
    std::vector<double> next = phi;
    for (int sweep = 0; sweep < 200000; ++sweep) {
        double change = 0;
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const size_t i = static_cast<size_t>(y) * n + x;
                if (!open[i]) continue;
                const auto at = [&](int32_t xx, int32_t yy) {
                    return phi[static_cast<size_t>((yy + n) % n) * n + (xx + n) % n];
                };
                next[i] = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
                change = std::max(change, std::fabs(next[i] - phi[i]));
            }
        phi.swap(next);
        if (change < 1e-15) break;
    }
    return phi;
}

class FieldSolverCase : public testing::TestWithParam<SolverCase> {};

TEST_P(FieldSolverCase, MeetsItsToleranceAndAgreesWithPlainRelaxation)
{
    const SolverCase& c = GetParam();
    TFieldSolver solver;
    solver.Shape(c.side, c.wrap, c.levels);
    Fill(c, solver.Open(), solver.Potential());
    const std::vector<uint8_t> open = solver.Open();
    const std::vector<double> start = solver.Potential();
    const double tolerance = 1e-10;
    EXPECT_GT(solver.Solve(tolerance), 0);
    const std::vector<double> phi = solver.Potential();
    const std::vector<double> plain = Relaxed(c, open, start);
    const int32_t n = c.side;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const size_t i = static_cast<size_t>(y) * n + x;
            if (!open[i]) {
                EXPECT_EQ(phi[i], start[i]) << x << "," << y;
                continue;
            }
            const auto at = [&](int32_t xx, int32_t yy) { return phi[static_cast<size_t>((yy + n) % n) * n + (xx + n) % n]; };
            const double mean = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
            EXPECT_LE(std::fabs(mean - phi[i]), tolerance * (1 + 1e-9)) << x << "," << y;
            EXPECT_NEAR(phi[i], plain[i], 1e-7) << x << "," << y;
        }
    // A field that meets the tolerance already takes no iteration, and is
    // left as it was.
    EXPECT_EQ(solver.Solve(tolerance), 0);
    EXPECT_EQ(solver.Potential(), phi);
}

// A solve told which cells changed since the one before redoes only what
// they reach; it must give the field, bit for bit, that a solve told
// nothing makes: cells of the cluster grown (closed at 0), far field
// receding (opened where it was held), a potential moved, rounds on end.
TEST_P(FieldSolverCase, ToldTheChangedCellsSolvesAsIfToldNothing)
{
    const SolverCase& c = GetParam();
    TFieldSolver told, blind;
    for (TFieldSolver* s : {&told, &blind}) {
        s->Shape(c.side, c.wrap, c.levels);
        Fill(c, s->Open(), s->Potential());
    }
    const double tolerance = 1e-6;
    ASSERT_EQ(told.Solve(tolerance), blind.Solve(tolerance));
    uint32_t random = 777;
    const size_t cells = static_cast<size_t>(c.side) * c.side;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        told.NameChanges();
        for (int k = 0; k < 3; ++k) {
            random = random * 134775813u + 1u;
            const size_t i = random % cells;
            const int32_t x = static_cast<int32_t>(i % c.side), y = static_cast<int32_t>(i / c.side);
            // Off the outermost ring, where no open cell may lie off a torus.
            if (!c.wrap && (x == 0 || y == 0 || x + 1 == c.side || y + 1 == c.side)) continue;
            const bool opened = !told.Open()[i];
            const double value = k == 2 ? 0.25 : opened ? told.Potential()[i] : 0.0;
            for (TFieldSolver* s : {&told, &blind}) {
                s->Open()[i] = k == 2 ? s->Open()[i] : opened;
                s->Potential()[i] = value;
            }
            told.Changed(i);
        }
        const int32_t iterations = blind.Solve(tolerance);
        EXPECT_EQ(told.Solve(tolerance), iterations);
        ASSERT_TRUE(told.Potential() == blind.Potential());
    }
}

// A solve large enough to share its rows among threads, at every level but
// the coarsest, gives the field of one thread bit for bit, cold and told
// which cells changed; and so does a torus of odd side, whose fine sweeps
// keep to one thread.
TEST(FieldSolverThreads, GiveTheFieldOfOneThreadBitForBit)
{
    for (const SolverCase& c : {SolverCase{"disc", 640, false, 5}, SolverCase{"oddTorus", 301, true, 4}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> alone;
        std::vector<int32_t> aloneIterations;
        for (const int32_t threads : {1, 3, 8}) {
            SCOPED_TRACE(threads);
            TFieldSolver s;
            s.SetThreads(threads);
            s.Shape(c.side, c.wrap, c.levels);
            Fill(c, s.Open(), s.Potential());
            std::vector<std::vector<double>> fields;
            std::vector<int32_t> iterations;
            iterations.push_back(s.Solve(1e-6));
            fields.push_back(s.Potential());
            // Cells of the cluster's edge grown, one round after another.
            const size_t mid = static_cast<size_t>(c.side / 2) * c.side + c.side / 2;
            for (int round = 1; round <= 3; ++round) {
                s.NameChanges();
                for (size_t i = mid + c.side / 6 - 1; i < mid + c.side / 6 - 1 + 4 * round; ++i) {
                    s.Open()[i] = 0;
                    s.Potential()[i] = 0;
                    s.Changed(i);
                }
                iterations.push_back(s.Solve(1e-6));
                fields.push_back(s.Potential());
            }
            if (threads == 1) {
                alone = fields;
                aloneIterations = iterations;
                continue;
            }
            EXPECT_EQ(iterations, aloneIterations);
            for (size_t k = 0; k < fields.size(); ++k) ASSERT_TRUE(fields[k] == alone[k]) << "solve " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FieldSolverCase,
                         testing::Values(SolverCase{"disc", 48, false, 3}, SolverCase{"discOneLevel", 48, false, 1},
                                         SolverCase{"discNoLevels", 24, false, 0},
                                         SolverCase{"oddTorus", 33, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
