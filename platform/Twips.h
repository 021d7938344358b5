#pragma once
// Twips, the unit in which the windows were laid out and in which the settings file keeps the main
// window's place: 15 to a pixel.
#include "platform/Rounding.h"

namespace plat {

constexpr int kTwipsPerPixel = 15;

// The nearest whole pixel. A whole number of twips is never half-way between two pixels, so no tie
// arises; the layouts' twips are mostly whole multiples of 15 and convert exactly.
inline int TwipsToPixels(double twips) { return RoundHalfEven(twips / kTwipsPerPixel); }

inline int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace plat
