#include "game/FrameView.h"

#include "platform/Rounding.h"

namespace game {

int ShipSquare(double shipSize) { return plat::RoundHalfEven(1.6 * shipSize); }

void ShowFrame(state::Program& program, const GameState& game, const FrameMoves& moves, const PlayRules& rules,
               int32_t score)
{
    if (program.ShowDistance)
        program.ShowDistance(score);
    plat::FormSurface& field = program.field;
    plat::SpriteRenderer& renderer = field.Sprites();
    const state::SpriteStore& sprites = program.sprites;
    const int ship = ShipSquare(rules.shipSize);
    renderer.EraseDrawn(sprites.ship, sprites.backdrop, moves.shipFromX, moves.shipFromY, ship);
    if (score % 1000 == 1)
        field.Refresh();

    // The ship's and the obstacles' transfers run together, band by band of the field, at the Flush.
    renderer.BeginBatch();
    renderer.Draw(sprites.ship, game.shipX, game.shipY, ship);
    const double glyph = 1.5 * rules.glyphSize;
    for (const ObstacleMove& m : moves.obstacles) {
        const QImage& box = sprites.glyphs[size_t(m.glyph)];
        renderer.Erase(box, sprites.backdrop, m.fromX, m.fromY, glyph);
        if (!m.removed)
            renderer.Draw(box, m.toX, m.toY, glyph);
    }
    renderer.Flush();
}

}  // namespace game
