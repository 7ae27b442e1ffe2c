#include "SweepRunner.h"

#include "AtomicFile.h"
#include "Checkpoint.h"
#include "GrowthRun.h"
#include "RunPool.h"
#include "SweepFolder.h"
#include "SweepProgress.h"
#include "SweepReport.h"
#include "SweepTable.h"
#include "ToolMessage.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace sorvanel {
namespace {

namespace fs = std::filesystem;

void Warn(const std::string& text) { PrintError("warning: " + text); }

// The sweep's folder, from the first check to the definition on disk. A
// refusal takes away again the folders it made, so that bad input leaves
// the file system as it was.
class TFolderSetup {
public:
    explicit TFolderSetup(fs::path folder) : FFolder(std::move(folder)) {}
    ~TFolderSetup()
    {
        if (FLock >= 0) ::close(FLock);
        if (!FKeep)
            for (const fs::path& made : FMade) ::rmdir(made.c_str());
    }

    void Prepare(const TSweepDefinition& definition)
    {
        std::error_code ec;
        const fs::file_status status = fs::status(FFolder, ec);
        if (fs::exists(status) && !fs::is_directory(status))
            throw TUsageError("--out: '" + FFolder.string() + "' is not a folder");
        if (!fs::exists(status)) Make();
        if (::access(FFolder.c_str(), W_OK | X_OK) != 0)
            throw TUsageError("--out: cannot write in '" + FFolder.string() + "': " + TAtomicFile::ErrorText(errno));

        // Parts of one sweep started together all find the folder without a
        // definition; the lock lets one write it and the others compare.
        FLock = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FLock >= 0) (void)::flock(FLock, LOCK_EX);
        const fs::path file = TSweepFolder(FFolder).Definition();
        if (fs::exists(file, ec)) {
            const TSweepDefinition there = ReadDefinition(FFolder);
            const std::string difference = definition.DifferenceFrom(there);
            if (!difference.empty())
                throw TUsageError("--out: '" + FFolder.string() + "' holds another sweep: " + difference +
                                  " (a new sweep needs a new folder)");
        } else {
            try {
                TAtomicFile json(file.string());
                const std::string text = definition.ToJson();
                if (std::fwrite(text.data(), 1, text.size(), json.Stream()) != text.size())
                    throw TFileError("cannot write '" + file.string() + "': " + TAtomicFile::ErrorText(errno));
                json.Commit();
            } catch (const TFileError& e) {
                throw TUsageError(std::string("--out: ") + e.what());
            }
        }
        FKeep = true;
        if (FLock >= 0) ::close(FLock);
        FLock = -1;
    }

private:
    void Make()
    {
        fs::path target = FFolder.lexically_normal();
        if (!target.has_filename()) target = target.parent_path();
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = target; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
            missing.push_back(p);
            if (p == p.parent_path()) break;
        }
        for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
            if (::mkdir(p->c_str(), 0777) == 0) FMade.insert(FMade.begin(), *p);
            else if (errno != EEXIST)
                throw TUsageError("--out: cannot make the folder '" + p->string() + "': " +
                                  TAtomicFile::ErrorText(errno));
        }
    }

    fs::path FFolder;
    std::vector<fs::path> FMade; // deepest first
    int FLock = -1;
    bool FKeep = false;
};

// A signal's handler removes the temporary files it finds registered and
// then ends the process; a file another thread makes meanwhile would stay
// behind. The workers therefore never take these signals and never make a
// file: they ask the main thread, which makes files only while the signals
// are blocked and takes them only while it waits.
class TFileBroker {
public:
    TFileBroker()
    {
        sigemptyset(&FSignals);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&FSignals, s);
        FEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~TFileBroker()
    {
        if (FEvent >= 0) ::close(FEvent);
    }

    // In the main thread before the workers start, which inherit the mask;
    // Restore takes the signals again, and delivers any that came meanwhile.
    void Block() { pthread_sigmask(SIG_BLOCK, &FSignals, &FUnblocked); }
    void Restore() { pthread_sigmask(SIG_SETMASK, &FUnblocked, nullptr); }

