/*
 * Tests that a cell paints a square block of its grey level around its position, that cells on a
 * 4-pixel grid tile a canvas exactly, and that the raster canvas outlines rectangles with its pen,
 * fills them with its brush and clips them to its buffer. FindPixels scans the whole canvas for
 * one pixel value and returns its bounding box and count, and most painting checks are made
 * against that result. Untouched pixels are expected to read back white.
 */
#include "RasterCanvas.h"
#include "cell_P.h"

#include <gtest/gtest.h>

using namespace sorvanel;

namespace {

constexpr uint32_t Black = 0xFF000000u;
constexpr uint32_t White = 0xFFFFFFFFu;

// Builds the opaque pixel that Pixel returns for a grey with equal red, green and blue bytes; g
// must be 0..255, e.g. 85 gives 0xFF555555.
uint32_t GreyPixel(uint32_t g) { return 0xFF000000u | (g << 16) | (g << 8) | g; }

// Pixels of the canvas that hold the given value, as a bounding box and count.
struct TBlock {
    // The box starts inverted so that the first match sets all four edges; when nothing matches it
    // stays inverted and Count stays 0.
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1, Count = 0;
};

TBlock FindPixels(const TRasterCanvas& canvas, uint32_t value)
{
    TBlock b;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (canvas.Pixel(x, y) == value) {
                b.Left = std::min(b.Left, x);
                b.Top = std::min(b.Top, y);
                b.Right = std::max(b.Right, x);
                b.Bottom = std::max(b.Bottom, y);
                ++b.Count;
            }
    return b;
}

TEST(Cell, ConstructorSetsTheFourArgumentsAndZeroesTheRest)
{
    // The four arguments land in order in PositionX, PositionY, Size and FillColor.
    const TCell c(6, 10, 2, 0);
    EXPECT_EQ(c.PositionX(), 6);
    EXPECT_EQ(c.PositionY(), 10);
    EXPECT_EQ(c.Size(), 2);
    EXPECT_EQ(c.FillColor(), 0);
    EXPECT_EQ(c.State(), 0);
    EXPECT_EQ(c.Potential, 0.0L);
    EXPECT_EQ(c.Distance, 0);
    EXPECT_EQ(c.BirthStep, 0);
    EXPECT_EQ(c.Age, 0);
    EXPECT_EQ(c.GreyLevel, 0);
}

TEST(Cell, PaintsItsFourByFourBlockAndNothingElse)
{
    TRasterCanvas canvas(16, 16);
    // With size 2 the block runs from position minus 2 to position plus 1: x 6 gives 4..7 and y 10
    // gives 8..11, 16 pixels.
    const TCell c(6, 10, 2, 0);
    c.Paint(canvas);
    const TBlock b = FindPixels(canvas, Black);
    EXPECT_EQ(b.Left, 4);
    EXPECT_EQ(b.Right, 7);
    EXPECT_EQ(b.Top, 8);
    EXPECT_EQ(b.Bottom, 11);
    EXPECT_EQ(b.Count, 16);
    EXPECT_EQ(FindPixels(canvas, White).Count, 16 * 16 - 16);
    // Paint leaves its pen and brush on the canvas.
    EXPECT_EQ(canvas.PenWidth, 0);
    EXPECT_EQ(canvas.PenColor, 0);
    EXPECT_EQ(canvas.BrushColor, 0);
}

TEST(Cell, OnlyTheLowEightBitsOfTheGreyLevelReachTheColour)
{
    const std::pair<int32_t, uint32_t> cases[] = {
        {255, 255}, {0, 0}, {85, 85}, {256, 0}, {300, 44}, {511, 255}, {-1, 255}, {0x12345678, 0x78},
    };
    for (const auto& [level, grey] : cases) {
        TRasterCanvas canvas(8, 8);
        TCell c(2, 2, 2, 0);
        c.GreyLevel = level;
        c.Paint(canvas);
        EXPECT_EQ(canvas.Pixel(0, 0), GreyPixel(grey)) << level;
        EXPECT_EQ(canvas.Pixel(3, 3), GreyPixel(grey)) << level;
        EXPECT_EQ(canvas.Pixel(4, 4), White) << level;
        // GreyColor is the canvas colour, grey times (1 + 256 + 65536); 85 gives 0x555555.
        EXPECT_EQ(TCell::GreyColor(level), static_cast<int32_t>(grey + 256 * grey + 65536 * grey));
    }
}

TEST(Cell, GridCellsTileWithoutGapOrOverlap)
{
    // Alternating greys over a 5 x 4 patch: every pixel belongs to exactly
    // the cell whose block it lies in.
    TRasterCanvas canvas(20, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // A centre at 4x + 2 with size 2 covers 4x..4x+3, so neighbouring blocks meet with no
            // gap.
            TCell c(4 * x + 2, 4 * y + 2, 2, 0);
            // Levels run 1, 11, ..., 191, all below 256, so each of the 20 cells keeps its own
            // colour after truncation.
            c.GreyLevel = 10 * (y * 5 + x) + 1;
            c.Paint(canvas);
        }
    for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 20; ++px)
            ASSERT_EQ(canvas.Pixel(px, py), GreyPixel(10 * ((py / 4) * 5 + px / 4) + 1)) << px << "," << py;
}

TEST(Cell, StateSetterOnlyStores)
{
    TRasterCanvas canvas(8, 8);
    TCell c(2, 2, 2, 0);
    c.GreyLevel = 85;
    c.Paint(canvas);
    // SetState stores the state only: it neither repaints nor changes GreyLevel.
    c.SetState(1);
    EXPECT_EQ(c.State(), 1);
    EXPECT_EQ(c.GreyLevel, 85);
    EXPECT_EQ(canvas.Pixel(1, 1), GreyPixel(85));
}

TEST(RasterCanvas, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    TRasterCanvas canvas(10, 10);
    canvas.PenWidth = 1;
    canvas.PenColor = 0x0000FF; // red, as 0x00BBGGRR
    canvas.BrushColor = 0xFF0000; // blue
    canvas.Rectangle(2, 3, 7, 8); // covers 2..6 by 3..7
    // Pixel reads back as 0xAARRGGBB with full alpha, so the canvas colour 0x0000FF becomes
    // 0xFFFF0000.
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // With pen width 1 the outline is drawn on the rectangle's own outermost pixels,
            // inside the exclusive right and bottom edges.
            const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 7;
            const bool edge = inside && (x == 2 || x == 6 || y == 3 || y == 7);
            ASSERT_EQ(canvas.Pixel(x, y), edge ? red : inside ? blue : White) << x << "," << y;
        }
}

TEST(RasterCanvas, NeverWritesOutsideItsBuffer)
{
    TRasterCanvas canvas(4, 4);
    canvas.BrushColor = 0;
    canvas.PenColor = 0;
    canvas.Rectangle(-100, -100, 2, 2);
    canvas.Rectangle(3, 3, 1000, 1000);
    canvas.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    // A left edge past the right edge paints nothing.
    canvas.Rectangle(5, 5, 2, 2); // empty
    // Between them the rectangles cover every pixel, and a count of 16 shows nothing was written
    // past the 4 x 4 buffer.
    EXPECT_EQ(FindPixels(canvas, Black).Count, 16);
    // This part has no assertion; the test passes if painting a cell at the int32 extremes
    // returns.
    TCell far(INT32_MAX, INT32_MIN, INT32_MAX, 0);
    far.Paint(canvas);
}

} // namespace
