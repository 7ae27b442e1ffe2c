/*
 * Describes a sweep as a list of models, each with its parameters' lists of texts, plus grids,
 * seeds and stop rules, and maps any run index to that run's settings. A setting is one model with
 * one value from each of its parameters' lists and one grid; Locate decodes a setting number into
 * those positions, and Run adds the seed from the run index. Axes fixes the column order that
 * Position, SettingsFields and the rows share. Check refuses a definition that sorvanel-sweep
 * would refuse, ToJson and FromJson write and read it back, and DifferenceFrom names the first
 * option two definitions disagree on.
 */
#include "SweepDefinition.h"

#include "Conversions.h"
#include "RunLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace sorvanel {
namespace {

// Far more runs than any machine finishes; the bound keeps every index and
// count inside 64 bits whatever the lists hold.
constexpr int64_t MaxSweepRuns = 100'000'000;
// Also the divisor in SettingCount: settings saturate at the int64 maximum over MaxSeeds, so
// settings times Seeds cannot pass 64 bits.
constexpr int32_t MaxSeeds = 1'000'000;
// 2: the models and their parameters' lists, and a model column in the
// rows; 1 had the window's model's four lists alone.
constexpr int SweepFormat = 2;

// Grids go through GridText, so an automatic grid reads as its text in DifferenceFrom's messages.
std::string Join(const std::vector<int32_t>& values)
{
    std::vector<std::string> texts;
    for (int32_t v : values) texts.push_back(GridText(v));
    return JoinList(texts);
}

// True only for a one-model sweep of the default model; it only chooses the wording in StepsText.
bool OnlyDefaultModel(const TSweepDefinition& d)
{
    return d.Models.size() == 1 && d.Models[0] == DefaultModel().Name;
}

// Says where the step count comes from when --steps is not given.
std::string StepsText(const TSweepDefinition& d)
{
    if (d.Steps) return std::to_string(*d.Steps);
    return OnlyDefaultModel(d) ? "the death age" : "the models' own";
}

// The texts a parameter's list gives the model: a flag's choice as 0 and 1.
std::vector<std::string> ValueTexts(const TSweepDefinition& d, const TModelParameter& p)
{
    // The flag's list holds one choice (Check makes sure of it); only "both" gives two values, so
    // it doubles the model's settings.
    const std::vector<std::string> list = d.ListOf(p);
    if (p.Kind != TParameterKind::Flag) return list;
    if (list.front() == "on") return {"1"};
    if (list.front() == "both") return {"0", "1"};
    return {"0"};
}

// The name is passed through OneLine before it goes into the message.
const TModelInfo& ModelOf(const std::string& name)
{
    const TModelInfo* model = FindModel(name);
    if (!model) throw TUsageError("--model: '" + OneLine(name) + "' is not a model (" + ModelNames() + ")");
    return *model;
}

// Where a setting lies: its model, its place in each of the model's
// parameters' lists and in the grids.
struct TPlace {
    // Index into the definition's Models.
    size_t Model = 0;
    // One position per parameter of that model, each an index into ValueTexts of that parameter.
    std::vector<size_t> At;
    // Index into the definition's Grid.
    size_t Grid = 0;
};

// The product of the grid count and each parameter's value count. For example, 2 grids, a noise
// list of 3 and a flag at "both" give 2 * 3 * 2 = 12. Each factor is tested against limit / size
// before the multiplication, so the count stops at limit instead of overflowing.
int64_t SettingsOfModel(const TSweepDefinition& d, const TModelInfo& model, int64_t limit)
{
    int64_t count = static_cast<int64_t>(d.Grid.size());
    for (const TModelParameter& p : model.Parameters) {
        const auto size = static_cast<int64_t>(ValueTexts(d, p).size());
        if (count > limit / size) return limit;
        count *= size;
    }
    return count;
}

// Models take consecutive blocks of setting numbers in list order. Within a block the grid varies
// fastest, then the last parameter, and the first parameter slowest. With 2 grids, a parameter a
// of 3 values and b of 2, setting 7 gives grid 7 % 2 = 1, then 3, b at 3 % 2 = 1, then 1, a at 1 %
// 3 = 1: 4 + 2 + 1 = 7.
TPlace Locate(const TSweepDefinition& d, int64_t setting)
{
    TPlace place;
    for (size_t m = 0; m < d.Models.size(); ++m) {
        const TModelInfo& model = ModelOf(d.Models[m]);
        const int64_t count = SettingsOfModel(d, model, std::numeric_limits<int64_t>::max());
        // The last model is never skipped, so any setting past the earlier models is decoded
        // inside it.
        if (setting >= count && m + 1 < d.Models.size()) {
            setting -= count;
            continue;
        }
        place.Model = m;
        const auto grids = static_cast<int64_t>(d.Grid.size());
        place.Grid = static_cast<size_t>(setting % grids);
        setting /= grids;
        place.At.assign(model.Parameters.size(), 0);
        for (size_t i = model.Parameters.size(); i-- > 0;) {
            const auto size = static_cast<int64_t>(ValueTexts(d, model.Parameters[i]).size());
            place.At[i] = static_cast<size_t>(setting % size);
            setting /= size;
        }
        return place;
    }
    // Reached only when Models is empty; the place is left all zero.
    return place;
}

std::string ModelList(const std::vector<std::string>& names)
{
    // Gives "the model a", "the model a and b" style text: "and" before the last name, commas
    // before the others.
    std::string text = names.size() > 1 ? "the models " : "the model ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? i + 1 == names.size() ? " and " : ", " : "") + names[i];
    return text;
}

// A setting given twice would run twice and plot two points on one another.
template <typename T>
void RefuseRepeats(const std::string& option, const std::vector<std::string>& texts, const std::vector<T>& values)
{
    // Compares the converted values, not the texts, so two spellings of one value are refused; the
    // message quotes the first spelling, kept by its index.
    std::map<T, size_t> seen;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto [at, inserted] = seen.emplace(values[i], i);
        if (!inserted) {
            const std::string& first = texts[at->second];
            throw TUsageError(option + ": '" + texts[i] + "' " +
                              (texts[i] == first ? "is given twice" : "is the same value as '" + first + "'"));
        }
    }
}

} // namespace

