#pragma once
// The play field's geometry, named once. Sizes and limits are in pixels at DisplayScale 1 and are
// multiplied by the display scale where the game uses them, except where said otherwise.
#include "platform/Rounding.h"
#include "platform/Twips.h"

namespace state {

// The field's images (the window's drawing surface and the backdrop): 650 x 450.
constexpr int kFieldWidth = 650;
constexpr int kFieldHeight = 450;
// The sea, 640 wide: the background paints this width, the ship stays inside it, and formations
// enter at its edges. Its left and top limits are the first pixel at every scale.
constexpr int kSeaWidth = 640;
constexpr int kSeaLeft = 1;
constexpr int kSeaTop = 1;
// The ship's square stays above this row.
constexpr int kShipBottom = 395;
// Where the ship starts a game, at every scale.
constexpr double kShipStartX = 20;
constexpr double kShipStartY = 184;
// An obstacle whose next step leaves this area is removed: from 100 pixels left of the field
// (at every scale) and the top limit to these right and bottom edges.
constexpr int kObstacleLeft = -100;
constexpr int kObstacleRight = 740;
constexpr int kObstacleBottom = 398;
// A formation enters on a row from kSpawnTop, below it by up to kSpawnRows.
constexpr int kSpawnTop = 60;
constexpr int kSpawnRows = 280;

// A length of the field at a display scale, in whole pixels.
inline int ScaledPixels(int pixels, double scale) { return plat::RoundHalfEven(pixels * scale); }

// The main window as designed, its outer frame in twips: the place, and the size it has until the
// settings are read. Its client area is then 640 x 420 pixels.
constexpr int kDesignedLeft = 360;
constexpr int kDesignedTop = 4110;
constexpr int kDesignedWidth = 9600;
constexpr int kDesignedHeight = 6300;
constexpr int kDesignedClientWidth = kDesignedWidth / plat::kTwipsPerPixel;
constexpr int kDesignedClientHeight = kDesignedHeight / plat::kTwipsPerPixel;
// The main window's outer size in twips once it is sized for a display scale, multiplied by it.
constexpr int kScaledWindowWidth = 9600;
constexpr int kScaledWindowHeight = 7000;

}  // namespace state
