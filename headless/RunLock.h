#pragma once
// A checkpointed run's hold on its checkpoint. Only one living process may
// run a checkpoint at a time; the lock says which, and so tells the hidden
// temporaries of a run that was killed (SIGKILL, a node lost, a job's time
// limit) from those of a run still writing. Whoever holds the lock may
// remove the others: nobody else writes that run's files.

#include <string>
#include <vector>

namespace sorvanel {

struct TPendingFile;

class TRunLock {
public:
    // No lock for an empty checkpoint path. Otherwise locks the hidden
    // ".NAME.lock" beside the checkpoint, throwing TFileError when another
    // living process holds it or it cannot be made, and then removes the
    // stale temporaries of the checkpoint and of the outputs (empty paths
    // are skipped), saying so in one line on standard error.
    TRunLock(const std::string& checkpoint, const std::vector<std::string>& outputs);
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    // Removes the stale temporaries again (of the checkpoint only when
    // outputs is empty); the removed files' names. Held locks only.
    std::vector<std::string> RemoveStale(const std::vector<std::string>& outputs) const;

    // The lock file of a checkpoint.
    static std::string LockPath(const std::string& checkpoint);

private:
    std::string FCheckpoint;
    std::string FLockPath;
    int FDescriptor = -1;
    // The lock file is removed by a signal that ends the process, as the
    // temporaries are.
    TPendingFile* FOnSignal = nullptr;
};

} // namespace sorvanel
