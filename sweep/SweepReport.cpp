/*
 * Builds a sweep's report from the run rows in a sweep folder. ReadRows gathers the rows, Figures
 * groups their values by setting, and the CSV tables, the two plots and the contact sheet are
 * derived from those. WriteReport calls each writer in a fixed order and records a path only after
 * its writer returns, so if a writer throws, Written lists only the files already finished.
 * Constant axes go into titles, varying ones into series names and picture labels. The size plot
 * reads each run's history file instead and averages local slopes across seeds at each N.
 */
#include "SweepReport.h"

#include "AtomicFile.h"
#include "ClusterStats.h"
#include "GrowthHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace sorvanel {

std::optional<TDimensionMethod> DimensionMethodNamed(const std::string& name)
{
    // The methods before MassRadius are the estimators, in their order.
    if (const auto e = FindEstimator(name)) return static_cast<TDimensionMethod>(*e);
    // Reached only when no estimator has this name; any other name gives nullopt.
    if (name == "mass-radius") return TDimensionMethod::MassRadius;
    return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// "sphere 20", "ageing on", "model eden": a setting's value as labels show
// it; empty where the run's model has no such parameter.
std::string Label(const TSweepDefinition& definition, int64_t index, const TSweepAxis& axis)
{
    const std::string text = definition.AxisText(index, axis);
    // Model and grid axes always get "name value"; parameters use their summary key when they have
    // one, and flags read "on" only for the text "1".
    if (axis.Kind != TSweepAxis::Parameter) return axis.Name + " " + text;
    if (text.empty()) return {};
    // Dereferenced without a check: a parameter axis must name a parameter that SweepParameter
    // finds.
    const TModelParameter& p = *SweepParameter(definition, axis.Name);
    const std::string& name = p.SummaryKey.empty() ? p.Name : p.SummaryKey;
    if (p.Kind == TParameterKind::Flag) return name + (text == "1" ? " on" : " off");
    return name + " " + text;
}

std::string Labels(const TSweepDefinition& definition, int64_t index, const std::vector<TSweepAxis>& axes)
{
    // Joins the non-empty labels with ", ", so a skipped axis leaves no doubled separator.
    std::string text;
    for (const TSweepAxis& axis : axes) {
        const std::string label = Label(definition, index, axis);
        if (label.empty()) continue;
        if (!text.empty()) text += ", ";
        text += label;
    }
    return text;
}

std::vector<TSweepAxis> Constant(const TSweepDefinition& definition)
{
    // A sweep of the window's model alone is labelled as it always was.
    const bool named = definition.Models != std::vector<std::string>{DefaultModel().Name};
    std::vector<TSweepAxis> axes;
    for (const TSweepAxis& axis : definition.Axes())
        if (definition.AxisSize(axis) == 1 && (named || axis.Kind != TSweepAxis::Model)) axes.push_back(axis);
    return axes;
}

std::string SeedsText(const TSweepDefinition& definition)
{
    // E.g. "seed 7" for one seed, "5 seeds from 7" for five.
    return definition.Seeds == 1 ? "seed " + std::to_string(definition.FirstSeed)
                                 : std::to_string(definition.Seeds) + " seeds from " +
                                       std::to_string(definition.FirstSeed);
}

std::string AxisTitle(const TSweepDefinition& definition, const TSweepAxis& axis)
{
    if (axis.Kind == TSweepAxis::Model) return "model (in the order listed)";
    if (axis.Kind == TSweepAxis::Grid) return "grid (cells a side)";
    const TModelParameter& p = *SweepParameter(definition, axis.Name);
    if (!p.Title.empty()) return p.Title;
    return p.Kind == TParameterKind::Flag ? p.Name + " (0 off, 1 on)" : p.Name;
}

// Per setting: the number of runs with rows, and each figure's values from the runs that reported
// it; Developed takes every run.
struct TSettingFigures {
    int64_t Runs = 0;
    std::vector<double> Dimension, Gyration, Developed, EdgeStep;
    std::vector<double> Estimates[EstimatorCount];

    const std::vector<double>& Of(TDimensionMethod method) const
    {
        // MassRadius selects Dimension; any other method is cast to an estimator index.
        return method == TDimensionMethod::MassRadius ? Dimension : Estimates[static_cast<size_t>(method)];
    }
};

const std::optional<double>& FigureOf(const TRunRow& row, TDimensionMethod method)
{
    // .at checks the method's index against the row's estimates.
    return method == TDimensionMethod::MassRadius ? row.Dimension : row.Estimates.at(static_cast<size_t>(method));
}

const char* MethodTitle(TDimensionMethod method)
{
    return method == TDimensionMethod::MassRadius ? "Mass-radius" : Estimators[static_cast<size_t>(method)].Title;
}

std::vector<TSettingFigures> Figures(const TSweepDefinition& definition, const TRowScan& scan)
{
    // Each row goes to its run's setting; a setting without rows keeps Runs 0 and empty vectors.
    std::vector<TSettingFigures> figures(static_cast<size_t>(definition.SettingCount()));
    for (const auto& [index, row] : scan.Rows) {
        TSettingFigures& f = figures[static_cast<size_t>(definition.SettingOf(index))];
        ++f.Runs;
        if (row.Dimension) f.Dimension.push_back(*row.Dimension);
        if (row.Gyration) f.Gyration.push_back(*row.Gyration);
        f.Developed.push_back(row.Developed);
        if (row.EdgeStep) f.EdgeStep.push_back(*row.EdgeStep);
        for (size_t e = 0; e < EstimatorCount; ++e)
            if (row.Estimates[e]) f.Estimates[e].push_back(*row.Estimates[e]);
    }
    return figures;
}

void WriteText(const std::string& text, const fs::path& path)
{
    TAtomicFile file(path.string());
    std::FILE* stream = file.Stream();
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        throw TFileError("cannot write '" + path.string() + "': " + TAtomicFile::ErrorText(errno));
    file.Commit();
}

} // namespace

