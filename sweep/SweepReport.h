#pragma once
// A sweep's folder and what its report makes of it: the definition, the
// merged table of runs, the table of settings, the dimension plot and the
// contact sheet.

#include "SweepDefinition.h"
#include "SweepPlot.h"
#include "SweepTable.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvanel {

extern const char* const DefinitionFileName; // "sweep.json"
extern const char* const PictureFolderName;  // "pictures"

// The definition a sweep folder holds. Throws TUsageError.
TSweepDefinition ReadDefinition(const std::filesystem::path& folder);

// Where a run keeps its picture, inside the sweep's folder: its index, then
// its settings, so that a listing sorts in run order and says what each is.
std::filesystem::path PicturePath(const std::filesystem::path& folder, const TSweepDefinition& definition,
                                  int64_t index);
// Whether a run keeps its picture: every run with --pictures, otherwise the
// first seed of each setting, for the contact sheet.
bool KeepsPicture(const TSweepDefinition& definition, int64_t index);

// runs.csv: the rows by index, each once, without "seconds".
std::string MergedRuns(const TRowScan& scan);
// summary.csv: one row per setting.
std::string SettingSummary(const TSweepDefinition& definition, const TRowScan& scan);
// The dimension against the first list that varies, a series per
// combination of the other varying lists.
TDimensionPlot DimensionPlotOf(const TSweepDefinition& definition, const TRowScan& scan);

struct TReportOutcome {
    int64_t Runs = 0;
    int64_t Present = 0;
    std::vector<std::string> Warnings;
    std::vector<std::string> Written; // paths, in the order written
};

// Writes every file of the report, each atomically; needs the application
// object of OffscreenApplication. Throws TFileError.
TReportOutcome WriteReport(const std::filesystem::path& folder, const TSweepDefinition& definition);

} // namespace sorvanel
