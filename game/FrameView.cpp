#include "game/FrameView.h"

#include "game/SpriteTransfers.h"

namespace game {

void ShowFrame(state::Program& program, const GameState& game, const FrameMoves& moves, const PlayRules& rules,
               int32_t score)
{
    if (program.ShowDistance)
        program.ShowDistance(score);
    plat::FormSurface& field = program.field;
    const state::SpriteStore& sprites = program.sprites;
    const int ship = ShipSquare(rules.ShipSize);
    EraseShip(field, sprites.ship, sprites.backdrop, moves.ShipFromX, moves.ShipFromY, ship);
    if (score % 1000 == 1)
        field.Refresh();

    // The ship's and the obstacles' transfers run together, band by band of the field.
    FrameTransfers together(field);
    DrawSprite(field, sprites.ship, game.ShipX, game.ShipY, ship);
    const double glyph = 1.5 * rules.GlyphSize;
    for (const ObstacleMove& m : moves.Obstacles) {
        const QImage& box = sprites.glyphs[size_t(m.Glyph)];
        EraseObstacle(field, box, sprites.backdrop, m.FromX, m.FromY, glyph);
        if (!m.Removed)
            DrawSprite(field, box, m.ToX, m.ToY, glyph);
    }
}

}  // namespace game
