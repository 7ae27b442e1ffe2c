#pragma once
// An output file that appears under its name only when it is complete.
//
// The content goes to a temporary file in the same folder (so that the final
// rename stays on one file system and is atomic); Commit renames it into
// place. Until then an earlier file of that name is untouched, and a failed
// or interrupted run removes the temporary file again.
//
// A symbolic link is followed: the file it points to is replaced and the
// link stays. A target that is not a regular file (a device such as
// /dev/null, a FIFO, /dev/stdout and other links into /proc) cannot be
// replaced and is written directly instead; a write failure there is
// reported like any other.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvanel {

class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPendingFile;

class TAtomicFile {
public:
    // Checks everything that can be checked before any content exists and
    // creates the temporary file. Throws TFileError when the path names no
    // file, is a folder, is too long, names an existing file that may not be
    // written or replaced, or when its folder does not take a new file.
    explicit TAtomicFile(std::string path);
    ~TAtomicFile();

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    const std::string& Path() const { return FPath; }
    // The temporary file is kept closed until it is written, so that a
    // batch of many runs does not hold a descriptor per file. Both open it
    // on first use and throw TFileError when that fails.
    int Descriptor();
    std::FILE* Stream();

    // Flushes, syncs and renames into place. Throws TFileError; the
    // temporary file is gone afterwards either way.
    void Commit();
    // Several files as one: all are flushed and synced first, and only then
    // renamed. When a rename fails, those already renamed are put back
    // (the earlier files return under their names) where the file system
    // can swap two names; where it cannot, the message names the files that
    // were already replaced. Null entries are skipped.
    static void CommitAll(const std::vector<TAtomicFile*>& files);
    // Removes the temporary file; the final name is not touched.
    void Discard();

    // What was written so far, for a run that carries it in a checkpoint.
    // A target written directly cannot be read back: TFileError, as for
    // any failure to read.
    std::string Contents();
    bool Direct() const { return FDirect; }

    // Throws TFileError when a path cannot name a file: empty, ".", "..", or
    // ending in "/".
    static void CheckNamesAFile(const std::string& path);

    // Once at start-up, before any file is made: SIGINT, SIGTERM, SIGHUP and
    // SIGPIPE first remove every temporary file not yet committed, then end
    // the process as the signal would have.
    static void InstallSignalCleanup();
    // Removes every temporary file not yet committed. Safe in a signal
    // handler and while other threads go on.
    static void RemoveAllPending();
    // A file of another kind that those signals remove too (a lock file),
    // until the handle is forgotten.
    static TPendingFile* RemovedOnSignal(const std::string& path);
    static void Forget(TPendingFile* handle);

    // The hidden temporaries a writer of path killed before it could
    // commit or remove them may have left: names of the form this class
    // gives path's temporaries, in path's folder, that no file of this
    // process is writing. Only a caller that knows no other process writes
    // path may remove them.
    static std::vector<std::string> StaleTemporaries(const std::string& path);

    // Text of an errno value; safe to call from several threads.
    static std::string ErrorText(int error);

private:
    void Open();
    // Flush, sync and close; throws TFileError naming the cause.
    void Prepare();
    // The temporary file is gone, or a direct target is closed.
    void Finish();

    std::string FPath;   // as given, for messages
    std::string FTarget; // the file that is replaced: FPath with links followed
    bool FDirect = false;
    // A direct target that is one of this process's descriptors
    // (/dev/stdout): written through a duplicate, which shares its offset.
    int FProcessDescriptor = -1;
    int FDescriptor = -1;
    std::FILE* FStream = nullptr;
    TPendingFile* FPending = nullptr;
};

} // namespace sorvanel
