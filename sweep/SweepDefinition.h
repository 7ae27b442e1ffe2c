#pragma once
// What a sweep is: lists of settings whose cartesian product, each with a
// run of consecutive seeds, gives its runs. A run's index is its place in
// that order (noise outermost, then sphere, death age, ageing and grid, the
// seed innermost), so every process that reads the same definition means
// the same run by the same index, whichever part of the sweep it runs.

#include "RunSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel {

// The lists a setting varies over, in the order of the product.
enum class TSweepAxis { Noise, Sphere, Death, Aging, Grid };
constexpr int SweepAxisCount = 5;

struct TSweepDefinition {
    // Texts as typed; each converts with the model's conversions.
    std::vector<std::string> Noise{"5"};
    std::vector<std::string> Sphere{"20"};
    std::vector<std::string> Death{"500"};
    std::string Aging = "off"; // off, on or both (off first)
    std::vector<int32_t> Grid{WindowGrid};
    int32_t Seeds = 1;
    uint32_t FirstSeed = 1;
    // Empty: each setting runs to its death age.
    std::optional<int32_t> Steps;
    bool StopAtEdge = true;
    // Stop rules of every run (0: none); with one, Steps defaults to no bound.
    int64_t UntilCells = 0;
    int64_t UntilRadius = 0;
    bool Pictures = false;

    int64_t SettingCount() const;
    int64_t RunCount() const { return SettingCount() * Seeds; }
    size_t AxisSize(TSweepAxis axis) const;

    // The settings of the run at an index below RunCount(), with its seed
    // and its step count.
    TRunSettings Run(int64_t index) const;
    // The place of a setting's value on each axis.
    std::vector<size_t> Position(int64_t setting) const;
    int64_t SettingOf(int64_t index) const { return index / Seeds; }
    int64_t FirstRunOf(int64_t setting) const { return setting * Seeds; }

    // The lists that hold more than one value, in the product's order.
    std::vector<TSweepAxis> Varying() const;

    // The definition as DIR/sweep.json holds it: the same definition always
    // gives the same bytes.
    std::string ToJson() const;
    // Throws TUsageError naming what is wrong.
    static TSweepDefinition FromJson(const std::string& json);
    // Empty when both define the same runs; otherwise the first difference,
    // as the options that give it ("--noise is 1,2 there and 1,3 here").
    std::string DifferenceFrom(const TSweepDefinition& other) const;

    // Converts every entry with the model's conversions and checks that the
    // whole sweep can run. Throws TUsageError.
    void Check() const;
};

// The option that sets an axis, and its name in tables and labels.
const char* AxisOption(TSweepAxis axis);
const char* AxisColumn(TSweepAxis axis);
// A setting's value on an axis as its tables show it: noise as typed, the
// integers converted, ageing 0/1.
std::string AxisText(const TRunSettings& run, TSweepAxis axis);
// The value as a number, for the plot.
double AxisValue(const TRunSettings& run, TSweepAxis axis);

// Splits a comma-separated list; an empty text gives one empty entry, which
// the conversions then refuse.
std::vector<std::string> SplitList(const std::string& text);
std::string JoinList(const std::vector<std::string>& items);

} // namespace sorvanel
