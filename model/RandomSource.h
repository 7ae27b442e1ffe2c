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

    // The state after `draws` more draws from `state`, in about 64 steps
    // (the powers of an affine map), so that the draws can be shared out.
    static uint32_t Advanced(uint32_t state, uint64_t draws)
    {
        uint32_t multiplier = 134775813u, increment = 1u;
        for (; draws != 0; draws >>= 1) {
            if (draws & 1) state = state * multiplier + increment;
            increment = increment * multiplier + increment;
            multiplier *= multiplier;
        }
        return state;
    }

    // A seed from the high-resolution clock, for runs that need not repeat.
    static uint32_t ClockSeed();

    uint32_t State;
};

} // namespace sorvanel
