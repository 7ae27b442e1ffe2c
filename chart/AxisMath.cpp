#include "AxisMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvanel {

namespace {

constexpr double HugeEnd = 1e300;
// Below this a span's powers of ten would leave the range of a double.
constexpr double SmallestSpan = 1e-200;
constexpr double RelativeSpan = 1e-12;
constexpr double EmptySpan = 1.0;
constexpr double Tolerance = 1e-9;
// Data further off than this many spans is held there before it becomes a
// pixel, so that far-off points cannot overflow the pixel arithmetic.
constexpr double FarSpans = 1e6;
constexpr int32_t MaxTicksPerKind = 1000;

double TameEnd(double v)
{
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -HugeEnd, HugeEnd);
}

double PowerOfTen(int32_t e)
{
    // Dividing by an exact power rounds correctly; multiplying by an inexact
    // negative power would not (0.1 * 3 != 0.3).
    return e >= 0 ? std::pow(10.0, e) : 1.0 / std::pow(10.0, -e);
}

double Step(int32_t mantissa, int32_t e)
{
    return e >= 0 ? mantissa * std::pow(10.0, e) : mantissa / std::pow(10.0, -e);
}

} // namespace

TAxisRange EffectiveRange(double low, double high, double minRange)
{
    low = TameEnd(low);
    high = TameEnd(high);
    double minSpan = (std::isfinite(minRange) && minRange > 0.0) ? minRange : 1e-10;
    minSpan = std::clamp(minSpan, SmallestSpan, HugeEnd);
    if (!(high > low)) {
        // No span at all (a death age of 0 or less): a span of 1 shows short
        // labels well apart, where the minimal span would crowd the axis
        // with labels of a dozen digits.
        high = low + std::max({EmptySpan, minSpan, RelativeSpan * std::fabs(low)});
        return {low, high};
    }
    const double needed = std::max(minSpan, RelativeSpan * std::max(std::fabs(low), std::fabs(high)));
    if (!(high - low >= needed)) high = low + std::max(minSpan, RelativeSpan * std::fabs(low));
    return {low, high};
}

double DataToPixelF(double value, const TAxisRange& range, int lowPixel, int highPixel)
{
    if (std::isnan(value)) return value;
    double t = (value - range.Low) / (range.High - range.Low);
    t = std::clamp(t, -FarSpans, FarSpans);
    return lowPixel + t * (static_cast<double>(highPixel) - lowPixel);
}

int32_t DataToPixel(double value, const TAxisRange& range, int lowPixel, int highPixel)
{
    const double p = DataToPixelF(value, range, lowPixel, highPixel);
    if (std::isnan(p)) return lowPixel;
    return static_cast<int32_t>(std::nearbyint(std::clamp(p, -1e9, 1e9)));
}

TTickLayout ComputeTicks(const TAxisRange& given, int32_t minTicks, bool shortTicks)
{
    // Callers normally pass a range from EffectiveRange; tame it again so that
    // no range whatever can make the loops below run away.
    const TAxisRange range = EffectiveRange(given.Low, given.High, SmallestSpan);
    minTicks = std::clamp(minTicks, 1, 50);
    const double span = range.High - range.Low;
    const double target = span / minTicks * (1.0 - Tolerance);

    TTickLayout ticks;
    const int32_t e0 = static_cast<int32_t>(std::floor(std::log10(target)));
    int32_t mantissa = 1;
    int32_t exponent = e0 - 1;
    // The largest candidate below the target; 1 * 10^(e0 - 1) always is.
    for (int32_t e = e0 - 1; e <= e0 + 1; ++e) {
        for (int32_t m : {1, 2, 5}) {
            if (Step(m, e) < target) {
                mantissa = m;
                exponent = e;
            }
        }
    }
    ticks.Step = Step(mantissa, exponent);
    ticks.StepExponent = exponent;

    const auto first = static_cast<int64_t>(std::ceil(range.Low / ticks.Step - Tolerance));
    const auto last = static_cast<int64_t>(std::floor(range.High / ticks.Step + Tolerance));
    for (int64_t i = first; i <= last && i - first < MaxTicksPerKind; ++i)
        ticks.Labelled.push_back(static_cast<double>(i) * ticks.Step);

    if (shortTicks) {
        const int32_t parts = mantissa == 2 ? 4 : 5;
        ticks.ShortStep = ticks.Step / parts;
        const auto sFirst = static_cast<int64_t>(std::ceil(range.Low / ticks.ShortStep - Tolerance));
        const auto sLast = static_cast<int64_t>(std::floor(range.High / ticks.ShortStep + Tolerance));
        for (int64_t j = sFirst; j <= sLast && j - sFirst < MaxTicksPerKind * 5; ++j) {
            if (j % parts == 0) continue;
            ticks.Short.push_back(static_cast<double>(j) / parts * ticks.Step);
        }
    } else {
        ticks.ShortStep = 0.0;
    }
    return ticks;
}

std::string FormatTickLabel(double value, const TTickLayout& ticks, int32_t decPlaces)
{
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    const bool automatic = decPlaces < 0;
    const int32_t decimals = automatic ? std::max(0, -ticks.StepExponent) : std::min(decPlaces, 30);
    char buffer[400];

    if (std::fabs(value) < 0.5 * PowerOfTen(-std::min(decimals, 300))) value = 0.0;
    if (value == 0.0) value = 0.0; // drops a negative zero's sign

    if (decimals <= 15 && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        std::string text = buffer;
        if (automatic && text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') text.pop_back();
        }
        // A value a hair above half the last decimal can still print as
        // zero (the decimal it stands for is a hair below): no "-0.000".
        if (text.front() == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
        return text;
    }
    // Too many digits for a plain number: as many significant digits as the
    // step needs, with an exponent.
    int32_t digits = 1;
    if (value != 0.0)
        digits = static_cast<int32_t>(std::floor(std::log10(std::fabs(value)))) - ticks.StepExponent + 1;
    digits = std::clamp(digits, 1, 17);
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

} // namespace sorvanel
