#include "AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanel {

namespace fs = std::filesystem;

// Temporary files that a signal must remove. The list only ever grows at its
// head and its nodes are never freed, so a signal handler can walk it at any
// moment without a lock. A node's name is complete before the node is put on
// the list, and the file is created only after that, so no file can exist
// that the handler does not know.
struct TPendingFile {
    std::vector<char> TempPath; // NUL-terminated
    std::atomic<bool> Live{true};
    TPendingFile* Next = nullptr;
};

namespace {

std::atomic<TPendingFile*>& PendingHead()
{
    static std::atomic<TPendingFile*> head{nullptr};
    return head;
}

TPendingFile* Register(const std::string& tempPath)
{
    auto* pending = new TPendingFile;
    pending->TempPath.assign(tempPath.begin(), tempPath.end());
    pending->TempPath.push_back('\0');
    pending->Next = PendingHead().load();
    while (!PendingHead().compare_exchange_weak(pending->Next, pending)) {
    }
    return pending;
}

std::string RandomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        thread_local std::mt19937_64 fallback{std::random_device{}()};
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(fallback());
    }
    std::string suffix;
    for (unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
    return suffix;
}

[[noreturn]] void Fail(const std::string& path, int error)
{
    throw TFileError("cannot write '" + path + "': " + TAtomicFile::ErrorText(error));
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// N for /proc/self/fd/N and /dev/fd/N (what /dev/stdout and its kin point
// to): names of this process's descriptors, not of files that could be
// replaced. -1 for anything else.
int ProcessDescriptor(const fs::path& target)
{
    const std::string text = target.string();
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"})
        if (text.starts_with(prefix) && AllDigits(text.substr(std::strlen(prefix))))
            return std::stoi(text.substr(std::strlen(prefix)));
    return -1;
}

// The file a path stands for once its links are followed, and whether that
// must be written in place.
std::pair<fs::path, bool> ResolveTarget(const std::string& given)
{
    fs::path path(given);
    for (int hops = 0; hops < 40; ++hops) {
        if (ProcessDescriptor(path) >= 0) return {path, true};
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_relative() ? path.parent_path() / next : next;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const bool special = fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
    return {path, special};
}

} // namespace

// Walks the pending list; only async-signal-safe calls in here.
void TAtomicFile::RemoveAllPending()
{
    const int savedErrno = errno;
    for (auto* p = PendingHead().load(); p != nullptr; p = p->Next)
        if (p->Live.load()) ::unlink(p->TempPath.data());
    errno = savedErrno;
}

TPendingFile* TAtomicFile::RemovedOnSignal(const std::string& path) { return Register(path); }

void TAtomicFile::Forget(TPendingFile* handle)
{
    if (handle) handle->Live.store(false);
}

extern "C" void SorvanelRemovePendingFiles(int signal)
{
    TAtomicFile::RemoveAllPending();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string TAtomicFile::ErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, not always in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

namespace {

// The folder of a target and the start of its temporaries' names, as the
// constructor makes them.
std::pair<fs::path, std::string> TemporaryPrefix(const fs::path& target)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    const std::string stem = name.substr(0, std::min<size_t>(name.size(), static_cast<size_t>(std::max(nameMax - 10, 1L))));
    return {folder, "." + stem + "."};
}

constexpr size_t SuffixLength = 8;

} // namespace

std::vector<std::string> TAtomicFile::StaleTemporaries(const std::string& path)
{
    std::vector<std::string> stale;
    if (path.empty() || path.size() >= PATH_MAX) return stale;
    const auto [target, direct] = ResolveTarget(path);
    if (direct || target.filename().empty()) return stale;
    const auto [folder, prefix] = TemporaryPrefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + SuffixLength || !name.starts_with(prefix)) continue;
        const std::string suffix = name.substr(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        std::error_code kind;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), kind))) continue;
        const std::string candidate = (folder / name).string();
        bool ours = false;
        for (auto* p = PendingHead().load(); p != nullptr && !ours; p = p->Next)
            ours = p->Live.load() && candidate == p->TempPath.data();
        if (!ours) stale.push_back(candidate);
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

void TAtomicFile::InstallSignalCleanup()
{
    struct sigaction action {};
    action.sa_handler = SorvanelRemovePendingFiles;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(s, &action, nullptr);
}

