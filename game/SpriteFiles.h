#pragma once
// The sprite store's images: made at their first use, and the sprites loaded into them from the
// sprite files for the current settings.
#include "state/Program.h"

#include <QString>

namespace game {

// The sprite file for a character and a pixel size: dataDir + fontSubdir + name + size + ".GIF".
QString SpriteFilePath(const state::Program& program, const QString& name, double size);

// Makes the backdrop on its first use, black and the size of the field's images at displayScale
// (state::kFieldWidth x kFieldHeight scaled): the background is painted into it long before any
// sprite is loaded.
void EnsureBackdrop(state::Program& program);
// Makes the sprite store's images on first use: the backdrop as above, the ship, the glyph boxes
// and the scratch box, all black.
void EnsureSpriteStore(state::Program& program);
// Loads the ship sprite and the glyph sprites for the current settings from FontData/. False with
// the file named in *error when one cannot be read.
bool LoadSprites(state::Program& program, QString* error);
// The ship's character for a base ship size: "舟", "船" or "艦".
QString ShipCharacter(double baseShipSize);

}  // namespace game
