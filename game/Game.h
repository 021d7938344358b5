#pragma once
// The game: the run of games and its loop, the data-file readers and the sprite store.
// Everything draws on program.field and reaches the windows only through program.host and the
// Program hooks; no widget header is used here.
#include "state/Program.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace game {

struct RunOptions {
    std::optional<uint32_t> seed;  // the generator's seed at run start; none: from the clock
    bool record = true;            // keep a replay of each game
};

// Plays games one after another until an abort, or until a data or sprite file is missing
// (a message box names it). Returns with the field cleared, the label empty and Start enabled.
void RunGames(state::Program& program);
void RunGames(state::Program& program, const RunOptions& options);

// Reads RANDOM-NAME.TXT, RANDOM-MYOJI.TXT and RANDOM-FULLNAME.TXT from program.DataDir into
// program.lists. False with *error naming the file when one cannot be read.
bool LoadNameLists(state::Program& program, QString* error);
// Reads DATA-PELVARO.TXT (the glyph list) into program.lists.
bool LoadGlyphList(state::Program& program, QString* error);

// Makes the backdrop on its first use, black and the size of the field's images at DisplayScale
// (state::kFieldWidth x kFieldHeight scaled): the background is painted into it long before any
// sprite is loaded.
void EnsureBackdrop(state::Program& program);
// Makes the sprite store's images on first use: the backdrop as above, the ship, the glyph boxes
// and the scratch box 400x400 black.
void EnsureSpriteStore(state::Program& program);
// Loads the ship sprite and the glyph sprites for the current settings from FontData/.
bool LoadSprites(state::Program& program, QString* error);
// The ship's character for a base ship size: "舟", "船" or "艦".
QString ShipCharacter(double baseShipSize);

}  // namespace game
