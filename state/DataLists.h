#pragma once
// The lists read from the game's data files: the obstacle glyph names and the three name lists
// from which random player names are made.
#include <QStringList>

namespace state {

// The glyph boxes of the sprite store: box i holds the glyph list's name i.
constexpr int kGlyphBoxes = 21;

// Each list holds just the names read, the first at index 0.
struct DataLists {
    QStringList glyphNames;   // at most one a glyph box of the sprite store
    QStringList givenNames;   // at most 300 each
    QStringList surnames;
    QStringList fullNames;
};

}  // namespace state
