#include "GameFixture.h"
#include "game/SpriteFiles.h"
#include "game/FrameView.h"
#include "game/Obstacles.h"
#include "game/SpriteTransfers.h"
#include "platform/Image.h"

using namespace gametest;
using game::Obstacle;
using game::ObstacleTable;

namespace {

// A program at scale 1 with sprites in their boxes and a plain background.
struct Sea : TestProgram {
    Sea()
    {
        game::EnsureSpriteStore(program);
        for (int i = 1; i <= 7; ++i)
            plat::FillRect(program.sprites.glyphs[i], 100, 100, 20, 20, 0x00FF00);
        program.field.Persistent().fill(plat::ToQRgb(0x402000));
        program.field.Refresh();
        program.sprites.backdrop = program.field.Persistent().copy();
    }
};

// Moves the obstacles as a frame does, and draws what moved as the game's view does.
bool MoveAndShow(Sea& sea, ObstacleTable& t, double shipX, double shipY, double drift)
{
    const game::PlayRules rules = game::PlayRules::Of(sea.program.settings);
    game::GameState game;
    game.shipX = shipX;
    game.shipY = shipY;
    game::FrameMoves moves{shipX, shipY, {}};
    const bool hit = game::MoveObstacles(t, rules, shipX, shipY, drift, &moves.obstacles);
    game::ShowFrame(sea.program, game, moves, rules, 0);
    return hit;
}

ObstacleTable TableOf(std::initializer_list<Obstacle> rows)
{
    ObstacleTable t;
    for (const Obstacle& o : rows)
        t.Append(o);
    return t;
}

}  // namespace

