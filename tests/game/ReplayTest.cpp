// Replays of real games: recorded live on the scripted host, re-played without a window, watched
// at the game's pace, altered.
#include "GameFixture.h"
#include "game/GameRun.h"
#include "game/Play.h"
#include "game/Replay.h"
#include "game/ReplayViewer.h"
#include "platform/DateText.h"
#include "platform/Image.h"

#include <QCryptographicHash>
#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace gametest;
using game::GameRun;
using game::PassResult;
using game::Replay;

namespace {

constexpr int kLongestGame = 60000;  // frames; a random course is hit long before

// A course of keys held for random stretches, by frame.
std::vector<uint8_t> KeyCourse(uint32_t seed, size_t frames)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> keys;
    while (keys.size() < frames) {
        const size_t hold = 1 + rng() % 60;  // drawn before the keys, on every compiler
        keys.insert(keys.end(), hold, uint8_t(rng() % 32));
    }
    keys.resize(frames);
    return keys;
}

// The keys for the next frame, given the game as it stands.
using Course = std::function<uint8_t(const GameRun&, int32_t score)>;

// Random keys held for random stretches.
Course RandomCourse(uint32_t seed)
{
    return [keys = KeyCourse(seed, kLongestGame)](const GameRun&, int32_t score) { return keys[size_t(score)]; };
}

// Steers towards a point in the open sea that changes every 40 frames, never resting at an edge,
// so it is the formations that end the game.
Course WanderingCourse(uint32_t seed)
{
    return [rng = std::mt19937(seed), tx = 0.0, ty = 0.0](const GameRun& run, int32_t score) mutable {
        if (score % 40 == 0) {
            tx = 150 + rng() % 300;
            ty = 90 + rng() % 200;
        }
        uint8_t keys = 0;
        if (run.shipX < tx - 4) keys |= game::kReplayRight;
        if (run.shipX > tx + 4) keys |= game::kReplayLeft;
        if (run.shipY < ty - 4) keys |= game::kReplayDown;
        if (run.shipY > ty + 4) keys |= game::kReplayUp;
        return keys;
    };
}

// A run of one game played live to its end on the scripted host, the keys of each frame
// pressed just before its pass.
struct LiveGame : TestProgram {
    LiveGame(double scale, int mode, double wind, uint32_t seed, Course course = {}) : run(program, seed)
    {
        const state::GameMode& m = state::kGameModes[size_t(mode)];
        SetScale(scale, m.glyphBase, m.shipBase);
        program.settings.windStrength = wind;
        if (!course)
            course = RandomCourse(seed);
        EXPECT_TRUE(run.StartRun());
        EXPECT_TRUE(run.SetUpGame());
        PassResult r = PassResult::Frame;
        while (r != PassResult::GameOver && program.score < kLongestGame) {
            PressKeys(host, course(run, program.score));
            r = run.RunPass();
        }
        EXPECT_EQ(r, PassResult::GameOver);
        QString error;
        EXPECT_TRUE(game::DecodeReplay(program.lastReplay, replay, &error)) << error.toStdString();
    }
    GameRun run;
    Replay replay;
};

}  // namespace

