#pragma once
// One square of the growth grid.

#include <cstdint>

namespace sorvanel {

class TRasterCanvas;

class TCell {
public:
    TCell(int32_t x, int32_t y, int32_t size, int32_t colour)
        : FPositionX(x), FPositionY(y), FSize(size), FFillColor(colour) {}

    long double Potential = 0.0L;
    int32_t Distance = 0;
    int32_t BirthStep = 0;
    int32_t Age = 0;
    int32_t GreyLevel = 0;

    int32_t PositionX() const { return FPositionX; }
    void SetPositionX(int32_t value) { FPositionX = value; }
    int32_t PositionY() const { return FPositionY; }
    void SetPositionY(int32_t value) { FPositionY = value; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t value) { FSize = value; }
    int32_t FillColor() const { return FFillColor; }
    void SetFillColor(int32_t value) { FFillColor = value; }
    int32_t State() const { return FState; }
    void SetState(int32_t value) { FState = value; }

    // A uniform grey square of 2*Size pixels a side around the centre; only
    // the low eight bits of GreyLevel reach the colour.
    void Paint(TRasterCanvas& canvas) const { PaintSquare(canvas, FPositionX, FPositionY, FSize, GreyLevel); }

    static void PaintSquare(TRasterCanvas& canvas, int32_t x, int32_t y, int32_t size, int32_t greyLevel);

    static int32_t GreyColor(int32_t greyLevel)
    {
        const int32_t g = greyLevel & 0xFF;
        return g + 256 * g + 65536 * g;
    }

private:
    int32_t FPositionX;
    int32_t FPositionY;
    int32_t FSize;
    int32_t FFillColor;
    int32_t FState = 0;
};

} // namespace sorvanel
