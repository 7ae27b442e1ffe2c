#include "SweepDefinition.h"

#include "Conversions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <limits>
#include <map>

namespace sorvanel {
namespace {

// Far more runs than any machine finishes; the bound keeps every index and
// count inside 64 bits whatever the lists hold.
constexpr int64_t MaxSweepRuns = 100'000'000;
constexpr int32_t MaxSeeds = 1'000'000;
constexpr int SweepFormat = 1;

std::string Join(const std::vector<int32_t>& values)
{
    std::vector<std::string> texts;
    for (int32_t v : values) texts.push_back(GridText(v));
    return JoinList(texts);
}

std::string StepsText(const std::optional<int32_t>& steps)
{
    return steps ? std::to_string(*steps) : "the death age";
}

std::vector<bool> AgingValues(const std::string& aging)
{
    if (aging == "on") return {true};
    if (aging == "both") return {false, true};
    return {false};
}

// A setting given twice would run twice and plot two points on one another.
template <typename T>
void RefuseRepeats(const char* option, const std::vector<std::string>& texts, const std::vector<T>& values)
{
    std::map<T, size_t> seen;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto [at, inserted] = seen.emplace(values[i], i);
        if (!inserted) {
            const std::string& first = texts[at->second];
            throw TUsageError(std::string(option) + ": '" + texts[i] + "' " +
                              (texts[i] == first ? "is given twice" : "is the same value as '" + first + "'"));
        }
    }
}

} // namespace

std::vector<std::string> SplitList(const std::string& text)
{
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

std::string JoinList(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ',';
        text += items[i];
    }
    return text;
}

const char* AxisOption(TSweepAxis axis)
{
    switch (axis) {
    case TSweepAxis::Noise: return "--noise";
    case TSweepAxis::Sphere: return "--sphere";
    case TSweepAxis::Death: return "--death";
    case TSweepAxis::Aging: return "--aging";
    case TSweepAxis::Grid: return "--grid";
    }
    return "";
}

const char* AxisColumn(TSweepAxis axis)
{
    switch (axis) {
    case TSweepAxis::Noise: return "noise";
    case TSweepAxis::Sphere: return "sphere";
    case TSweepAxis::Death: return "death";
    case TSweepAxis::Aging: return "aging";
    case TSweepAxis::Grid: return "grid";
    }
    return "";
}

std::string AxisText(const TRunSettings& run, TSweepAxis axis)
{
    switch (axis) {
    case TSweepAxis::Noise:
        return run.NoiseText.empty() ? ParameterText(run.Info().Parameters[0], run.Value("noise")) : run.NoiseText;
    case TSweepAxis::Sphere: return std::to_string(static_cast<int32_t>(run.Value("sphere")));
    case TSweepAxis::Death: return std::to_string(static_cast<int32_t>(run.Value("death")));
    case TSweepAxis::Aging: return run.Value("aging") != 0 ? "1" : "0";
    case TSweepAxis::Grid: return GridText(run.Grid);
    }
    return {};
}

double AxisValue(const TRunSettings& run, TSweepAxis axis)
{
    switch (axis) {
    case TSweepAxis::Noise: return run.Value("noise");
    case TSweepAxis::Sphere: return run.Value("sphere");
    case TSweepAxis::Death: return run.Value("death");
    case TSweepAxis::Aging: return run.Value("aging");
    case TSweepAxis::Grid: return run.Grid;
    }
    return 0;
}

size_t TSweepDefinition::AxisSize(TSweepAxis axis) const
{
    switch (axis) {
    case TSweepAxis::Noise: return Noise.size();
    case TSweepAxis::Sphere: return Sphere.size();
    case TSweepAxis::Death: return Death.size();
    case TSweepAxis::Aging: return AgingValues(Aging).size();
    case TSweepAxis::Grid: return Grid.size();
    }
    return 0;
}

int64_t TSweepDefinition::SettingCount() const
{
    // Saturates, so that Check can refuse a product beyond 64 bits.
    int64_t count = 1;
    for (int a = 0; a < SweepAxisCount; ++a) {
        const auto size = static_cast<int64_t>(AxisSize(static_cast<TSweepAxis>(a)));
        if (size != 0 && count > std::numeric_limits<int64_t>::max() / size / MaxSeeds)
            return std::numeric_limits<int64_t>::max() / MaxSeeds;
        count *= size;
    }
    return count;
}

