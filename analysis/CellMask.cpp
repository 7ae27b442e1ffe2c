#include "CellMask.h"

#include <algorithm>
#include <limits>

namespace sorvanel {

TCellMask TCellMask::FromCells(const std::vector<TCellPoint>& cells)
{
    TCellMask mask;
    if (cells.empty()) return mask;
    int64_t left = std::numeric_limits<int64_t>::max(), top = left;
    int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
    for (const TCellPoint& c : cells) {
        left = std::min<int64_t>(left, c.x);
        right = std::max<int64_t>(right, c.x);
        top = std::min<int64_t>(top, c.y);
        bottom = std::max<int64_t>(bottom, c.y);
    }
    mask.FLeft = left;
    mask.FTop = top;
    mask.FWidth = right - left + 1;
    mask.FHeight = bottom - top + 1;
    mask.FBits.assign(static_cast<size_t>(mask.FWidth * mask.FHeight), 0);
    for (const TCellPoint& c : cells) {
        uint8_t& bit = mask.FBits[static_cast<size_t>((c.y - top) * mask.FWidth + (c.x - left))];
        mask.FCount += bit == 0;
        bit = 1;
    }
    return mask;
}

TCellMask TCellMask::FromBytes(const uint8_t* bytes, size_t width, size_t height)
{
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
    mask.FLeft = static_cast<int64_t>(left);
    mask.FTop = static_cast<int64_t>(top);
    mask.FWidth = static_cast<int64_t>(right - left + 1);
    mask.FHeight = static_cast<int64_t>(bottom - top + 1);
    mask.FBits.resize(static_cast<size_t>(mask.FWidth * mask.FHeight));
    for (size_t y = top; y <= bottom; ++y)
        for (size_t x = left; x <= right; ++x) {
            const uint8_t bit = bytes[y * width + x] != 0;
            mask.FBits[(y - top) * static_cast<size_t>(mask.FWidth) + (x - left)] = bit;
            mask.FCount += bit;
        }
    return mask;
}

} // namespace sorvanel
