#pragma once
// The model's 32-bit linear congruential generator. It is seeded once per
// run; every draw advances it by one step.

#include <cstdint>

namespace sorvanel {

class TRandomSource {
public:
    explicit TRandomSource(uint32_t seed = 0) : State(seed) {}

    void Seed(uint32_t seed) { State = seed; }

    // A value in [0, 1) in steps of 2^-32.
    long double Draw()
    {
        State = State * 134775813u + 1u;
        return static_cast<long double>(State) / 4294967296.0L;
    }

    // A seed from the high-resolution clock, for runs that need not repeat.
    static uint32_t ClockSeed();

    uint32_t State;
};

} // namespace sorvanel