TEST(Replay, LiveAndReplayedGamesAgreeBitForBit)
{
    int games = 0;
    for (int mode = 0; mode < 6; ++mode)
        for (double wind : {0.0, 0.5})
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                const double scale = 0.5 * (1 + (seed + mode) % 4);
                SCOPED_TRACE(testing::Message() << "mode " << mode << " wind " << wind << " seed " << seed
                                                << " scale " << scale);
                LiveGame live(scale, mode, wind, seed * 7919 + mode);
                const Replay& r = live.replay;
                EXPECT_EQ(r.displayScale, scale);
                EXPECT_EQ(r.glyphBase, state::kGameModes[size_t(mode)].glyphBase);
                EXPECT_EQ(r.shipBase, state::kGameModes[size_t(mode)].shipBase);
                EXPECT_EQ(r.windStrength, wind);
                EXPECT_EQ(r.finalScore, live.program.score);
                ASSERT_EQ(int64_t(r.keys.size()), live.program.score);

                game::GameState end;
                const game::ReplayOutcome out = game::PlayReplay(r, end);
                EXPECT_EQ(out.score, live.program.score);
                EXPECT_TRUE(out.hitOnLastFrame);
                EXPECT_EQ(out.framesPlayed, int64_t(r.keys.size()));
                EXPECT_TRUE(game::ReplayConfirmed(r, out));
                EXPECT_EQ(end.table.rows.size(), live.run.table.rows.size());
                EXPECT_EQ(end.table.rows, live.run.table.rows);
                EXPECT_EQ(end.shipX, live.run.shipX);
                EXPECT_EQ(end.shipY, live.run.shipY);
                EXPECT_EQ(end.drift, live.run.drift);
                EXPECT_EQ(game::PlayReplay(r).score, out.score);  // the plain form plays the same
                ++games;
            }
    EXPECT_EQ(games, 72);
}

TEST(Replay, EachGamePlaysOnItsOwnGenerator)
{
    // A game's seed is drawn from the run's generator at set-up; what else the run draws (names,
    // key digits) never shifts a running game.
    TestProgram a, b;
    GameRun ra(a.program, 5), rb(b.program, 5);
    ASSERT_TRUE(ra.StartRun() && ra.SetUpGame() && rb.StartRun() && rb.SetUpGame());
    EXPECT_EQ(ra.seed, rb.seed);
    int formations = 0;
    for (int i = 0; i < 4000; ++i) {
        a.program.rng.Next();  // as a name drawn meanwhile would
        const PassResult r = ra.RunPass();
        ASSERT_EQ(r, rb.RunPass());
        ASSERT_NE(r, PassResult::GameOver);
        ASSERT_EQ(ra.table.rows, rb.table.rows) << i;
        formations += !ra.table.rows.empty();
        ra.table.rows.clear();  // nothing reaches the ship
        rb.table.rows.clear();
    }
    EXPECT_GT(formations, 20);
    // The next game has a seed of its own.
    const uint32_t first = rb.seed;
    ASSERT_TRUE(rb.SetUpGame());
    EXPECT_NE(rb.seed, first);
}

TEST(Replay, AlterationsAreCaught)
{
    // Games that the formations end, steered through the open sea. (A ship parked at the left
    // edge while the drift is 0 meets the formations entering there whatever the seed: such a
    // game ends alike on other seeds, and each of those re-plays is then a true game.)
    struct Case {
        const char* what;
        std::function<void(Replay&)> alter;
    } cases[] = {
        {"seed", [](Replay& r) { r.seed += 1; }},
        {"keys held differently early on", [](Replay& r) { std::fill_n(r.keys.begin(), 60, game::kReplayUp | game::kReplayFast); }},
        {"arrow keys of the last 40 frames inverted", [](Replay& r) {
             for (size_t i = r.keys.size() - 40; i < r.keys.size(); ++i)
                 r.keys[i] ^= game::kReplayLeft | game::kReplayRight | game::kReplayUp | game::kReplayDown;
         }},
        {"last frame cut", [](Replay& r) { r.keys.pop_back(); r.finalScore -= 1; }},
        {"frames added", [](Replay& r) { r.keys.insert(r.keys.end(), 500, 0); r.finalScore += 500; }},
        {"score raised", [](Replay& r) { r.finalScore += 1; }},
        {"score lowered", [](Replay& r) { r.finalScore -= 1; }},
        {"display scale", [](Replay& r) { r.displayScale = 2; }},
        {"another mode: larger glyphs", [](Replay& r) { r.glyphBase = 48; }},
        {"another mode: larger ship", [](Replay& r) { r.shipBase = 24; }},
        {"wind off", [](Replay& r) { r.windStrength = 0; }},
    };
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        LiveGame live(1, 0, 0.5, 1000 + seed, WanderingCourse(seed));
        const Replay& good = live.replay;
        ASSERT_GT(good.keys.size(), 100u);
        ASSERT_TRUE(game::ReplayConfirmed(good, game::PlayReplay(good)));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", game " << seed);
            Replay r = good;
            c.alter(r);
            // Through the file form, as the site receives it.
            Replay sent;
            ASSERT_TRUE(game::DecodeReplay(game::EncodeReplay(r), sent));
            const game::ReplayOutcome out = game::PlayReplay(sent);
            EXPECT_FALSE(game::ReplayConfirmed(sent, out)) << out.score << " " << out.hitOnLastFrame;
        }
    }
}

