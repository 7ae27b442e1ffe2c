#include "RunLock.h"

#include "AtomicFile.h"
#include "ToolMessage.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanel {

namespace fs = std::filesystem;

std::string TRunLock::LockPath(const std::string& checkpoint)
{
    const fs::path p(checkpoint);
    return (p.parent_path() / ("." + p.filename().string() + ".lock")).string();
}

TRunLock::TRunLock(const std::string& checkpoint, const std::vector<std::string>& outputs)
    : FCheckpoint(checkpoint)
{
    if (checkpoint.empty()) return;
    FLockPath = LockPath(checkpoint);
    const auto fail = [&](const std::string& why) {
        if (FDescriptor >= 0) ::close(FDescriptor);
        FDescriptor = -1;
        throw TFileError("cannot lock the checkpoint '" + checkpoint + "': " + why);
    };
    // The lock file is removed by the run that holds it; one opened just
    // before that is locked in vain, so the name must still lead to it.
    for (int tries = 0; tries < 100; ++tries) {
        FDescriptor = ::open(FLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (FDescriptor < 0) fail(TAtomicFile::ErrorText(errno));
        if (::flock(FDescriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) fail("another running process holds it ('" + FLockPath + "')");
            fail(TAtomicFile::ErrorText(errno));
        }
        struct stat held {}, named {};
        if (::fstat(FDescriptor, &held) == 0 && ::stat(FLockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        ::close(FDescriptor);
        FDescriptor = -1;
    }
    if (FDescriptor < 0) fail("its lock file keeps being replaced");
    FOnSignal = TAtomicFile::RemovedOnSignal(FLockPath);
    const std::vector<std::string> removed = RemoveStale(outputs);
    if (removed.empty()) return;
    std::string names;
    for (const std::string& name : removed) names += (names.empty() ? "'" : ", '") + name + "'";
    PrintError("removed " + std::to_string(removed.size()) + " temporary file" + (removed.size() > 1 ? "s" : "") +
               " an interrupted run left behind: " + names);
}

TRunLock::~TRunLock()
{
    if (FDescriptor < 0) return;
    // Removed while still held, so that no other process finds it locked
    // by nobody under the same name; no longer by a signal first, which
    // could otherwise remove another run's lock file made meanwhile.
    TAtomicFile::Forget(FOnSignal);
    ::unlink(FLockPath.c_str());
    ::close(FDescriptor);
}

std::vector<std::string> TRunLock::RemoveStale(const std::vector<std::string>& outputs) const
{
    std::vector<std::string> removed;
    if (FDescriptor < 0) return removed;
    std::vector<std::string> paths = outputs;
    paths.push_back(FCheckpoint);
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        for (const std::string& stale : TAtomicFile::StaleTemporaries(path))
            if (::unlink(stale.c_str()) == 0) removed.push_back(stale);
    }
    return removed;
}

} // namespace sorvanel
