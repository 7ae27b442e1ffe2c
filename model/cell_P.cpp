#include "cell_P.h"

#include "RasterCanvas.h"

#include <algorithm>
#include <cstdint>

namespace sorvanel {

void TCell::PaintSquare(TRasterCanvas& canvas, int32_t positionX, int32_t positionY, int32_t size,
                        int32_t greyLevel)
{
    // A width-0 pen draws one pixel wide.
    canvas.PenWidth = 0;
    const int32_t grey = GreyColor(greyLevel);
    canvas.BrushColor = grey;
    canvas.PenColor = grey;
    // In 64 bits and clamped, so that no position or size can overflow.
    const auto clamp = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int64_t x = positionX, y = positionY, s = size;
    canvas.Rectangle(clamp(x - s), clamp(y - s), clamp(x + s), clamp(y + s));
}

} // namespace sorvanel