std::vector<std::string> SplitList(const std::string& text)
{
    // Always at least one item: an empty text gives one empty item, and "a,,b" or a trailing comma
    // keep their empty items.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

// Undoes SplitList for items that hold no comma.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        text += items[i];
    }
    return text;
}


bool IsFlagChoice(const std::string& text)
{
    return text == "off" || text == "on" || text == "both";
}

// The first model in the list that has the name decides its kind; models FindModel does not know
// are skipped.
const TModelParameter* SweepParameter(const TSweepDefinition& definition, const std::string& name)
{
    for (const std::string& model : definition.Models)
        if (const TModelInfo* info = FindModel(model))
            if (const auto index = info->Find(name)) return &info->Parameters[*index];
    return nullptr;
}

std::string AxisOption(const TSweepAxis& axis)
{
    return "--" + axis.Name;
}

const std::string& AxisColumn(const TSweepAxis& axis)
{
    return axis.Name;
}

std::vector<std::string> TSweepDefinition::ListOf(const TModelParameter& parameter) const
{
    // A parameter the sweep did not list runs at its default alone, and a flag at "off".
    const auto given = Lists.find(parameter.Name);
    if (given != Lists.end()) return given->second;
    return {parameter.Kind == TParameterKind::Flag ? "off" : parameter.Default};
}

