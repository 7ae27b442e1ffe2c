/*
 * Builds every path of a sweep's folder from its root, and recognises the names of row files. A
 * run's picture, tree and history all take one name, made of the run's index padded to six digits,
 * its value on each axis as the definition's AxisText gives it, and its seed, so the three files
 * of a run match and a listing sorts in run order. Checkpoints are named by the bare index alone,
 * and row file names carry the shard and the shard count.
 */
#include "SweepFolder.h"

#include <cstdio>
#include <vector>

namespace sorvanel {

namespace fs = std::filesystem;

namespace {

// Text of a sanitised setting for a file name: the texts convert, so they
// hold no separator, but a name is only ever made of safe characters.
std::string NamePart(const std::string& text)
{
    std::string part;
    for (char c : text) {
        // Only ASCII digits, letters, '.', '+' and '-' pass; any other byte becomes '_', so "a b"
        // gives "a_b" while "1e-3" stays as it is.
        const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                          c == '+' || c == '-';
        part += safe ? c : '_';
    }
    return part;
}

// "run-000012_noise-3_..._seed-5", without the extension.
std::string RunName(const TSweepDefinition& definition, int64_t index)
{
    char number[32];
    // Zero-padded to six digits: index 12 gives "run-000012"; from index 1000000 on the number
    // simply grows wider.
    std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(index));
    std::string name = std::string("run-") + number;
    // The window's model alone keeps the names its sweeps always had.
    const bool named = definition.Models != std::vector<std::string>{DefaultModel().Name};
    for (const TSweepAxis& axis : definition.Axes()) {
        if (axis.Kind == TSweepAxis::Model && !named) continue;
        const std::string text = definition.AxisText(index, axis);
        // Empty text means the run's model lacks this parameter, so no "_noise-" with nothing
        // after it is written.
        if (axis.Kind == TSweepAxis::Parameter && text.empty()) continue;
        name += "_" + AxisColumn(axis) + "-" + NamePart(text);
    }
    // The seed is FirstSeed plus the run's place within its setting: with FirstSeed 1, Seeds 3 and
    // index 5 it is 1 + 5 % 3 = 3.
    return name + "_seed-" + std::to_string(definition.FirstSeed + index % definition.Seeds);
}

} // namespace

fs::path TSweepFolder::RowFile(int32_t shard, int32_t shards) const
{
    return FRoot / RowFileName(shard, shards);
}

fs::path TSweepFolder::Picture(const TSweepDefinition& definition, int64_t index) const
{
    return Pictures() / (RunName(definition, index) + ".png");
}

fs::path TSweepFolder::Tree(const TSweepDefinition& definition, int64_t index) const
{
    return Pictures() / (RunName(definition, index) + ".svg");
}

fs::path TSweepFolder::History(const TSweepDefinition& definition, int64_t index) const
{
    return Histories() / (RunName(definition, index) + ".csv");
}

fs::path TSweepFolder::Checkpoint(int64_t index) const
{
    // Unpadded, unlike a picture's name: index 12 gives "12.ckpt".
    return Checkpoints() / (std::to_string(index) + ".ckpt");
}

fs::path TSweepFolder::DimensionPlot(const char* extension) const
{
    return FRoot / (std::string("dimension.") + extension);
}

fs::path TSweepFolder::SizePlot(const char* extension) const
{
    return FRoot / (std::string("dimension_vs_size.") + extension);
}

std::string RowFileName(int32_t shard, int32_t shards)
{
    return "runs-" + std::to_string(shard) + "-of-" + std::to_string(shards) + ".csv";
}

bool IsRowFileName(const std::string& name)
{
    // runs-I-of-N.csv with plain decimal I and N.
    const auto digits = [&name](size_t& at) {
        // The lambda moves at past a run of ASCII digits and reports whether it took at least one.
        const size_t start = at;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at > start;
    };
    if (!name.starts_with("runs-")) return false;
    // Five is the length of "runs-".
    size_t at = 5;
    if (!digits(at) || name.compare(at, 4, "-of-") != 0) return false;
    at += 4;
    if (!digits(at)) return false;
    // Whatever follows N must be exactly ".csv": "runs-2-of-3.csv" passes, while
    // "runs-2-of-3.csv.tmp" and "runs-2-of-.csv" fail.
    return name.substr(at) == ".csv";
}

} // namespace sorvanel
