#pragma once
// The two commands of sorvanel-sweep on a sweep's folder. Both need the
// application object of OffscreenApplication, made before any thread
// starts: Qt takes the thread that first uses it for the main thread.

#include "SweepOptions.h"

#include <filesystem>

namespace sorvanel {

constexpr int ExitSweepFailed = 1;
constexpr int ExitSweepBadInput = 2;

// Makes or resumes the folder, runs this part's runs that have no row yet
// and, for a sweep without parts, reports once every run has its row.
// Throws TUsageError before it changes anything in the folder.
int RunSweep(const TSweepOptions& options);

// Writes the report of the folder's rows; 1 when runs are missing.
// Throws TUsageError.
int ReportSweep(const std::filesystem::path& folder, TDimensionMethod method = TDimensionMethod::Growth);

} // namespace sorvanel