void TAtomicFile::CheckNamesAFile(const std::string& path)
{
    if (path.empty()) throw TFileError("an empty file name");
    const fs::path p(path);
    const std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") throw TFileError("'" + path + "' names no file");
}

TAtomicFile::TAtomicFile(std::string path) : FPath(std::move(path))
{
    CheckNamesAFile(FPath);
    if (FPath.size() >= PATH_MAX) Fail(FPath, ENAMETOOLONG);
    const auto [target, direct] = ResolveTarget(FPath);
    FTarget = target.string();
    FDirect = direct;
    if (FDirect) {
        FProcessDescriptor = ProcessDescriptor(target);
        if (FProcessDescriptor >= 0 && ::fcntl(FProcessDescriptor, F_GETFD) == -1) Fail(FPath, errno);
    }
    if (FTarget.size() >= PATH_MAX) Fail(FPath, ENAMETOOLONG);

    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) throw TFileError("'" + FPath + "' is a folder");
    const bool exists = fs::exists(status);
    if (exists && ::access(FTarget.c_str(), W_OK) != 0) Fail(FPath, errno);
    if (FDirect) return;

    const std::string name = target.filename().string();
    const auto [folder, prefix] = TemporaryPrefix(target);
    long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (name.size() > static_cast<size_t>(nameMax)) Fail(FPath, ENAMETOOLONG);

    // In a folder with the sticky bit only the owner of a file (or of the
    // folder) may rename over it; the kernel would refuse the final rename
    // after the whole run.
    struct stat folderStat {}, fileStat {};
    if (exists && ::geteuid() != 0 && ::stat(folder.c_str(), &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) &&
        ::stat(FTarget.c_str(), &fileStat) == 0 && fileStat.st_uid != ::geteuid() &&
        folderStat.st_uid != ::geteuid())
        throw TFileError("cannot replace '" + FPath + "': it belongs to another user in a folder with the sticky bit");

    // A hidden name next to the target, cut so that the prefix and suffix
    // cannot push it over the file system's limit.
    for (;;) {
        const std::string tempPath = (folder / (prefix + RandomSuffix())).string();
        if (tempPath.size() >= PATH_MAX) Fail(FPath, ENAMETOOLONG);
        TPendingFile* pending = Register(tempPath);
        // The mode an ordinary new file gets: 0666 less the umask.
        const int descriptor = ::open(pending->TempPath.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            FPending = pending;
            return;
        }
        const int error = errno;
        pending->Live.store(false);
        if (error != EEXIST) Fail(FPath, error);
    }
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Open()
{
    if (FDescriptor >= 0) return;
    if (FDirect) {
        FDescriptor = FProcessDescriptor >= 0 ? ::fcntl(FProcessDescriptor, F_DUPFD_CLOEXEC, 3)
                                              : ::open(FTarget.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (FDescriptor < 0) Fail(FPath, errno);
        return;
    }
    if (!FPending || !FPending->Live.load()) throw TFileError("'" + FPath + "' was already written");
    FDescriptor = ::open(FPending->TempPath.data(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (FDescriptor < 0) Fail(FPath, errno);
}

int TAtomicFile::Descriptor()
{
    Open();
    return FDescriptor;
}

std::FILE* TAtomicFile::Stream()
{
    if (!FStream) {
        const int descriptor = Descriptor();
        FStream = ::fdopen(descriptor, "w");
        if (!FStream) Fail(FPath, errno);
        std::setvbuf(FStream, nullptr, _IOFBF, 1 << 16);
    }
    return FStream;
}

void TAtomicFile::Prepare()
{
    if (!FDirect && (!FPending || !FPending->Live.load())) throw TFileError("'" + FPath + "' was already written");
    Open();
    int error = 0;
    if (FStream) {
        // A write that failed during the run set the error flag; the flush
        // tries the data again and so finds the cause anew.
        const bool failedBefore = std::ferror(FStream);
        std::clearerr(FStream);
        errno = 0;
        if (std::fflush(FStream) != 0 || std::ferror(FStream)) error = errno ? errno : EIO;
        else if (failedBefore) error = EIO;
    }
    // Devices, FIFOs and terminals need not take a sync.
    if (!error && ::fsync(FDescriptor) != 0 && !(FDirect && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
        error = errno;
    const int closed = FStream ? std::fclose(FStream) : ::close(FDescriptor);
    if (!error && closed != 0) error = errno;
    FStream = nullptr;
    FDescriptor = -1;
    if (error) Fail(FPath, error);
}

void TAtomicFile::Finish()
{
    if (FStream) std::fclose(FStream);
    else if (FDescriptor >= 0) ::close(FDescriptor);
    FStream = nullptr;
    FDescriptor = -1;
    if (FPending && FPending->Live.load()) {
        ::unlink(FPending->TempPath.data());
        FPending->Live.store(false);
    }
}

void TAtomicFile::Discard() { Finish(); }

std::string TAtomicFile::Contents()
{
    if (FDirect) throw TFileError("'" + FPath + "' is written directly and cannot be read back");
    if (!FPending || !FPending->Live.load()) throw TFileError("'" + FPath + "' was already written");
    if (FStream && std::fflush(FStream) != 0) Fail(FPath, errno);
    const int descriptor = ::open(FPending->TempPath.data(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) Fail(FPath, errno);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(descriptor);
            throw TFileError("cannot read back '" + FPath + "': " + ErrorText(error));
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(descriptor);
    return text;
}

void TAtomicFile::Commit() { CommitAll({this}); }

void TAtomicFile::CommitAll(const std::vector<TAtomicFile*>& given)
{
    std::vector<TAtomicFile*> files;
    for (TAtomicFile* f : given)
        if (f) files.push_back(f);
    const auto discardAll = [&] {
        for (TAtomicFile* f : files) f->Finish();
    };
    try {
        for (TAtomicFile* f : files) f->Prepare();
    } catch (...) {
        discardAll();
        throw;
    }

    // How each file went into place, so that a later failure can undo it.
    enum class TPlaced { No, Swapped, Created, Replaced };
    std::vector<TPlaced> placed(files.size(), TPlaced::No);
    for (size_t i = 0; i < files.size(); ++i) {
        TAtomicFile& f = *files[i];
        if (f.FDirect) continue;
        const char* temp = f.FPending->TempPath.data();
        const char* target = f.FTarget.c_str();
        int error = 0;
        struct stat st {};
        if (::lstat(target, &st) == 0) {
            if (S_ISDIR(st.st_mode)) error = EISDIR;
            // Swapping the names keeps the earlier file, under the temporary
            // name, until every file of the group is in place.
            else if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
                placed[i] = TPlaced::Swapped;
                if (::lstat(temp, &st) == 0 && S_ISDIR(st.st_mode)) {
                    // The target turned into a folder in between.
                    ::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE);
                    placed[i] = TPlaced::No;
                    error = EISDIR;
                }
            } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
                if (::rename(temp, target) == 0) placed[i] = TPlaced::Replaced;
                else error = errno;
            } else {
                error = errno;
            }
        } else if (::renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
            placed[i] = TPlaced::Created;
        } else if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            if (::rename(temp, target) == 0) placed[i] = TPlaced::Created;
            else error = errno;
        } else {
            error = errno;
        }
        if (error == 0) continue;

        // Put back what was already placed, newest first.
        std::string replaced;
        for (size_t j = i; j-- > 0;) {
            TAtomicFile& done = *files[j];
            if (placed[j] == TPlaced::Swapped)
                ::renameat2(AT_FDCWD, done.FPending->TempPath.data(), AT_FDCWD, done.FTarget.c_str(),
                            RENAME_EXCHANGE);
            else if (placed[j] == TPlaced::Created)
                ::unlink(done.FTarget.c_str());
            else if (placed[j] == TPlaced::Replaced)
                replaced += (replaced.empty() ? "" : ", ") + ("'" + done.FPath + "'");
            // Created and Replaced files left the temporary name; mark it
            // gone so that it is not removed under another file.
            if (placed[j] != TPlaced::Swapped) done.FPending->Live.store(false);
        }
        discardAll();
        std::string message = "cannot write '" + f.FPath + "': " + ErrorText(error);
        if (!replaced.empty()) message += "; already replaced: " + replaced;
        throw TFileError(message);
    }
    // Every file is in place: the swapped names now hold the earlier files.
    for (size_t i = 0; i < files.size(); ++i) {
        if (placed[i] == TPlaced::Created || placed[i] == TPlaced::Replaced) files[i]->FPending->Live.store(false);
        files[i]->Finish();
    }
}

} // namespace sorvanel
