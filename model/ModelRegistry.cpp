/*
 * Keeps the fixed list of growth models, and turns parameter text into checked numbers and back
 * again. Models builds the list once, on its first call, from each model's own description.
 * FindModel, DefaultModel and ModelNames read that list in order, so the first entry is the
 * default. Parameter text goes through the parameter's own Convert when it has one, and otherwise
 * through the flag or plain-number rules; either way the result is checked against Min and Max.
 * ParameterText writes a value back in the shortest form that reads back as the same number.
 */
#include "ClusterModel.h"

#include "Conversions.h"
#include "ModelInfos.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sorvanel {

const std::vector<const TModelInfo*>& Models()
{
    // A new model: one file that describes and implements it, one line here.
    static const std::vector<const TModelInfo*> models = {&SorvanelModelInfo(), &EdenModelInfo(), &DlaModelInfo(),
                                                          &DbmModelInfo()};
    return models;
}

// Names must match exactly. When no model matches, this returns nullptr.
const TModelInfo* FindModel(std::string_view name)
{
    for (const TModelInfo* model : Models())
        if (model->Name == name) return model;
    return nullptr;
}

const TModelInfo& DefaultModel() { return *Models().front(); }

std::string ModelNames()
{
    std::string names;
    // A separator goes only between names, so the list never starts or ends with a comma.
    for (const TModelInfo* model : Models()) names += (names.empty() ? "" : ", ") + model->Name;
    return names;
}

// Gives the index of the first parameter with this name, or nullopt when none has it.
std::optional<size_t> TModelInfo::Find(std::string_view name) const
{
    for (size_t i = 0; i < Parameters.size(); ++i)
        if (Parameters[i].Name == name) return i;
    return std::nullopt;
}

TModelValues TModelInfo::Defaults() const
{
    TModelValues values;
    // Each default goes through ParameterValue, so a default outside its range throws here.
    for (const TModelParameter& p : Parameters) values.push_back(ParameterValue(p, p.Default));
    return values;
}

namespace {

std::string Shortest(double value)
{
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back as the same double. For
    // example, 100 gives "100" and 0.5 gives "0.5".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Optional sign, digits with at most one ".", optional exponent; nothing else.
std::optional<double> PlainNumber(std::string_view text, bool integer)
{
    if (text.empty() || text.size() > 64) return std::nullopt;
    double value = 0;
    // from_chars rejects a leading '+', so one is skipped here.
    const char* first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value,
                                              integer ? std::chars_format::fixed : std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    // "2.0" passes as 2, but "2.5" fails for an integer parameter.
    if (integer && value != std::floor(value)) return std::nullopt;
    return value;
}

} // namespace

double ParameterValue(const TModelParameter& parameter, std::string_view text)
{
    double value;
    if (parameter.Convert) {
        value = parameter.Convert(text);
    } else if (parameter.Kind == TParameterKind::Flag) {
        if (text != "0" && text != "1" && text != "on" && text != "off")
            throw std::invalid_argument("'" + OneLine(text) + "' is not on, off, 1 or 0");
        value = text == "1" || text == "on" ? 1 : 0;
    } else {
        const std::optional<double> number = PlainNumber(text, parameter.Kind == TParameterKind::Integer);
        if (!number || *number < parameter.Min || *number > parameter.Max)
            throw std::invalid_argument("'" + OneLine(text) + "' is not " + parameter.What + " from " +
                                        Shortest(parameter.Min) + " to " + Shortest(parameter.Max));
        // Plain numbers were already range-checked above, so they return here.
        return *number;
    }
    // The test is written negated so that a NaN from Convert fails it too.
    if (!(value >= parameter.Min && value <= parameter.Max))
        throw std::invalid_argument("'" + OneLine(text) + "' is not " + parameter.What + " from " +
                                    Shortest(parameter.Min) + " to " + Shortest(parameter.Max));
    return value;
}

std::string ParameterText(const TModelParameter& parameter, double value)
{
    // Any nonzero value counts as on and writes "1".
    if (parameter.Kind == TParameterKind::Flag) return value != 0 ? "1" : "0";
    return Shortest(value);
}

} // namespace sorvanel
