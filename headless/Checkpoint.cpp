#include "Checkpoint.h"

#include "AtomicFile.h"

#include <zlib.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanel {
namespace {

static_assert(std::endian::native == std::endian::little, "checkpoints are written little-endian");

constexpr char Magic[8] = {'S', 'R', 'V', 'N', 'C', 'K', 'P', '\n'};
// Magic, version, payload size; the checksum follows the payload.
constexpr size_t HeaderSize = 8 + 4 + 8;
constexpr size_t TrailerSize = 4;

uint32_t Checksum(const char* data, size_t size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt part = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), part);
        data += part;
        size -= part;
    }
    return static_cast<uint32_t>(crc);
}

class TWriter {
public:
    template <class T> void Put(T value) { FBytes.append(reinterpret_cast<const char*>(&value), sizeof value); }
    template <class T> void PutVector(const std::vector<T>& values)
    {
        Put<uint64_t>(values.size());
        FBytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    void PutString(const std::string& text)
    {
        Put<uint64_t>(text.size());
        FBytes += text;
    }
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
};

class TReader {
public:
    TReader(const char* data, size_t size) : FData(data), FLeft(size) {}
    template <class T> T Get()
    {
        T value;
        Take(&value, sizeof value);
        return value;
    }
    bool GetBool()
    {
        const uint8_t b = Get<uint8_t>();
        if (b > 1) Bad();
        return b != 0;
    }
    template <class T> std::vector<T> GetVector()
    {
        const uint64_t count = Get<uint64_t>();
        // The size is checked against what is there before anything is had.
        if (count > FLeft / sizeof(T)) Bad();
        std::vector<T> values(static_cast<size_t>(count));
        Take(values.data(), values.size() * sizeof(T));
        return values;
    }
    std::string GetString()
    {
        const uint64_t size = Get<uint64_t>();
        if (size > FLeft) Bad();
        std::string text(FData, static_cast<size_t>(size));
        FData += size;
        FLeft -= size;
        return text;
    }
    size_t Left() const { return FLeft; }
    [[noreturn]] static void Bad() { throw std::length_error("its contents do not hold together"); }

private:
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

void PutSettings(TWriter& w, const TRunSettings& s)
{
    w.PutString(s.Noise);
    w.PutString(s.Sphere);
    w.PutString(s.Death);
    w.Put<uint8_t>(s.Aging);
    w.Put<int32_t>(s.Grid);
    w.Put<uint32_t>(s.Seed);
    w.Put<int32_t>(s.Steps);
    w.Put<uint8_t>(s.StopAtEdge);
    w.Put<int64_t>(s.UntilCells);
    w.Put<int64_t>(s.UntilRadius);
}

TRunSettings GetSettings(TReader& r)
{
    TRunSettings s;
    s.Noise = r.GetString();
    s.Sphere = r.GetString();
    s.Death = r.GetString();
    s.Aging = r.GetBool();
    s.Grid = r.Get<int32_t>();
    s.Seed = r.Get<uint32_t>();
    s.Steps = r.Get<int32_t>();
    s.StopAtEdge = r.GetBool();
    s.UntilCells = r.Get<int64_t>();
    s.UntilRadius = r.Get<int64_t>();
    return s;
}

void PutPayload(TWriter& w, const TCheckpoint& c)
{
    PutSettings(w, c.Settings);
    w.Put<uint8_t>(c.HasLog);
    w.Put<uint8_t>(c.HasCurve);
    w.Put<int32_t>(c.StepsRun);
    w.Put<uint8_t>(c.EdgeStep.has_value());
    w.Put<int32_t>(c.EdgeStep.value_or(0));
    const TModelState& m = c.Model;
    for (const int32_t v : {m.Cols, m.Rows, m.StepCount, m.PrevDevelopedCount, m.MaxRadius, m.InfluenceRange})
        w.Put<int32_t>(v);
    w.Put<double>(m.NoiseAmplitude);
    w.Put<uint32_t>(m.Random);
    for (const int32_t v : {m.GrownX, m.GrownY, m.DevelopedCount, m.DevelopedReach}) w.Put<int32_t>(v);
    w.PutVector(m.Potential);
    w.PutVector(m.Buffer);
    w.PutVector(m.State);
    w.PutVector(m.Age);
    w.PutVector(m.BirthStep);
    w.PutVector(m.Grey);
    w.Put<int32_t>(c.FrameCentre);
    w.Put<int32_t>(c.Growths);
    const TGrowthHistory::TState& h = c.History;
    w.Put<int64_t>(h.Count);
    w.Put<uint8_t>(h.HasOrigin);
    w.Put<int32_t>(h.OriginX);
    w.Put<int32_t>(h.OriginY);
    w.Put<int64_t>(h.SumX);
    w.Put<int64_t>(h.SumY);
    w.Put<int64_t>(h.SumSquares);
    w.Put<int32_t>(h.NextLevel);
    w.Put<uint64_t>(h.Rows.size());
    for (const TGrowthRow& row : h.Rows) {
        w.Put<int64_t>(row.Developed);
        w.Put<int64_t>(row.Step);
        w.Put<int64_t>(row.MaxRadius);
        w.Put<uint8_t>(row.Gyration.has_value());
        w.Put<double>(row.Gyration.value_or(0));
    }
    w.Put<uint64_t>(c.Living.size());
    for (const TLivingCell& cell : c.Living) {
        w.Put<int32_t>(cell.X);
        w.Put<int32_t>(cell.Y);
        w.Put<int32_t>(cell.Birth);
    }
    w.PutString(c.Log);
    w.PutString(c.Curve);
}

TCheckpoint FromPayload(TReader& r)
{
    TCheckpoint c;
    c.Settings = GetSettings(r);
    c.HasLog = r.GetBool();
    c.HasCurve = r.GetBool();
    c.StepsRun = r.Get<int32_t>();
    const bool edge = r.GetBool();
    const int32_t edgeStep = r.Get<int32_t>();
    if (edge) c.EdgeStep = edgeStep;
    TModelState& m = c.Model;
    for (int32_t* v : {&m.Cols, &m.Rows, &m.StepCount, &m.PrevDevelopedCount, &m.MaxRadius, &m.InfluenceRange})
        *v = r.Get<int32_t>();
    m.NoiseAmplitude = r.Get<double>();
    m.Random = r.Get<uint32_t>();
    for (int32_t* v : {&m.GrownX, &m.GrownY, &m.DevelopedCount, &m.DevelopedReach}) *v = r.Get<int32_t>();
    m.Potential = r.GetVector<double>();
    m.Buffer = r.GetVector<double>();
    m.State = r.GetVector<uint8_t>();
    m.Age = r.GetVector<int32_t>();
    m.BirthStep = r.GetVector<int32_t>();
    m.Grey = r.GetVector<int32_t>();
    c.FrameCentre = r.Get<int32_t>();
    c.Growths = r.Get<int32_t>();
    TGrowthHistory::TState& h = c.History;
    h.Count = r.Get<int64_t>();
    h.HasOrigin = r.GetBool();
    h.OriginX = r.Get<int32_t>();
    h.OriginY = r.Get<int32_t>();
    h.SumX = r.Get<int64_t>();
    h.SumY = r.Get<int64_t>();
    h.SumSquares = r.Get<int64_t>();
    h.NextLevel = r.Get<int32_t>();
    const uint64_t rows = r.Get<uint64_t>();
    if (rows > r.Left() / 33) TReader::Bad();
    h.Rows.resize(static_cast<size_t>(rows));
    for (TGrowthRow& row : h.Rows) {
        row.Developed = r.Get<int64_t>();
        row.Step = r.Get<int64_t>();
        row.MaxRadius = r.Get<int64_t>();
        const bool has = r.GetBool();
        const double gyration = r.Get<double>();
        if (has) row.Gyration = gyration;
    }
    const uint64_t living = r.Get<uint64_t>();
    if (living > r.Left() / 12) TReader::Bad();
    c.Living.resize(static_cast<size_t>(living));
    for (TLivingCell& cell : c.Living) {
        cell.X = r.Get<int32_t>();
        cell.Y = r.Get<int32_t>();
        cell.Birth = r.Get<int32_t>();
    }
    c.Log = r.GetString();
    c.Curve = r.GetString();
    if (r.Left() != 0) TReader::Bad();
    return c;
}

// What a run could not have had, or empty.
std::string Inconsistency(const TCheckpoint& c)
{
    if (const std::string fault = ModelStateFault(c.Model); !fault.empty()) return fault;
    const TRunSettings& s = c.Settings;
    if ((s.Grid != AutoGrid && (s.Grid < MinGrid || s.Grid > MaxGrid)) || s.Steps < 0 || s.UntilCells < 0 ||
        s.UntilRadius < 0)
        return "settings no run has";
    // The model reads its noise and sphere from the texts at set-up only;
    // any other value is none a run could have.
    try {
        const TRunValues values = CheckRunTexts(s);
        if (c.Model.InfluenceRange != values.Sphere || !(c.Model.NoiseAmplitude == values.Noise))
            return "a model of other settings than its own";
    } catch (const TUsageError&) {
        return "settings no run has";
    }
    if (c.Model.MaxRadius < 0 || c.Model.DevelopedCount < 0) return "a model no run has";
    if (c.StepsRun < 0 || c.StepsRun > s.Steps) return "a step count past the run's";
    if (c.Model.StepCount != c.StepsRun) return "a model at another step than the run";
    if (c.History.NextLevel < 0 || c.History.NextLevel > 1800) return "a growth history off its grid";
    return {};
}

// Lock-free, so that the handler may set it and every run's thread read it.
std::atomic<int> Requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void SorvanelRequestCheckpoint(int signal)
{
    if (Requested.load() && signal != SIGUSR1) {
        TAtomicFile::RemoveAllPending();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    Requested.store(1);
}

} // namespace

std::string CheckpointBytes(const TCheckpoint& checkpoint)
{
    // The payload goes straight after the header, its length filled in
    // afterwards: a large grid's state is not copied once more.
    TWriter w;
    w.Bytes().append(Magic, sizeof Magic);
    w.Put<uint32_t>(CheckpointVersion);
    w.Put<uint64_t>(0);
    PutPayload(w, checkpoint);
    std::string& bytes = w.Bytes();
    const uint64_t size = bytes.size() - HeaderSize;
    std::memcpy(bytes.data() + 12, &size, sizeof size);
    const uint32_t sum = Checksum(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    return std::move(bytes);
}

void WriteCheckpoint(const TCheckpoint& checkpoint, const std::string& path)
{
    TAtomicFile file(path);
    WriteCheckpoint(checkpoint, file);
}

void WriteCheckpoint(const TCheckpoint& checkpoint, TAtomicFile& file)
{
    const std::string bytes = CheckpointBytes(checkpoint);
    std::FILE* out = file.Stream();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    file.Commit();
}

namespace {

// What is wrong with a checkpoint by its first bytes (got of them, up to the
// header's) and its whole length; empty for nothing.
std::string HeaderFault(const char* header, size_t got, uint64_t total)
{
    if (total == 0) return "the file is empty";
    if (std::memcmp(header, Magic, std::min(got, sizeof Magic)) != 0) return "not a checkpoint";
    if (got < HeaderSize) return "the file is truncated";
    uint32_t version;
    uint64_t size;
    std::memcpy(&version, header + 8, sizeof version);
    std::memcpy(&size, header + 12, sizeof size);
    if (version != CheckpointVersion)
        return "it has format version " + std::to_string(version) + ", and this program reads version " +
               std::to_string(CheckpointVersion);
    if (size > total || total - size < HeaderSize + TrailerSize) return "the file is truncated";
    if (total - size != HeaderSize + TrailerSize) return "the file has bytes past its end (it is corrupted)";
    return {};
}

} // namespace

TCheckpoint CheckpointFromBytes(const std::string& bytes, const std::string& what)
{
    const auto refuse = [&](const std::string& why) { throw TCheckpointError(what + ": " + why); };
    if (const std::string fault = HeaderFault(bytes.data(), std::min(bytes.size(), HeaderSize), bytes.size());
        !fault.empty())
        refuse(fault);
    const size_t size = bytes.size() - HeaderSize - TrailerSize;
    uint32_t stored;
    std::memcpy(&stored, bytes.data() + HeaderSize + size, sizeof stored);
    if (Checksum(bytes.data(), HeaderSize + size) != stored) refuse("its checksum does not match (the file is corrupted)");
    TCheckpoint checkpoint;
    try {
        TReader reader(bytes.data() + HeaderSize, size);
        checkpoint = FromPayload(reader);
    } catch (const std::length_error& e) {
        refuse(e.what());
    }
    if (const std::string why = Inconsistency(checkpoint); !why.empty()) refuse("it holds " + why);
    return checkpoint;
}

TCheckpoint ReadCheckpoint(const std::string& path, const std::string& what)
{
    const std::string prefix = what.empty() ? "cannot resume from '" + path + "'" : what;
    const auto refuse = [&](const std::string& why) { throw TCheckpointError(prefix + ": " + why); };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) refuse(TAtomicFile::ErrorText(errno));
    struct TClose {
        int Descriptor;
        ~TClose() { ::close(Descriptor); }
    } closer{descriptor};
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) refuse("not a regular file");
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
    bytes.resize(static_cast<size_t>(total));
    if (readAll(bytes.data() + HeaderSize, bytes.size() - HeaderSize) != bytes.size() - HeaderSize)
        refuse("the file is truncated");
    return CheckpointFromBytes(bytes, prefix);
}

std::string SettingsDifference(const TCheckpoint& c, const TRunSettings& s, bool log, bool curve)
{
    const TRunSettings& k = c.Settings;
    const auto text = [](const std::string& t) { return "'" + t + "'"; };
    const auto flag = [](bool on) { return std::string(on ? "on" : "off"); };
    if (k.Noise != s.Noise) return "--noise " + text(k.Noise) + ", not " + text(s.Noise);
    if (k.Sphere != s.Sphere) return "--sphere " + text(k.Sphere) + ", not " + text(s.Sphere);
    if (k.Death != s.Death) return "--death " + text(k.Death) + ", not " + text(s.Death);
    if (k.Aging != s.Aging) return "--aging " + flag(k.Aging) + ", not " + flag(s.Aging);
    if (k.Grid != s.Grid) return "--grid " + GridText(k.Grid) + ", not " + GridText(s.Grid);
    if (k.Seed != s.Seed) return "--seed " + std::to_string(k.Seed) + ", not " + std::to_string(s.Seed);
    if (k.Steps != s.Steps) return "--steps " + std::to_string(k.Steps) + ", not " + std::to_string(s.Steps);
    if (k.StopAtEdge != s.StopAtEdge) return "--stop-at-edge " + flag(k.StopAtEdge) + ", not " + flag(s.StopAtEdge);
    if (k.UntilCells != s.UntilCells)
        return "--until-cells " + std::to_string(k.UntilCells) + ", not " + std::to_string(s.UntilCells);
    if (k.UntilRadius != s.UntilRadius)
        return "--until-radius " + std::to_string(k.UntilRadius) + ", not " + std::to_string(s.UntilRadius);
    if (c.HasLog != log) return "--log " + flag(c.HasLog) + ", not " + flag(log);
    if (c.HasCurve != curve) return "--curve " + flag(c.HasCurve) + ", not " + flag(curve);
    return {};
}

void InstallCheckpointSignals()
{
    struct sigaction action {};
    action.sa_handler = SorvanelRequestCheckpoint;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGUSR1}) ::sigaction(s, &action, nullptr);
}

bool CheckpointRequested() { return Requested.load(std::memory_order_relaxed) != 0; }

} // namespace sorvanel
