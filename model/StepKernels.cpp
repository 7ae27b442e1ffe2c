// The row kernels for each instruction set. The body is compiled three
// times with the target switched by pragma rather than by command-line
// flags: headers included above the pragmas stay plain x86-64, so no inline
// library function built for a wider set can be picked by the linker for
// code that runs on a processor without it.

#include "StepKernels.h"

#include "Conversions.h"

#include <immintrin.h>

#include <cstdint>
#include <stdexcept>

namespace sorvanel {

int32_t PotentialGrey(double potential)
{
    // The double product is within 2^-43 of the extended one; away from a
    // tie by more than that it rounds the same way. At a tie the double
    // product is still right when it is exact: Potential + 0.5 is exact for
    // any Potential from 0 up (checked by taking 0.5 off again), and with
    // its last 7 significand bits 0 its product with 170 = 2 * 85 needs at
    // most 53 bits.
    const double sum = potential + 0.5;
    const double v = sum * 170.0;
    if (v >= 0.0 && v < 2147483647.0) {
        const int32_t whole = static_cast<int32_t>(v);
        const double fraction = v - whole;
        if (__builtin_fabs(fraction - 0.5) > 0x1p-40) return whole + (fraction > 0.5);
        if (potential >= 0.0 && sum - 0.5 == potential && (__builtin_bit_cast(uint64_t, sum) & 0x7F) == 0)
            return fraction == 0.5 ? whole + (whole & 1) : whole + (fraction > 0.5);
    }
    return static_cast<int32_t>(RoundHalfEven((static_cast<long double>(potential) + 0.5L) * 170));
}

#define SORVANEL_KERNEL_NAMESPACE baseline
#define SORVANEL_LANES 2
#define SORVANEL_KERNEL_PATH TCpuPath::Baseline
#include "StepKernelsBody.inc"
#undef SORVANEL_KERNEL_NAMESPACE
#undef SORVANEL_LANES
#undef SORVANEL_KERNEL_PATH

#pragma GCC push_options
#pragma GCC target("avx2")
#define SORVANEL_KERNEL_NAMESPACE avx2
#define SORVANEL_LANES 4
#define SORVANEL_KERNEL_PATH TCpuPath::Avx2
#include "StepKernelsBody.inc"
#undef SORVANEL_KERNEL_NAMESPACE
#undef SORVANEL_LANES
#undef SORVANEL_KERNEL_PATH
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
#define SORVANEL_KERNEL_NAMESPACE avx512
#define SORVANEL_LANES 8
#define SORVANEL_KERNEL_PATH TCpuPath::Avx512
#include "StepKernelsBody.inc"
#undef SORVANEL_KERNEL_NAMESPACE
#undef SORVANEL_LANES
#undef SORVANEL_KERNEL_PATH
#pragma GCC pop_options

const TStepKernels& StepKernelsFor(TCpuPath path)
{
    switch (path) {
    case TCpuPath::Baseline:
        return baseline::Kernels;
    case TCpuPath::Avx2:
        return avx2::Kernels;
    case TCpuPath::Avx512:
        return avx512::Kernels;
    }
    throw std::invalid_argument("no kernels for that processor path");
}

} // namespace sorvanel
