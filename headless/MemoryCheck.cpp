/*
 * Estimates how many bytes the process may still allocate, and writes byte counts for messages.
 * The estimate starts from the kernel's available memory plus free swap, then is lowered to what
 * the address-space and data limits leave beside the process's current virtual and data sizes. An
 * unreadable meminfo adds no bound of its own; an unreadable process size counts as zero.
 */
#include "MemoryCheck.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace sorvanel {
namespace {

// A field of a /proc file in kB ("MemAvailable:  123 kB"), in bytes.
int64_t ProcField(const char* path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
            std::istringstream fields(line.substr(name.size() + 1));
            int64_t kilobytes = 0;
            // Read in kilobytes, so "MemAvailable:  123 kB" gives 125952 bytes; a line whose
            // number fails to parse is skipped.
            if (fields >> kilobytes) return kilobytes * 1024;
        }
    return -1;
}

// What a limit leaves beside what is in use already.
int64_t Left(int resource, int64_t used)
{
    rlimit limit{};
    // With no limit, or a failed query, this bound drops out of the minimum.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    // rlim_t is unsigned, so a cap above INT64_MAX is clamped to fit.
    const int64_t cap = limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limit.rlim_cur);
    return std::max<int64_t>(cap - std::max<int64_t>(used, 0), 0);
}

} // namespace

int64_t AvailableMemory()
{
    int64_t available = INT64_MAX;
    const int64_t memory = ProcField("/proc/meminfo", "MemAvailable");
    const int64_t swap = ProcField("/proc/meminfo", "SwapFree");
    // Without MemAvailable the estimate stays INT64_MAX unless a limit lowers it.
    if (memory >= 0) available = memory + std::max<int64_t>(swap, 0);
    available = std::min(available, Left(RLIMIT_AS, ProcField("/proc/self/status", "VmSize")));
    available = std::min(available, Left(RLIMIT_DATA, ProcField("/proc/self/status", "VmData")));
    return available;
}

std::string MemoryText(int64_t bytes)
{
    char text[32];
    const double b = static_cast<double>(bytes);
    // Units are decimal, so 2.5e9 bytes reads "2.5 GB".
    if (b >= 1e12) std::snprintf(text, sizeof text, "%.1f TB", b / 1e12);
    else if (b >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
    else if (b >= 1e6) std::snprintf(text, sizeof text, "%.0f MB", b / 1e6);
    else std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
    return text;
}

} // namespace sorvanel
