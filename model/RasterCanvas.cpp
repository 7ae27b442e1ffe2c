/*
 * Implements the canvas's pixel buffer, which starts opaque white, and its rectangle drawing.
 * Rectangle splits a rectangle into at most five bands: four outline bands and the interior. Each
 * band goes to FillSpan, which clamps it to the buffer and fills it row by row. Colours become
 * buffer pixels through ToPixel, once per band colour in each call.
 */
#include "RasterCanvas.h"

#include <algorithm>

namespace sorvanel {

TRasterCanvas::TRasterCanvas(int width, int height)
    : FWidth(std::max(width, 0)), FHeight(std::max(height, 0)),
      FPixels(static_cast<size_t>(FWidth) * FHeight, 0xFFFFFFFFu)
{
}

uint32_t TRasterCanvas::ToPixel(TColor color)
{
    const uint32_t c = static_cast<uint32_t>(color);
    const uint32_t r = c & 0xFF;
    const uint32_t g = (c >> 8) & 0xFF;
    const uint32_t b = (c >> 16) & 0xFF;
    // Swaps the red and blue bytes and sets alpha; for example, red 0x0000FF becomes 0xFFFF0000.
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void TRasterCanvas::FillSpan(int left, int top, int right, int bottom, uint32_t pixel)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, FWidth);
    bottom = std::min(bottom, FHeight);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = FPixels.data() + static_cast<size_t>(y) * FWidth;
        // std::max leaves a row empty when clamping has put right before left, as for a band lying
        // wholly right of the buffer.
        std::fill(row + left, row + std::max(left, right), pixel);
    }
}

void TRasterCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top) return;
    // Computed in 64 bits: coordinates near the int range must not overflow.
    const long long w = static_cast<long long>(right) - left;
    const long long h = static_cast<long long>(bottom) - top;
    // The pen is at least 1 pixel and at most half of each side, rounded up, so opposite bands
    // never pass each other; with w = 5 and PenWidth 4, p = 3 and the interior band comes out
    // empty.
    const long long pen = std::min<long long>({std::max(PenWidth, 1), (w + 1) / 2, (h + 1) / 2});
    const int p = static_cast<int>(pen);
    const uint32_t penPixel = ToPixel(PenColor);
    // TColor values are compared, not pixels, so any pen equal to the brush gives one solid fill
    // whatever its width.
    if (PenColor == BrushColor) {
        // Outline and interior alike, as every cell paints itself.
        FillSpan(left, top, right, bottom, penPixel);
        return;
    }
    // Outline: top and bottom bands, then the left and right bands between them.
    FillSpan(left, top, right, top + p, penPixel);
    FillSpan(left, bottom - p, right, bottom, penPixel);
    FillSpan(left, top + p, left + p, bottom - p, penPixel);
    FillSpan(right - p, top + p, right, bottom - p, penPixel);
    FillSpan(left + p, top + p, right - p, bottom - p, ToPixel(BrushColor));
}

} // namespace sorvanel
