#pragma once
// A cluster as a bitmap over its bounding box: the form the box-counting
// and sandbox estimators work on. Built from cell positions or from a
// picture of one's own; either way it is cut to the cells it holds, so
// where the cluster lay in its array does not matter. One bit a cell, each
// row in whole 64-bit words: a fractal fills a small part of its box, and
// at a byte a cell the box of a large one outweighs everything else a run
// holds.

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
    bool At(int64_t x, int64_t y) const { return (Row(y)[x >> 6] >> (x & 63)) & 1; }
    // Row y's words: cell x is bit x % 64 of word x / 64; the bits past the
    // box's width are clear.
    size_t WordsPerRow() const { return FWords; }
    const uint64_t* Row(int64_t y) const { return FBits.data() + static_cast<size_t>(y) * FWords; }

private:
    void Allocate(int64_t left, int64_t top, int64_t width, int64_t height);
    // Sets a cell, relative to the corner; true when it was clear.
    bool Set(int64_t x, int64_t y)
    {
        uint64_t& word = FBits[static_cast<size_t>(y) * FWords + static_cast<size_t>(x >> 6)];
        const uint64_t bit = uint64_t{1} << (x & 63);
        const bool fresh = (word & bit) == 0;
        word |= bit;
        return fresh;
    }

    int64_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, FCount = 0;
    size_t FWords = 0;
    std::vector<uint64_t> FBits; // FHeight rows of FWords words
};

} // namespace sorvanel
