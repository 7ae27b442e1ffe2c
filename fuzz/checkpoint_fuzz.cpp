// Fuzz target: the checkpoint reader, on the bytes of a file and on the
// same bytes handed over whole, as Python's Model.load takes them.
//
// The first byte picks how the rest is read:
//   - even: as it is, both from memory and from a file (a memfd), which
//     must agree on whether it is refused;
//   - odd: with the length in its header and its checksum made right
//     first, so that the fields behind the checksum are reached at all.
// An accepted checkpoint is restored into a model of its settings, as a
// resumed run and Model.load do, and a restored one must write back to
// bytes that read and restore again to the same bytes. Any refusal must be
// a TCheckpointError; nothing may crash, hang, or allocate before the
// sizes in the file justify it (the fuzzer's -rss_limit_mb says so).

#include "Checkpoint.h"
#include "ClusterModel.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace sorvanel;

namespace {

constexpr size_t HeaderSize = 8 + 4 + 8;
constexpr size_t TrailerSize = 4;

[[noreturn]] void Mismatch(const std::string& what)
{
    std::fprintf(stderr, "checkpoint_fuzz: %s\n", what.c_str());
    std::abort();
}

std::string Repaired(std::string bytes)
{
    if (bytes.size() < HeaderSize + TrailerSize) return bytes;
    const uint64_t size = bytes.size() - HeaderSize - TrailerSize;
    std::memcpy(bytes.data() + 12, &size, sizeof size);
    const uint32_t sum = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(HeaderSize + size)));
    std::memcpy(bytes.data() + HeaderSize + size, &sum, sizeof sum);
    return bytes;
}

std::optional<TCheckpoint> FromMemory(const std::string& bytes)
{
    try {
        return CheckpointFromBytes(bytes, "fuzz");
    } catch (const TCheckpointError&) {
        return std::nullopt;
    }
}

std::optional<TCheckpoint> FromFile(const std::string& bytes)
{
    static const int file = ::memfd_create("checkpoint", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, 0) != 0) Mismatch("no memfd");
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::pwrite(file, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put <= 0) Mismatch("cannot write the memfd");
        done += static_cast<size_t>(put);
    }
    try {
        return ReadCheckpoint("/proc/self/fd/" + std::to_string(file));
    } catch (const TCheckpointError&) {
        return std::nullopt;
    }
}

// A model of the checkpoint's settings with its state, or none where it is
// refused. A run makes its model from its own settings, checked against the
// memory before the first step; here a model is made only where that check
// would pass on a small machine, and only for a state of a byte a cell of a
// fixed grid at least, as Model.load requires.
std::unique_ptr<TClusterModel> Restored(const TCheckpoint& c)
{
    TRunSettings settings = c.Settings;
    settings.Threads = 1;
    const TModelInfo& info = settings.Info();
    if (info.BytesNeeded(settings.Setup(), 0) > (int64_t{256} << 20)) return nullptr;
    if (settings.Grid != AutoGrid &&
        c.ModelState.size() / static_cast<uint64_t>(settings.Grid) < static_cast<uint64_t>(settings.Grid))
        return nullptr;
    std::unique_ptr<TClusterModel> model = info.Create(settings.Setup());
    try {
        RestoreModel(c, *model, "fuzz");
    } catch (const TCheckpointError&) {
        return nullptr;
    }
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::optional<TCheckpoint> read;
    if (data[0] & 1) {
        read = FromMemory(Repaired(std::move(bytes)));
    } else {
        read = FromMemory(bytes);
        if (FromFile(bytes).has_value() != read.has_value()) Mismatch("the file and the bytes are read differently");
    }
    if (!read) return 0;
    const std::unique_ptr<TClusterModel> model = Restored(*read);
    if (!model) return 0;
    const std::string again = CheckpointBytes(*read, *model);
    const std::optional<TCheckpoint> reread = FromMemory(again);
    if (!reread) Mismatch("a checkpoint written back is refused");
    const std::unique_ptr<TClusterModel> twice = Restored(*reread);
    if (!twice) Mismatch("a checkpoint written back is not restored");
    if (CheckpointBytes(*reread, *twice) != again) Mismatch("a checkpoint written back restores to another");
    return 0;
}
