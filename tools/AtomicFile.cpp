/*
 * Writes each output to a hidden temporary file beside its target and renames it into place on
 * Commit, so the target name only ever holds a whole file. Every temporary file is pushed onto one
 * process-wide list, which SorvanelRemovePendingFiles walks on a signal, unlinking the entries
 * still marked Live. Call InstallSignalCleanup before the first TAtomicFile is made. After
 * construction the file stays closed until Descriptor or Stream opens it. Commit, Discard or the
 * destructor ends its life by clearing Live.
 */
#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvanel {

// Temporary files that a signal must remove. The list only ever grows at its
// head and its nodes are never freed, so a signal handler can walk it at any
// moment without a lock.
struct TPendingFile {
    // A vector gives mkostemp a fixed, writable, NUL-terminated buffer to fill in, and the signal
    // handler reads the finished name from that same buffer.
    std::vector<char> TempPath; // NUL-terminated
    // Commit and Discard clear this flag. The handler unlinks only the paths still Live, so a
    // committed file's final name is never touched.
    std::atomic<bool> Live{true};
    TPendingFile* Next = nullptr;
};

namespace {

std::atomic<TPendingFile*>& PendingHead()
{
    static std::atomic<TPendingFile*> head{nullptr};
    return head;
}

mode_t NewFileMode()
{
    // The mode an ordinary new file gets, as open(2) with 0666 would give it.
    static const mode_t mode = [] {
        // The umask can only be read by setting it, so it is set to 0 and put back at once. With
        // umask 022, for example, the result is 0666 & ~022 = 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

} // namespace

// Walks the pending list; only async-signal-safe calls in here.
extern "C" void SorvanelRemovePendingFiles(int signal)
{
    // unlink may change errno, so it is saved and restored for the code the signal interrupted.
    const int savedErrno = errno;
    for (auto* p = PendingHead().load(); p != nullptr; p = p->Next)
        if (p->Live.load()) ::unlink(p->TempPath.data());
    errno = savedErrno;
    // Restoring the default action and raising the signal again ends the process with that same
    // signal; the tests see this as status -SIGTERM.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string TAtomicFile::ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, not always in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

void TAtomicFile::InstallSignalCleanup()
{
    // Computing the cached mode here makes its umask round trip happen at start-up, not in the
    // middle of making a file.
    NewFileMode();
    struct sigaction action {};
    action.sa_handler = SorvanelRemovePendingFiles;
    sigemptyset(&action.sa_mask);
    // sa_mask blocks the other three signals while the handler walks the list, so a second signal
    // cannot interrupt the walk.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(s, &action, nullptr);
}

TAtomicFile::TAtomicFile(std::string path) : FPath(std::move(path))
{
    namespace fs = std::filesystem;
    if (FPath.empty()) throw TFileError("an empty file name");
    const fs::path target(FPath);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) throw TFileError("'" + FPath + "' is a folder");
    if (!target.has_filename()) throw TFileError("'" + FPath + "' names no file");
    if (fs::exists(status) && ::access(FPath.c_str(), W_OK) != 0)
        throw TFileError("cannot write '" + FPath + "': " + ErrorText(errno));

    // A hidden name next to the target; the name is cut so that the suffix
    // cannot push it over the file system's limit.
    std::string name = target.filename().string();
    // After the cut, the hidden name "." + name + ".XXXXXX" is at most 1 + 200 + 7 = 208
    // characters.
    if (name.size() > 200) name.resize(200);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string pattern = (folder / ("." + name + ".XXXXXX")).string();

    auto* pending = new TPendingFile;
    pending->TempPath.assign(pattern.begin(), pattern.end());
    pending->TempPath.push_back('\0');
    // mkostemp creates the file with mode 0600; the fchmod below widens it to the mode a plain new
    // file would get. O_CLOEXEC keeps the descriptor out of spawned processes.
    const int descriptor = ::mkostemp(pending->TempPath.data(), O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        delete pending;
        throw TFileError("cannot write '" + FPath + "': " + ErrorText(error));
    }
    ::fchmod(descriptor, NewFileMode());
    ::close(descriptor);
    pending->Next = PendingHead().load();
    // When the exchange fails, compare_exchange_weak loads the current head into pending->Next, so
    // the loop simply retries. The node is published only after its file exists.
    while (!PendingHead().compare_exchange_weak(pending->Next, pending)) {
    }
    FPending = pending;
}

TAtomicFile::~TAtomicFile() { Discard(); }

int TAtomicFile::Descriptor()
{
    if (FDescriptor < 0) {
        if (!FPending || !FPending->Live.load()) throw TFileError("'" + FPath + "' was already written");
        FDescriptor = ::open(FPending->TempPath.data(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (FDescriptor < 0) throw TFileError("cannot write '" + FPath + "': " + ErrorText(errno));
    }
    return FDescriptor;
}

std::FILE* TAtomicFile::Stream()
{
    if (!FStream) {
        const int descriptor = Descriptor();
        // From here the stream owns the descriptor, so Discard and Commit close only through
        // fclose and never close the descriptor a second time.
        FStream = ::fdopen(descriptor, "w");
        if (!FStream) throw TFileError("cannot write '" + FPath + "': " + ErrorText(errno));
        std::setvbuf(FStream, nullptr, _IOFBF, 1 << 16);
    }
    return FStream;
}

void TAtomicFile::Discard()
{
    if (!FPending || !FPending->Live.load()) return;
    if (FStream) std::fclose(FStream);
    else if (FDescriptor >= 0) ::close(FDescriptor);
    FStream = nullptr;
    FDescriptor = -1;
    ::unlink(FPending->TempPath.data());
    FPending->Live.store(false);
}

void TAtomicFile::Commit()
{
    if (!FPending || !FPending->Live.load()) throw TFileError("'" + FPath + "' was already written");
    int error = 0;
    if (FDescriptor >= 0) {
        // fflush can fail without setting errno; EIO is used in that case so the error is never 0.
        if (FStream && (std::fflush(FStream) != 0 || std::ferror(FStream))) error = errno ? errno : EIO;
        // fsync runs before rename, so the content is on disk before the final name shows it.
        if (!error && ::fsync(FDescriptor) != 0) error = errno;
        const int closed = FStream ? std::fclose(FStream) : ::close(FDescriptor);
        if (!error && closed != 0) error = errno;
    }
    FStream = nullptr;
    FDescriptor = -1;
    // If the file was never opened, the empty temporary file is renamed, which gives an empty
    // output.
    if (!error && ::rename(FPending->TempPath.data(), FPath.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(FPending->TempPath.data());
        FPending->Live.store(false);
        throw TFileError("cannot write '" + FPath + "': " + ErrorText(error));
    }
    FPending->Live.store(false);
}

} // namespace sorvanel
