#pragma once
// The name a ranked score is stored under: what the player types, cleaned, or a random name
// made from the three name lists, or "匿名".
#include "state/ProgramCore.h"

#include <QString>

namespace ranking {

// The four-line question; the lines are separated by a carriage return alone.
QString NamePrompt(int todayRank, int overallRank);

// Drops every space (code 32) and the digits "2" to "8"; everything else stays in its order.
// Then a double quote becomes "＂" and a character CP932 cannot hold "？" (the record format
// holds neither), so the stored name reads back as shown.
QString CleanName(const QString& answer);

// A surname followed by a given name (when the first draw is above 0.5), else a full name; each
// drawn with equal chance from its list, the surname first. An empty list gives "".
QString RandomName(const state::DataLists& lists, plat::Random& rng);

// Asks (when `ask`) in a modal input box titled with the program's title, cleans the answer,
// falls back to a random name and then to "匿名". Sets program.playerName and returns the name.
QString AskPlayerName(state::ProgramCore& program, int todayRank, int overallRank, bool ask);

}  // namespace ranking