std::vector<TSweepAxis> TSweepDefinition::Axes() const
{
    // Order: the model axis, then each parameter in the order first met through the models, once
    // even when several models share it, then the grid last.
    std::vector<TSweepAxis> axes{{TSweepAxis::Model, "model"}};
    for (const std::string& name : Models)
        if (const TModelInfo* model = FindModel(name))
            for (const TModelParameter& p : model->Parameters) {
                const TSweepAxis axis{TSweepAxis::Parameter, p.Name};
                if (std::find(axes.begin(), axes.end(), axis) == axes.end()) axes.push_back(axis);
            }
    axes.push_back({TSweepAxis::Grid, "grid"});
    return axes;
}

size_t TSweepDefinition::AxisSize(const TSweepAxis& axis) const
{
    switch (axis.Kind) {
    case TSweepAxis::Model: return Models.size();
    case TSweepAxis::Grid: return Grid.size();
    case TSweepAxis::Parameter:
        // Sized from the first model that has the parameter; a flag at "both" counts 2.
        if (const TModelParameter* p = SweepParameter(*this, axis.Name)) return ValueTexts(*this, *p).size();
        return 0;
    }
    return 0;
}

int64_t TSweepDefinition::SettingCount() const
{
    // Saturates, so that Check can refuse a product beyond 64 bits.
    const int64_t limit = std::numeric_limits<int64_t>::max() / MaxSeeds;
    // Unknown models add nothing here, because Check refuses them.
    int64_t count = 0;
    for (const std::string& name : Models) {
        const TModelInfo* model = FindModel(name);
        if (!model) continue;
        count += SettingsOfModel(*this, *model, limit);
        if (count >= limit) return limit;
    }
    return count;
}

std::vector<size_t> TSweepDefinition::Position(int64_t setting) const
{
    // One entry per axis of Axes, in its order; NoValue marks a parameter that the setting's model
    // does not have.
    const TPlace place = Locate(*this, setting);
    const TModelInfo& model = ModelOf(Models[place.Model]);
    std::vector<size_t> position;
    for (const TSweepAxis& axis : Axes()) {
        if (axis.Kind == TSweepAxis::Model) position.push_back(place.Model);
        else if (axis.Kind == TSweepAxis::Grid) position.push_back(place.Grid);
        else if (const auto index = model.Find(axis.Name)) position.push_back(place.At[*index]);
        else position.push_back(NoValue);
    }
    return position;
}

TRunSettings TSweepDefinition::Run(int64_t index) const
{
    const TPlace place = Locate(*this, SettingOf(index));
    const TModelInfo& model = ModelOf(Models[place.Model]);
    TParameterTexts texts;
    // Each parameter of the setting's model is paired with its text from the decoded position, and
    // SetModel converts all of them together.
    for (size_t i = 0; i < model.Parameters.size(); ++i)
        texts.emplace_back(model.Parameters[i].Name, ValueTexts(*this, model.Parameters[i])[place.At[i]]);
    TRunSettings run;
    SetModel(run, model.Name, texts);
    // The noise value is also kept as it was typed.
    if (const auto noise = model.Find("noise")) run.NoiseText = texts[*noise].second;
    run.Grid = Grid[place.Grid];
    // The seed cycles fastest across run indexes: with FirstSeed 10 and Seeds 3, indexes 0 to 5
    // get 10, 11, 12, 10, 11, 12. Check keeps FirstSeed + Seeds - 1 within 32 bits.
    run.Seed = FirstSeed + static_cast<uint32_t>(index % Seeds);
    run.StopAtEdge = StopAtEdge;
    run.UntilCells = UntilCells;
    run.UntilRadius = UntilRadius;
    // Without --steps the count comes from DefaultSteps of the built settings, so it can differ
    // from one setting to another.
    run.Steps = Steps ? *Steps : DefaultSteps(run);
    return run;
}

