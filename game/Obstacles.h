#pragma once
// The obstacles: a table of 400 rows of glyphs that float across the sea, moved, drawn and
// tested against the ship once a frame, and the formations in which they enter.
#include "platform/Random.h"
#include "state/Settings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace game {

constexpr int kMaxObstacles = 400;

struct Obstacle {
    int glyph = 0;     // sprite slot 1..7: glyph box glyph of the sprite store
    double x = 0;      // top-left corner on the field, pixels
    double y = 0;
    double vx = 0;     // own velocity, displayScale pixels a frame
    double vy = 0;
    bool operator==(const Obstacle&) const = default;
};

struct ObstacleTable {
    std::array<Obstacle, kMaxObstacles + 1> obstacles{};  // rows 1..400; row 0 is never used
    int obstacleCount = 0;

    // Adds a row after the live ones; false (nothing added) when all 400 are taken.
    bool Append(const Obstacle& o);
    // Removes row i; the rows above it move down by one.
    void Remove(int i);
};

// What a frame did to one row: where its obstacle was, and where it went unless its next step
// left the sea (the row was then removed).
struct ObstacleMove {
    int glyph = 0;
    double fromX = 0, fromY = 0;
    bool removed = false;
    double toX = 0, toY = 0;
};

// Where the ship is and how the wind blows, as the loop hands it over.
struct Wind {
    double drift = -1;
    double driftStep = 0;
};

// The sizes a frame plays with, scaled: the settings record's in a live game, a replay's when
// it is re-played.
struct PlayRules {
    double displayScale = 1;
    double glyphSize = 16;
    double shipSize = 16;
    static PlayRules Of(const state::Settings& s) { return {s.displayScale, s.GlyphSize(), s.ShipSize()}; }
    bool operator==(const PlayRules&) const = default;
};

// Moves every live obstacle, removing those whose next step leaves the field. True as soon as
// one touches the ship (later rows are not processed in that frame). With `moves`, what it did to
// each row it went through is appended there, in order, for the view to draw.
bool MoveObstacles(ObstacleTable& table, const PlayRules& rules, double shipX, double shipY, double drift,
                   std::vector<ObstacleMove>* moves = nullptr);

// Whether the ship (S by S at shipX, shipY) and an obstacle (G by G at x, y) overlap or meet.
bool Touches(double x, double y, double shipX, double shipY, double glyphSize, double shipSize);

// The chance of a formation is 1 in k: 49 at the start, one less each hundred points, 10 from
// 4000 on.
int SpawnRate(int32_t score);

// Appends zero or one formation at the field's edge, drawing from the game's generator.
void SpawnObstacles(ObstacleTable& table, const PlayRules& rules, int32_t score, const Wind& wind,
                    plat::Random& rng);

// Appends formation pattern (1..5) at (x0, y0) with the shared velocity; surplus obstacles
// beyond the 400 rows are dropped.
void AppendFormation(ObstacleTable& table, int pattern, double x0, double y0, double vx, double vy,
                     double glyphSize, plat::Random& rng);

}  // namespace game