std::vector<size_t> TSweepDefinition::Position(int64_t setting) const
{
    std::vector<size_t> position(SweepAxisCount);
    for (int a = SweepAxisCount - 1; a >= 0; --a) {
        const auto size = static_cast<int64_t>(AxisSize(static_cast<TSweepAxis>(a)));
        position[a] = static_cast<size_t>(setting % size);
        setting /= size;
    }
    return position;
}

TRunSettings TSweepDefinition::Run(int64_t index) const
{
    const std::vector<size_t> at = Position(SettingOf(index));
    TRunSettings run;
    SetModel(run, "", {{"noise", Noise[at[0]]}, {"sphere", Sphere[at[1]]}, {"death", Death[at[2]]},
                       {"aging", AgingValues(Aging)[at[3]] ? "1" : "0"}});
    run.NoiseText = Noise[at[0]];
    run.Grid = Grid[at[4]];
    run.Seed = FirstSeed + static_cast<uint32_t>(index % Seeds);
    run.StopAtEdge = StopAtEdge;
    run.UntilCells = UntilCells;
    run.UntilRadius = UntilRadius;
    run.Steps = Steps ? *Steps : run.HasStopRule() ? UnboundedSteps : static_cast<int32_t>(run.Value("death"));
    return run;
}

std::vector<TSweepAxis> TSweepDefinition::Varying() const
{
    std::vector<TSweepAxis> axes;
    for (int a = 0; a < SweepAxisCount; ++a)
        if (AxisSize(static_cast<TSweepAxis>(a)) > 1) axes.push_back(static_cast<TSweepAxis>(a));
    return axes;
}

void TSweepDefinition::Check() const
{
    const auto value = [](const char* name, const std::string& text) {
        TRunSettings run;
        SetModel(run, "", {{name, text}});
        return run.Value(name);
    };
    std::vector<double> noises;
    for (const std::string& text : Noise) noises.push_back(value("noise", text));
    RefuseRepeats("--noise", Noise, noises);
    std::vector<int32_t> spheres, deaths;
    for (const std::string& text : Sphere) spheres.push_back(static_cast<int32_t>(value("sphere", text)));
    RefuseRepeats("--sphere", Sphere, spheres);
    for (const std::string& text : Death) {
        deaths.push_back(static_cast<int32_t>(value("death", text)));
        // As in the batch runner: a death age of 0 or less never pauses the
        // run, so it gives no step count.
        if (!Steps && UntilCells <= 0 && UntilRadius <= 0 && deaths.back() <= 0)
            throw TUsageError("--death: a death age of " + std::to_string(deaths.back()) +
                              " never pauses the run, so there is no default step count: give --steps");
    }
    RefuseRepeats("--death", Death, deaths);
    if (Aging != "off" && Aging != "on" && Aging != "both")
        throw TUsageError("--aging: '" + Aging + "' is not off, on or both");
    std::vector<std::string> grids;
    for (int32_t grid : Grid) {
        grids.push_back(GridText(grid));
        if (!GridValue(grids.back())) throw TUsageError("--grid: " + NotAGrid(grids.back()));
    }
    if (UntilCells < 0 || UntilCells > 2147483647)
        throw TUsageError("--until-cells: '" + std::to_string(UntilCells) + "' is not a cell count from 1 to 2147483647");
    if (UntilRadius < 0 || UntilRadius > 2147483647 / 4)
        throw TUsageError("--until-radius: '" + std::to_string(UntilRadius) + "' is not a radius in cells from 1 to " +
                          std::to_string(2147483647 / 4));
    RefuseRepeats("--grid", grids, Grid);
    if (Seeds < 1 || Seeds > MaxSeeds)
        throw TUsageError("--seeds: '" + std::to_string(Seeds) + "' is not a seed count from 1 to " +
                          std::to_string(MaxSeeds));
    if (FirstSeed > UINT32_MAX - static_cast<uint32_t>(Seeds - 1))
        throw TUsageError("--seed " + std::to_string(FirstSeed) + " with --seeds " + std::to_string(Seeds) +
                          " goes past the largest seed 4294967295");
    if (Steps && *Steps < 0) throw TUsageError("--steps: '" + std::to_string(*Steps) + "' is below 0");
    if (SettingCount() * Seeds > MaxSweepRuns)
        throw TUsageError("the sweep has more than " + std::to_string(MaxSweepRuns) + " runs");
}

