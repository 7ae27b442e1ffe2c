#pragma once
// An output file that appears under its name only when it is complete.
//
// The content goes to a temporary file in the same folder (so that the final
// rename stays on one file system and is atomic); Commit renames it into
// place. Until then an earlier file of that name is untouched, and a failed
// or interrupted run removes the temporary file again.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace sorvanel {

class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPendingFile;

class TAtomicFile {
public:
    // Creates the temporary file. Throws TFileError when the path is a
    // folder, names an existing file that may not be written, or when its
    // folder does not take a new file.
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
    // Removes the temporary file; the final name is not touched.
    void Discard();

    // Once at start-up, before any file is made: SIGINT, SIGTERM, SIGHUP and
    // SIGPIPE first remove every temporary file not yet committed, then end
    // the process as the signal would have.
    static void InstallSignalCleanup();

    // Text of an errno value; safe to call from several threads.
    static std::string ErrorText(int error);

private:
    std::string FPath;
    int FDescriptor = -1;
    std::FILE* FStream = nullptr;
    TPendingFile* FPending = nullptr;
};

} // namespace sorvanel
