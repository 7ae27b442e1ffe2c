/*
 * Turns a run's checkpoint into one byte layout and back: a header (magic, format version, payload
 * length), then the payload, then a CRC-32 of everything before it. Fields lists every field once,
 * in file order, and four visitors walk that list. TWriter builds the bytes in memory, TSizer only
 * counts them, TStreamWriter writes them to a file while summing them, and TReader reads them back
 * and refuses any count the remaining bytes cannot hold. TArchiveOf lets the model's own Archive
 * use the same visitor, so the model's state sits inside the run's fields. Reading checks the
 * header against the file's length first, then the checksum, then the parse, then the values. A
 * signal handler sets a flag that the runs poll.
 */
#include "Checkpoint.h"

#include "AtomicFile.h"

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanel {
namespace {

// The visitors copy integers and doubles byte for byte as they sit in memory, so the file's byte
// order is the machine's; this keeps it little-endian wherever the program builds.
static_assert(std::endian::native == std::endian::little, "checkpoints are written little-endian");

// Every checkpoint starts with these eight bytes; HeaderFault compares a file's first bytes with
// them.
constexpr char Magic[8] = {'S', 'R', 'V', 'N', 'C', 'K', 'P', '\n'};
// Magic, version, payload size; the checksum follows the payload.
constexpr size_t HeaderSize = 8 + 4 + 8;
// The trailer is the CRC-32 of the header and payload, stored after the payload.
constexpr size_t TrailerSize = 4;

// zlib's crc32 takes a uInt length, so the bytes go in parts of at most 1 GiB; a 3 GiB buffer is
// summed as three parts and gives the same value as a single pass.
uint32_t Checksum(const char* data, size_t size)
{
    // crc32 with a null buffer returns its starting value, which the first part continues from.
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt part = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), part);
        data += part;
        size -= part;
    }
    return static_cast<uint32_t>(crc);
}

// TReader reads a flag as one uint8_t, so a bool must take exactly the one byte that the writers'
// arithmetic overload puts down.
static_assert(sizeof(bool) == 1, "flags are written as one byte");

