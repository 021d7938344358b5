#pragma once
// The game's view: draws what a frame moved on the program's play field and shows the distance.
#include "game/Play.h"
#include "state/Program.h"

namespace game {

// The ship's square on screen: 1.6 x ShipSize, rounded half to even (a little of the ship sprite's black
// border is taken in).
int ShipSquare(double shipSize);

// Draws the frame as the raster scheme wants it: the distance shown, the ship erased where it was
// (the whole field repainted every thousand points, which in the first frame also removes the mark
// the erase leaves where no ship had been drawn yet), then, as one batch of transfers, the ship
// drawn where it is and each obstacle row erased and drawn again in the order the frame moved
// them. The play field's sprite renderer runs the transfers.
void ShowFrame(state::Program& program, const GameState& game, const FrameMoves& moves, const PlayRules& rules,
               int32_t score);

}  // namespace game
