/*
 * Keeps the live obstacles in a fixed table used from row 1, moves each one a frame at a time
 * against the sea's bounds, tests it against the ship, and adds formations at the field's edge.
 * Removal keeps row order, so the moves list follows the table. In a frame, MoveObstacles runs
 * before SpawnObstacles, so a new formation first moves in the next frame.
 */
#include "game/Obstacles.h"

#include <cmath>

namespace game {

bool ObstacleTable::Append(const Obstacle& o)
{
    // A full table drops the row. AppendFormation ignores the result, so a formation added near
    // 400 rows is cut short.
    if (obstacleCount >= kMaxObstacles)
        return false;
    // Pre-increment fills rows 1..400: with a count of 0 the row lands in row 1.
    obstacles[++obstacleCount] = o;
    return true;
}

void ObstacleTable::Remove(int i)
{
    for (int j = i; j < obstacleCount; ++j)
        obstacles[j] = obstacles[j + 1];
    --obstacleCount;
}

bool Touches(double x, double y, double shipX, double shipY, double glyphSize, double shipSize)
{
    const double dx = x - shipX, dy = y - shipY;
    // The bounds are inclusive, so edges that only meet count as touching: with glyph and ship
    // size 16, a dx of -16 or 16 touches and 16.5 does not.
    return -glyphSize <= dx && dx <= shipSize && -glyphSize <= dy && dy <= shipSize;
}

bool MoveObstacles(ObstacleTable& table, const PlayRules& rules, double shipX, double shipY, double drift,
                   std::vector<ObstacleMove>* moves)
{
    const double scale = rules.displayScale;
    const double G = rules.glyphSize;
    int i = 1;
    while (i >= 1 && i <= table.obstacleCount) {
        Obstacle& o = table.obstacles[i];
        ObstacleMove* move = nullptr;
        if (moves)
            move = &moves->emplace_back(ObstacleMove{o.glyph, o.x, o.y, false, 0, 0});
        // The bounds test looks one unscaled step ahead.
        const double nextX = o.x + o.vx + drift;
        const double nextY = o.y + o.vy;
        if (nextX < state::kObstacleLeft || nextX + G > state::kObstacleRight * scale || nextY < state::kSeaTop ||
            nextY + G > state::kObstacleBottom * scale) {
            if (move)
                move->removed = true;
            table.Remove(i);
            continue;  // row i now holds the next obstacle, processed in this same frame
        }
        // The step itself is scaled: at displayScale 2 with vx 1 and drift -1, x does not change.
        o.x = o.x + scale * o.vx + scale * drift;
        o.y = o.y + scale * o.vy;
        if (move) {
            move->toX = o.x;
            move->toY = o.y;
        }
        if (Touches(o.x, o.y, shipX, shipY, G, rules.shipSize))
            return true;
        ++i;
    }
    return false;
}

int SpawnRate(int32_t score)
{
    // This uses integer division. The first score a spawn sees is 1, giving 10 + 3999/100 = 49,
    // and from 3901 on the rate is 10.
    return score < 4000 ? 10 + (4000 - score) / 100 : 10;
}

static double Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

void AppendFormation(ObstacleTable& table, int pattern, double x0, double y0, double vx, double vy,
                     double G, plat::Random& rng)
{
    auto add = [&](double x, double y, int glyph) { table.Append({glyph, x, y, vx, vy}); };
    switch (pattern) {
    case 1: {  // a slanting line of three; both outer glyphs offset by the same 8r
        const double r = rng.Next();
        add(x0, y0, 1);
        add(x0 + 8 * r, y0 + 2 * G, 1);
        add(x0 - 8 * rng.Repeat(), y0 - 2 * G, 1);
        break;
    }
    case 2:  // a cross of five
        add(x0, y0, 2);
        add(x0, y0 + 2 * G, 3);
        add(x0, y0 - 2 * G, 3);
        add(x0 - 2 * G, y0, 3);
        add(x0 + 2 * G, y0, 3);
        break;
    case 3:  // a pair, the second up to 1.25 G above or below
        add(x0, y0, 4);
        add(x0 + 20, y0 + 2.5 * G * rng.Next() - 1.25 * G, 4);
        break;
    case 4: {  // a centre and four corners
        const double d = std::floor(1.5 * G * rng.Next()) + G;
        add(x0, y0, 5);
        add(x0 + d, y0 + d, 6);
        add(x0 - d, y0 + d, 6);
        add(x0 + d, y0 - d, 6);
        add(x0 - d, y0 - d, 6);
        break;
    }
    case 5:  // a square of four
        add(x0, y0, 7);
        add(x0 + 1.5 * G, y0 + 1.5 * G, 7);
        add(x0 + 1.5 * G, y0, 7);
        add(x0, y0 + 1.5 * G, 7);
        break;
    default:
        break;
    }
}

void SpawnObstacles(ObstacleTable& table, const PlayRules& rules, int32_t score, const Wind& wind,
                    plat::Random& rng)
{
    const double scale = rules.displayScale;
    const int k = SpawnRate(score);
    // With the early return only this one draw is taken, so the game's generator stays in step
    // with a replay of the same seed and keys.
    if (rng.Next() * k > 1)
        return;
    const double x0 = wind.drift >= 0 ? 0 : state::kSeaWidth * scale;
    const double y0 = scale * std::floor(rng.Next() * state::kSpawnRows + state::kSpawnTop);
    double vx = rng.Next() * 3 * Sign(wind.drift);
    // With no drift, vx takes the opposite sign of the drift step, and the draw above is still
    // spent.
    if (wind.drift == 0)
        vx = -(rng.Next() * 3 * Sign(wind.driftStep));
    const double vy = rng.Next() * 3 - 1.5;
    const int pattern = int(std::floor(rng.Next() * 5)) + 1;
    AppendFormation(table, pattern, x0, y0, vx, vy, rules.glyphSize, rng);
}

}  // namespace game
