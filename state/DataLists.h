#pragma once
// The lists read from the game's data files: the obstacle glyph names and the three name lists
// from which random player names are made.
#include <QStringList>

namespace state {

// Entry 0 of each list is never used, so entry n is the n-th name.
struct DataLists {
    QStringList GlyphNames;   // entries 1..50
    int GlyphCount = 0;
    QStringList GivenNames;   // entries 1..300
    QStringList Surnames;
    QStringList FullNames;
    int GivenNameCount = 0;
    int SurnameCount = 0;
    int FullNameCount = 0;
};

}  // namespace state
