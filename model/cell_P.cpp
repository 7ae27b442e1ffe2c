#include "cell_P.h"

#include "RasterCanvas.h"

#include <algorithm>
#include <cstdint>

namespace sorvanel {

void TCell::Paint(TRasterCanvas& canvas) const
{
    // A width-0 pen draws one pixel wide.
    canvas.PenWidth = 0;
    const int32_t grey = GreyColor(GreyLevel);
    canvas.BrushColor = grey;
    canvas.PenColor = grey;
    // In 64 bits and clamped, so that no position or size can overflow.
    const auto clamp = [](int64_t v) {
        return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int64_t x = FPositionX, y = FPositionY, size = FSize;
    canvas.Rectangle(clamp(x - size), clamp(y - size), clamp(x + size), clamp(y + size));
}

} // namespace sorvanel
