#pragma once
// The command line of sorvanel-batch.

#include "OptionTable.h"
#include "RunOptions.h"
#include "TreeSvg.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanel {

// The run's own options (TRunOptions), and how many runs, their files and
// their checkpoints.
struct TBatchOptions : TRunOptions {
    int32_t Runs = 1;
    std::string Png;
    std::string Curve;
    std::string Log;
    std::string History;
    std::string Svg;
    TSvgStyle SvgStyle;
    // The run's checkpoint (with the seed added under --runs), and how
    // often it is written; Resume: the run goes on from it.
    std::string Checkpoint;
    double CheckpointEvery = 600;
    bool Resume = false;
    bool Quiet = false;
    bool Json = false;
    bool Help = false;
    bool Version = false;
};

constexpr int32_t MaxRuns = 10000;

// Reads the arguments after the program name. Options take their value from
// the next argument (so "--noise -3" works) or after "=". A later option
// replaces an earlier one. Throws TUsageError.
TBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments);

// "growth.png" with seed 42 gives "growth-42.png"; a name without extension
// gets the seed at its end. The folder part is kept.
std::string SeededPath(const std::string& path, uint32_t seed);

// The options, in the order --help lists them.
const TOptionTable<TBatchOptions>& BatchOptionTable();
// --help: the usage line, the options and what the runs do.
std::string BatchUsage();

} // namespace sorvanel
