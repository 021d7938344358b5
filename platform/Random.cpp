/*
 * Seeds the generator from the wall clock's microseconds since the epoch, cut to 32 bits.
 */
#include "platform/Random.h"

#include <chrono>

namespace plat {

void Random::SeedFromClock()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    Seed(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

}  // namespace plat
