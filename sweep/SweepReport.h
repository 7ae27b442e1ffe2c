#pragma once
// What the report makes of a sweep's folder: the definition, the
// merged table of runs, the table of settings, the dimension plot and the
// contact sheet.

#include "SweepDefinition.h"
#include "SweepFolder.h"
#include "SweepPlot.h"
#include "SweepTable.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel {

// The estimate of the dimension that dimension.png shows: the estimators in
// their order, then the mass-radius one.
enum class TDimensionMethod { Growth, Sandbox, Box, MassRadius };
static_assert(static_cast<size_t>(TDimensionMethod::MassRadius) == EstimatorCount,
              "one method for each estimator, in its order");
// "growth", "sandbox", "box", "mass-radius"; empty for any other text.
std::optional<TDimensionMethod> DimensionMethodNamed(const std::string& name);

// The definition a sweep folder holds. Throws TUsageError.
TSweepDefinition ReadDefinition(const std::filesystem::path& folder);

// Whether a run keeps its picture: every run with --pictures, otherwise the
// first seed of each setting, for the contact sheet.
bool KeepsPicture(const TSweepDefinition& definition, int64_t index);

// runs.csv: the rows by index, each once, without "seconds".
std::string MergedRuns(const TSweepDefinition& definition, const TRowScan& scan);
// summary.csv: one row per setting.
std::string SettingSummary(const TSweepDefinition& definition, const TRowScan& scan);
// The dimension by the method against the first list that varies, a
// series per combination of the other varying lists, and each doubtful run
// (edge reached before its end, or outside 1..2) as a point of its own.
TDimensionPlot DimensionPlotOf(const TSweepDefinition& definition, const TRowScan& scan,
                               TDimensionMethod method = TDimensionMethod::Growth);
// The local slope of the growth history against the cluster's size, a
// series per setting, from the histories the folder holds.
TDimensionPlot SizePlotOf(const std::filesystem::path& folder, const TSweepDefinition& definition,
                          const TRowScan& scan);

struct TReportOutcome {
    int64_t Runs = 0;
    int64_t Present = 0;
    std::vector<std::string> Warnings;
    std::vector<std::string> Written; // paths, in the order written
};

// Writes every file of the report, each atomically; needs the application
// object of OffscreenApplication. Throws TFileError.
TReportOutcome WriteReport(const std::filesystem::path& folder, const TSweepDefinition& definition,
                           TDimensionMethod method = TDimensionMethod::Growth);

} // namespace sorvanel