    // From a worker: the file, made by the main thread. Throws TFileError.
    std::unique_ptr<TAtomicFile> Make(const std::string& path)
    {
        if (FHere) return std::make_unique<TAtomicFile>(path);
        TRequest request;
        request.Path = path;
        std::unique_lock<std::mutex> guard(FLock);
        FQueue.push_back(&request);
        Wake();
        FDone.wait(guard, [&] { return request.Done; });
        if (!request.File) throw TFileError(request.Error);
        return std::move(request.File);
    }

    // Without workers the main thread makes its files itself.
    void MakeHere() { FHere = true; }

    // Ends the main thread's wait.
    void Wake()
    {
        const uint64_t one = 1;
        if (FEvent >= 0) (void)!::write(FEvent, &one, sizeof one);
    }

    // From the main thread: makes the files asked for, then waits up to the
    // given time for the next request, taking signals while it waits.
    void Serve(int milliseconds)
    {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            for (TRequest* request : FQueue) {
                try {
                    request->File = std::make_unique<TAtomicFile>(request->Path);
                } catch (const TFileError& e) {
                    request->Error = e.what();
                }
                request->Done = true;
            }
            FQueue.clear();
        }
        FDone.notify_all();
        // Not ppoll: after a handler it would block the signals again, and
        // the handler's own raise, meant to end the process, would wait
        // while this thread made more files.
        pollfd event{FEvent, POLLIN, 0};
        Restore();
        const int ready = ::poll(FEvent >= 0 ? &event : nullptr, FEvent >= 0 ? 1 : 0, milliseconds);
        pthread_sigmask(SIG_BLOCK, &FSignals, nullptr);
        if (ready > 0) {
            uint64_t count = 0;
            (void)!::read(FEvent, &count, sizeof count);
        }
    }

private:
    struct TRequest {
        std::string Path;
        std::unique_ptr<TAtomicFile> File;
        std::string Error;
        bool Done = false;
    };
    sigset_t FSignals;
    sigset_t FUnblocked;
    int FEvent = -1;
    bool FHere = false;
    std::mutex FLock;
    std::condition_variable FDone;
    std::vector<TRequest*> FQueue;
};

// "run 3 (noise 5, sphere 20, death 500, aging off, grid 101, seed 1)": the
// model named unless it is the window's, then its parameters.
std::string Describe(const TSweepDefinition& definition, const TRunSettings& run, int64_t index)
{
    const TModelInfo& model = run.Info();
    std::string text = "run " + std::to_string(index) + " (";
    if (model.Name != DefaultModel().Name) text += "model " + model.Name + ", ";
    for (const TModelParameter& p : model.Parameters) {
        const std::string value = definition.AxisText(index, {TSweepAxis::Parameter, p.Name});
        text += p.Name + " " + (p.Kind == TParameterKind::Flag ? value == "1" ? "on" : "off" : value) + ", ";
    }
    return text + "grid " + GridText(run.Grid) + ", seed " + std::to_string(run.Seed) + ")";
}

// The folder made ready for this part's runs: its subfolders, this part's
// row file and the rows every part has so far.
struct TSweepStart {
    std::unique_ptr<TRowFile> Rows;
    TRowScan Scan;
};

std::optional<TSweepStart> StartSweep(const TSweepOptions& options)
{
    const TSweepFolder folder(options.Folder);
    TFolderSetup(folder.Root()).Prepare(options.Definition);

    std::error_code ec;
    for (const fs::path& made : {folder.Pictures(), folder.Histories(), folder.Checkpoints()}) {
        if (made == folder.Checkpoints() && options.CheckpointEvery <= 0) continue;
        fs::create_directory(made, ec);
        if (ec) {
            PrintError("cannot make the folder '" + made.string() + "': " + ec.message());
            return std::nullopt;
        }
    }
    TSweepStart start;
    try {
        start.Rows = std::make_unique<TRowFile>(folder.RowFile(options.Shard, options.Shards),
                                                 RunColumns(options.Definition));
    } catch (const TFileError& e) {
        PrintError(e.what());
        return std::nullopt;
    }

    // Every part's rows count, so that a sweep begun in one process can be
    // finished in parts, or the other way round.
    try {
        start.Scan = ReadRows(folder.Root(), options.Definition);
    } catch (const TFileError& e) {
        PrintError(e.what());
        return std::nullopt;
    }
    for (const std::string& warning : start.Scan.Warnings) Warn(warning);
    return start;
}

