#pragma once
// The rows of a sweep: one line per finished run, appended to the row file
// of the part of the sweep that ran it, and read back from all of them.
//
// A row is written with one write() and synced before the next run's row,
// so a killed process leaves at most one unfinished line at the end of its
// own file. A line without its newline never counts, and the next process
// that appends to that file cuts it away first.

#include "Estimators.h"
#include "GrowthRun.h"
#include "SweepFolder.h"
#include "SweepDefinition.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// The columns of a row file: the index, the settings (the model, its
// parameters, the grid, the seed), then the figures; runs.csv has the same
// without "seconds".
std::string RunColumns(const TSweepDefinition& definition);
std::string MergedRunColumns(const TSweepDefinition& definition);
// Rows without the estimates of the dimension beside the mass-radius one;
// they still count, with those estimates n/a.
std::string ShortRunColumns(const TSweepDefinition& definition);

// A finished run as its row, with the newline. Numbers are written as the
// shortest text that reads back as the same double, so a row says exactly
// what the batch runner's JSON says.
std::string RunRow(const TSweepDefinition& definition, int64_t index, const TRunResult& result);

struct TRunRow {
    int64_t Index = 0;
    std::string Text; // the row without "seconds" and without the newline
    int32_t Steps = 0;
    int32_t Developed = 0;
    std::optional<double> Gyration;
    std::optional<double> Dimension;
    std::optional<int32_t> EdgeStep;
    // The other estimates, in the order of Estimators.
    std::array<std::optional<double>, EstimatorCount> Estimates;
    // A row of the short form: Text lacks the estimates' columns.
    bool Short = false;

    // The estimate of that name ("growth"); a name of none is a fault.
    const std::optional<double>& Estimate(std::string_view name) const { return Estimates.at(*FindEstimator(name)); }
};

struct TRowScan {
    std::map<int64_t, TRunRow> Rows; // each run once, by index
    // Lines that are not rows of this sweep, each with its file and line.
    std::vector<std::string> Warnings;
};

// Reads every row file in the folder. A row counts only when it is a whole
// line, its index belongs to the sweep and its settings are that index's;
// of two rows for one run the first (by file, then line) is kept.
TRowScan ReadRows(const std::filesystem::path& folder, const TSweepDefinition& definition);
// One file's text, as ReadRows reads it; for the tests.
void ScanRows(const std::string& text, const std::string& fileName, const TSweepDefinition& definition,
              TRowScan& scan);

// The row file this process appends to. Opening it takes an exclusive lock
// (two processes on the same part of a sweep would run every run twice and
// cut each other's lines) and cuts away an unfinished last line.
class TRowFile {
public:
    // Throws TFileError; TUsageError when another process holds the file.
    // A new file starts with the columns' line.
    TRowFile(std::filesystem::path path, std::string columns);
    ~TRowFile();
    TRowFile(const TRowFile&) = delete;
    TRowFile& operator=(const TRowFile&) = delete;

    // Writes the whole line at once and syncs it. Throws TFileError.
    void Append(const std::string& line);
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
    int FDescriptor = -1;
};

// Shortest round-trip text of a double.
std::string ShortestText(double value);

} // namespace sorvanel
