#pragma once
// The sprite store: the images the game draws with, made at their first use and kept for the run
// of the program.
#include <QImage>
#include <array>

namespace state {

// Each sprite image is a 400 x 400 box with the character at (100, 100), in colour on black.
struct SpriteStore {
    QImage ship;                    // the ship's sprite
    std::array<QImage, 22> glyphs;  // the obstacle glyph sprites, boxes 1..21 (box 0 is never used)
    QImage backdrop;                // the play field's background, in the field's pixel coordinates
    QImage scratch;                 // where a sprite file loads before it is copied into its box
    bool loaded = false;  // the sprite boxes have been made (first use)
};

}  // namespace state
