/*
 * Builds a TCellMask either from a list of cell positions or from a row-major byte picture. Both
 * builders first find the bounding box of the cells, then Allocate sizes a cleared bitmap of whole
 * 64-bit words per row, and each cell is set relative to the box's corner. The count grows only
 * when a bit was clear.
 */
#include "CellMask.h"

#include <algorithm>
#include <limits>

namespace sorvanel {

void TCellMask::Allocate(int64_t left, int64_t top, int64_t width, int64_t height)
{
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // Rounds up to whole words, so a width of 65 takes two words a row.
    FWords = static_cast<size_t>((width + 63) / 64);
    FBits.assign(FWords * static_cast<size_t>(height), 0);
}

TCellMask TCellMask::FromCells(const std::vector<TCellPoint>& cells)
{
    TCellMask mask;
    // No cells leaves the default mask, whose zero count makes Empty true.
    if (cells.empty()) return mask;
    int64_t left = std::numeric_limits<int64_t>::max(), top = left;
    int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
    for (const TCellPoint& c : cells) {
        left = std::min<int64_t>(left, c.x);
        right = std::max<int64_t>(right, c.x);
        top = std::min<int64_t>(top, c.y);
        bottom = std::max<int64_t>(bottom, c.y);
    }
    mask.Allocate(left, top, right - left + 1, bottom - top + 1);
    // Set is true only for a fresh bit, so a cell listed twice adds one to the count.
    for (const TCellPoint& c : cells) mask.FCount += mask.Set(c.x - left, c.y - top);
    return mask;
}

TCellMask TCellMask::FromBytes(const uint8_t* bytes, size_t width, size_t height)
{
    // The bounds start inverted, so a picture with no nonzero byte keeps left above right, which
    // is the empty case tested below.
    size_t left = width, right = 0, top = height, bottom = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            if (bytes[y * width + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    TCellMask mask;
    if (left > right) return mask;
    mask.Allocate(static_cast<int64_t>(left), static_cast<int64_t>(top), static_cast<int64_t>(right - left + 1),
                  static_cast<int64_t>(bottom - top + 1));
    for (size_t y = top; y <= bottom; ++y)
        for (size_t x = left; x <= right; ++x)
            if (bytes[y * width + x]) mask.FCount += mask.Set(static_cast<int64_t>(x - left), static_cast<int64_t>(y - top));
    return mask;
}

} // namespace sorvanel
