#include "GameFixture.h"
#include "game/GameRun.h"
#include "game/FrameView.h"
#include "platform/Image.h"

#include <functional>

using namespace gametest;
using game::GameRun;
using game::PassResult;

namespace {

// A play field with a painted background, as the main window leaves it before Start.
void PaintField(state::Program& p)
{
    QImage& img = p.field.Persistent();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, plat::ToQRgb(uint32_t((x * 255 / img.width()) << 8 | 0x300000)));
    p.field.Refresh();
}

struct Game : TestProgram {
    explicit Game(double scale = 1, double wind = 0.5, uint32_t seed = 1234)
        : TestProgram(BuiltDataDir()), run(program, seed)
    {
        SetScale(scale);
        program.settings.windStrength = wind;
        PaintField(program);
    }
    void Start()
    {
        ASSERT_TRUE(run.StartRun());
        ASSERT_TRUE(run.SetUpGame());
    }
    // Plays passes until a frame (or the end of the game); returns what the last pass gave.
    PassResult Frame()
    {
        PassResult r;
        while ((r = run.RunPass()) == PassResult::Waited) {
        }
        return r;
    }
    GameRun run;
};

}  // namespace

TEST(GameRun, SameSeedAndKeysGiveTheSameGame)
{
    auto play = [](uint32_t seed) {
        auto g = std::make_unique<Game>(1, 0.5, seed);
        // A course of keys by the clock: right, then up with Space, then down.
        g->host.OnPump = [h = &g->host] {
            h->keys.clear();
            const int64_t t = h->ticks % 300;
            if (t < 100) h->Press(plat::vk::Right);
            else if (t < 150) { h->Press(plat::vk::Up); h->Press(plat::vk::Space); }
            else if (t < 250) h->Press(plat::vk::Down);
        };
        g->Start();
        PassResult r = PassResult::Frame;
        for (int i = 0; i < 200000 && r != PassResult::GameOver; ++i)
            r = g->run.RunPass();
        EXPECT_EQ(r, PassResult::GameOver);
        return g;
    };
    auto a = play(99), b = play(99), c = play(100);
    EXPECT_GT(a->program.score, 1);
    EXPECT_EQ(a->program.score, b->program.score);
    EXPECT_EQ(a->run.table.rows.size(), b->run.table.rows.size());
    EXPECT_EQ(a->run.table.rows, b->run.table.rows);
    EXPECT_EQ(a->run.shipX, b->run.shipX);
    EXPECT_EQ(a->program.field.Screen(), b->program.field.Screen());
    EXPECT_NE(a->run.table.rows, c->run.table.rows);  // the seed does matter
}

