#pragma once
// The lists read from the game's data files: the obstacle glyph names and the three name lists
// from which random player names are made.
#include <QStringList>

namespace state {

// Entry 0 of each list is never used, so entry n is the n-th name.
struct DataLists {
    QStringList glyphNames;   // entries 1..50
    int glyphCount = 0;
    QStringList givenNames;   // entries 1..300
    QStringList surnames;
    QStringList fullNames;
    int givenNameCount = 0;
    int surnameCount = 0;
    int fullNameCount = 0;
};

}  // namespace state
