#pragma once
// A minimal raster canvas: a 32-bit pixel buffer with the pen and brush a
// cell paints with. Pixels are 0xffRRGGBB so that a toolkit can show the
// buffer as it is, without conversion.

#include <cstdint>
#include <cstddef>
#include <vector>

namespace sorvanel {

// Colours are given as 0x00BBGGRR values (red in the low byte).
using TColor = int32_t;

class TRasterCanvas {
public:
    TRasterCanvas(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    int PenWidth = 1;
    TColor PenColor = 0x000000;
    TColor BrushColor = 0xFFFFFF;

    // Covers the pixels left..right-1 by top..bottom-1: a one-pixel outline
    // in the pen colour on the outermost covered pixels, the interior in the
    // brush colour. Pen widths above 1 thicken the outline inwards. Parts
    // outside the buffer are cut off.
    void Rectangle(int left, int top, int right, int bottom);

    uint32_t Pixel(int x, int y) const { return FPixels[static_cast<size_t>(y) * FWidth + x]; }
    const uint32_t* Bits() const { return FPixels.data(); }
    uint32_t* Bits() { return FPixels.data(); }
    int BytesPerLine() const { return FWidth * 4; }

    // 0x00BBGGRR -> 0xffRRGGBB
    static uint32_t ToPixel(TColor color);

private:
    void FillSpan(int left, int top, int right, int bottom, uint32_t pixel);

    int FWidth;
    int FHeight;
    std::vector<uint32_t> FPixels;
};

} // namespace sorvanel