namespace {

// A run's value on an axis: a real as typed, straight from its list.
std::string TextOn(const TSweepDefinition& d, const TPlace& place, const TRunSettings& run, const TSweepAxis& axis)
{
    // Flags come out as 0 or 1 and integers from the converted value. A real comes out as the
    // listed text, so "2.50" stays "2.50" in the rows. A parameter the run's model lacks gives an
    // empty field, which RowDict reads as None.
    if (axis.Kind == TSweepAxis::Model) return run.Model;
    if (axis.Kind == TSweepAxis::Grid) return GridText(run.Grid);
    const TModelInfo& model = run.Info();
    const auto index = model.Find(axis.Name);
    if (!index) return {};
    const TModelParameter& p = model.Parameters[*index];
    const double value = run.Values[*index];
    switch (p.Kind) {
    case TParameterKind::Flag: return value != 0 ? "1" : "0";
    case TParameterKind::Integer: return std::to_string(static_cast<int64_t>(value));
    case TParameterKind::Real: break;
    }
    return ValueTexts(d, p)[place.At[*index]];
}

} // namespace

std::string TSweepDefinition::AxisText(int64_t index, const TSweepAxis& axis) const
{
    // Decodes the setting and builds the run, as SettingsFields does, so the text matches the row.
    return TextOn(*this, Locate(*this, SettingOf(index)), Run(index), axis);
}

double TSweepDefinition::AxisValue(int64_t index, const TSweepAxis& axis) const
{
    const TRunSettings run = Run(index);
    // The model axis gives the model's index in Models; a parameter the model lacks gives NaN.
    if (axis.Kind == TSweepAxis::Model) return static_cast<double>(Locate(*this, SettingOf(index)).Model);
    if (axis.Kind == TSweepAxis::Grid) return run.Grid;
    const auto at = run.Info().Find(axis.Name);
    return at ? run.Values[*at] : std::numeric_limits<double>::quiet_NaN();
}

std::string TSweepDefinition::SettingsFields(int64_t index) const
{
    const TPlace place = Locate(*this, SettingOf(index));
    const TRunSettings run = Run(index);
    // A row's leading fields: the run index, each axis's text in Axes order, and the seed, joined
    // by commas.
    std::string text = std::to_string(index);
    for (const TSweepAxis& axis : Axes()) text += "," + TextOn(*this, place, run, axis);
    return text + "," + std::to_string(run.Seed);
}

std::vector<TSweepAxis> TSweepDefinition::Varying() const
{
    // Only axes with more than one value; a flag at "both" counts as varying.
    std::vector<TSweepAxis> axes;
    for (const TSweepAxis& axis : Axes())
        if (AxisSize(axis) > 1) axes.push_back(axis);
    return axes;
}