TEST(GameRun, WindOffAndNoKeysDriftsToTheLeftEdge)
{
    for (double scale : {0.5, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        Game g(scale, 0);
        g.Start();
        EXPECT_EQ(g.run.shipX, 20);  // the start is not scaled
        EXPECT_EQ(g.run.shipY, 184);
        for (int frame = 1; frame <= 60; ++frame) {
            g.run.table.rows.clear();  // nothing in the way
            ASSERT_EQ(g.Frame(), PassResult::Frame);
            EXPECT_EQ(g.run.drift, -1);
            EXPECT_GE(g.run.shipX, 1);
            if (scale == 1 && frame <= 19)
                EXPECT_EQ(g.run.shipX, 20 - frame);
            EXPECT_EQ(g.run.shipY, 184);
        }
        if (scale >= 1)
            EXPECT_EQ(g.run.shipX, 1);
        else  // half-pixel drift against whole-pixel clamp steps
            EXPECT_LE(g.run.shipX, 1.5);
    }
}

TEST(GameRun, KeysSteerTheShip)
{
    using namespace plat::vk;
    struct Case {
        std::vector<int> keys;
        double dx, dy;  // per frame at scale 1, wind off (drift -1)
    } cases[] = {
        {{Right}, 1, 0},          {{Left}, -3, 0},        {{Right, Left}, -3, 0},
        {{Down}, -1, 2},          {{Up, Down}, -1, -2},   {{Space}, -1, 0},
        {{Right, Shift}, 5, 0},   {{Up, Space}, -1, -6},  {{Enter}, -1, 0},
    };
    for (const Case& c : cases) {
        Game g(1, 0);
        for (int k : c.keys)
            g.host.Press(k);
        g.Start();
        g.run.shipX = 300;  // room to move in every direction
        for (int frame = 0; frame < 3; ++frame) {
            g.run.table.rows.clear();
            const double x = g.run.shipX, y = g.run.shipY;
            ASSERT_EQ(g.Frame(), PassResult::Frame);
            EXPECT_EQ(g.run.shipX - x, c.dx) << c.keys.front();
            EXPECT_EQ(g.run.shipY - y, c.dy) << c.keys.front();
        }
    }
}

TEST(GameRun, ShipStaysInsideTheField)
{
    for (double scale : {0.5, 1.0, 1.5, 2.0}) {
        Game g(scale, 0.5);
        g.Start();
        std::mt19937 keys(5);
        const int pool[] = {plat::vk::Left, plat::vk::Right, plat::vk::Up, plat::vk::Down, plat::vk::Space};
        const double S = g.program.settings.ShipSize();
        for (int frame = 0; frame < 3000; ++frame) {
            if (frame % 40 == 0) {
                g.host.keys.clear();
                for (int k : pool)
                    if (keys() % 2)
                        g.host.Press(k);
            }
            g.run.table.rows.clear();
            ASSERT_EQ(g.Frame(), PassResult::Frame);
            ASSERT_GE(g.run.shipX, 1);
            ASSERT_LE(g.run.shipX, 640 * scale - S);
            ASSERT_GE(g.run.shipY, 1);
            ASSERT_LE(g.run.shipY, 395 * scale - S);
        }
    }
}

// The ship is kept inside the field by clamping its step, not by counting towards the edge one
// pixel at a time: a drift of any size ends the frame (1e20 froze the program, adding 1 to it
// changes nothing), and the ship stays inside wherever a pixel can still be told apart.
TEST(GameRun, AnyDriftEndsTheFrameWithTheShipInside)
{
    struct Case {
        double drift;
        bool insideExactly;
    };
    const Case cases[] = {{1e20, false}, {-1e20, false}, {1e300, false}, {-1e300, false},
                          {1e9, true},   {-1e9, true},   {1234.56, true}, {-77.7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drift);
        Game g(1, 0.5);
        g.Start();
        const double S = g.program.settings.ShipSize();
        g.host.Press(plat::vk::Space);
        for (int frame = 0; frame < 4; ++frame) {
            g.run.drift = c.drift;
            g.run.table.rows.clear();
            ASSERT_EQ(g.Frame(), PassResult::Frame);
            if (c.insideExactly) {
                EXPECT_GE(g.run.shipX, 1);
                EXPECT_LE(g.run.shipX, 640 - S);
            }
            EXPECT_GE(g.run.shipY, 1);
            EXPECT_LE(g.run.shipY, 395 - S);
        }
    }
}

TEST(GameRun, DifficultyStepsOncePerMultipleOf500)
{
    // Wind on: the drift swings -1, -0.5, 0, 0.5, 1, 1.5 (turn), 1, ... -1.5 (turn), -1.
    const double drifts[] = {-0.5, 0, 0.5, 1, 1.5, 1, 0.5, 0, -0.5, -1, -1.5, -1, -0.5};
    const double intervals[] = {4.5, 4, 3.5, 3, 2.5, 2, 1.5, 1, 1, 1, 1, 1, 1};
    Game g(1, 0.5);
    g.Start();
    int waited = 0;
    for (int step = 0; step < 13; ++step) {
        while (g.program.score < step * 500 + 1) {
            g.run.table.rows.clear();
            const PassResult r = g.run.RunPass();
            ASSERT_NE(r, PassResult::GameOver);
            waited += r == PassResult::Waited;
        }
        // The first frame of each step already runs with the new values.
        EXPECT_EQ(g.run.difficultySteps, step + 1);
        EXPECT_EQ(g.run.drift, drifts[step]) << step;
        EXPECT_EQ(g.run.frameInterval, intervals[step]) << step;
    }
    EXPECT_GT(waited, 0);  // passes that were not frames saw the same score and took no step

    Game off(1, 0);
    off.Start();
    ASSERT_EQ(off.Frame(), PassResult::Frame);
    EXPECT_EQ(off.run.drift, -1);
    EXPECT_EQ(off.run.frameInterval, 4.5);
}

TEST(GameRun, PacedByTheTickCountAndFirstFrameLeavesNoMark)
{
    Game g(1, 0);
    g.Start();
    const QImage background = g.program.field.Persistent().copy();
    EXPECT_EQ(g.program.sprites.backdrop.copy(0, 0, 640, 450), background.copy(0, 0, 640, 450));
    std::vector<PassResult> passes;
    for (int i = 0; i < 6; ++i)
        passes.push_back(g.run.RunPass());
    // One frame per tick: every other pass waits for the next tick.
    EXPECT_EQ(passes, (std::vector<PassResult>{PassResult::Frame, PassResult::Waited, PassResult::Frame,
                                               PassResult::Waited, PassResult::Frame, PassResult::Waited}));
    EXPECT_EQ(g.program.score, 3);
    EXPECT_EQ(g.host.ticks, 3);
    EXPECT_EQ(g.labels.back(), u"３マイル"_qs);
    EXPECT_EQ(g.labels.front(), u"１マイル"_qs);
    // Only the ship is on screen: outside its square the field shows the background.
    const int w = game::ShipSquare(16);
    QImage screen = g.program.field.Screen().copy();
    plat::BitBlt(screen, g.run.shipX, g.run.shipY, w, w, background, g.run.shipX, g.run.shipY, plat::Rop::Copy);
    for (const game::Obstacle& o : g.run.table.rows) {
        plat::BitBlt(screen, o.x, o.y, 24, 24, background, o.x, o.y, plat::Rop::Copy);
    }
    EXPECT_EQ(screen, background);
}

TEST(GameRun, TestCounterRunsDiagonallyOnEveryPass)
{
    Game g(1, 0.5);
    g.program.control.testCounter = 10;
    g.host.Press(plat::vk::Left);  // keys do not matter
    g.Start();
    for (int pass = 0; pass < 200; ++pass) {
        g.run.table.rows.clear();
        ASSERT_EQ(g.run.RunPass(), PassResult::Frame);
    }
    EXPECT_EQ(g.program.score, 200);
    EXPECT_EQ(g.host.ticks, 0);  // never waited
    EXPECT_GT(g.host.pumps, 200);
    EXPECT_GT(g.run.shipX, 640 - 16 - 1);
    EXPECT_LE(g.run.shipX, 640 - 16);
    EXPECT_GT(g.run.shipY, 395 - 16 - 1);
    EXPECT_LE(g.run.shipY, 395 - 16);
}

TEST(RunGames, AbortLeavesOnlyTheBackground)
{
    TestProgram t;
    PaintField(t.program);
    int rankings = 0;
    t.program.RunRanking = [&] { ++rankings; return state::RankingOutcome::NextGame; };
    t.host.OnPump = [&] {
        if (t.program.score >= 30)
            t.program.control.abortRequested = true;
    };
    game::RunGames(t.program, {.seed = 8});
    EXPECT_EQ(rankings, 0);
    EXPECT_EQ(t.program.score, 30);
    EXPECT_EQ(t.program.field.Screen(), t.program.field.Persistent());
    EXPECT_EQ(t.labels.back(), QString());
    EXPECT_EQ(t.startEnabled, QList<bool>{true});
    EXPECT_TRUE(t.host.messages.isEmpty());
    EXPECT_EQ(t.program.lists.givenNames.size(), 300);
}

TEST(RunGames, GameOverGoesToTheRankingThenTheNextGame)
{
    TestProgram t;
    PaintField(t.program);
    t.program.settings.windStrength = 0;
    QList<int> scores;
    t.program.RunRanking = [&] {
        scores << t.program.score;
        return scores.size() < 3 ? state::RankingOutcome::NextGame : state::RankingOutcome::Stop;
    };
    game::RunGames(t.program, {.seed = 21});
    ASSERT_EQ(scores.size(), 3);
    for (int s : scores)
        EXPECT_GT(s, 0);
    EXPECT_EQ(t.labels.back(), QString());
    EXPECT_EQ(t.startEnabled, QList<bool>{true});
    EXPECT_EQ(t.program.field.Screen(), t.program.field.Persistent());

    // Without a ranking the next game starts at once.
    TestProgram u;
    int games = 0;
    u.program.ShowDistance = [&](std::optional<int32_t> miles) {
        if (DistanceText(miles) == u"１マイル"_qs && ++games == 3)
            u.program.control.abortRequested = true;
    };
    game::RunGames(u.program, {.seed = 21});
    EXPECT_EQ(games, 3);
}

TEST(RunGames, OpeningTheSettingsStartsANewGameWithTheNewSizes)
{
    TestProgram t;
    PaintField(t.program);
    int rankings = 0;
    t.program.RunRanking = [&] { ++rankings; return state::RankingOutcome::NextGame; };
    bool opened = false;
    t.host.OnPump = [&] {
        if (!opened && t.program.score == 40) {
            opened = true;  // as the settings dialog leaves things: the big-glyph mode
            t.program.settings.glyphBase = 48;
            t.program.control.settingsOpened = true;
        } else if (opened && t.program.score == 5) {
            t.program.control.abortRequested = true;
        }
    };
    game::RunGames(t.program, {.seed = 8});
    EXPECT_EQ(rankings, 0);  // the dropped game is not ranked
    EXPECT_FALSE(t.program.control.settingsOpened);
    const qsizetype at40 = t.labels.indexOf(u"４０マイル"_qs);
    ASSERT_GE(at40, 0);
    EXPECT_EQ(t.labels[at40 + 1], u"１マイル"_qs);
    // The sprites were loaded again at the new size: 48-pixel glyphs fill a square of 72.
    const QImage& box = t.program.sprites.glyphs[0];
    bool lit = false;
    for (int y = 140; y < 172 && !lit; ++y)
        for (int x = 100; x < 172 && !lit; ++x)
            lit = (box.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_TRUE(lit);
}

TEST(RunGames, MissingFilesEndTheRunWithAMessageNamingThem)
{
    struct Case {
        QString remove;
    } cases[] = {{u"FontData/渦16.GIF"_qs}, {u"FontData/船16.GIF"_qs}, {u"RANDOM-NAME.TXT"_qs},
                 {u"DATA-PELVARO.TXT"_qs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove.toStdString());
        DataCopy data;
        ASSERT_TRUE(QFile::remove(data.Path() + c.remove));
        TestProgram t(data.Path());
        PaintField(t.program);
        int rankings = 0;
        t.program.RunRanking = [&] { ++rankings; return state::RankingOutcome::NextGame; };
        game::RunGames(t.program, {.seed = 8});
        ASSERT_EQ(t.host.messages.size(), 1);
        EXPECT_TRUE(t.host.messages[0].contains(c.remove.section(u'/', -1))) << t.host.messages[0].toStdString();
        EXPECT_EQ(rankings, 0);
        EXPECT_EQ(t.program.score, 0);
        EXPECT_EQ(t.labels, QStringList{QString()});
        EXPECT_EQ(t.startEnabled, QList<bool>{true});
        EXPECT_EQ(t.program.field.Screen(), t.program.field.Persistent());
    }
}

// Pausing: the same keys frame by frame give the same game, replay and score whether or not it was
// paused on the way, a paused game plays and records nothing, and play picks up with one frame.
TEST(GameRun, APauseLeavesTheReplayAndTheScoreAsTheyWouldBe)
{
    struct Outcome {
        int32_t score = 0;
        QByteArray replay;
        bool stoodStill = true;     // no frame was played while paused
        int framesAfterResume = 0;  // frames in the first pass after each resume, at most
    };
    // pauses: at these scores the game is paused for so many passes.
    auto play = [](std::vector<std::pair<int32_t, int>> pauses) {
        auto g = std::make_unique<Game>(1, 0.5, 4242);
        Outcome out;
        int pausedPasses = 0;
        int32_t scoreAtPause = 0;
        g->host.OnPump = [&, h = &g->host, p = &g->program] {
            // The keys follow the score alone: the same keys in every frame of either game.
            const int32_t t = p->score % 240;
            PressKeys(*h, t < 80 ? game::kReplayRight : t < 120 ? (game::kReplayUp | game::kReplayFast)
                                                                : t < 200 ? game::kReplayDown : 0);
        };
        g->Start();
        PassResult r = PassResult::Frame;
        for (int i = 0; i < 400000 && r != PassResult::GameOver; ++i) {
            state::Program& p = g->program;
            if (!pauses.empty() && p.score == pauses.front().first && !p.control.paused) {
                p.control.paused = true;
                pausedPasses = pauses.front().second;
                scoreAtPause = p.score;
                pauses.erase(pauses.begin());
            }
            const int32_t before = p.score;
            const bool wasPaused = p.control.paused;
            r = g->run.RunPass();
            if (wasPaused) {
                out.stoodStill = out.stoodStill && p.score == scoreAtPause;
                if (--pausedPasses == 0)
                    p.control.paused = false;
            } else if (before == scoreAtPause && scoreAtPause > 0) {
                out.framesAfterResume = std::max(out.framesAfterResume, p.score - before);
            }
        }
        EXPECT_EQ(r, PassResult::GameOver);
        out.score = g->program.score;
        out.replay = g->program.lastReplay;
        return out;
    };
    const Outcome straight = play({});
    // Paused before the first frame (the difficulty step of score 0 still to come), after it, for
    // long, and again on the frame right after a resume.
    const Outcome paused = play({{0, 5}, {1, 3}, {120, 700}, {121, 1}, {250, 64}});
    ASSERT_GT(straight.score, 250) << "the game must reach the last pause";
    EXPECT_FALSE(straight.replay.isEmpty());
    EXPECT_EQ(paused.score, straight.score);
    EXPECT_EQ(paused.replay, straight.replay);
    EXPECT_TRUE(paused.stoodStill);
    EXPECT_EQ(paused.framesAfterResume, 1) << "a long pause is not caught up with a burst of frames";
}

// A new game, after the settings dialog or the ranking, starts running whatever paused the last.
TEST(GameRun, ANewGameStartsUnpaused)
{
    Game g;
    QList<bool> shown;
    g.program.ShowPaused = [&](bool on) { shown << on; };
    g.Start();
    g.program.control.paused = true;
    EXPECT_EQ(g.run.RunPass(), PassResult::Waited);
    EXPECT_EQ(g.program.score, 0);
    ASSERT_TRUE(g.run.SetUpGame());
    EXPECT_FALSE(g.program.control.paused);
    EXPECT_EQ(shown, QList<bool>{false});
    EXPECT_EQ(g.Frame(), PassResult::Frame);
    EXPECT_EQ(g.program.score, 1);
}
