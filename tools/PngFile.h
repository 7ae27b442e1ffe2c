#pragma once
// Pictures as PNG files, for every headless program.

#include "AtomicFile.h"
#include "RasterCanvas.h"

#include <QImage>

namespace sorvanel {

// Encodes the image in memory and writes it with write(), so that a failing
// write names its cause (a full disk, say) instead of only that the encoder
// failed. Throws TFileError.
void WritePng(const QImage& image, TAtomicFile& file);

// The canvas as an image. The cells paint only greys, and a grey picture
// stored as one byte a pixel encodes in less than half the time and decodes
// to the same colours; a canvas with any other colour stays RGB.
QImage CanvasImage(const TRasterCanvas& canvas);

} // namespace sorvanel
