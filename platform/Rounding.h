#pragma once
#include <cmath>

namespace plat {

// Positions and sizes become whole pixels only when they reach a transfer or a line,
// rounded to the nearest whole number with halves going to the even neighbour
// (1.5 -> 2, 2.5 -> 2, 38.4 -> 38). std::nearbyint does this in the default rounding mode.
inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace plat
