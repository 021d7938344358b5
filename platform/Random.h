#pragma once
// The program's one uniform generator on [0, 1). It can give its most recent number again,
// which the formations use. A fixed engine, so a seeded game plays the same on every system.
#include <cstdint>
#include <random>

namespace plat {

class Random {
public:
    explicit Random(uint32_t seed = 1) { Seed(seed); }
    void Seed(uint32_t seed) { engine_.seed(seed); last_ = 0; }
    // Seeds from the clock, as a run of games does when it starts.
    void SeedFromClock();

    double Next()
    {
        // 53 random bits, so every double in [0, 1) on the grid 2^-53 can come out.
        uint64_t hi = engine_() >> 5, lo = engine_() >> 6;
        last_ = double((hi << 26) | lo) * (1.0 / 9007199254740992.0);
        return last_;
    }
    // The most recent number again (0 before the first).
    double Repeat() const { return last_; }

private:
    std::mt19937 engine_;
    double last_ = 0;
};

}  // namespace plat
