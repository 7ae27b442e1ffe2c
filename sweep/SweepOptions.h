#pragma once
// The command line of sorvanel-sweep.

#include "OptionTable.h"
#include "SweepDefinition.h"
#include "SweepReport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvanel {

class TRunPoll;

enum class TSweepCommand { Run, Report, Help, Version };

struct TSweepOptions {
    TSweepCommand Command = TSweepCommand::Help;
    std::string Folder;
    TSweepDefinition Definition;
    int32_t Jobs = 0; // 0: one per core
    int32_t Shard = 1;
    int32_t Shards = 1;
    bool Sharded = false;
    bool Quiet = false;
    // Seconds between the checkpoints of the runs in flight; 0 for none.
    double CheckpointEvery = 0;
    TDimensionMethod Dimension = TDimensionMethod::Growth; // for dimension.png
    // Told now and then, on the thread that called RunSweep, how many of
    // this part's runs have a row: a caller's own progress display.
    std::function<void(int64_t done, int64_t total)> Progress;
    // Asked by the runs between their steps, and on that thread while it
    // waits, whether to stop: a caller's own way of stopping the sweep
    // (a script's Ctrl-C). Null for none.
    TRunPoll* Poll = nullptr;
};

// Reads the arguments after the program name and checks the definition
// with the model's conversions, so that nothing runs on a bad list. Options
// take their value from the next argument or after "="; a later option
// replaces an earlier one. Throws TUsageError.
TSweepOptions ParseSweepOptions(const std::vector<std::string>& arguments);

// The options of sorvanel-sweep run, in the order --help lists them.
const TOptionTable<TSweepOptions>& SweepOptionTable();
// The bounds of the sweep's own options.
constexpr int32_t MaxJobs = 1024;
constexpr int32_t MaxShards = 1'000'000;
constexpr int32_t MaxSweepSeeds = 1'000'000;
// "'I/N' is not a part ..." after the option's name, else the part.
std::pair<int32_t, int32_t> ShardValue(const std::string& name, const std::string& text);
// --help: both commands' usage, the options and what a sweep writes.
std::string SweepUsage();

} // namespace sorvanel