TSweepDefinition ReadDefinition(const fs::path& folder)
{
    const fs::path path = TSweepFolder(folder).Definition();
    std::error_code ec;
    // The error code keeps is_directory from throwing, so a missing path gets this usage message.
    if (!fs::is_directory(folder, ec)) throw TUsageError("'" + folder.string() + "' is not a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TUsageError("'" + folder.string() + "' is not a sweep folder: it has no " + TSweepFolder::DefinitionName);
    std::stringstream content;
    content << in.rdbuf();
    try {
        return TSweepDefinition::FromJson(content.str());
    } catch (const TUsageError& e) {
        // A parse error is rethrown with the definition file's path in front.
        throw TUsageError("'" + path.string() + "' is not a sweep definition: " + e.what());
    }
}

bool KeepsPicture(const TSweepDefinition& definition, int64_t index)
{
    // With Pictures set every run keeps one; otherwise only runs whose index is a multiple of
    // Seeds, e.g. 0, 5, 10 for five seeds.
    return definition.Pictures || index % definition.Seeds == 0;
}

std::string MergedRuns(const TSweepDefinition& definition, const TRowScan& scan)
{
    std::string text = MergedRunColumns(definition) + "\n";
    // A short row's estimates are n/a.
    const std::string missing(2 * EstimatorCount, ',');
    for (const auto& [index, row] : scan.Rows) text += row.Text + (row.Short ? missing : std::string()) + "\n";
    return text;
}

std::string SettingSummary(const TSweepDefinition& definition, const TRowScan& scan)
{
    std::string text;
    for (const TSweepAxis& axis : definition.Axes()) text += AxisColumn(axis) + ",";
    text += "runs,fractal_dimension_mean,fractal_dimension_sd,"
                       "radius_of_gyration_mean,radius_of_gyration_sd,developed_mean,developed_sd,"
                       "edge_step_mean,edge_step_sd,edge_reached";
    for (const TEstimator& e : Estimators) text += std::string(",") + e.Key + "_mean," + e.Key + "_sd";
    text += "\n";
    const std::vector<TSettingFigures> figures = Figures(definition, scan);
    // Each call adds two fields, the mean and the deviation, each left empty when MeanAndDeviation
    // gives none.
    const auto spread = [](const std::vector<double>& values) {
        const TMeanDeviation m = MeanAndDeviation(values);
        return "," + (m.Mean ? ShortestText(*m.Mean) : std::string()) + "," +
               (m.Deviation ? ShortestText(*m.Deviation) : std::string());
    };
    for (int64_t s = 0; s < definition.SettingCount(); ++s) {
        const TSettingFigures& f = figures[static_cast<size_t>(s)];
        bool first = true;
        for (const TSweepAxis& axis : definition.Axes()) {
            if (!first) text += ',';
            first = false;
            // A setting's axis values are read from its first run.
            text += definition.AxisText(definition.FirstRunOf(s), axis);
        }
        text += "," + std::to_string(f.Runs);
        text += spread(f.Dimension) + spread(f.Gyration) + spread(f.Developed) + spread(f.EdgeStep);
        // edge_reached counts the runs that reported an edge step.
        text += "," + std::to_string(f.EdgeStep.size());
        for (const std::vector<double>& values : f.Estimates) text += spread(values);
        text += "\n";
    }
    return text;
}

TDimensionPlot DimensionPlotOf(const TSweepDefinition& definition, const TRowScan& scan, TDimensionMethod method)
{
    const std::vector<TSweepAxis> axes = definition.Axes();
    std::vector<TSweepAxis> varying = definition.Varying();
    // With nothing varying, the first parameter, as a sweep of the window's
    // model always showed its noise.
    const TSweepAxis xAxis = !varying.empty() ? varying.front() : axes.size() > 2 ? axes[1] : axes.front();
    std::vector<TSweepAxis> others;
    for (const TSweepAxis& axis : varying)
        if (axis != xAxis) others.push_back(axis);

    TDimensionPlot plot;
    plot.XTitle = AxisTitle(definition, xAxis);
    plot.YTitle = std::string(MethodTitle(method)) + " dimension (mean ± standard deviation over the seeds)";
    std::vector<TSweepAxis> constant;
    for (const TSweepAxis& axis : Constant(definition))
        if (axis != xAxis) constant.push_back(axis);
    const std::string constantLabels = Labels(definition, 0, constant);
    plot.Title = std::string(MethodTitle(method)) + " dimension against " + AxisColumn(xAxis) + ": " +
                 (constantLabels.empty() ? std::string() : constantLabels + ", ") + SeedsText(definition);

    // Series in the order their first setting comes in the sweep.
    std::map<std::vector<size_t>, size_t> seriesOf;
    const std::vector<TSettingFigures> figures = Figures(definition, scan);
    for (int64_t s = 0; s < definition.SettingCount(); ++s) {
        const std::vector<size_t> at = definition.Position(s);
        // The key is this setting's position on the other varying axes, so settings that differ
        // only in x share a series.
        std::vector<size_t> key;
        for (const TSweepAxis& axis : others)
            key.push_back(at[static_cast<size_t>(std::find(axes.begin(), axes.end(), axis) - axes.begin())]);
        const int64_t firstRun = definition.FirstRunOf(s);
        // emplace inserts only a new key, mapping it to the next series index; an existing key
        // yields its index, so series keep the order of first appearance, not map order.
        auto [entry, inserted] = seriesOf.emplace(key, plot.Series.size());
        if (inserted) {
            TPlotSeries series;
            series.Name = others.empty() ? "mean of " + SeedsText(definition) : Labels(definition, firstRun, others);
            plot.Series.push_back(series);
        }
        const TSettingFigures& f = figures[static_cast<size_t>(s)];
        const TMeanDeviation m = MeanAndDeviation(f.Of(method));
        // A setting with no values still creates its series but adds no point to it.
        if (!m.Mean) continue;
        plot.Series[entry->second].Points.push_back({definition.AxisValue(firstRun, xAxis), *m.Mean, m.Deviation});
    }
    // A doubtful run as the run's own summary would call it.
    plot.MarkedName = "doubtful run (edge before the end, or outside 1..2)";
    for (const auto& [index, row] : scan.Rows) {
        const std::optional<double>& value = FigureOf(row, method);
        if (!value) continue;
        // A run is marked when it reached the edge before its last step or its value lies outside
        // 1..2.
        const bool edge = row.EdgeStep && *row.EdgeStep < row.Steps;
        if (edge || *value < 1 || *value > 2)
            plot.Marked.push_back({definition.AxisValue(index, xAxis), *value});
    }
    // Points arrive in setting order, which need not be increasing x, so each series is sorted by
    // X.
    for (TPlotSeries& series : plot.Series)
        std::sort(series.Points.begin(), series.Points.end(),
                  [](const TPlotPoint& a, const TPlotPoint& b) { return a.X < b.X; });
    return plot;
}

namespace {

// A history file as the run wrote it; empty when it is missing or not one.
std::vector<TGrowthRow> ReadHistory(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<TGrowthRow> rows;
    std::string line;
    // The first line is skipped as a header; a file that cannot be opened or is empty yields no
    // rows.
    if (!in || !std::getline(in, line)) return rows;
    while (std::getline(in, line)) {
        TGrowthRow row;
        long long developed = 0, step = 0, radius = 0;
        double gyration = 0;
        int read = std::sscanf(line.c_str(), "%lld,%lld,%lld,%lf", &developed, &step, &radius, &gyration);
        // A line with fewer than three numbers discards the whole history, not just that line.
        if (read < 3) return {};
        row.Developed = developed;
        row.Step = step;
        row.MaxRadius = radius;
        // Gyration is set only when the line has a fourth number.
        if (read == 4) row.Gyration = gyration;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TDimensionPlot SizePlotOf(const fs::path& folder, const TSweepDefinition& definition, const TRowScan& scan)
{
    const std::vector<TSweepAxis> varying = definition.Varying();
    const std::vector<TSweepAxis> constant = Constant(definition);
    TDimensionPlot plot;
    // LogX makes WriteDimensionPlot draw a logarithmic x axis and deviation bands instead of error
    // bars.
    plot.LogX = true;
    plot.XTitle = "developed cells N";
    plot.YTitle = "local slope d log N / d log Rg (mean ± standard deviation over the seeds)";
    const std::string constantLabels = Labels(definition, 0, constant);
    plot.Title = "Growth-history dimension against size" +
                 (constantLabels.empty() ? std::string(": ") : ": " + constantLabels + ", ") + SeedsText(definition);
    for (int64_t s = 0; s < definition.SettingCount(); ++s) {
        // The rows of all runs lie on the same grid of N, so the seeds meet
        // at each N they reached.
        std::map<int64_t, std::vector<double>> slopes;
        // The runs of setting s are FirstRunOf(s) through FirstRunOf(s)+Seeds-1; a run without a
        // row is skipped.
        for (int64_t index = definition.FirstRunOf(s); index < definition.FirstRunOf(s) + definition.Seeds; ++index) {
            if (!scan.Rows.count(index)) continue;
            // Below 50 cells the slope says more about the lattice than
            // about the cluster, and it would set the plot's scale.
            for (const TLocalSlope& slope : LocalSlopes(ReadHistory(TSweepFolder(folder).History(definition, index))))
                if (slope.Developed >= 50) slopes[slope.Developed].push_back(slope.Slope);
        }
        TPlotSeries series;
        series.Name = varying.empty() ? "mean of " + SeedsText(definition)
                                      : Labels(definition, definition.FirstRunOf(s), varying);
        // The map orders entries by N, so points come out in increasing X without a sort.
        for (const auto& [n, values] : slopes) {
            const TMeanDeviation m = MeanAndDeviation(values);
            series.Points.push_back({static_cast<double>(n), *m.Mean, m.Deviation});
        }
        plot.Series.push_back(series);
    }
    return plot;
}

TReportOutcome WriteReport(const fs::path& root, const TSweepDefinition& definition, TDimensionMethod method)
{
    const TSweepFolder folder(root);
    TReportOutcome outcome;
    const TRowScan scan = ReadRows(root, definition);
    outcome.Runs = definition.RunCount();
    outcome.Present = static_cast<int64_t>(scan.Rows.size());
    outcome.Warnings = scan.Warnings;

    // Records a path only after its writer has returned.
    const auto written = [&](const fs::path& path) { outcome.Written.push_back(path.string()); };
    WriteText(MergedRuns(definition, scan), folder.MergedRuns());
    written(folder.MergedRuns());
    WriteText(SettingSummary(definition, scan), folder.SettingSummary());
    written(folder.SettingSummary());
    WriteDimensionPlot(DimensionPlotOf(definition, scan, method), folder.DimensionPlot("png").string(),
                       folder.DimensionPlot("svg").string());
    written(folder.DimensionPlot("png"));
    written(folder.DimensionPlot("svg"));
    WriteDimensionPlot(SizePlotOf(root, definition, scan), folder.SizePlot("png").string(),
                       folder.SizePlot("svg").string());
    written(folder.SizePlot("png"));
    written(folder.SizePlot("svg"));

    // The contact sheet in the sweep's order, a row per value of the
    // slower lists when the fastest varying list is short enough for one.
    const std::vector<TSweepAxis> varying = definition.Varying();
    const std::vector<TSweepAxis> constant = Constant(definition);
    const int64_t settings = definition.SettingCount();
    // By default a near-square grid: 10 settings give ceil(sqrt(10)) = 4 columns.
    int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(settings))));
    if (!varying.empty()) {
        const size_t fastest = definition.AxisSize(varying.back());
        // A fastest varying axis of 2 to 12 values sets the columns, so each row holds one pass
        // along it: 3 grids by 4 models give 4 columns.
        if (fastest >= 2 && fastest <= 12) columns = static_cast<int>(fastest);
    }
    std::vector<TSheetPicture> pictures;
    for (int64_t s = 0; s < settings; ++s) {
        const int64_t index = definition.FirstRunOf(s);
        TSheetPicture picture;
        picture.Label = varying.empty() ? Labels(definition, index, constant) : Labels(definition, index, varying);
        // Only a setting whose first run has a row gets a path; the rest get the placeholder.
        if (scan.Rows.count(index)) picture.Path = folder.Picture(definition, index).string();
        pictures.push_back(picture);
    }
    // Constant labels join the title only when something varies; when nothing does, they already
    // label each picture.
    const std::string title = "Clusters at seed " + std::to_string(definition.FirstSeed) +
                              (constant.empty() || varying.empty() ? std::string() : ": " + Labels(definition, 0, constant));
    WriteContactSheet(pictures, title, columns, folder.ContactSheet().string());
    written(folder.ContactSheet());
    return outcome;
}

} // namespace sorvanel