void TSweepDefinition::Check() const
{
    if (Models.empty()) throw TUsageError("--model: the list is empty");
    std::vector<std::string> names;
    // Compares the names FindModel resolves to, so two texts that name one model are refused; an
    // unknown name throws in ModelOf first.
    for (const std::string& name : Models) names.push_back(ModelOf(name).Name);
    RefuseRepeats("--model", Models, names);
    // A list for a parameter that none of the models has is refused.
    for (const auto& [name, texts] : Lists)
        if (!SweepParameter(*this, name))
            throw TUsageError("--" + name + ": " + ModelList(Models) +
                              (Models.size() > 1 ? " have" : " has") + " no such parameter");
    for (const TSweepAxis& axis : Axes()) {
        if (axis.Kind != TSweepAxis::Parameter) continue;
        const std::string option = "--" + axis.Name;
        // Each model that has the parameter judges the texts by its own
        // conversion.
        for (const std::string& modelName : Models) {
            const TModelInfo& model = ModelOf(modelName);
            const auto index = model.Find(axis.Name);
            if (!index) continue;
            const TModelParameter& p = model.Parameters[*index];
            if (p.Kind == TParameterKind::Flag) {
                const std::vector<std::string> list = ListOf(p);
                // A flag's list must be exactly one of off, on or both.
                if (list.size() != 1 || !IsFlagChoice(list.front()))
                    throw TUsageError(option + ": '" + JoinList(list) + "' is not off, on or both");
                continue;
            }
            const std::vector<std::string> texts = ListOf(p);
            if (texts.empty()) throw TUsageError(option + ": the list is empty");
            std::vector<double> values;
            for (const std::string& text : texts) {
                TRunSettings run;
                // Each text is converted by SetModel as a run would convert it, so repeats are
                // judged on the model's values.
                SetModel(run, model.Name, {{p.Name, text}});
                values.push_back(run.Values[*index]);
                // As in the batch runner: a setting without a step count
                // of its own (a death age of 0 or less never pauses) needs
                // --steps.
                if (!Steps && UntilCells <= 0 && UntilRadius <= 0) {
                    try {
                        (void)DefaultSteps(run);
                    } catch (const TUsageError& e) {
                        throw TUsageError(option + ": " + e.what());
                    }
                }
            }
            RefuseRepeats(option, texts, values);
        }
    }
    std::vector<std::string> grids;
    // Each grid is checked by turning it into text and reading that text back with GridValue.
    for (int32_t grid : Grid) {
        grids.push_back(GridText(grid));
        if (!GridValue(grids.back())) throw TUsageError("--grid: " + NotAGrid(grids.back()));
    }
    if (Grid.empty()) throw TUsageError("--grid: the list is empty");
    if (UntilCells < 0 || UntilCells > 2147483647)
        throw TUsageError("--until-cells: '" + std::to_string(UntilCells) + "' is not a cell count from 1 to 2147483647");
    if (UntilRadius < 0 || UntilRadius > 2147483647 / 4)
        throw TUsageError("--until-radius: '" + std::to_string(UntilRadius) + "' is not a radius in cells from 1 to " +
                          std::to_string(2147483647 / 4));
    RefuseRepeats("--grid", grids, Grid);
    if (Seeds < 1 || Seeds > MaxSeeds)
        throw TUsageError("--seeds: '" + std::to_string(Seeds) + "' is not a seed count from 1 to " +
                          std::to_string(MaxSeeds));
    // Seeds is at least 1 by now, so Seeds - 1 cannot go negative. FirstSeed 4294967295 with Seeds
    // 2 is refused.
    if (FirstSeed > UINT32_MAX - static_cast<uint32_t>(Seeds - 1))
        throw TUsageError("--seed " + std::to_string(FirstSeed) + " with --seeds " + std::to_string(Seeds) +
                          " goes past the largest seed 4294967295");
    if (Steps && *Steps < 0) throw TUsageError("--steps: '" + std::to_string(*Steps) + "' is below 0");
    // Must follow the seed check: with SettingCount saturated at the int64 maximum over MaxSeeds
    // and Seeds at most MaxSeeds, the product cannot overflow.
    if (SettingCount() * Seeds > MaxSweepRuns)
        throw TUsageError("the sweep has more than " + std::to_string(MaxSweepRuns) + " runs");
    // A stop rule that one of the sweep's settings can never meet would
    // keep its run, and so the sweep, going for ever. What a run can reach
    // is its model's to say, from any of its parameters: each setting is
    // asked.
    if (UntilCells > 0 || UntilRadius > 0)
        for (int64_t setting = 0; setting < SettingCount(); ++setting) CheckStopRulesCanBeMet(Run(FirstRunOf(setting)));
}

