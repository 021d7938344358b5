/*
 * Gives the entry points empty bodies: the loaders report success without reading, and
 * ShipCharacter returns an empty string.
 */
#include "game/Game.h"

namespace game {

void RunGames(shell::Program&) {}
bool LoadNameLists(shell::Program&, QString*) { return true; }
bool LoadGlyphList(shell::Program&, QString*) { return true; }
void EnsureSpriteStore(shell::Program&) {}
bool LoadSprites(shell::Program&, QString*) { return true; }
QString ShipCharacter(double) { return QString(); }

}  // namespace game
