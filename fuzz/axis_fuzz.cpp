// Fuzz target: the chart's axis maths on arbitrary doubles (NaN, infinities,
// huge, denormal, reversed and empty ranges) and arbitrary settings.
//
// For every input it checks what the chart relies on:
//   - EffectiveRange: finite ends, a positive span, the low end kept (NaN as
//     0, beyond +-1e300 held there), and both ends kept exactly whenever the
//     span written is wide enough;
//   - ComputeTicks, on the effective range and on the raw ends: it returns
//     (a hang is a libFuzzer timeout), with a step of 1, 2 or 5 times a
//     power of ten, at least MinTicks and at most about 2.5 x MinTicks
//     labelled ticks, a bounded number of short ticks, all of them finite,
//     increasing and inside the range;
//   - FormatTickLabel: short plain texts, never "-0"; with automatic
//     decimals each label reads back as its tick within half a step, and
//     neighbouring ticks never share a label;
//   - DataToPixel: range ends on the end pixels exactly, data inside the
//     range inside the pixel span, order kept, and far-off or NaN data
//     clamped as AxisMath.h documents.
//
// Input layout, read front to back (missing bytes read as 0): three doubles
// low, high, minRange; minTicks (4 bytes); shortTicks (1 byte); decPlaces
// (4 bytes); two pixels (4 bytes each); three data values. A double is a tag
// byte followed by 8 raw bytes (tag % 4 == 0), an index into a table of
// edge values (1), a 16-bit integer (2) or a 16-bit mantissa with an 8-bit
// power of ten (3).

#include "AxisMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace sorvanel;

