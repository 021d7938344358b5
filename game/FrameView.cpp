/*
 * Draws one played frame on the play field from the moves it recorded. The distance is shown and
 * the ship's old square is erased, then one batch draws the ship anew and erases and redraws each
 * obstacle in the frame's order.
 */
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
    const int ship = ShipSquare(rules.shipSize);
    EraseShip(field, sprites.ship, sprites.backdrop, moves.shipFromX, moves.shipFromY, ship);
    // True at scores 1, 1001, 2001 and so on.
    if (score % 1000 == 1)
        field.Refresh();

    // The ship's and the obstacles' transfers run together, band by band of the field.
    FrameTransfers together(field);
    DrawSprite(field, sprites.ship, game.shipX, game.shipY, ship);
    const double glyph = 1.5 * rules.glyphSize;
    for (const ObstacleMove& m : moves.obstacles) {
        const QImage& box = sprites.glyphs[size_t(m.glyph)];
        EraseObstacle(field, box, sprites.backdrop, m.fromX, m.fromY, glyph);
        if (!m.removed)
            DrawSprite(field, box, m.toX, m.toY, glyph);
    }
}

}  // namespace game