TEST(Obstacles, CollisionBoundsAreClosedAtTheCorners)
{
    // Ship S = 16 at (100, 100), glyph G = 16: touching squares meet at dx, dy = S or -G.
    struct Case {
        double dx, dy;
        bool touches;
    } cases[] = {
        {16, 16, true}, {-16, -16, true}, {16, -16, true}, {-16, 16, true}, {0, 0, true},
        {16.5, 0, false}, {0, 16.5, false}, {-16.5, 0, false}, {0, -16.5, false}, {16.5, 16.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        EXPECT_EQ(game::Touches(100 + c.dx, 100 + c.dy, 100, 100, 16, 16), c.touches);
        // The same through a frame's move: the obstacle lands there after one step.
        Sea sea;
        ObstacleTable t = TableOf({{1, 100 + c.dx + 2, 100 + c.dy, -1, 0}});
        EXPECT_EQ(game::MoveObstacles(t, game::PlayRules::Of(sea.program.settings), 100, 100, -1), c.touches);
    }
}

TEST(Obstacles, BoundsTestLooksOneUnscaledStepAhead)
{
    // Scale 2, G = 32: the field for obstacles is -100 <= x, x + G <= 1480, 1 <= y, y + G <= 796.
    struct Case {
        const char* what;
        Obstacle o;
        double drift;
        bool kept;
    } cases[] = {
        {"left edge kept", {1, -98, 200, -1, 0}, -1, true},     // -98 - 1 - 1 = -100
        {"left edge out", {1, -98.5, 200, -1, 0}, -1, false},
        {"right edge kept", {1, 1448, 200, 0, 0}, 0, true},     // 1448 + 32 = 1480
        {"right edge out", {1, 1447, 200, 2, 0}, -0.5, false},  // 1448.5 + 32 > 1480
        {"top kept", {1, 500, 2, 0, -1}, -1, true},
        {"top out", {1, 500, 1.5, 0, -1}, -1, false},
        {"bottom kept", {1, 500, 764, 0, 0}, -1, true},
        {"bottom out", {1, 500, 763, 0, 1.5}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sea sea;
        sea.SetScale(2);
        game::EnsureSpriteStore(sea.program);
        ObstacleTable t = TableOf({c.o});
        EXPECT_FALSE(game::MoveObstacles(t, game::PlayRules::Of(sea.program.settings), 0, 0, c.drift));
        EXPECT_EQ(t.obstacleCount, c.kept ? 1 : 0);
        if (c.kept) {  // moved by scale x (own velocity + drift)
            EXPECT_EQ(t.obstacles[1].x, c.o.x + 2 * c.o.vx + 2 * c.drift);
            EXPECT_EQ(t.obstacles[1].y, c.o.y + 2 * c.o.vy);
        }
    }
}

TEST(Obstacles, RemovalProcessesTheNextRowInTheSameFrame)
{
    Sea sea;
    const QImage before = sea.program.field.Screen().copy();
    // Row 1 leaves through the top before ever being drawn; rows 2 and 3 move on.
    ObstacleTable t = TableOf({{2, 300, 0.5, 0, 0}, {3, 300, 100, -1, 0}, {4, 200, 200, 0, 1}});
    EXPECT_FALSE(MoveAndShow(sea, t, 0, 0, -1));
    ASSERT_EQ(t.obstacleCount, 2);
    EXPECT_EQ(t.obstacles[1], (Obstacle{3, 298, 100, -1, 0}));
    EXPECT_EQ(t.obstacles[2], (Obstacle{4, 199, 201, 0, 1}));
    // Only the two moved obstacles were drawn: nothing where the removed one stood.
    const QImage& screen = sea.program.field.Screen();
    EXPECT_EQ(screen.copy(300, 0, 24, 24), before.copy(300, 0, 24, 24));
    EXPECT_NE(screen.pixel(298, 100), before.pixel(298, 100));
    EXPECT_NE(screen.pixel(199, 201), before.pixel(199, 201));
}

TEST(Obstacles, TouchStopsTheFrameAtThatRow)
{
    Sea sea;
    ObstacleTable t = TableOf({{1, 101, 100, 0, 0}, {1, 400, 300, -1, 0}});
    EXPECT_TRUE(game::MoveObstacles(t, game::PlayRules::Of(sea.program.settings), 100, 100, -1));
    EXPECT_EQ(t.obstacles[2].x, 400);  // not moved in that frame
}

TEST(Obstacles, SpawnRateFallsWithTheScore)
{
    const std::pair<int, int> cases[] = {{1, 49},    {100, 49},  {101, 48},  {200, 48}, {3899, 11},
                                         {3900, 11}, {3901, 10}, {3999, 10}, {4000, 10}, {100000, 10}};
    for (auto [score, k] : cases)
        EXPECT_EQ(game::SpawnRate(score), k) << score;
}

TEST(Obstacles, FormationsAndTheirShapes)
{
    const double G = 16;
    plat::Random rng(3);
    // Formation 1: the two outer glyphs are offset by the same 8r, drawn once and repeated.
    ObstacleTable t;
    game::AppendFormation(t, 1, 640, 200, -2, 0.5, G, rng);
    const double r = rng.Repeat();
    ASSERT_EQ(t.obstacleCount, 3);
    EXPECT_EQ(t.obstacles[2].x, 640 + 8 * r);
    EXPECT_EQ(t.obstacles[3].x, 640 - 8 * r);
    EXPECT_EQ(t.obstacles[2].y, 200 + 2 * G);
    EXPECT_EQ(t.obstacles[3].y, 200 - 2 * G);

    struct Case {
        int pattern;
        std::vector<std::tuple<double, double, int>> rows;  // offsets from (x0, y0), glyph
    } cases[] = {
        {2, {{0, 0, 2}, {0, 32, 3}, {0, -32, 3}, {-32, 0, 3}, {32, 0, 3}}},
        {5, {{0, 0, 7}, {24, 24, 7}, {24, 0, 7}, {0, 24, 7}}},
    };
    for (const Case& c : cases) {
        ObstacleTable f;
        game::AppendFormation(f, c.pattern, 640, 200, -2, 0.5, G, rng);
        ASSERT_EQ(f.obstacleCount, int(c.rows.size()));
        for (int i = 0; i < f.obstacleCount; ++i) {
            auto [dx, dy, glyph] = c.rows[i];
            EXPECT_EQ(f.obstacles[i + 1], (Obstacle{glyph, 640 + dx, 200 + dy, -2, 0.5}));
        }
    }
    // Formation 3: a pair 20 pixels apart, the second within 1.25 G above or below.
    // Formation 4: corners at d = whole part of 1.5 G r, plus G.
    for (int n = 0; n < 50; ++n) {
        ObstacleTable p;
        game::AppendFormation(p, 3, 0, 200, 1, 0, G, rng);
        EXPECT_EQ(p.obstacles[2].y, 200 + 2.5 * G * rng.Repeat() - 1.25 * G);
        EXPECT_EQ(p.obstacles[2].x, 20);
        ObstacleTable q;
        game::AppendFormation(q, 4, 0, 200, 1, 0, G, rng);
        const double d = std::floor(1.5 * G * rng.Repeat()) + G;
        EXPECT_EQ(q.obstacles[5], (Obstacle{6, -d, 200 - d, 1, 0}));
        EXPECT_GE(d, G);
        EXPECT_LT(d, 2.5 * G);
    }
}

TEST(Obstacles, AFormationPastTheTableLosesItsSurplus)
{
    plat::Random rng(1);
    ObstacleTable t;
    for (int i = 0; i < 398; ++i)
        t.Append({1, 1, 1, 0, 0});
    game::AppendFormation(t, 2, 500, 200, -1, 0, 16, rng);
    EXPECT_EQ(t.obstacleCount, 400);
    EXPECT_EQ(t.obstacles[399], (Obstacle{2, 500, 200, -1, 0}));
    EXPECT_EQ(t.obstacles[400], (Obstacle{3, 500, 232, -1, 0}));
    game::AppendFormation(t, 5, 500, 200, -1, 0, 16, rng);
    EXPECT_EQ(t.obstacleCount, 400);
}

TEST(Obstacles, SpawnsAtTheEdgeTheWindComesFrom)
{
    struct Case {
        double drift, driftStep, scale;
        double x0;
        int vxSign;  // the sign every formation's VX has (or 0 when it is 0)
    } cases[] = {
        {-1, 0, 1, 640, -1},     // wind off: right edge, moving left
        {-1, 0, 2, 1280, -1},
        {0.5, 0.5, 1, 0, 1},     // wind from the left
        {0, 0.5, 1, 0, -1},      // drift 0, rising: enters left, moves left out of the field
        {0, -0.5, 1, 0, 1},      // drift 0, falling: enters left, moves right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drift << " " << c.driftStep);
        TestProgram t;
        t.SetScale(c.scale);
        t.program.rng.Seed(11);
        t.program.score = 1;
        int formations = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            ObstacleTable table;
            game::SpawnObstacles(table, game::PlayRules::Of(t.program.settings), t.program.score,
                                 {c.drift, c.driftStep}, t.program.rng);
            if (table.obstacleCount == 0)
                continue;
            ++formations;
            const Obstacle& o = table.obstacles[1];
            EXPECT_EQ(o.x, c.x0);
            EXPECT_GE(o.y, 60 * c.scale);
            EXPECT_LE(o.y, 339 * c.scale);
            EXPECT_EQ(std::fmod(o.y, c.scale), 0);
            EXPECT_TRUE(o.vx == 0 || (o.vx > 0 ? 1 : -1) == c.vxSign);
            EXPECT_LT(std::abs(o.vx), 3);
            EXPECT_GE(o.vy, -1.5);
            EXPECT_LT(o.vy, 1.5);
        }
        // About one frame in 49 at score 1.
        EXPECT_GT(formations, 2000 / 49 / 2);
        EXPECT_LT(formations, 2000 / 49 * 2);
    }
}
