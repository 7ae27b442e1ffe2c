#pragma once
// StepCount and ages count on past the 32-bit range the way the platform's
// integers do, without the undefined behaviour of signed overflow.

#include <cstdint>

namespace sorvanel {

inline int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrappingSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

} // namespace sorvanel