TEST(Replay, WatchingPlaysOneFramePerTickAndEndsWhereTheGameEnded)
{
    LiveGame live(1, 3, 0.5, 777);
    TestProgram watch;
    const QImage background = watch.program.field.Persistent().copy();
    const game::ReplayOutcome out = game::WatchReplay(watch.program, live.replay);
    EXPECT_EQ(out.score, live.program.score);
    EXPECT_TRUE(out.hitOnLastFrame);
    // At 64 frames a second: one frame per tick, the first one at once.
    EXPECT_EQ(watch.host.ticks, live.program.score - 1);
    const qsizetype frames = std::count_if(watch.labels.begin(), watch.labels.end(),
                                           [](const QString& l) { return l.endsWith(u"マイル"_qs); });
    EXPECT_EQ(frames, live.program.score);
    EXPECT_EQ(watch.labels.back(), live.labels.back());  // the distance stays shown
    EXPECT_EQ(watch.startEnabled, (QList<bool>{false, true}));  // Start waits while the replay plays
    // The watch draws as the game did: its last picture is the live game's.
    EXPECT_EQ(watch.program.field.Screen(), live.program.field.Screen());
    EXPECT_NE(watch.program.field.Screen(), background);
    // The watched replay is no game of the player's: nothing is kept or ranked.
    EXPECT_TRUE(watch.program.lastReplay.isEmpty());
}

