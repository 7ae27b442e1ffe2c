#pragma once
// Which compiled version of the step's kernels a model runs on. One binary
// carries a version for plain x86-64 (SSE2), one for AVX2 and one for
// AVX-512; the processor decides which of them can run, and the environment
// variable SORVANEL_CPU (baseline, avx2 or avx512) may force one of those.

#include <string>
#include <vector>

namespace sorvanel {

enum class TCpuPath { Baseline, Avx2, Avx512 };

// "baseline", "avx2" or "avx512": the values SORVANEL_CPU takes.
const char* CpuPathName(TCpuPath path);

// Whether this processor (and its operating system) can run the path.
bool CpuPathSupported(TCpuPath path);

// Every path this processor can run, the plainest first.
std::vector<TCpuPath> SupportedCpuPaths();

// The path SORVANEL_CPU names, or the best supported one when it is unset or
// empty. Throws std::runtime_error, with a message fit to show as it is, for
// a value that names no path or a path this processor cannot run.
TCpuPath ChooseCpuPath();

// The same choice for a given value of the variable (nullptr: unset).
TCpuPath ChooseCpuPath(const char* setting);

} // namespace sorvanel