std::string TSweepDefinition::ToJson() const
{
    const auto texts = [](const std::vector<std::string>& items) {
        QJsonArray array;
        for (const std::string& item : items) array.append(QString::fromStdString(item));
        return array;
    };
    QJsonArray grids;
    for (int32_t grid : Grid) grids.append(grid == AutoGrid ? QJsonValue("auto") : QJsonValue(grid));
    QJsonObject o;
    o["sweep_format"] = SweepFormat;
    o["noise"] = texts(Noise);
    o["sphere"] = texts(Sphere);
    o["death"] = texts(Death);
    o["aging"] = QString::fromStdString(Aging);
    o["grid"] = grids;
    o["seeds"] = Seeds;
    o["first_seed"] = double(FirstSeed);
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
    if (document.isNull()) throw TUsageError("not JSON: " + error.errorString().toStdString());
    if (!document.isObject()) throw TUsageError("not a JSON object");
    const QJsonObject o = document.object();
    const auto field = [&o](const char* key) {
        if (!o.contains(key)) throw TUsageError(std::string("no \"") + key + "\"");
        return o[key];
    };
    const auto bad = [](const char* key) { return TUsageError(std::string("\"") + key + "\" is not as written"); };
    // A whole number in a range, as the JSON number it was written as.
    const auto integer = [&](const char* key, double low, double high) {
        const QJsonValue v = field(key);
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < low || d > high || d != static_cast<double>(static_cast<int64_t>(d)))
            throw bad(key);
        return static_cast<int64_t>(d);
    };
    const auto texts = [&](const char* key) {
        const QJsonValue v = field(key);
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

    if (integer("sweep_format", 0, 1e9) != SweepFormat) throw TUsageError("written in another format");
    TSweepDefinition d;
    d.Noise = texts("noise");
    d.Sphere = texts("sphere");
    d.Death = texts("death");
    const QJsonValue aging = field("aging");
    if (!aging.isString()) throw bad("aging");
    d.Aging = aging.toString().toStdString();
    const QJsonValue grid = field("grid");
    if (!grid.isArray() || grid.toArray().isEmpty()) throw bad("grid");
    d.Grid.clear();
    for (const QJsonValue& g : grid.toArray()) {
        if (g.isString() && g.toString() == "auto") {
            d.Grid.push_back(AutoGrid);
            continue;
        }
        const double v = g.toDouble(-1);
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
    if (o.contains("until_cells")) d.UntilCells = integer("until_cells", 1, 2147483647);
    if (o.contains("until_radius")) d.UntilRadius = integer("until_radius", 1, 2147483647 / 4);
    d.Check();
    return d;
}

std::string TSweepDefinition::DifferenceFrom(const TSweepDefinition& there) const
{
    const auto differs = [](const std::string& option, const std::string& a, const std::string& b) {
        return option + " is " + a + " there and " + b + " here";
    };
    const auto given = [](bool on) { return on ? std::string("given") : std::string("not given"); };
    if (there.Noise != Noise) return differs("--noise", JoinList(there.Noise), JoinList(Noise));
    if (there.Sphere != Sphere) return differs("--sphere", JoinList(there.Sphere), JoinList(Sphere));
    if (there.Death != Death) return differs("--death", JoinList(there.Death), JoinList(Death));
    if (there.Aging != Aging) return differs("--aging", there.Aging, Aging);
    if (there.Grid != Grid) return differs("--grid", Join(there.Grid), Join(Grid));
    if (there.Seeds != Seeds) return differs("--seeds", std::to_string(there.Seeds), std::to_string(Seeds));
    if (there.FirstSeed != FirstSeed)
        return differs("--seed", std::to_string(there.FirstSeed), std::to_string(FirstSeed));
    if (there.Steps != Steps) return differs("--steps", StepsText(there.Steps), StepsText(Steps));
    if (there.StopAtEdge != StopAtEdge)
        return differs("--no-stop-at-edge", given(!there.StopAtEdge), given(!StopAtEdge));
    if (there.Pictures != Pictures) return differs("--pictures", given(there.Pictures), given(Pictures));
    const auto rule = [](int64_t value) { return value > 0 ? std::to_string(value) : std::string("not given"); };
    if (there.UntilCells != UntilCells) return differs("--until-cells", rule(there.UntilCells), rule(UntilCells));
    if (there.UntilRadius != UntilRadius) return differs("--until-radius", rule(there.UntilRadius), rule(UntilRadius));
    return {};
}

} // namespace sorvanel
