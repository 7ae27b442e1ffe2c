/*
 * Seeds the generator from the high-resolution clock's ticks, cut to 32 bits.
 */
#include "RandomSource.h"

#include <chrono>

namespace sorvanel {

uint32_t TRandomSource::ClockSeed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<uint32_t>(ticks);
}

} // namespace sorvanel
