#include "Sandbox.h"

#include "SlopeFit.h"

#include <algorithm>
#include <cmath>

namespace sorvanel {
namespace {

// splitmix64: the same draws on every platform and library, which
// std::uniform_int_distribution does not promise.
class TDraws {
public:
    explicit TDraws(uint64_t seed) : FState(seed) {}
    uint64_t Next()
    {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound), bound > 0; the bias of the product is below
    // 2^-32 for any bound a grid can have.
    uint64_t Below(uint64_t bound) { return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64); }

private:
    uint64_t FState;
};

std::vector<int64_t> Radii(int64_t largest)
{
    // About eight radii a doubling, each a whole cell.
    std::vector<int64_t> radii;
    const double doublings = std::log2(static_cast<double>(largest) / 2);
    const int steps = std::max(1, static_cast<int>(std::ceil(8 * doublings)));
    for (int i = 0; i <= steps; ++i) {
        const double r = 2 * std::exp2(doublings * i / steps);
        const int64_t whole = std::clamp<int64_t>(std::llround(r), 2, largest);
        if (radii.empty() || whole > radii.back()) radii.push_back(whole);
    }
    return radii;
}

} // namespace

std::optional<TDimensionFit> SandboxDimension(const TCellMask& mask, uint64_t seed, int32_t centres)
{
    if (mask.Empty() || centres < 1) return std::nullopt;
    const int64_t largest = mask.Extent() / 4;
    if (largest < 4) return std::nullopt;
    const std::vector<int64_t> radii = Radii(largest);
    if (radii.size() < 3) return std::nullopt;

    const int64_t w = mask.Width(), h = mask.Height();
    // Cells within the box of each sandbox by summed areas: a sandbox costs
    // four look-ups whatever its size.
    std::vector<uint32_t> sums(static_cast<size_t>((w + 1) * (h + 1)), 0);
    const auto sum = [&](int64_t x, int64_t y) -> uint32_t& { return sums[static_cast<size_t>(y * (w + 1) + x)]; };
    for (int64_t y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int64_t x = 0; x < w; ++x) {
            row += mask.At(x, y);
            sum(x + 1, y + 1) = sum(x + 1, y) + row;
        }
    }

    // The centres: any cells of the cluster.
    std::vector<size_t> candidates;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            if (mask.At(x, y)) candidates.push_back(static_cast<size_t>(y * w + x));

    // A partial shuffle: the first `drawn` candidates are distinct draws.
    TDraws draws(seed);
    const size_t drawn = std::min(candidates.size(), static_cast<size_t>(centres));
    for (size_t i = 0; i < drawn; ++i)
        std::swap(candidates[i], candidates[i + draws.Below(candidates.size() - i)]);

    // A sandbox that would stick out of the bounding box along a side with
    // room for it is left out of that radius's mean: the cluster's edge
    // would empty it. The small sandboxes still see every part of the
    // cluster, the large ones its middle.
    const auto inside = [](int64_t at, int64_t r, int64_t length) {
        return length < 2 * r + 1 || (at >= r && at < length - r);
    };
    std::vector<double> mass(radii.size(), 0);
    std::vector<int64_t> used(radii.size(), 0);
    for (size_t i = 0; i < drawn; ++i) {
        const int64_t cx = static_cast<int64_t>(candidates[i]) % w, cy = static_cast<int64_t>(candidates[i]) / w;
        for (size_t k = 0; k < radii.size(); ++k) {
            const int64_t r = radii[k];
            if (!inside(cx, r, w) || !inside(cy, r, h)) continue;
            const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min(w, cx + r + 1);
            const int64_t y0 = std::max<int64_t>(0, cy - r), y1 = std::min(h, cy + r + 1);
            mass[k] += static_cast<double>(sum(x1, y1)) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0);
            ++used[k];
        }
    }
    std::vector<TLogPoint> points;
    for (size_t k = 0; k < radii.size(); ++k)
        if (used[k] > 0)
            points.push_back({std::log(2.0 * static_cast<double>(radii[k]) + 1),
                              std::log(mass[k] / static_cast<double>(used[k]))});
    return FitSlope(std::move(points));
}

} // namespace sorvanel
