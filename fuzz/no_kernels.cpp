// The step's kernels for a fuzz target that takes no step: g++ builds the
// real ones, clang cannot. Each of these ends the target as a fault, so a
// restore that reached a kernel would be found, not skipped.

#include "StepKernels.h"

#include <cstdio>
#include <cstdlib>

namespace sorvanel {
namespace {

[[noreturn]] void Reached(const char* kernel)
{
    std::fprintf(stderr, "no_kernels: a fuzz target reached the %s kernel\n", kernel);
    std::abort();
}

} // namespace

const TStepKernels& StepKernelsFor(TCpuPath path)
{
    static const TStepKernels none{
        path,
        [](const TDiffuseRow&) { Reached("diffusion"); },
        [](const TRecolourRow&) -> int32_t { Reached("recolour"); },
        [](const TAgeRow&) -> int32_t { Reached("ageing"); },
        [](const TScanRow&) { Reached("scan"); },
        [](const TAgeRow&) { Reached("dying"); },
    };
    return none;
}

} // namespace sorvanel
