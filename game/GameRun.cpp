#include "game/GameRun.h"

#include "game/DataFiles.h"
#include "game/FrameView.h"
#include "game/ReplayViewer.h"
#include "game/SpriteFiles.h"
#include "platform/DateText.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "protocol/Version.h"

#include <limits>

namespace game {

GameRun::GameRun(state::Program& program, std::optional<uint32_t> seed, bool record)
    : program_(program), runSeed_(seed), record_(record)
{
}

bool GameRun::Fail(const QString& error)
{
    program_.host.MessageBox(error);
    return false;
}

bool GameRun::StartRun()
{
    ResetDataLists(program_.lists);
    runBest_ = -1;
    if (runSeed_)
        program_.rng.Seed(*runSeed_);
    else
        program_.rng.SeedFromClock();
    QString error;
    if (!LoadNameLists(program_, &error))
        return Fail(error);
    return true;
}

bool GameRun::SetUpGame()
{
    state::Program& p = program_;
    p.field.Cls();
    EnsureSpriteStore(p);
    p.host.PumpEvents();
    QString error;
    if (!LoadGlyphList(p, &error))
        return Fail(error);
    p.score = 0;
    // A new game starts running, whatever paused the one before it.
    Unpause();
    // The game's own seed, so what the run draws between games (names, key digits) is not
    // part of the game's course.
    seed = watching_ ? watching_->seed : DrawGameSeed(p.rng);
    SetUp(p.settings.windStrength, seed);
    p.submissionCode.clear();
    recordable_ = record_ && !watching_;
    if (recordable_) {
        const state::Settings& s = p.settings;
        recording_ = Replay{};
        recording_.programVersion = QLatin1String(protocol::kProgramVersion);
        recording_.displayScale = s.displayScale;
        recording_.glyphBase = int(s.glyphBase);
        recording_.shipBase = int(s.shipBase);
        recording_.windStrength = s.windStrength;
        recording_.seed = seed;
        recordedRules_ = PlayRules::Of(s);
        // Only settings a replay can name are recorded.
        recordable_ = ReplaySettingsKnown(recording_) && RulesOf(recording_) == recordedRules_;
    }
    // The background buffer now holds the freshly cleared background.
    const double scale = p.settings.displayScale;
    plat::BitBlt(p.sprites.backdrop, 0, 0, state::kSeaWidth * scale, state::kFieldHeight * scale, p.field.Screen(), 0,
                 0, plat::Rop::Copy);
    if (!LoadSprites(p, &error))
        return Fail(error);
    return true;
}

void GameRun::Unpause()
{
    if (!program_.control.paused)
        return;
    program_.control.paused = false;
    if (program_.ShowPaused)
        program_.ShowPaused(false);
}

void GameRun::EndRun()
{
    Unpause();
    program_.field.Cls();
    if (program_.ShowDistance)
        program_.ShowDistance(std::nullopt);
    if (program_.SetStartEnabled)
        program_.SetStartEnabled(true);
}

void GameRun::Watch(const Replay& replay)
{
    watching_ = &replay;
}

void GameRun::Record(uint8_t keys, const PlayRules& rules)
{
    if (!recordable_)
        return;
    // Sizes changed in the middle of a game (the settings dialog's RESET) or a game longer than
    // a replay may be: the recording could not play this game again, so it is dropped.
    if (rules != recordedRules_ || int64_t(recording_.keys.size()) >= kMaxReplayFrames) {
        recordable_ = false;
        recording_.keys = {};
        return;
    }
    recording_.keys.push_back(keys);
}

void GameRun::FinishRecording()
{
    state::Program& p = program_;
    if (watching_)
        return;
    p.lastReplay.clear();
    if (!recordable_)
        return;
    recording_.finalScore = p.score;
    p.lastReplay = EncodeReplay(recording_);
    const bool best = p.score > runBest_;
    if (best)
        runBest_ = p.score;
    if (p.KeepReplay)
        p.KeepReplay(p.lastReplay, best);
}

PassResult GameRun::RunPass()
{
    state::Program& p = program_;
    state::Settings& s = p.settings;
    plat::Host& host = p.host;

    host.PumpEvents();
    if (p.control.abortRequested)
        return PassResult::Abort;
    if (p.control.settingsOpened) {
        p.control.settingsOpened = false;
        return PassResult::Restart;
    }
    // A paused game plays no frame, so it records none and its score stands. The frame gate
    // opens once on the first tick after the pause, as after any wait: no frames are caught up.
    if (p.control.paused) {
        host.WaitForNextTick();
        return PassResult::Waited;
    }
    // Once for each multiple of 500 the score reaches, on the first pass that sees it.
    StepDifficultyIfDue(p.score);
    const int interval = std::max(1, plat::RoundHalfEven(frameInterval));
    p.frameTick = host.GetTickCount() / interval;
    const bool frame = !lastFrameTick || p.frameTick != *lastFrameTick || p.control.testCounter > 0;
    if (!frame) {
        host.WaitForNextTick();
        return PassResult::Waited;
    }
    host.PumpEvents();
    lastFrameTick = p.frameTick;

    const PlayRules rules = PlayRules::Of(s);
    uint8_t keys = 0;
    if (watching_) {
        if (size_t(p.score) >= watching_->keys.size())
            return PassResult::Abort;  // the replay has no further frame
        keys = watching_->keys[size_t(p.score)];
    } else {
        keys = ReadKeys(host, p.control.testCounter);
        Record(keys, rules);
    }
    const bool hit = PlayFrame(*this, p.score, keys, rules, &moves_);
    ShowFrame(p, *this, moves_, rules, p.score);
    if (hit) {
        FinishRecording();
        return PassResult::GameOver;
    }
    return PassResult::Frame;
}

void RunGames(state::Program& program, const RunOptions& options)
{
    GameRun run(program, options.seed, options.record);
    if (!run.StartRun()) {
        run.EndRun();
        return;
    }
    for (;;) {
        if (!run.SetUpGame()) {
            run.EndRun();
            return;
        }
        for (;;) {
            const PassResult r = run.RunPass();
            if (r == PassResult::Abort) {
                run.EndRun();
                return;
            }
            if (r == PassResult::Restart)
                break;
            if (r == PassResult::GameOver) {
                const state::RankingOutcome outcome =
                    program.RunRanking ? program.RunRanking() : state::RankingOutcome::NextGame;
                if (outcome == state::RankingOutcome::Stop) {
                    run.EndRun();
                    return;
                }
                break;
            }
        }
    }
}

void RunGames(state::Program& program) { RunGames(program, RunOptions{}); }

ReplayOutcome WatchReplay(state::Program& program, const Replay& replay)
{
    ReplayViewer viewer(program, replay, QString());
    return viewer.Run({}, ReplayViewer::AtEnd::Leave);
}

}  // namespace game
