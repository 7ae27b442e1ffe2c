#pragma once
// Pictures as PNG files, for every headless program. No toolkit: a run
// that writes a picture need not load one.

#include "AtomicFile.h"
#include "RasterCanvas.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvanel {

// Rows of 8-bit pixels: Channels bytes each (1 grey, 3 red-green-blue),
// rows Stride bytes apart.
struct TPngPixels {
    const uint8_t* Data = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Channels = 1;
    size_t Stride = 0;
};

// The whole file in memory. Throws std::invalid_argument for a shape PNG
// cannot hold.
std::string EncodePng(const TPngPixels& pixels);

// Encodes in memory and writes with write(), so that a failing write names
// its cause (a full disk, say). Throws TFileError.
void WritePng(const TPngPixels& pixels, TAtomicFile& file);

// A grey picture made row by row: row(y, out) fills the width bytes of row
// y, top to bottom. Only a row and the compressor's buffers are held,
// whatever the picture's size; a large picture's data goes out in several
// chunks. Throws std::invalid_argument for a shape PNG cannot hold and
// TFileError when writing fails.
void WriteGreyPng(int32_t width, int32_t height, const std::function<void(int32_t y, uint8_t* out)>& row,
                  TAtomicFile& file);

// The canvas as rows of red-green-blue bytes (its pixels are 0xffRRGGBB).
std::vector<uint8_t> CanvasRgb(const TRasterCanvas& canvas);

// The canvas as a picture. The cells paint only greys, and a grey picture
// stored as one byte a pixel encodes in less than half the time and decodes
// to the same colours; a canvas with any other colour stays RGB.
void WriteCanvasPng(const TRasterCanvas& canvas, TAtomicFile& file);

} // namespace sorvanel
