#pragma once
// The sprite store: the images the game draws with, made at their first use and kept for the run
// of the program.
#include "platform/SpriteRenderer.h"
#include "state/DataLists.h"

#include <QImage>
#include <array>

namespace state {

// Each sprite image is a box of the sprite renderer, kSpriteBoxSide square with the character's
// top-left corner at (kSpriteOrigin, kSpriteOrigin), in colour on black.
using plat::kSpriteBoxSide;
using plat::kSpriteOrigin;

struct SpriteStore {
    QImage ship;                             // the ship's sprite
    std::array<QImage, kGlyphBoxes> glyphs;  // the obstacle glyph sprites
    QImage backdrop;                // the play field's background, in the field's pixel coordinates
    QImage scratch;                 // where a sprite file loads before it is copied into its box
    bool loaded = false;  // the sprite boxes have been made (first use)
};

}  // namespace state
