#pragma once
// Axis arithmetic of the chart, kept free of any widget so that it can be
// checked on its own: the range an axis actually shows, data to pixel, the
// labelled and short ticks, and the label texts.

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanel {

// The span an axis shows. Always finite, with High - Low at least the
// minimal span, whatever was written into the scale.
struct TAxisRange {
    double Low = 0.0;
    double High = 1.0;
};

// The range an axis shows for the ends written into it.
// - A NaN end counts as 0, an infinite or huge end is held at +-1e300 so
//   that the span stays finite.
// - A span narrower than minRange is widened by moving the high end to
//   Low + minRange. minRange is taken as at least 1e-12 of the larger end's
//   magnitude, so that the widened span can still be told apart from its
//   ends in double precision; a minRange that is not a positive finite
//   number counts as 1e-10.
// - A high end at or below the low end writes no span at all: the axis then
//   shows Low .. Low + 1 (or the wider minimal span), whose labels are short
//   and stand apart (0, 0.2, ... 1).
TAxisRange EffectiveRange(double low, double high, double minRange);

// Data value to pixel along an axis whose range end `Low` falls on pixel
// `lowPixel` and `High` on `highPixel` (either may be the larger pixel: the
// y axis grows upwards). Rounds half to even. The result is a real so that
// callers can clip a line before they round it; DataToPixel rounds and
// clamps to +-1e9 so that far-off values never overflow an int.
double DataToPixelF(double value, const TAxisRange& range, int lowPixel, int highPixel);
int32_t DataToPixel(double value, const TAxisRange& range, int lowPixel, int highPixel);

// Where the ticks of an axis go.
//
// Rule: the labelled step is the largest step of 1, 2 or 5 times a power of
// ten that fits more than MinTicks times into the span (span / step >
// MinTicks, with a relative tolerance of 1e-9 against rounding). So 0..500
// and 0..600 with MinTicks 3 are both labelled every 100 (200 fits only 2.5
// and exactly 3 times), 0..200 every 50, 0..1 every 0.2, 0..7 every 2.
// Short ticks divide a step of 1 and 5 (times a power of ten) into five
// parts and a step of 2 into four: every 20 for a step of 100, every 0.5
// for a step of 2.
// Labelled ticks are the multiples of the step inside the range (its ends
// included); short ticks the multiples of the short step inside the range
// that are not labelled. MinTicks is held to 1..50, so an axis never has
// more than a few hundred ticks.
struct TTickLayout {
    double Step = 1.0;       // labelled step
    double ShortStep = 0.2;  // 0 when short ticks are off
    int32_t StepExponent = 0; // Step = mantissa * 10^StepExponent
    std::vector<double> Labelled;
    std::vector<double> Short;
};

TTickLayout ComputeTicks(const TAxisRange& range, int32_t minTicks, bool shortTicks);

// Text of one tick label. decPlaces >= 0 gives that many decimals; a
// negative value chooses them from the step (as many as the step's last
// significant digit needs) and drops trailing zeros. Values too large or too
// small for plain digits are written with an exponent. Never "-0".
std::string FormatTickLabel(double value, const TTickLayout& ticks, int32_t decPlaces);

} // namespace sorvanel
