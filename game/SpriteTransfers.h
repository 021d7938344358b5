#pragma once
// The raster scheme with which sprites are drawn on the field and erased again. A sprite sits at
// (kSpriteOrigin, kSpriteOrigin) of its box in the sprite store, the character in colour on
// black. Drawing ORs it onto the field; erasing clears its bits and ORs the backdrop back in, so
// no transfer depends on what else is on screen.
#include "platform/FormSurface.h"
#include "state/SpriteStore.h"

#include <QImage>

namespace game {

using state::kSpriteBoxSide;
using state::kSpriteOrigin;

// The ship's square on screen: 1.6 x ShipSize, rounded half to even (a little of the ship sprite's black
// border is taken in).
int ShipSquare(double shipSize);

// Measures where a sprite box has ink now, as its first transfer would: for the loader, so the
// game's first frame does not wait for it.
void MeasureInkAhead(const QImage& box);

// The transfers below change only the pixels where the sprite has ink, and give the same screen
// as the plain block transfers of the scheme. While a PlainTransfers lives (on this thread), they
// run as those plain transfers, the reference that tests and benchmarks compare with.
class PlainTransfers {
public:
    PlainTransfers();
    ~PlainTransfers();
    PlainTransfers(const PlainTransfers&) = delete;
    PlainTransfers& operator=(const PlainTransfers&) = delete;
};

// While a FrameTransfers lives, the inked transfers on its field are kept and run together when
// it ends (or before a transfer that cannot wait), band by band of screen rows so that each band
// stays in the processor's cache: every pixel sees its transfers in the order they were asked for,
// so the screen ends the same. Nothing else may read or write the field's screen meanwhile.
class FrameTransfers {
public:
    explicit FrameTransfers(plat::FormSurface& field);
    ~FrameTransfers();
    FrameTransfers(const FrameTransfers&) = delete;
    FrameTransfers& operator=(const FrameTransfers&) = delete;

private:
    plat::FormSurface* outer_;
};

// Draws a sprite at (x, y), d by d: OR onto the screen.
void DrawSprite(plat::FormSurface& field, const QImage& box, double x, double y, double d);
// Erases an obstacle at (x, y), d by d: OR then XOR its sprite (its bits cleared whether or not
// it was on screen), then OR the background buffer back in.
void EraseObstacle(plat::FormSurface& field, const QImage& box, const QImage& background,
                   double x, double y, double d);
// Erases the ship at (x, y), w by w: XOR its sprite, then OR the background buffer. Exact only
// where the ship had been drawn there on that background.
void EraseShip(plat::FormSurface& field, const QImage& shipBox, const QImage& background,
               double x, double y, double w);

}  // namespace game