// The runs of one part still to do, as the pool's workers do them: each
// run's files made through the broker, its row appended under the lock.
class TSweepRuns {
public:
    TSweepRuns(const TSweepOptions& options, std::vector<int64_t> pending, TRowFile& rows, TFileBroker& files)
        : FOptions(options), FFolder(options.Folder), FPending(std::move(pending)), FRows(rows), FFiles(files)
    {
    }

    const std::vector<int64_t>& Pending() const { return FPending; }
    int64_t Finished() const { return FFinished.load(); }

    // The failures and notes not shown yet, each once.
    std::vector<std::string> TakeMessages()
    {
        const std::lock_guard<std::mutex> guard(FLock);
        std::vector<std::string> messages;
        for (; FShownFailures < FFailures.size(); ++FShownFailures) messages.push_back(FFailures[FShownFailures]);
        for (; FShownNotes < FNotes.size(); ++FShownNotes) messages.push_back(FNotes[FShownNotes]);
        return messages;
    }
    bool Failed() const
    {
        const std::lock_guard<std::mutex> guard(FLock);
        return !FFailures.empty();
    }

    void Run(size_t p, TRunPoll& poll, TRunPool& pool)
    {
        const int64_t index = FPending[p];
        const TSweepDefinition& definition = FOptions.Definition;
        TRunJob job;
        job.Settings = definition.Run(index);
        // Pictures a contact sheet can take whatever the grid's size.
        job.Settings.CellPixels = FitCellPixels;
        // The cores shared among the runs going on at once.
        job.Settings.Threads = pool.ThreadsPerRun();
        std::unique_ptr<TAtomicFile> picture, history, tree;
        TRunResult result;
        const fs::path checkpoint = FFolder.Checkpoint(index);
        if (FOptions.CheckpointEvery > 0) FindCheckpoint(job, checkpoint, index);
        try {
            if (KeepsPicture(definition, index))
                picture = FFiles.Make(FFolder.Picture(definition, index).string());
            job.Png = picture.get();
            if (definition.Pictures) tree = FFiles.Make(FFolder.Tree(definition, index).string());
            job.Svg = tree.get();
            history = FFiles.Make(FFolder.History(definition, index).string());
            job.History = history.get();
            result = RunGrowth(job, poll);
        } catch (const TFileError& e) {
            result.Error = e.what();
        }
        poll.Progress(ProgressTotal(job.Settings));
        const std::lock_guard<std::mutex> guard(FLock);
        if (!result.Error.empty()) {
            FFailures.push_back(Describe(definition, job.Settings, index) + ": " + result.Error);
            return;
        }
        try {
            FRows.Append(RunRow(definition, index, result));
            FFinished.fetch_add(1);
            // The row is kept: nothing is left to resume.
            if (!job.Checkpoint.empty()) {
                std::error_code gone;
                fs::remove(checkpoint, gone);
            }
        } catch (const TFileError& e) {
            // Without its row a run is lost; the next ones would be too.
            FFailures.push_back(e.what());
            pool.Drain();
        }
    }

private:
    // A run with checkpoints goes on from the one it left, when that was
    // made with its settings.
    void FindCheckpoint(TRunJob& job, const fs::path& checkpoint, int64_t index)
    {
        job.Checkpoint = checkpoint.string();
        job.CheckpointEvery = FOptions.CheckpointEvery;
        job.MakeFile = [this](const std::string& path) { return FFiles.Make(path); };
        job.RemoveCheckpoint = false;
        std::error_code missing;
        if (!fs::exists(checkpoint, missing)) return;
        std::string note;
        try {
            const TCheckpoint saved = ReadCheckpoint(job.Checkpoint);
            const std::string difference = SettingsDifference(saved, job.Settings, false, false);
            if (difference.empty()) {
                job.Resume = true;
                note = Describe(FOptions.Definition, job.Settings, index) + " goes on from its checkpoint at step " +
                       std::to_string(saved.StepsRun);
            } else {
                note = "warning: the checkpoint '" + job.Checkpoint + "' was made with " + difference +
                       "; the run starts from step 0";
            }
        } catch (const TCheckpointError& e) {
            note = std::string("warning: ") + e.what() + "; the run starts from step 0";
        }
        const std::lock_guard<std::mutex> guard(FLock);
        FNotes.push_back(note);
    }