// Writes the fields handed to it, little-endian, as they lie in memory.
class TWriter {
public:
    // Numbers and flags are written raw, sizeof bytes each.
    template <class T>
        requires std::is_arithmetic_v<T>
    void operator()(const T& value)
    {
        FBytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // A 64-bit length and then the characters, with no terminator.
    void operator()(const std::string& text)
    {
        (*this)(static_cast<uint64_t>(text.size()));
        FBytes += text;
    }
    // The count is in elements, not bytes: three doubles are written as 3 and then 24 bytes.
    template <class T> void operator()(const std::vector<T>& values)
    {
        static_assert(std::is_arithmetic_v<T>);
        (*this)(static_cast<uint64_t>(values.size()));
        FBytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    // count items of size bytes each, after a 64-bit count; the product is the number of bytes
    // copied.
    void Block(const void* data, uint64_t count, size_t size)
    {
        (*this)(count);
        FBytes.append(static_cast<const char*>(data), static_cast<size_t>(count) * size);
    }
    // The flag comes first, then the value or T{} when it is empty, so an optional always takes 1
    // + sizeof(T) bytes; TSizer counts exactly that.
    template <class T> void operator()(const std::optional<T>& value)
    {
        (*this)(value.has_value());
        (*this)(value.value_or(T{}));
    }
    // The least-bytes argument matters only to TReader; here the count is followed by each item's
    // fields in turn.
    template <class TItem, class TFields> void Each(const std::vector<TItem>& items, size_t, TFields&& fields)
    {
        (*this)(static_cast<uint64_t>(items.size()));
        for (const TItem& item : items) fields(item);
    }
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
};

// Reads the same fields back, refusing (std::length_error) what no writer
// wrote: too few bytes, a flag other than 0 or 1, a count larger than the
// bytes left could hold.
class TReader {
public:
    // The reader borrows the bytes; they must outlive it.
    TReader(const char* data, size_t size) : FData(data), FLeft(size) {}
    template <class T>
        requires std::is_arithmetic_v<T>
    void operator()(T& value)
    {
        Take(&value, sizeof value);
    }
    // As an exact match, this non-template overload wins over the arithmetic template for bool, so
    // a stored byte of 2..255 is refused instead of read as true.
    void operator()(bool& value)
    {
        uint8_t b;
        (*this)(b);
        if (b > 1) Bad();
        value = b != 0;
    }
    // The length is checked against the bytes left before assign, so a corrupt length cannot cause
    // a huge allocation or a read past the end.
    void operator()(std::string& text)
    {
        uint64_t size;
        (*this)(size);
        if (size > FLeft) Bad();
        text.assign(FData, static_cast<size_t>(size));
        FData += size;
        FLeft -= size;
    }
    template <class T> void operator()(std::vector<T>& values)
    {
        uint64_t count;
        (*this)(count);
        // The size is checked against what is there before anything is had.
        if (count > FLeft / sizeof(T)) Bad();
        values.resize(static_cast<size_t>(count));
        Take(values.data(), values.size() * sizeof(T));
    }
    // The callback gets the checked count and returns where count * size bytes go; it is called
    // only after the count fits. size must not be zero, as it is a divisor.
    void Block(const std::function<void*(uint64_t)>& room, size_t size)
    {
        uint64_t count;
        (*this)(count);
        if (count > FLeft / size) Bad();
        void* out = room(count);
        Take(out, static_cast<size_t>(count) * size);
    }
    // The value is read even when the flag says empty, because the writers put down T{} in its
    // place.
    template <class T> void operator()(std::optional<T>& value)
    {
        bool has;
        T v;
        (*this)(has);
        (*this)(v);
        value = has ? std::optional<T>(v) : std::nullopt;
    }
    // leastBytes: the fewest bytes an item takes.
    template <class TItem, class TFields> void Each(std::vector<TItem>& items, size_t leastBytes, TFields&& fields)
    {
        uint64_t count;
        (*this)(count);
        // leastBytes keeps a corrupt count from resizing the vector beyond what the data could
        // hold: with 330 bytes left and rows of at least 33 bytes, at most 10 rows are accepted.
        if (count > FLeft / leastBytes) Bad();
        items.resize(static_cast<size_t>(count));
        for (TItem& item : items) fields(item);
    }
    // Callers require this to be zero after the last field, so any trailing bytes are refused.
    size_t Left() const { return FLeft; }
    // The length_error is turned into a TCheckpointError, with its context, by CheckpointFromBytes
    // and RestoreModel.
    [[noreturn]] static void Bad() { throw std::length_error("its contents do not hold together"); }

private:
    // Copies exactly size bytes or throws. With size zero, memcpy is skipped, so the possibly null
    // data() of an empty vector never reaches it.
    void Take(void* out, size_t size)
    {
        if (size > FLeft) Bad();
        if (size) std::memcpy(out, FData, size);
        FData += size;
        FLeft -= size;
    }
    const char* FData;
    size_t FLeft;
};

// The bytes the same fields take, so that a header can give the lengths
// before the contents are streamed.
class TSizer {
public:
    // Each overload here must count what the matching TWriter overload appends, or the header's
    // length would not match the streamed payload.
    template <class T>
        requires std::is_arithmetic_v<T>
    void operator()(const T&)
    {
        FSize += sizeof(T);
    }
    // 8 for the length prefix, then one byte per character.
    void operator()(const std::string& text) { FSize += 8 + text.size(); }
    template <class T> void operator()(const std::vector<T>& values) { FSize += 8 + values.size() * sizeof(T); }
    // Computed in uint64_t, as Block's count is.
    void Block(const void*, uint64_t count, size_t size) { FSize += 8 + count * size; }
    // The flag byte plus the value that is written even when the optional is empty.
    template <class T> void operator()(const std::optional<T>&) { FSize += 1 + sizeof(T); }
    // Only the 8-byte count is added here; the items' fields add their own sizes.
    template <class TItem, class TFields> void Each(const std::vector<TItem>& items, size_t, TFields&& fields)
    {
        FSize += 8;
        for (const TItem& item : items) fields(item);
    }
    uint64_t Size() const { return FSize; }

private:
    uint64_t FSize = 0;
};

// Writes the fields as TWriter lays them out, straight into a file and
// through the checksum, so that they are not copied once more on the way.
class TStreamWriter {
public:
    // The sum starts at zlib's initial value and covers every byte passed to Put, including the
    // magic that WriteCheckpoint puts first.
    explicit TStreamWriter(std::FILE* out) : FOut(out), FSum(crc32(0L, Z_NULL, 0)) {}
    template <class T>
        requires std::is_arithmetic_v<T>
    void operator()(const T& value)
    {
        Put(&value, sizeof value);
    }
    void operator()(const std::string& text)
    {
        (*this)(static_cast<uint64_t>(text.size()));
        Put(text.data(), text.size());
    }
    template <class T> void operator()(const std::vector<T>& values)
    {
        static_assert(std::is_arithmetic_v<T>);
        (*this)(static_cast<uint64_t>(values.size()));
        Put(values.data(), values.size() * sizeof(T));
    }
    void Block(const void* data, uint64_t count, size_t size)
    {
        (*this)(count);
        Put(data, static_cast<size_t>(count) * size);
    }
    template <class T> void operator()(const std::optional<T>& value)
    {
        (*this)(value.has_value());
        (*this)(value.value_or(T{}));
    }
    template <class TItem, class TFields> void Each(const std::vector<TItem>& items, size_t, TFields&& fields)
    {
        (*this)(static_cast<uint64_t>(items.size()));
        for (const TItem& item : items) fields(item);
    }
    // The bytes are summed in the same parts of at most 1 GiB that Checksum uses, so the streamed
    // sum equals Checksum over the same bytes. They are summed even once writing has stopped.
    void Put(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        for (size_t done = 0; done < size;) {
            const uInt part = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
            FSum = crc32(FSum, reinterpret_cast<const Bytef*>(bytes + done), part);
            done += part;
        }
        // A failed write leaves the stream's error flag, which the commit
        // reports with its cause; the rest need not be tried.
        if (!std::ferror(FOut) && size) std::fwrite(data, 1, size, FOut);
    }
    // The CRC of everything put so far; the caller writes it after the payload and outside the
    // sum.
    uint32_t Sum() const { return static_cast<uint32_t>(FSum); }

private:
    std::FILE* FOut;
    uLong FSum;
};

// A model's fields through the checkpoint's own writer or reader.
template <class TBase> class TArchiveOf : public TStateArchive {
public:
    // reading is reported to the model through Reading(), so its Archive can tell whether it is
    // filling its fields or giving them.
    TArchiveOf(TBase& base, bool reading) : FBase(base), FReading(reading) {}
    bool Reading() const override { return FReading; }
    // Each field goes straight to the visitor: TReader fills it, and the writers and TSizer only
    // read it.
    void Field(bool& value) override { FBase(value); }
    void Field(int32_t& value) override { FBase(value); }
    void Field(uint32_t& value) override { FBase(value); }
    void Field(int64_t& value) override { FBase(value); }
    void Field(double& value) override { FBase(value); }
    void Field(std::vector<uint8_t>& values) override { FBase(values); }
    void Field(std::vector<int32_t>& values) override { FBase(values); }
    void Field(std::vector<double>& values) override { FBase(values); }
    // TWriter, TSizer and TStreamWriter have this form of Block; TReader does not, and there the
    // call goes to TStateArchive's own Block.
    void Block(const void* data, uint64_t count, size_t size) override
    {
        if constexpr (requires { FBase.Block(data, count, size); })
            FBase.Block(data, count, size);
        else
            TStateArchive::Block(data, count, size);
    }
    // Of the visitors, only TReader has the callback form; the others use TStateArchive's.
    void Block(const std::function<void*(uint64_t)>& room, size_t size) override
    {
        if constexpr (requires { FBase.Block(room, size); })
            FBase.Block(room, size);
        else
            TStateArchive::Block(room, size);
    }

private:
    TBase& FBase;
    bool FReading;
};

// Every field of a checkpoint in the order it is written: one list for the
// writer and the reader alike, so that the two cannot drift apart. The
// model's own state comes where modelState is called.
template <class TArchive, class TCheck, class TModelState>
void Fields(TArchive& a, TCheck& c, TModelState&& modelState)
{
    // Changing the order or the types of these calls changes the file layout; the same list drives
    // every visitor, so it changes for all of them at once.
    auto& s = c.Settings;
    a(s.Model);
    a(s.Values);
    a(s.Grid);
    a(s.Seed);
    a(s.Steps);
    a(s.StopAtEdge);
    a(s.UntilCells);
    a(s.UntilRadius);
    a(c.HasLog);
    a(c.HasCurve);
    a(c.StepsRun);
    a(c.EdgeStep);
    // The writers put a 64-bit length here and then the model's archive. The reader takes those
    // same bytes as one string into ModelState, with the length prefix serving as the string's
    // length.
    modelState();
    auto& h = c.History;
    a(h.Count);
    a(h.HasOrigin);
    a(h.OriginX);
    a(h.OriginY);
    a(h.SumX);
    a(h.SumY);
    a(h.SumSquares);
    a(h.NextLevel);
    // The fewest bytes a history row takes; a row count above Left() divided by this is refused
    // before any row is made.
    a.Each(h.Rows, 3 * 8 + 1 + 8, [&](auto& row) {
        a(row.Developed);
        a(row.Step);
        a(row.MaxRadius);
        a(row.Gyration);
    });
    a(c.Tree.First);
    // The fewest bytes one tree cell takes (4 + 4 + 8 + 4 + 1 = 21), for the same check on the
    // cell count.
    a.Each(c.Tree.Cells, 4 + 4 + 8 + 4 + 1, [&](auto& cell) {
        a(cell.X);
        a(cell.Y);
        a(cell.Parent);
        a(cell.Step);
        a(cell.Alive);
    });
    a(c.Log);
    a(c.Curve);
}

// What a run could not have had, or empty.
std::string Inconsistency(const TCheckpoint& c)
{
    // Returns at the first thing wrong; the text follows "it holds " in the refusal.
    const TRunSettings& s = c.Settings;
    const TModelInfo* model = FindModel(s.Model);
    // An unknown model, a value count unlike the model's parameter count, a fixed grid outside
    // MinGrid..MaxGrid, or a negative step count or stop rule.
    if (!model || s.Values.size() != model->Parameters.size() ||
        (s.Grid != AutoGrid && (s.Grid < MinGrid || s.Grid > MaxGrid)) || s.Steps < 0 || s.UntilCells < 0 ||
        s.UntilRadius < 0)
        return "settings no run has";
    for (size_t i = 0; i < s.Values.size(); ++i) {
        const TModelParameter& p = model->Parameters[i];
        const double v = s.Values[i];
        // Parameters other than Real must hold whole numbers, so 2.5 stored for such a parameter
        // is refused.
        const bool whole = p.Kind == TParameterKind::Real || v == std::floor(v);
        // Written as a negated range test, so a NaN value, which fails every comparison, is
        // refused as well.
        if (!(v >= p.Min && v <= p.Max) || !whole) return "settings no run has";
    }
    // A checkpoint is taken between ticks, so the ticks run so far lie in 0..Steps.
    if (c.StepsRun < 0 || c.StepsRun > s.Steps) return "a step count past the run's";
    if (c.History.NextLevel < 0 || c.History.NextLevel > 1800) return "a growth history off its grid";
    return {};
}

// Lock-free, so that the handler may set it and every run's thread read it.
std::atomic<int> Requested{0};
// The handler writes this flag; only a lock-free atomic may be written from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);

// Declared extern "C" so that it can be given to sigaction. The first signal only sets the flag. A
// SIGINT or SIGTERM that arrives once the flag is set removes the pending temporary files and ends
// the process by that signal. SIGUSR1 only ever sets the flag.
extern "C" void SorvanelRequestCheckpoint(int signal)
{
    if (Requested.load() && signal != SIGUSR1) {
        TAtomicFile::RemoveAllPending();
        // The default action is restored first, or the raised signal would run this handler again.
        // Being blocked while the handler runs, it is delivered when the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    Requested.store(1);
}

} // namespace

// Each length field is first written as a zero and filled in once its contents are known.
std::string CheckpointBytes(const TCheckpoint& checkpoint, TClusterModel& model)
{
    // The payload goes straight after the header, its length filled in
    // afterwards, and the model's state straight into it, its length too:
    // a large grid's state is not copied once more.
    TWriter w;
    // Header: 8 bytes of magic, the 4-byte version, and the 8-byte payload length, still zero.
    w.Bytes().append(Magic, sizeof Magic);
    w(CheckpointVersion);
    w(uint64_t{0});
    Fields(w, checkpoint, [&] {
        // at marks where the model state's length goes; the archive is appended right after it.
        const size_t at = w.Bytes().size();
        w(uint64_t{0});
        TArchiveOf<TWriter> archive(w, false);
        model.Archive(archive);
        // The bytes the model's archive added, not counting its own 8-byte length field.
        const uint64_t length = w.Bytes().size() - at - sizeof(uint64_t);
        std::memcpy(w.Bytes().data() + at, &length, sizeof length);
    });
    std::string& bytes = w.Bytes();
    const uint64_t size = bytes.size() - HeaderSize;
    // The payload length sits at offset 12, after the 8-byte magic and the 4-byte version.
    std::memcpy(bytes.data() + 12, &size, sizeof size);
    // The sum covers the header and the payload and is appended after them.
    const uint32_t sum = Checksum(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return std::move(bytes);
}

// The file is made for path here and committed by the other overload.
void WriteCheckpoint(const TCheckpoint& checkpoint, TClusterModel& model, const std::string& path)
{
    TAtomicFile file(path);
    WriteCheckpoint(checkpoint, model, file);
}

// The model's Archive must produce the same bytes on both passes, or the length in the header will
// not match what is streamed.
void WriteCheckpoint(const TCheckpoint& checkpoint, TClusterModel& model, TAtomicFile& file)
{
    // The bytes of CheckpointBytes without holding them: the lengths are
    // counted first, then the fields streamed through the checksum. The
    // model is archived twice, which takes no more memory than once.
    TSizer sizer;
    uint64_t modelSize = 0;
    Fields(sizer, checkpoint, [&] {
        const uint64_t before = sizer.Size();
        TArchiveOf<TSizer> archive(sizer, false);
        model.Archive(archive);
        modelSize = sizer.Size() - before;
        // Adds the 8 bytes of the length field that the stream writes ahead of the model's state;
        // only the total matters here, so the order does not.
        sizer(modelSize);
    });
    TStreamWriter w(file.Stream());
    w.Put(Magic, sizeof Magic);
    w(CheckpointVersion);
    // The sizer saw only the payload, never the magic or version, so its total is exactly the
    // length the header carries.
    w(sizer.Size());
    Fields(w, checkpoint, [&] {
        w(modelSize);
        TArchiveOf<TStreamWriter> archive(w, false);
        model.Archive(archive);
    });
    const uint32_t sum = w.Sum();
    // Written straight to the stream and not through Put, so the trailer is not part of its own
    // sum.
    std::fwrite(&sum, 1, sizeof sum, file.Stream());
    // The commit is what reports a write that failed on the way.
    file.Commit();
}

namespace {

// What is wrong with a checkpoint by its first bytes (got of them, up to the
// header's) and its whole length; empty for nothing.
std::string HeaderFault(const char* header, size_t got, uint64_t total)
{
    // An empty file is reported as such, before the magic is compared.
    if (total == 0) return "the file is empty";
    // Only the bytes that exist are compared, so a three-byte file holding the magic's first three
    // bytes is reported as truncated rather than not a checkpoint.
    if (std::memcmp(header, Magic, std::min(got, sizeof Magic)) != 0) return "not a checkpoint";
    if (got < HeaderSize) return "the file is truncated";
    uint32_t version;
    uint64_t size;
    std::memcpy(&version, header + 8, sizeof version);
    std::memcpy(&size, header + 12, sizeof size);
    // The version is compared before the length, so a file of another format is refused as such
    // whatever its length.
    if (version != CheckpointVersion)
        return "it has format version " + std::to_string(version) + ", and this program reads version " +
               std::to_string(CheckpointVersion);
    // size > total is tested first so that total - size cannot wrap around. For total 100 and size
    // 80, 20 bytes are left, fewer than the 24 of header and trailer: truncated.
    if (size > total || total - size < HeaderSize + TrailerSize) return "the file is truncated";
    // Exactly header plus trailer must remain: total 110 with size 80 leaves 30, which is not 24,
    // so the file has extra bytes.
    if (total - size != HeaderSize + TrailerSize) return "the file has bytes past its end (it is corrupted)";
    return {};
}

} // namespace

// Each refusal names what, then the reason, and is thrown as TCheckpointError.
TCheckpoint CheckpointFromBytes(const std::string& bytes, const std::string& what)
{
    const auto refuse = [&](const std::string& why) { throw TCheckpointError(what + ": " + why); };
    // At most the header's bytes are passed, so a short string is never read past its end.
    if (const std::string fault = HeaderFault(bytes.data(), std::min(bytes.size(), HeaderSize), bytes.size());
        !fault.empty())
        refuse(fault);
    // HeaderFault has already shown that this equals the length stored in the header.
    const size_t size = bytes.size() - HeaderSize - TrailerSize;
    uint32_t stored;
    std::memcpy(&stored, bytes.data() + HeaderSize + size, sizeof stored);
    // The checksum is tested before any field is parsed, so a damaged payload is refused as
    // corrupted rather than by whichever field happens to fail.
    if (Checksum(bytes.data(), HeaderSize + size) != stored) refuse("its checksum does not match (the file is corrupted)");
    TCheckpoint checkpoint;
    try {
        TReader reader(bytes.data() + HeaderSize, size);
        // The model's state is kept as bytes here; RestoreModel applies it once a model exists.
        Fields(reader, checkpoint, [&] { reader(checkpoint.ModelState); });
        // Bytes that no field took mean the file does not hold together.
        if (reader.Left() != 0) TReader::Bad();
    } catch (const std::length_error& e) {
        refuse(e.what());
    }
    if (const std::string why = Inconsistency(checkpoint); !why.empty()) refuse("it holds " + why);
    return checkpoint;
}

// The file is opened once, checked against its own size, and read whole; CheckpointFromBytes then
// does the header, checksum and field checks.
TCheckpoint ReadCheckpoint(const std::string& path, const std::string& what)
{
    const std::string prefix = what.empty() ? "cannot resume from '" + path + "'" : what;
    const auto refuse = [&](const std::string& why) { throw TCheckpointError(prefix + ": " + why); };
    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) refuse(TAtomicFile::ErrorText(errno));
    // The descriptor is closed on every way out, including each throw from refuse.
    struct TClose {
        int Descriptor;
        ~TClose() { ::close(Descriptor); }
    } closer{descriptor};
    struct stat st {};
    // Only a regular file has an st_size that is its length.
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) refuse("not a regular file");
    // Retries a read that a signal interrupted, stops at end of file or on an error, and returns
    // how many bytes arrived.
    const auto readAll = [&](char* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::read(descriptor, out + done, size - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    };
    // The header says how long the file must be before the rest is had.
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    std::string bytes(HeaderSize, '\0');
    const size_t got = readAll(bytes.data(), HeaderSize);
    if (const std::string fault = HeaderFault(bytes.data(), got, total); !fault.empty()) refuse(fault);
    // HeaderFault has already checked that total equals the header's length plus header and
    // trailer, so the buffer is only as large as the header says.
    bytes.resize(static_cast<size_t>(total));
    // A file that got shorter after fstat is refused here.
    if (readAll(bytes.data() + HeaderSize, bytes.size() - HeaderSize) != bytes.size() - HeaderSize)
        refuse("the file is truncated");
    // The header is checked again there, this time against the whole bytes, with the checksum.
    return CheckpointFromBytes(bytes, prefix);
}

// The model must already have been created from the checkpoint's settings; its Archive, given a
// reading archive, fills it from the saved state.
void RestoreModel(const TCheckpoint& checkpoint, TClusterModel& model, const std::string& what)
{
    try {
        TReader reader(checkpoint.ModelState.data(), checkpoint.ModelState.size());
        TArchiveOf<TReader> archive(reader, true);
        model.Archive(archive);
        // State that the model's archive did not consume is refused, as in CheckpointFromBytes.
        if (reader.Left() != 0) TReader::Bad();
    } catch (const std::length_error& e) {
        throw TCheckpointError(what + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw TCheckpointError(what + ": it holds " + e.what());
    }
    // A model restored at another step than StepsRun would not agree with the history and log
    // saved beside it.
    if (model.StepCount() != checkpoint.StepsRun)
        throw TCheckpointError(what + ": it holds a model at another step than the run");
}

// Compared in a fixed order, and only the first difference is reported, written as the option the
// checkpoint was made with, then the one given.
std::string SettingsDifference(const TCheckpoint& c, const TRunSettings& s, bool log, bool curve)
{
    const TRunSettings& k = c.Settings;
    const auto flag = [](bool on) { return std::string(on ? "on" : "off"); };
    // The model is compared first, because the parameters that follow are read through that
    // model's list.
    if (k.Model != s.Model) return "--model " + k.Model + ", not " + s.Model;
    const TModelInfo& model = k.Info();
    // Both sizes bound the index, so a settings list shorter than the model's stops the comparison
    // early.
    for (size_t i = 0; i < model.Parameters.size() && i < s.Values.size(); ++i) {
        const TModelParameter& p = model.Parameters[i];
        // Exact equality: any change in a parameter's value counts as a difference.
        if (k.Values[i] == s.Values[i]) continue;
        if (p.Kind == TParameterKind::Flag)
            return "--" + p.Name + " " + flag(k.Values[i] != 0) + ", not " + flag(s.Values[i] != 0);
        return "--" + p.Name + " " + ParameterText(p, k.Values[i]) + ", not " + ParameterText(p, s.Values[i]);
    }
    if (k.Grid != s.Grid) return "--grid " + GridText(k.Grid) + ", not " + GridText(s.Grid);
    if (k.Seed != s.Seed) return "--seed " + std::to_string(k.Seed) + ", not " + std::to_string(s.Seed);
    if (k.Steps != s.Steps) return "--steps " + std::to_string(k.Steps) + ", not " + std::to_string(s.Steps);
    if (k.StopAtEdge != s.StopAtEdge) return "--stop-at-edge " + flag(k.StopAtEdge) + ", not " + flag(s.StopAtEdge);
    if (k.UntilCells != s.UntilCells)
        return "--until-cells " + std::to_string(k.UntilCells) + ", not " + std::to_string(s.UntilCells);
    if (k.UntilRadius != s.UntilRadius)
        return "--until-radius " + std::to_string(k.UntilRadius) + ", not " + std::to_string(s.UntilRadius);
    // Whether a log and a curve are written must match too, as their contents so far travel in the
    // checkpoint.
    if (c.HasLog != log) return "--log " + flag(c.HasLog) + ", not " + flag(log);
    if (c.HasCurve != curve) return "--curve " + flag(c.HasCurve) + ", not " + flag(curve);
    return {};
}

// One handler serves SIGINT, SIGTERM and SIGUSR1.
void InstallCheckpointSignals()
{
    struct sigaction action {};
    action.sa_handler = SorvanelRequestCheckpoint;
    sigemptyset(&action.sa_mask);
    // While the handler runs, all three signals are held back, so it is never interrupted by
    // another of them.
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&action.sa_mask, s);
    // sa_flags stays zero, so without SA_RESTART a blocking call may return EINTR;
    // ReadCheckpoint's read loop retries on it.
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) ::sigaction(s, &action, nullptr);
}

// Relaxed is enough, as the flag carries no other data with it.
bool CheckpointRequested() { return Requested.load(std::memory_order_relaxed) != 0; }

} // namespace sorvanel
