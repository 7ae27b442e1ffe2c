#pragma once
// What a sweep is: the models, each with lists of its own parameters, and
// lists of grids, whose product, each setting with a run of consecutive
// seeds, gives its runs. The product is taken per model over only that
// model's parameters, so a model without a parameter is not run once per
// value of it. A run's index is its place in that order (the models
// outermost, in the order listed, then the model's parameters in the order
// of its description, then the grid, the seed innermost), so every process
// that reads the same definition means the same run by the same index,
// whichever part of the sweep it runs.

#include "RunSettings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel {

// A list a setting varies over: the model, a model's parameter by name, or
// the grid.
struct TSweepAxis {
    enum TKind { Model, Parameter, Grid };
    TKind Kind = Grid;
    std::string Name; // "model", the parameter's name, "grid"
    friend bool operator==(const TSweepAxis&, const TSweepAxis&) = default;
};

// A flag's list as a sweep takes it.
bool IsFlagChoice(const std::string& text); // off, on or both

struct TSweepDefinition {
    // The models by name, in the order of the product.
    std::vector<std::string> Models{DefaultModel().Name};
    // The texts of a parameter's list as typed, by the parameter's name;
    // each converts with the model's conversions. A flag's list is one
    // entry: off, on or both (off first). A parameter without a list is at
    // its default.
    std::map<std::string, std::vector<std::string>> Lists;
    std::vector<int32_t> Grid{WindowGrid};
    int32_t Seeds = 1;
    uint32_t FirstSeed = 1;
    // Empty: each setting runs as long as its model does by default.
    std::optional<int32_t> Steps;
    bool StopAtEdge = true;
    // Stop rules of every run (0: none); with one, Steps defaults to no bound.
    int64_t UntilCells = 0;
    int64_t UntilRadius = 0;
    bool Pictures = false;

    int64_t SettingCount() const;
    int64_t RunCount() const { return SettingCount() * Seeds; }
    // Every axis: the model, the parameters of the sweep's models (union by
    // name, in the order they first come), the grid. The columns of the
    // sweep's tables, in that order.
    std::vector<TSweepAxis> Axes() const;
    // The values an axis holds over the whole sweep.
    size_t AxisSize(const TSweepAxis& axis) const;

    // The settings of the run at an index below RunCount(), with its seed
    // and its step count.
    TRunSettings Run(int64_t index) const;
    // The place of a setting's value on each axis of Axes(); NoValue where
    // its model has no such parameter.
    static constexpr size_t NoValue = static_cast<size_t>(-1);
    std::vector<size_t> Position(int64_t setting) const;
    int64_t SettingOf(int64_t index) const { return index / Seeds; }
    int64_t FirstRunOf(int64_t setting) const { return setting * Seeds; }

    // A run's value on an axis as the tables show it: the model's name,
    // a real parameter as typed, an integer converted, a flag 0/1, the grid;
    // empty where the run's model has no such parameter.
    std::string AxisText(int64_t index, const TSweepAxis& axis) const;
    // The value as a number, for the plot (the model: its place in the list).
    double AxisValue(int64_t index, const TSweepAxis& axis) const;
    // "index,model,noise,...,grid,seed" of a run: the settings part of its row.
    std::string SettingsFields(int64_t index) const;

    // The axes that hold more than one value, in the product's order.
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

    // A parameter's list, its default where none was given.
    std::vector<std::string> ListOf(const TModelParameter& parameter) const;
};

// The option that sets an axis, and its name in tables and labels.
std::string AxisOption(const TSweepAxis& axis);
const std::string& AxisColumn(const TSweepAxis& axis);
// The first of the sweep's models that has the parameter; null for none.
const TModelParameter* SweepParameter(const TSweepDefinition& definition, const std::string& name);

// Splits a comma-separated list; an empty text gives one empty entry, which
// the conversions then refuse.
std::vector<std::string> SplitList(const std::string& text);
std::string JoinList(const std::vector<std::string>& items);

} // namespace sorvanel
