#pragma once
// A cluster as a bitmap over its bounding box: the form the box-counting
// and sandbox estimators work on. Built from cell positions or from a
// picture of one's own; either way it is cut to the cells it holds, so
// where the cluster lay in its array does not matter.

#include "ClusterStats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvanel {

class TCellMask {
public:
    TCellMask() = default;
    // The distinct cells of the list; a cell listed twice counts once.
    static TCellMask FromCells(const std::vector<TCellPoint>& cells);
    // A row-major picture of the given size: nonzero bytes are cells.
    static TCellMask FromBytes(const uint8_t* bytes, size_t width, size_t height);

    bool Empty() const { return FCount == 0; }
    int64_t Count() const { return FCount; }
    // The bounding box, in the coordinates the cells were given in.
    int64_t Left() const { return FLeft; }
    int64_t Top() const { return FTop; }
    int64_t Width() const { return FWidth; }
    int64_t Height() const { return FHeight; }
    // The longer side of the bounding box, in cells.
    int64_t Extent() const { return FWidth > FHeight ? FWidth : FHeight; }
    // Relative to the bounding box's corner.
    bool At(int64_t x, int64_t y) const { return FBits[static_cast<size_t>(y * FWidth + x)] != 0; }
    const std::vector<uint8_t>& Bits() const { return FBits; }

private:
    int64_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, FCount = 0;
    std::vector<uint8_t> FBits; // FWidth x FHeight, row-major
};

} // namespace sorvanel
