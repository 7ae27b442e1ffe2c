/*
 * Writes and reads the row files of a sweep. RunRow turns a run's result into one CSV line, and
 * RunColumns names its columns. TRowFile appends these lines to one part's file under an exclusive
 * lock and syncs each one. ReadRows merges every part's file into one TRowScan keyed by run index.
 * A row counts only when its settings match the definition; a shorter form without the estimate
 * columns is also accepted. A last line cut off without its newline is ignored when reading and
 * cut away when a row file is opened again.
 */
#include "SweepTable.h"

#include "AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanel {

namespace {

// Gives index, one column per axis, then seed, which is why ScanRows counts the setting fields as
// the axes plus 2.
std::string SettingColumns(const TSweepDefinition& definition)
{
    std::string text = "index";
    for (const TSweepAxis& axis : definition.Axes()) text += "," + AxisColumn(axis);
    return text + ",seed";
}

// ScanRows reads these by position, f[0] to f[6], so their order here and there must stay the
// same.
constexpr const char* FigureColumns = ",steps,developed,max_radius_px,radius_of_gyration,fractal_dimension,"
                                      "fractal_dimension_se,edge_step";
// After the settings: 7 figures, each estimate and its standard error,
// the seconds.
constexpr size_t FigureFields = 7;
// Two fields per estimator, its dimension and that dimension's standard error.
constexpr size_t EstimateFields = 2 * EstimatorCount;

std::string EstimateColumns()
{
    std::string text;
    for (const TEstimator& e : Estimators) text += std::string(",") + e.Key + "," + e.Key + "_se";
    return text;
}

// Accepts only text that from_chars takes whole: "12" gives 12, while "12x", " 12" and "" give no
// value.
template <typename T>
std::optional<T> Number(const std::string& text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An empty field is n/a; anything else must be a number. False when the
// field is neither.
template <typename T>
bool Optional(const std::string& text, std::optional<T>& target)
{
    // An empty field resets the target, so a row's n/a does not keep a value from before.
    if (text.empty()) {
        target.reset();
        return true;
    }
    target = Number<T>(text);
    return target.has_value();
}

} // namespace

// The seconds come last in a row file; MergedRunColumns is the same header without them.
std::string RunColumns(const TSweepDefinition& definition)
{
    return MergedRunColumns(definition) + ",seconds";
}

std::string MergedRunColumns(const TSweepDefinition& definition)
{
    return SettingColumns(definition) + FigureColumns + EstimateColumns();
}

// Names the columns of the shorter form, whose rows have no estimate columns.
std::string ShortRunColumns(const TSweepDefinition& definition)
{
    return SettingColumns(definition) + FigureColumns + ",seconds";
}

// Gives the shortest text that reads back as the same double, such as "0.1" for 0.1.
std::string ShortestText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

std::string RunRow(const TSweepDefinition& definition, int64_t index, const TRunResult& result)
{
    // A missing value becomes an empty field, which Optional reads back as n/a.
    const auto optional = [](const auto& value) { return value ? ShortestText(*value) : std::string(); };
    // The settings as the definition names them: the run's are the same.
    std::string row = definition.SettingsFields(index);
    row += "," + std::to_string(result.StepsRun);
    row += "," + std::to_string(result.Developed);
    row += "," + std::to_string(result.MaxRadius);
    row += "," + optional(result.Gyration);
    row += "," + (result.Dimension ? ShortestText(result.Dimension->Dimension) : std::string());
    row += "," + (result.Dimension ? ShortestText(result.Dimension->StandardError) : std::string());
    row += "," + (result.EdgeStep ? std::to_string(*result.EdgeStep) : std::string());
    for (const TEstimator& e : Estimators) {
        // Each estimator names, by a pointer to member, the fit in the result that it fills.
        const std::optional<TDimensionFit>& fit = result.*e.Fit;
        row += "," + (fit ? ShortestText(fit->Dimension) : std::string());
        row += "," + (fit ? ShortestText(fit->StandardError) : std::string());
    }
    // to_chars, unlike printf, ignores the locale a Qt program sets.
    char seconds[64];
    // Fixed with three decimals: 1.23456 seconds is written as "1.235".
    const auto end = std::to_chars(seconds, seconds + sizeof seconds, result.Seconds, std::chars_format::fixed, 3).ptr;
    row += ",";
    row.append(seconds, end);
    row += '\n';
    return row;
}

void ScanRows(const std::string& text, const std::string& fileName, const TSweepDefinition& definition,
              TRowScan& scan)
{
    const int64_t runs = definition.RunCount();
    const std::string columns = RunColumns(definition);
    const std::string shortColumns = ShortRunColumns(definition);
    // With 3 axes, settings is 5 and a full row has 5+7+6+1 = 19 fields, since EstimatorCount is 3
    // by the header's static_assert; a short row has 13.
    const size_t settings = definition.Axes().size() + 2;
    const size_t rowFields = settings + FigureFields + EstimateFields + 1;
    const size_t shortRowFields = settings + FigureFields + 1;
    size_t start = 0;
    int64_t lineNumber = 0;
    // A last line without its newline is a row still being written, or one
    // a kill cut short: it never counts.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        // A header line is skipped wherever it appears, so headers repeated in one file do no
        // harm.
        if (line == columns || line == shortColumns) continue;
        const auto warn = [&](const std::string& why) {
            scan.Warnings.push_back(fileName + " line " + std::to_string(lineNumber) + ": " + why + ", ignored");
        };
        std::vector<std::string> fields = SplitList(line);
        const auto index = Number<int64_t>(fields[0]);
        const bool isShort = fields.size() == shortRowFields;
        if ((fields.size() != rowFields && !isShort) || !index || *index < 0 || *index >= runs) {
            warn("not a row of this sweep");
            continue;
        }
        // The seconds field is cut off, so two rows of one run that differ only in timing count as
        // the same row.
        const std::string merged = line.substr(0, line.rfind(','));
        // The trailing comma keeps settings "1,2" from matching the start of "1,20".
        if (!merged.starts_with(definition.SettingsFields(*index) + ",")) {
            warn("not the settings of run " + std::to_string(*index));
            continue;
        }
        TRunRow row;
        row.Index = *index;
        row.Text = merged;
        row.Short = isShort;
        const std::string* f = &fields[settings];
        const auto steps = Number<int32_t>(f[0]);
        const auto developed = Number<int32_t>(f[1]);
        std::optional<double> se;
        std::optional<double> seconds;
        // The max radius and the standard errors are only checked as numbers and are not kept;
        // fields.back() is the seconds.
        bool numbers = steps && developed && Number<int32_t>(f[2]) && Optional(f[3], row.Gyration) &&
                       Optional(f[4], row.Dimension) && Optional(f[5], se) && Optional(f[6], row.EdgeStep) &&
                       Optional(fields.back(), seconds);
        // Estimates are read only for full rows; a short row keeps row.Estimates as it was built.
        for (size_t e = 0; numbers && !isShort && e < EstimatorCount; ++e)
            numbers = Optional(f[FigureFields + 2 * e], row.Estimates[e]) &&
                      Optional(f[FigureFields + 2 * e + 1], se);
        if (!numbers) {
            warn("a field of run " + std::to_string(*index) + " is not a number");
            continue;
        }
        row.Steps = *steps;
        row.Developed = *developed;
        // The first row of an index stays; a later one is ignored, with a warning only when its
        // text differs.
        const auto [at, inserted] = scan.Rows.emplace(row.Index, row);
        if (!inserted && at->second.Text != row.Text) warn("a second, different row of run " + fields[0]);
    }
}