namespace {

class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }

    template <class T>
    T Raw()
    {
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes) b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    double Double()
    {
        static const double edges[] = {
            0.0, -0.0, 1.0, -1.0, 500.0, 600.0, 1e-10,
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::quiet_NaN(), DBL_MAX, -DBL_MAX, DBL_MIN,
            std::numeric_limits<double>::denorm_min(), 1e300, -1e300, 1e-300, 1e15, 2147483647.0,
            -2147483648.0, 9007199254740993.0, 0.1, 1e308, 1e-200,
        };
        const uint8_t tag = Byte();
        switch (tag % 4) {
        case 0: return Raw<double>();
        case 1: return edges[Byte() % (sizeof edges / sizeof edges[0])];
        case 2: return Raw<int16_t>();
        default: {
            const int16_t mantissa = Raw<int16_t>();
            const int8_t exponent = Raw<int8_t>();
            return mantissa * std::pow(10.0, exponent);
        }
        }
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

[[noreturn]] void Fail(const char* what, double low, double high, const std::string& detail)
{
    std::fprintf(stderr, "axis_fuzz: %s (range written %.17g .. %.17g): %s\n", what, low, high, detail.c_str());
    std::abort();
}

std::string Num(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

double Tamed(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1e300, 1e300); }

void CheckTicks(const TTickLayout& ticks, const TAxisRange& range, int32_t minTicks, bool shortTicks, double low,
                double high)
{
    const double step = ticks.Step;
    if (!(std::isfinite(step) && step > 0)) Fail("the tick step is not a positive number", low, high, Num(step));
    const double mantissa = step / std::pow(10.0, ticks.StepExponent);
    if (!(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 2e-9 || std::fabs(mantissa - 5) < 5e-9))
        Fail("the tick step is not 1, 2 or 5 times a power of ten", low, high,
             Num(step) + " with exponent " + std::to_string(ticks.StepExponent));

    const int32_t clamped = std::clamp(minTicks, 1, 50);
    const size_t labelled = ticks.Labelled.size();
    // Each candidate step is at most 2.5 times smaller than the next, so the
    // chosen one fits at most 2.5 x MinTicks times into the span, plus
    // both ends.
    if (labelled < static_cast<size_t>(clamped) || labelled > static_cast<size_t>(2.5 * clamped) + 2)
        Fail("wrong number of labelled ticks", low, high,
             std::to_string(labelled) + " for MinTicks " + std::to_string(clamped) + " on " + Num(range.Low) +
                 " .. " + Num(range.High) + ", step " + Num(step));
    if (ticks.Short.size() > 4 * (labelled + 1))
        Fail("too many short ticks", low, high, std::to_string(ticks.Short.size()));
    if (shortTicks != (ticks.ShortStep > 0)) Fail("short ticks on when off or off when on", low, high, "");

    // A tick is i x step, rounded: it may miss its exact place by an ulp or
    // so of the range's ends.
    const double slack = std::max(1e-6 * step, 8 * DBL_EPSILON * std::max(std::fabs(range.Low), std::fabs(range.High)));
    auto inside = [&](double v) { return std::isfinite(v) && v >= range.Low - slack && v <= range.High + slack; };
    for (size_t i = 0; i < labelled; ++i) {
        const double v = ticks.Labelled[i];
        if (!inside(v)) Fail("a labelled tick lies outside the range", low, high, Num(v));
        if (i > 0 && !(v > ticks.Labelled[i - 1])) Fail("labelled ticks not increasing", low, high, Num(v));
    }
    for (size_t i = 0; i < ticks.Short.size(); ++i) {
        const double v = ticks.Short[i];
        if (!inside(v)) Fail("a short tick lies outside the range", low, high, Num(v));
        if (i > 0 && !(v > ticks.Short[i - 1])) Fail("short ticks not increasing", low, high, Num(v));
        if (std::binary_search(ticks.Labelled.begin(), ticks.Labelled.end(), v))
            Fail("a short tick on a labelled one", low, high, Num(v));
    }
}

void CheckLabel(const std::string& text, double low, double high, double value)
{
    if (text.empty() || text.size() > 32) Fail("a label of unusual length", low, high, Num(value) + " -> " + text);
    if (text == "-0" || (text.starts_with("-0") && text.find_first_not_of("-0.") == std::string::npos))
        Fail("a negative zero label", low, high, text);
    if (text != "nan" && text != "inf" && text != "-inf" && text.find_first_not_of("0123456789.-+e") != std::string::npos)
        Fail("a label with other characters", low, high, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TReader in(data, size);
    const double low = in.Double();
    const double high = in.Double();
    const double minRange = in.Double();
    const int32_t minTicks = in.Raw<int32_t>();
    const bool shortTicks = in.Byte() & 1;
    const int32_t decPlaces = in.Raw<int32_t>();
    // Pixels of a plot area: anything a widget's geometry can give.
    const int lowPixel = in.Raw<int32_t>() % (1 << 24);
    const int highPixel = in.Raw<int32_t>() % (1 << 24);
    const double values[] = {in.Double(), in.Double(), in.Double()};

    // The range shown.
    const TAxisRange range = EffectiveRange(low, high, minRange);
    if (!std::isfinite(range.Low) || !std::isfinite(range.High) || !(range.High > range.Low))
        Fail("the effective range is not a finite span", low, high, Num(range.Low) + " .. " + Num(range.High));
    if (!(range.Low == Tamed(low))) Fail("the low end was not kept", low, high, Num(range.Low));
    double minSpan = (std::isfinite(minRange) && minRange > 0) ? minRange : 1e-10;
    minSpan = std::clamp(minSpan, 1e-200, 1e300);
    if (std::isfinite(low) && std::isfinite(high) && std::fabs(low) <= 1e300 && std::fabs(high) <= 1e300 &&
        high - low >= minSpan && high - low >= 1e-12 * std::max(std::fabs(low), std::fabs(high)) &&
        !(range.Low == low && range.High == high))
        Fail("a wide enough range was changed", low, high, Num(range.Low) + " .. " + Num(range.High));
    if (!(range.High - range.Low >= std::min(minSpan, 1e-12 * std::max(1.0, std::fabs(range.Low))) * 0.999))
        Fail("the span is narrower than the minimal span", low, high, Num(range.High - range.Low));

    // Ticks and labels, on the effective range and on the raw ends.
    for (const TAxisRange& r : {range, TAxisRange{low, high}}) {
        const TTickLayout ticks = ComputeTicks(r, minTicks, shortTicks);
        const TAxisRange shown = EffectiveRange(r.Low, r.High, 1e-200);
        CheckTicks(ticks, shown, minTicks, shortTicks, low, high);

        std::string previous;
        for (size_t i = 0; i < ticks.Labelled.size(); ++i) {
            const double v = ticks.Labelled[i];
            const std::string automatic = FormatTickLabel(v, ticks, -2);
            CheckLabel(automatic, low, high, v);
            const double read = std::strtod(automatic.c_str(), nullptr);
            if (!(std::fabs(read - v) <= 0.5 * ticks.Step * (1 + 1e-6) + 4 * DBL_EPSILON * std::fabs(v)))
                Fail("a label does not read back as its tick", low, high,
                     Num(v) + " -> " + automatic + ", step " + Num(ticks.Step));
            if (i > 0 && automatic == previous)
                Fail("two ticks share a label", low, high, automatic + ", step " + Num(ticks.Step));
            previous = automatic;
            CheckLabel(FormatTickLabel(v, ticks, decPlaces), low, high, v);
        }
        for (double v : values) {
            CheckLabel(FormatTickLabel(v, ticks, decPlaces), low, high, v);
            CheckLabel(FormatTickLabel(v, ticks, -2), low, high, v);
        }

        // The ticks' pixels on the chart's own plot areas, and on the fuzzed
        // one. A tick may miss its place by an ulp or so of the ends (see
        // CheckTicks); on the narrowest spans (1e-12 of the ends) that is
        // 1e-4 of the span, well under a pixel on the chart but some pixels
        // on a plot area thousands of pixels wide.
        const double ulpSpans =
            8 * DBL_EPSILON * std::max(std::fabs(shown.Low), std::fabs(shown.High)) / (shown.High - shown.Low);
        for (auto [lp, hp] : {std::pair{50, 349}, std::pair{280, 20}, std::pair{lowPixel, highPixel}}) {
            const int lo = std::min(lp, hp), hi = std::max(lp, hp);
            const double tolerance = std::floor(ulpSpans * (hi - lo) + 0.5);
            for (double v : ticks.Labelled) {
                const int32_t p = DataToPixel(v, shown, lp, hp);
                if (p < lo - tolerance || p > hi + tolerance)
                    Fail("a tick falls outside the plot area", low, high,
                         Num(v) + " at " + std::to_string(p) + " of " + std::to_string(lp) + " .. " + std::to_string(hp));
            }
        }
    }

    // Data to pixel.
    for (auto [lp, hp] : {std::pair{50, 349}, std::pair{280, 20}, std::pair{lowPixel, highPixel}}) {
        const int lo = std::min(lp, hp), hi = std::max(lp, hp);
        if (DataToPixel(range.Low, range, lp, hp) != lp || DataToPixel(range.High, range, lp, hp) != hp)
            Fail("the range ends miss the end pixels", low, high, std::to_string(lp) + " .. " + std::to_string(hp));
        const double span = static_cast<double>(hp) - lp;
        double previousValue = 0, previousPixel = 0;
        bool first = true;
        double sorted[3];
        std::copy(std::begin(values), std::end(values), sorted);
        std::sort(sorted, sorted + 3, [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
        for (double v : sorted) {
            const double f = DataToPixelF(v, range, lp, hp);
            const int32_t p = DataToPixel(v, range, lp, hp);
            if (std::isnan(v)) {
                if (!std::isnan(f) || p != lp) Fail("NaN data is not dropped", low, high, Num(f));
                continue;
            }
            if (!std::isfinite(f) || std::fabs(f - lp) > 1e6 * std::fabs(span) + 1)
                Fail("a pixel beyond the documented clamp", low, high, Num(v) + " -> " + Num(f));
            if (p < -1000000000 || p > 1000000000) Fail("a pixel beyond +-1e9", low, high, std::to_string(p));
            if (v >= range.Low && v <= range.High && (p < lo || p > hi))
                Fail("data inside the range falls outside the plot area", low, high, Num(v) + " at " + std::to_string(p));
            // Larger data never lands on the far side of smaller data.
            if (!first && v > previousValue && (span >= 0 ? f < previousPixel : f > previousPixel))
                Fail("data to pixel is not monotonic", low, high, Num(previousValue) + ", " + Num(v));
            previousValue = v;
            previousPixel = f;
            first = false;
        }
    }
    return 0;
}
