#pragma once
// The ranking run between two games: the score enters the local rankings, the ranking window
// shows them in the main window's place, the player names the record, the file is saved and the
// window waits for keys (Enter: next game; Space: the net ranking; F12: send the score).
#include "state/Program.h"

namespace ranking {

// Called at game over with program.Score set. NextGame when the player pressed Enter (or in a
// test game); Stop when an abort was requested, with the ranking window closed and the main window idle again.
// Closing the ranking window by the player (not with Enter held) saves the settings and ends the program.
state::RankingOutcome RunRanking(state::Program& program);

}  // namespace ranking
