#pragma once
// Every path of a sweep's folder, so that the runner, the report, the rows
// and Python ask one place:
//
//   sweep.json                 the definition
//   runs-I-of-N.csv            the rows part I of N appends to
//   pictures/run-....png       a run's picture (see Picture)
//   pictures/run-....svg       with --pictures, its tree, named as its picture
//   histories/run-....csv      a run's growth history, named as its picture
//   checkpoints/INDEX.ckpt     a run stopped part way, by its index
//   runs.csv, summary.csv, dimension.png and .svg, dimension_vs_size.png
//   and .svg, clusters.png     the report

#include "SweepDefinition.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace sorvanel {

class TSweepFolder {
public:
    static constexpr const char* DefinitionName = "sweep.json";

    explicit TSweepFolder(std::filesystem::path root) : FRoot(std::move(root)) {}
    const std::filesystem::path& Root() const { return FRoot; }

    std::filesystem::path Definition() const { return FRoot / DefinitionName; }
    std::filesystem::path RowFile(int32_t shard, int32_t shards) const;
    std::filesystem::path Pictures() const { return FRoot / "pictures"; }
    std::filesystem::path Histories() const { return FRoot / "histories"; }
    std::filesystem::path Checkpoints() const { return FRoot / "checkpoints"; }
    // A run's picture: its index, then its settings, so that a listing
    // sorts in run order and says what each is.
    std::filesystem::path Picture(const TSweepDefinition& definition, int64_t index) const;
    // A run's tree as a drawing: beside its picture, of the same name.
    std::filesystem::path Tree(const TSweepDefinition& definition, int64_t index) const;
    // A run's growth history: as its picture, in its own folder.
    std::filesystem::path History(const TSweepDefinition& definition, int64_t index) const;
    // Named by the run's index alone, so that any part of a split sweep
    // finds the checkpoint of a run another part began.
    std::filesystem::path Checkpoint(int64_t index) const;

    std::filesystem::path MergedRuns() const { return FRoot / "runs.csv"; }
    std::filesystem::path SettingSummary() const { return FRoot / "summary.csv"; }
    // extension: "png" or "svg".
    std::filesystem::path DimensionPlot(const char* extension) const;
    std::filesystem::path SizePlot(const char* extension) const;
    std::filesystem::path ContactSheet() const { return FRoot / "clusters.png"; }

private:
    std::filesystem::path FRoot;
};

// "runs-2-of-3.csv"
std::string RowFileName(int32_t shard, int32_t shards);
bool IsRowFileName(const std::string& name);

} // namespace sorvanel