TEST(Replay, TheLastGameAndTheRunsBestAreKept)
{
    DataCopy data;
    TestProgram t(data.Path());
    t.program.settings.windStrength = 0;
    QStringList kept;  // "last" or "last+best", game by game
    t.program.KeepReplay = [&](const QByteArray& replay, bool runBest) {
        kept << (runBest ? u"last+best"_qs : u"last"_qs);
        game::KeepReplayFiles(data.Path(), replay, runBest);
    };
    QList<int32_t> scores;
    QList<QByteArray> replays;
    auto rankUntil = [&](int games) {
        return [&, games] {
            scores << t.program.score;
            replays << t.program.lastReplay;
            return scores.size() < games ? state::RankingOutcome::NextGame : state::RankingOutcome::Stop;
        };
    };
    auto file = [&](const char* name) {
        QFile f(data.Path() + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    t.program.RunRanking = rankUntil(5);
    game::RunGames(t.program, {.seed = 21});
    ASSERT_EQ(scores.size(), 5);
    qsizetype best = 0;
    QStringList expected;
    for (qsizetype i = 0; i < scores.size(); ++i) {
        Replay r;
        ASSERT_TRUE(game::DecodeReplay(replays[i], r));
        EXPECT_EQ(r.finalScore, scores[i]);
        EXPECT_TRUE(game::ReplayConfirmed(r, game::PlayReplay(r)));
        const bool better = i == 0 || scores[i] > scores[best];
        if (better)
            best = i;
        expected << (better ? u"last+best"_qs : u"last"_qs);
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(file(game::kLastReplayFile), replays.back());
    EXPECT_EQ(file(game::kBestReplayFile), replays[best]);

    // A new run keeps its own best, whatever the last run's was.
    scores.clear();
    replays.clear();
    t.program.RunRanking = rankUntil(1);
    game::RunGames(t.program, {.seed = 5});
    ASSERT_EQ(scores.size(), 1);
    EXPECT_EQ(file(game::kLastReplayFile), replays[0]);
    EXPECT_EQ(file(game::kBestReplayFile), replays[0]);
}

TEST(Replay, AGameWhoseSizesChangeMidwayHasNoReplay)
{
    // The settings dialog's RESET changes the sizes of a running game: no replay could play
    // that game again, so none is made.
    LiveGame plain(1, 0, 0.5, 31);
    ASSERT_FALSE(plain.program.lastReplay.isEmpty());

    TestProgram t;
    GameRun run(t.program, 31);
    int kept = 0;
    t.program.KeepReplay = [&](const QByteArray&, bool) { ++kept; };
    ASSERT_TRUE(run.StartRun() && run.SetUpGame());
    t.program.lastReplay = "from an earlier game";
    PassResult r = PassResult::Frame;
    while (r != PassResult::GameOver) {
        if (t.program.score == 50)
            t.program.settings.glyphBase = 24;  // as after RESET in the big-glyph mode
        r = run.RunPass();
    }
    EXPECT_GT(t.program.score, 50);
    EXPECT_TRUE(t.program.lastReplay.isEmpty());
    EXPECT_EQ(kept, 0);
}

TEST(Replay, TestGamesRecordTheirDiagonalRun)
{
    // With the test counter set every pass is a frame and the ship runs to the bottom-right
    // whatever the keys: the replay holds that as Right and Down held fast, and re-plays alike.
    TestProgram t;
    t.program.control.testCounter = 3;
    t.host.Press(plat::vk::Left);
    GameRun run(t.program, 8);
    ASSERT_TRUE(run.StartRun() && run.SetUpGame());
    PassResult r = PassResult::Frame;
    while (r != PassResult::GameOver)
        r = run.RunPass();
    Replay replay;
    ASSERT_TRUE(game::DecodeReplay(t.program.lastReplay, replay));
    EXPECT_EQ(replay.keys, std::vector<uint8_t>(size_t(t.program.score),
                                                game::kReplayRight | game::kReplayDown | game::kReplayFast));
    game::GameState end;
    EXPECT_TRUE(game::ReplayConfirmed(replay, game::PlayReplay(replay, end)));
    EXPECT_EQ(end.shipX, run.shipX);
    EXPECT_EQ(end.shipY, run.shipY);
}

namespace {

// The viewer on the scripted host, driven by keys tapped at given ticks (pressed for one tick),
// with the score and the caption seen at each tick.
struct Viewing {
    struct Tap {
        int64_t tick;
        int key;
    };
    explicit Viewing(const Replay& replay) : replay(replay)
    {
        watch.program.SetViewerCaption = [this](const QString& title, const QString& status) {
            titles << title;
            statuses << status;
        };
    }
    game::ReplayOutcome Run(std::vector<Tap> taps, std::function<void()> atEveryTick = {})
    {
        int64_t seen = -1;
        watch.host.OnPump = [&, this] {
            plat::ScriptedHost& host = watch.host;
            if (host.ticks == seen)
                return;
            seen = host.ticks;
            scoreAt[host.ticks] = watch.program.score;
            for (const Tap& t : taps) {
                if (t.tick == host.ticks)
                    host.Press(t.key);
                if (t.tick + 1 == host.ticks)
                    host.Release(t.key);
            }
            if (atEveryTick)
                atEveryTick();
        };
        game::ReplayViewer viewer(watch.program, replay, QStringLiteral("山田太郎　4200pt"));
        const game::ReplayOutcome out = viewer.Run([this](const game::ReplayOutcome& o) { ended << o.score; });
        watch.host.OnPump = nullptr;
        return out;
    }
    int32_t FramesBetween(int64_t from, int64_t to) { return scoreAt[to] - scoreAt[from]; }

    const Replay& replay;
    TestProgram watch;
    std::map<int64_t, int32_t> scoreAt;
    QStringList titles, statuses;
    QList<int32_t> ended;
};


// A field painted in a fixed pattern, so a watched game's last picture is the same every time.
void PaintPattern(state::Program& p)
{
    QImage& img = p.field.Persistent();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, plat::ToQRgb(uint32_t((x * 255 / img.width()) << 8 | (y * 255 / img.height()) << 16)));
    p.field.Refresh();
}

QByteArray ScreenDigest(const QImage& screen)
{
    return QCryptographicHash::hash(QByteArrayView(screen.constBits(), screen.sizeInBytes()),
                                    QCryptographicHash::Sha256).toHex();
}

}  // namespace

TEST(ReplayViewer, KeysPauseChangeThePaceRestartAndLeave)
{
    // A game long enough for a minute of ticks at eight times the pace: the first of a few seeds.
    std::unique_ptr<LiveGame> longest;
    for (uint32_t seed = 1; seed <= 20 && (!longest || longest->program.score <= 500); ++seed)
        longest = std::make_unique<LiveGame>(1, 0, 0.5, seed, WanderingCourse(seed));
    ASSERT_GT(longest->program.score, 500);
    const LiveGame& live = *longest;
    using namespace plat::vk;
    struct Span {
        int64_t from, to;
        int32_t frames;  // played between the two ticks
    };
    struct Case {
        const char* what;
        std::vector<Viewing::Tap> taps;  // the last one leaves
        std::vector<Span> spans;
        const char* statusAtTick50;
    } cases[] = {
        {"at the game's pace", {{60, Escape}}, {{10, 50, 40}}, "×1　Space:一時停止"},
        {"×2", {{5, Digit2}, {60, Escape}}, {{10, 50, 80}}, "×2　Space:一時停止"},
        {"×4", {{5, Digit4}, {60, Escape}}, {{10, 50, 160}}, "×4　Space:一時停止"},
        {"×8, then ×1", {{5, Digit8}, {30, Digit1}, {60, Escape}}, {{10, 20, 80}, {40, 50, 10}}, "×1　Space:一時停止"},
        {"Space pauses and resumes", {{5, Space}, {30, Space}, {60, Escape}}, {{10, 25, 0}, {40, 50, 10}}, "×1　Space:一時停止"},
        {"Space pauses", {{5, Space}, {60, Escape}}, {{10, 50, 0}}, "一時停止中　Space:再開"},
        {"R restarts", {{40, R}, {60, Escape}}, {{45, 50, 5}}, "×1　Space:一時停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Viewing v(live.replay);
        QString statusAt50;
        const game::ReplayOutcome out = v.Run(c.taps, [&] {
            if (v.watch.host.ticks == 50)
                statusAt50 = v.statuses.back();
        });
        for (const Span& s : c.spans)
            EXPECT_EQ(v.FramesBetween(s.from, s.to), s.frames) << s.from << " to " << s.to;
        EXPECT_TRUE(statusAt50.startsWith(QString::fromUtf8(c.statusAtTick50))) << statusAt50.toStdString();
        // Escape left at once, mid-run: not an end.
        EXPECT_LE(v.watch.host.ticks, c.taps.back().tick + 1);
        EXPECT_TRUE(v.ended.isEmpty());
        EXPECT_EQ(out.score, v.watch.program.score);
        EXPECT_FALSE(out.hitOnLastFrame);
        // Whose run it is stood over the field throughout; it is gone, and Start is back.
        EXPECT_EQ(v.titles.first(), QStringLiteral("山田太郎　4200pt"));
        EXPECT_TRUE(v.titles.back().isEmpty() && v.statuses.back().isEmpty());
        EXPECT_EQ(v.watch.startEnabled, (QList<bool>{false, true}));
    }
    // R restarts the run from its first frame: the picture and score a fresh viewer has at the same frame.
    Viewing restarted(live.replay), fresh(live.replay);
    QImage afterRestart, freshPicture;
    restarted.Run({{40, R}, {80, Escape}}, [&] {
        if (restarted.watch.host.ticks == 70)
            afterRestart = restarted.watch.program.field.Screen().copy();
    });
    fresh.Run({{80, Escape}}, [&] {
        if (fresh.watch.program.score == restarted.scoreAt[70] && freshPicture.isNull())
            freshPicture = fresh.watch.program.field.Screen().copy();
    });
    EXPECT_LT(restarted.scoreAt[70], 40);
    EXPECT_EQ(afterRestart, freshPicture);
}

TEST(ReplayViewer, AtTheEndSaysSoWithTheScoreAndWaits)
{
    LiveGame live(1, 0, 0.5, 99);
    Viewing v(live.replay);
    int64_t endTick = -1;
    const game::ReplayOutcome out = v.Run({{2, plat::vk::Digit8}}, [&] {
        plat::ScriptedHost& host = v.watch.host;
        if (endTick < 0 && !v.ended.isEmpty())
            endTick = host.ticks;
        if (endTick >= 0 && host.ticks == endTick + 100)
            host.Press(plat::vk::Escape);
    });
    ASSERT_GE(endTick, 0);
    EXPECT_EQ(v.ended, QList<int32_t>{live.program.score});  // told once
    EXPECT_EQ(out.score, live.program.score);
    EXPECT_TRUE(out.hitOnLastFrame);
    EXPECT_EQ(v.scoreAt[endTick + 99], live.program.score);  // it waited, the last picture shown
    EXPECT_EQ(v.watch.program.field.Screen(), live.program.field.Screen());
    const QString endStatus = v.statuses[v.statuses.size() - 2];
    EXPECT_EQ(endStatus, QStringLiteral("再生が終わりました（%1マイル）　R:最初から　Esc:戻る")
                             .arg(plat::FullWidthDigits(live.program.score)));
}

TEST(Replay, GamesKeptFromAnEarlierBuildPlayAndShowAsTheyDid)
{
    // Games recorded live by an earlier build, with the score each re-played to and a digest of
    // the last picture of watching it over a fixed pattern, as that build gave them: the game and
    // its drawing must not drift from the replays players keep.
    struct Case {
        const char* file;
        double scale;
        int mode;
        int32_t score;
        const char* lastPicture;
    } cases[] = {
        {"KeptGame-1.5-mode3.RPL", 1.5, 3, 1357, "b0bce5fb44f2e35ad089967a921255450c752db206e713f9b2e80db272617f86"},
        {"KeptGame-1-mode5.RPL", 1, 5, 1204, "0d9de3f49607764506553520e8d64370ed8dc2af37ace6c0099f6a6dff0c0ded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Replay replay;
        QString error;
        ASSERT_TRUE(game::ReadReplayFile(QStringLiteral(VELDORAN_SOURCE_DIR "/tests/game/data/") + QString::fromUtf8(c.file),
                                         replay, &error))
            << error.toStdString();
        const state::GameMode& m = state::kGameModes[size_t(c.mode)];
        EXPECT_EQ(replay.displayScale, c.scale);
        EXPECT_EQ(replay.glyphBase, m.glyphBase);
        EXPECT_EQ(replay.shipBase, m.shipBase);
        EXPECT_EQ(replay.finalScore, c.score);
        const game::ReplayOutcome replayed = game::PlayReplay(replay);
        EXPECT_EQ(replayed.score, c.score);
        EXPECT_TRUE(game::ReplayConfirmed(replay, replayed));

        TestProgram watch;
        watch.SetScale(c.scale, m.glyphBase, m.shipBase);
        PaintPattern(watch.program);
        const game::ReplayOutcome watched = game::WatchReplay(watch.program, replay);
        EXPECT_EQ(watched.score, c.score);
        EXPECT_TRUE(watched.hitOnLastFrame);
        EXPECT_EQ(ScreenDigest(watch.program.field.Screen()), QByteArray(c.lastPicture));
        ASSERT_FALSE(watch.labels.isEmpty());
        EXPECT_EQ(watch.labels.back(), plat::FullWidthDigits(c.score) + QStringLiteral("マイル"));
    }
}
