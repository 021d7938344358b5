#pragma once
// The sprite store: the images the game draws with, made at their first use and kept for the run
// of the program.
#include <QImage>
#include <array>

namespace state {

struct SpriteStore {
    QImage P1;
    std::array<QImage, 22> P2;
    QImage P4;
    QImage P5;
    bool loaded = false;  // the store's images have been made (first use)
};

}  // namespace state
