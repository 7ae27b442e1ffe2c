#pragma once
// A run stopped and taken up again: the whole state of a run between two
// ticks, in one file that is written atomically and checked before it is
// believed, and the signals that ask a run to write it and stop.

#include "ClusterModel.h"
#include "GrowthHistory.h"
#include "RunSettings.h"
#include "TreeSvg.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanel {

class TAtomicFile;

// The status of a program whose runs were asked to stop by a signal and
// wrote their checkpoints first.
constexpr int ExitCheckpointed = 3;
// The format a checkpoint is written in; another is refused.
constexpr uint32_t CheckpointVersion = 4;

struct TCheckpoint {
    // Of the settings, those that make the run: the model and its
    // parameters, grid, seed, step count and stop rules. Threads and the
    // picture's cell size do not.
    TRunSettings Settings;
    // Whether the run writes a log and a curve, carried so far below.
    bool HasLog = false;
    bool HasCurve = false;
    int32_t StepsRun = 0;
    std::optional<int32_t> EdgeStep;
    // The model's own state as its Archive wrote it, read back by
    // RestoreModel. Writing, the model is archived in place instead.
    std::string ModelState;
    TGrowthHistory::TState History;
    TGrowthTree::TState Tree;
    std::string Log;
    std::string Curve;
};

// One line that says why a checkpoint is refused.
class TCheckpointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The checkpoint as the bytes of its file: a header with the format
// version and the length, the contents with the model's state, a checksum
// of all before it.
std::string CheckpointBytes(const TCheckpoint& checkpoint, TClusterModel& model);
// Under a temporary name, synced, then renamed over path. Throws TFileError.
void WriteCheckpoint(const TCheckpoint& checkpoint, TClusterModel& model, const std::string& path);
// The same into a file already made, which is committed.
void WriteCheckpoint(const TCheckpoint& checkpoint, TClusterModel& model, TAtomicFile& file);
// The model, made from the checkpoint's settings, takes over its state.
// Throws TCheckpointError (what, then why) for a state it cannot have.
void RestoreModel(const TCheckpoint& checkpoint, TClusterModel& model, const std::string& what);
// Throws TCheckpointError, its message what (by default "cannot resume
// from 'PATH'") and the reason, for a file that cannot be read, is no
// checkpoint, is truncated, fails its checksum, has another format version
// or holds what no run could have.
TCheckpoint ReadCheckpoint(const std::string& path, const std::string& what = {});
TCheckpoint CheckpointFromBytes(const std::string& bytes, const std::string& what);
// The first setting in which a run differs from the checkpoint's, as
// "--noise 5, not 3"; empty when none does.
std::string SettingsDifference(const TCheckpoint& checkpoint, const TRunSettings& settings, bool log, bool curve);

// SIGTERM, SIGINT and SIGUSR1 ask every run to write its checkpoint and
// stop; a second SIGTERM or SIGINT ends the process at once, as
// InstallSignalCleanup would.
void InstallCheckpointSignals();
bool CheckpointRequested();

} // namespace sorvanel