std::string TSweepDefinition::ToJson() const
{
    const auto texts = [](const std::vector<std::string>& items) {
        QJsonArray array;
        for (const std::string& item : items) array.append(QString::fromStdString(item));
        return array;
    };
    QJsonArray grids;
    // The automatic grid is written as the string "auto" and a fixed grid as a number; FromJson
    // reads both back.
    for (int32_t grid : Grid) grids.append(grid == AutoGrid ? QJsonValue("auto") : QJsonValue(grid));
    // Every parameter of the sweep's models, given or at its default, so
    // that one sweep always writes the same file.
    QJsonObject parameters;
    for (const TSweepAxis& axis : Axes()) {
        if (axis.Kind != TSweepAxis::Parameter) continue;
        const TModelParameter& p = *SweepParameter(*this, axis.Name);
        const std::vector<std::string> list = ListOf(p);
        // A flag is written as its one choice text; any other parameter is written as an array of
        // texts.
        parameters[QString::fromStdString(p.Name)] =
            p.Kind == TParameterKind::Flag ? QJsonValue(QString::fromStdString(list.front())) : QJsonValue(texts(list));
    }
    QJsonObject o;
    o["sweep_format"] = SweepFormat;
    o["models"] = texts(Models);
    o["parameters"] = parameters;
    o["grid"] = grids;
    o["seeds"] = Seeds;
    // Stored as a JSON number: every 32-bit seed is exact in a double.
    o["first_seed"] = double(FirstSeed);
    // An unset step count is written as null.
    o["steps"] = Steps ? QJsonValue(*Steps) : QJsonValue();
    o["stop_at_edge"] = StopAtEdge;
    o["pictures"] = Pictures;
    // Only when given, so that a sweep without them keeps the file it had.
    if (UntilCells > 0) o["until_cells"] = double(UntilCells);
    if (UntilRadius > 0) o["until_radius"] = double(UntilRadius);
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

TSweepDefinition TSweepDefinition::FromJson(const std::string& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    // document.isNull() means the text did not parse; error then says why.
    if (document.isNull()) throw TUsageError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject()) throw TUsageError("not a JSON object");
    const QJsonObject o = document.object();
    const auto field = [&o](const char* key) {
        if (!o.contains(key)) throw TUsageError(std::string("no \"") + key + "\"");
        return o[key];
    };
    const auto bad = [](const std::string& key) { return TUsageError("\"" + key + "\" is not as written"); };
    // A whole number in a range, as the JSON number it was written as.
    const auto integer = [&](const char* key, double low, double high) {
        const QJsonValue v = field(key);
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < low || d > high || d != static_cast<double>(static_cast<int64_t>(d)))
            throw bad(key);
        return static_cast<int64_t>(d);
    };
    const auto textsOf = [&](const QJsonValue& v, const std::string& key) {
        if (!v.isArray() || v.toArray().isEmpty()) throw bad(key);
        std::vector<std::string> items;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) throw bad(key);
            items.push_back(item.toString().toStdString());
        }
        return items;
    };
    const auto flag = [&](const char* key) {
        const QJsonValue v = field(key);
        if (!v.isBool()) throw bad(key);
        return v.toBool();
    };

    // Read before anything else, so a format-1 file gets its own message instead of a missing-key
    // error.
    const int64_t format = integer("sweep_format", 0, 1e9);
    if (format == 1)
        throw TUsageError("written by an earlier sorvanel-sweep, before sweeps over models (format 1, this one "
                          "reads 2); run the sweep again in a new folder");
    if (format != SweepFormat) throw TUsageError("written in another format");
    TSweepDefinition d;
    // The models must be read before the parameters: SweepParameter looks names up in d's models.
    d.Models = textsOf(field("models"), "models");
    const QJsonValue parameters = field("parameters");
    if (!parameters.isObject()) throw bad("parameters");
    const QJsonObject lists = parameters.toObject();
    for (auto at = lists.begin(); at != lists.end(); ++at) {
        const std::string name = at.key().toStdString();
        const TModelParameter* p = SweepParameter(d, name);
        if (!p) throw bad("parameters");
        if (p->Kind == TParameterKind::Flag) {
            if (!at.value().isString()) throw bad(name);
            d.Lists[name] = {at.value().toString().toStdString()};
        } else {
            d.Lists[name] = textsOf(at.value(), name);
        }
    }
    const QJsonValue grid = field("grid");
    if (!grid.isArray() || grid.toArray().isEmpty()) throw bad("grid");
    // Cleared so the default grid does not stay in front of the file's grids.
    d.Grid.clear();
    for (const QJsonValue& g : grid.toArray()) {
        if (g.isString() && g.toString() == "auto") {
            d.Grid.push_back(AutoGrid);
            continue;
        }
        const double v = g.toDouble(-1);
        // A fixed grid must be a whole number within MinGrid to MaxGrid.
        if (!g.isDouble() || v < MinGrid || v > MaxGrid || v != static_cast<double>(static_cast<int32_t>(v)))
            throw bad("grid");
        d.Grid.push_back(static_cast<int32_t>(v));
    }
    d.Seeds = static_cast<int32_t>(integer("seeds", 1, MaxSeeds));
    d.FirstSeed = static_cast<uint32_t>(integer("first_seed", 0, UINT32_MAX));
    if (field("steps").isNull()) d.Steps.reset();
    else d.Steps = static_cast<int32_t>(integer("steps", 0, std::numeric_limits<int32_t>::max()));
    d.StopAtEdge = flag("stop_at_edge");
    d.Pictures = flag("pictures");
    // Optional keys; when one is absent, the value keeps its default.
    if (o.contains("until_cells")) d.UntilCells = integer("until_cells", 1, 2147483647);
    if (o.contains("until_radius")) d.UntilRadius = integer("until_radius", 1, 2147483647 / 4);
    // A file that parses is still refused wherever the same options would be refused on the
    // command line.
    d.Check();
    return d;
}

