/*
 * Detects once which of the three kernel paths this processor can run, and picks one from a
 * setting or from SORVANEL_CPU. TSupport's constructor runs each detection and stores it by enum
 * value; Support() builds it on first use as a function-local static, so later queries read that
 * stored table. SupportedCpuPaths keeps AllPaths order, so its last entry is the widest path that
 * can run.
 */
#include "CpuPath.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sorvanel {
namespace {

// Plainest first, and in enum order: Supported is indexed by each path's integer value, 0 to 2.
constexpr TCpuPath AllPaths[] = {TCpuPath::Baseline, TCpuPath::Avx2, TCpuPath::Avx512};

bool Detect(TCpuPath path)
{
    // The checks include the operating system's support for the wider
    // registers, not only the instruction sets.
    switch (path) {
    case TCpuPath::Baseline:
        return true;
    case TCpuPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case TCpuPath::Avx512:
        // The AVX-512 path needs all four subsets (F, DQ, BW, VL); any one missing rules it out.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    }
    return false;
}

struct TSupport {
    bool Supported[3];
    TSupport()
    {
        // Sets up the feature data before any __builtin_cpu_supports call, which matters if this
        // runs during static initialisation.
        __builtin_cpu_init();
        for (TCpuPath path : AllPaths) Supported[static_cast<int>(path)] = Detect(path);
    }
};

const TSupport& Support()
{
    static const TSupport support;
    return support;
}

std::string SupportedList()
{
    std::string list;
    for (TCpuPath path : SupportedCpuPaths()) {
        if (!list.empty()) list += ", ";
        list += CpuPathName(path);
    }
    return list;
}

} // namespace

const char* CpuPathName(TCpuPath path)
{
    switch (path) {
    case TCpuPath::Baseline:
        return "baseline";
    case TCpuPath::Avx2:
        return "avx2";
    case TCpuPath::Avx512:
        return "avx512";
    }
    return "?";
}

bool CpuPathSupported(TCpuPath path)
{
    return Support().Supported[static_cast<int>(path)];
}

std::vector<TCpuPath> SupportedCpuPaths()
{
    std::vector<TCpuPath> paths;
    for (TCpuPath path : AllPaths)
        if (CpuPathSupported(path)) paths.push_back(path);
    return paths;
}

TCpuPath ChooseCpuPath(const char* setting)
{
    // Baseline always detects as supported, so the list is never empty and back() has an element.
    if (setting == nullptr || *setting == '\0') return SupportedCpuPaths().back();
    for (TCpuPath path : AllPaths) {
        // Exact, case-sensitive match: "AVX2" matches no name and ends at the throw below.
        if (std::strcmp(setting, CpuPathName(path)) != 0) continue;
        if (!CpuPathSupported(path))
            throw std::runtime_error(std::string("SORVANEL_CPU=") + setting +
                                     ": this processor cannot run that path; it can run " + SupportedList());
        return path;
    }
    throw std::runtime_error(std::string("SORVANEL_CPU='") + setting +
                             "' names no path: use baseline, avx2 or avx512, or leave it unset for the best one (here " +
                             CpuPathName(SupportedCpuPaths().back()) + ")");
}

TCpuPath ChooseCpuPath()
{
    return ChooseCpuPath(std::getenv("SORVANEL_CPU"));
}

} // namespace sorvanel