TRowScan ReadRows(const std::filesystem::path& root, const TSweepDefinition& definition)
{
    const TSweepFolder folder(root);
    namespace fs = std::filesystem;
    // In the order of the parts, so that the kept row does not depend on
    // the order the folder lists its files in.
    std::map<std::pair<int64_t, int64_t>, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.Root(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!IsRowFileName(name)) continue;
        int64_t shard = 0, shards = 0;
        // For "runs-2-of-3" the key is {3, 2}, so the files are read by part count, then by part.
        std::sscanf(name.c_str(), "runs-%" SCNd64 "-of-%" SCNd64, &shard, &shards);
        files[{shards, shard}] = name;
    }
    // An error in listing the folder is seen only after the loop, which ends on it.
    if (ec) throw TFileError("cannot read the folder '" + folder.Root().string() + "': " + ec.message());
    TRowScan scan;
    for (const auto& [key, name] : files) {
        const fs::path path = folder.Root() / name;
        std::ifstream in(path, std::ios::binary);
        if (!in) throw TFileError("cannot read '" + path.string() + "'");
        std::stringstream content;
        content << in.rdbuf();
        ScanRows(content.str(), name, definition, scan);
    }
    return scan;
}

TRowFile::TRowFile(std::filesystem::path path, std::string columns) : FPath(std::move(path))
{
    const std::string name = FPath.string();
    // With O_APPEND each write lands at the current end of the file.
    FDescriptor = ::open(name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (FDescriptor < 0) throw TFileError("cannot write '" + name + "': " + TAtomicFile::ErrorText(errno));
    // The lock does not wait: a part already held by another process is refused, while any other
    // lock error lets the writing go on.
    if (::flock(FDescriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            ::close(FDescriptor);
            FDescriptor = -1;
            throw TUsageError("'" + name + "' is being written by another sorvanel-sweep on this part of the sweep");
        }
        // A file system without locks still takes the rows.
    }
    struct stat status {};
    if (::fstat(FDescriptor, &status) != 0) {
        const int error = errno;
        ::close(FDescriptor);
        FDescriptor = -1;
        throw TFileError("cannot read '" + name + "': " + TAtomicFile::ErrorText(error));
    }
    off_t keep = status.st_size;
    // Back to the end of the last whole line.
    char c = 0;
    while (keep > 0 && ::pread(FDescriptor, &c, 1, keep - 1) == 1 && c != '\n') --keep;
    if (keep != status.st_size && ::ftruncate(FDescriptor, keep) != 0) {
        const int error = errno;
        ::close(FDescriptor);
        FDescriptor = -1;
        throw TFileError("cannot cut the unfinished last line of '" + name + "': " + TAtomicFile::ErrorText(error));
    }
    // A file that is empty, or had no whole line, gets the header first.
    if (keep == 0) {
        try {
            Append(columns + "\n");
        } catch (...) {
            ::close(FDescriptor);
            FDescriptor = -1;
            throw;
        }
    }
}

TRowFile::~TRowFile()
{
    if (FDescriptor >= 0) ::close(FDescriptor);
}

void TRowFile::Append(const std::string& line)
{
    const ssize_t written = ::write(FDescriptor, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size())) {
        // A short write without an errno is reported as a full disk.
        const int error = written < 0 ? errno : ENOSPC;
        // A part of a line is cut away again, so that it cannot join the
        // next row.
        if (written > 0) {
            struct stat status {};
            // Cuts back by the bytes written, which O_APPEND put at the end.
            if (::fstat(FDescriptor, &status) == 0) (void)::ftruncate(FDescriptor, status.st_size - written);
        }
        throw TFileError("cannot write '" + FPath.string() + "': " + TAtomicFile::ErrorText(error));
    }
    // Syncing each row means a row whose Append returned is already on disk when the next run
    // starts.
    if (::fdatasync(FDescriptor) != 0)
        throw TFileError("cannot write '" + FPath.string() + "': " + TAtomicFile::ErrorText(errno));
}

} // namespace sorvanel