    const TSweepOptions& FOptions;
    const TSweepFolder FFolder;
    const std::vector<int64_t> FPending;
    TRowFile& FRows;
    TFileBroker& FFiles;
    mutable std::mutex FLock;
    std::vector<std::string> FFailures;
    std::vector<std::string> FNotes;
    size_t FShownFailures = 0, FShownNotes = 0;
    std::atomic<int64_t> FFinished{0};
};

} // namespace

int RunSweep(const TSweepOptions& options)
{
    const fs::path folder = options.Folder;
    const TSweepDefinition& definition = options.Definition;
    std::optional<TSweepStart> start = StartSweep(options);
    if (!start) return ExitSweepFailed;

    const int64_t runs = definition.RunCount();
    std::vector<int64_t> pending;
    int64_t partRuns = 0;
    int64_t ticksToDo = 0;
    for (int64_t index = options.Shard - 1; index < runs; index += options.Shards) {
        ++partRuns;
        if (start->Scan.Rows.count(index)) continue;
        pending.push_back(index);
        ticksToDo += ProgressTotal(definition.Run(index));
    }
    const int64_t doneBefore = partRuns - static_cast<int64_t>(pending.size());

    TFileBroker files;
    TSweepRuns sweep(options, std::move(pending), *start->Rows, files);
    TRunPool pool(sweep.Pending().size(), options.Jobs, options.Poll);
    files.Block();
    TRunPool::THooks hooks;
    hooks.WorkerEnded = [&files] { files.Wake(); };
    hooks.RunsHere = [&files] {
        files.Restore();
        files.MakeHere();
    };
    pool.Start([&](size_t p, TRunPoll& poll) { sweep.Run(p, poll, pool); }, hooks);

    TSweepProgress progress(!options.Quiet && ::isatty(STDERR_FILENO), partRuns, ticksToDo);
    const auto showMessages = [&] {
        for (const std::string& message : sweep.TakeMessages()) {
            progress.Clear();
            PrintError(message);
        }
    };
    while (!pool.Wait(std::chrono::milliseconds(0))) {
        files.Serve(50);
        showMessages();
        progress.Update(doneBefore + sweep.Finished(), pool.TicksDone());
        if (options.Progress) options.Progress(doneBefore + sweep.Finished(), partRuns);
    }
    pool.Join();
    files.Restore();
    progress.Clear();
    if (options.Progress) options.Progress(doneBefore + sweep.Finished(), partRuns);
    showMessages();

    const int64_t done = doneBefore + sweep.Finished();
    std::printf("part %d/%d: %lld of %lld runs have a row (%lld run now)\n", options.Shard, options.Shards,
                static_cast<long long>(done), static_cast<long long>(partRuns),
                static_cast<long long>(sweep.Finished()));
    std::fflush(stdout);
    if (sweep.Failed()) return ExitSweepFailed;
    if (options.Shards > 1) return 0;
    return ReportSweep(folder, options.Dimension);
}

int ReportSweep(const fs::path& folder, TDimensionMethod method)
{
    const TSweepDefinition definition = ReadDefinition(folder);
    TReportOutcome outcome;
    try {
        outcome = WriteReport(folder, definition, method);
    } catch (const TFileError& e) {
        PrintError(e.what());
        return ExitSweepFailed;
    }
    for (const std::string& warning : outcome.Warnings) Warn(warning);
    std::printf("runs: %lld of %lld\n", static_cast<long long>(outcome.Present), static_cast<long long>(outcome.Runs));
    for (const std::string& path : outcome.Written) std::printf("wrote %s\n", path.c_str());
    if (std::fflush(stdout) != 0) return ExitSweepFailed;
    if (outcome.Present < outcome.Runs) {
        const int64_t missing = outcome.Runs - outcome.Present;
        PrintError(std::to_string(missing) + " of " + std::to_string(outcome.Runs) +
                   " runs have no row yet; the report shows the " + std::to_string(outcome.Present) + " that have");
        return ExitSweepFailed;
    }
    return 0;
}

} // namespace sorvanel