// Returns the first option that differs, in a fixed order, as "--grid is 64 there and 128 here",
// or an empty string when the two agree.
std::string TSweepDefinition::DifferenceFrom(const TSweepDefinition& there) const
{
    const auto differs = [](const std::string& option, const std::string& a, const std::string& b) {
        return option + " is " + a + " there and " + b + " here";
    };
    const auto given = [](bool on) { return on ? std::string("given") : std::string("not given"); };
    // The models are compared first. Once they match, both definitions have the same axes, so
    // walking this one's axes covers there's as well.
    if (there.Models != Models) return differs("--model", JoinList(there.Models), JoinList(Models));
    for (const TSweepAxis& axis : Axes()) {
        if (axis.Kind != TSweepAxis::Parameter) continue;
        const TModelParameter& p = *SweepParameter(*this, axis.Name);
        // Both sides are read through ListOf, so a parameter given at its default equals one left
        // out.
        const std::vector<std::string> a = there.ListOf(p), b = ListOf(p);
        if (a != b) return differs("--" + p.Name, JoinList(a), JoinList(b));
    }
    if (there.Grid != Grid) return differs("--grid", Join(there.Grid), Join(Grid));
    if (there.Seeds != Seeds) return differs("--seeds", std::to_string(there.Seeds), std::to_string(Seeds));
    if (there.FirstSeed != FirstSeed)
        return differs("--seed", std::to_string(there.FirstSeed), std::to_string(FirstSeed));
    // Compares the optionals, so both unset counts as equal.
    if (there.Steps != Steps) return differs("--steps", StepsText(there), StepsText(*this));
    if (there.StopAtEdge != StopAtEdge)
        return differs("--no-stop-at-edge", given(!there.StopAtEdge), given(!StopAtEdge));
    if (there.Pictures != Pictures) return differs("--pictures", given(there.Pictures), given(Pictures));
    const auto rule = [](int64_t value) { return value > 0 ? std::to_string(value) : std::string("not given"); };
    if (there.UntilCells != UntilCells) return differs("--until-cells", rule(there.UntilCells), rule(UntilCells));
    if (there.UntilRadius != UntilRadius) return differs("--until-radius", rule(there.UntilRadius), rule(UntilRadius));
    return {};
}

} // namespace sorvanel
