#pragma once
// The game's data files: the glyph list DATA-PELVARO.TXT (a record file: the number of names,
// then the names) and the three random-name lists (one name a line). All in CP932.
#include "state/ProgramCore.h"

#include <QString>

namespace game {

constexpr int kNameListCapacity = 300;
// The glyph boxes take the glyph list's first kMaxLoadedGlyphs names; names past them are not loaded.
constexpr int kMaxLoadedGlyphs = state::kGlyphBoxes;

inline QString GlyphListFile() { return QStringLiteral("DATA-PELVARO.TXT"); }
inline QString GivenNameFile() { return QStringLiteral("RANDOM-NAME.TXT"); }
inline QString SurnameFile() { return QStringLiteral("RANDOM-MYOJI.TXT"); }
inline QString FullNameFile() { return QStringLiteral("RANDOM-FULLNAME.TXT"); }

// The lists emptied, as a run of games starts.
void ResetDataLists(state::DataLists& lists);

// Reads RANDOM-NAME.TXT, RANDOM-MYOJI.TXT and RANDOM-FULLNAME.TXT from program.dataDir into
// program.lists. False with *error naming the file when one cannot be read.
bool LoadNameLists(state::ProgramCore& program, QString* error);
// Reads DATA-PELVARO.TXT (the glyph list) into program.lists.
bool LoadGlyphList(state::ProgramCore& program, QString* error);

}  // namespace game
