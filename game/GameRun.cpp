#include "game/GameRun.h"

#include "game/DataFiles.h"
#include "game/Game.h"
#include "game/Sprites.h"
#include "platform/DateText.h"
#include "platform/Image.h"
#include "platform/Rounding.h"

#include <limits>

namespace game {

GameRun::GameRun(state::Program& program, std::optional<uint32_t> seed)
    : program_(program), seed_(seed)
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
    if (seed_)
        program_.rng.Seed(*seed_);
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
    table.ObstacleCount = 0;
    p.Score = 0;
    ShipX = 20;
    ShipY = 184;
    StepX = StepY = 0;
    DriftStep = p.settings.WindStrength;
    Drift = -1;
    FrameInterval = 5;
    DifficultySteps = 0;
    lastStepScore_ = -1;
    p.SubmissionCode.clear();
    // The background buffer now holds the freshly cleared background.
    const double scale = p.settings.DisplayScale;
    plat::BitBlt(p.sprites.backdrop, 0, 0, 640 * scale, 450 * scale, p.field.Screen(), 0, 0, plat::Rop::Copy);
    if (!LoadSprites(p, &error))
        return Fail(error);
    return true;
}

void GameRun::EndRun()
{
    program_.field.Cls();
    if (program_.SetDistanceLabel)
        program_.SetDistanceLabel(QString());
    if (program_.SetStartEnabled)
        program_.SetStartEnabled(true);
}

void GameRun::DifficultyStep()
{
    FrameInterval -= 0.5;
    if (FrameInterval < 1)
        FrameInterval = 1;
    Drift += DriftStep;
    if (std::abs(Drift) == 1.5)
        DriftStep = -DriftStep;
    ++DifficultySteps;
}

PassResult GameRun::RunPass()
{
    state::Program& p = program_;
    state::Settings& s = p.settings;
    plat::Host& host = p.host;

    host.PumpEvents();
    if (p.AbortRequested == 1)
        return PassResult::Abort;
    if (s.SettingsOpened == 1) {
        s.SettingsOpened = 0;
        return PassResult::Restart;
    }
    // Once for each multiple of 500 the score reaches, on the first pass that sees it.
    if (p.Score % 500 == 0 && p.Score != lastStepScore_) {
        lastStepScore_ = p.Score;
        DifficultyStep();
    }
    const int interval = std::max(1, plat::RoundHalfEven(FrameInterval));
    p.FrameTick = host.GetTickCount() / interval;
    const bool frame = !LastFrameTick || p.FrameTick != *LastFrameTick || s.TestCounter > 0;
    if (!frame) {
        host.WaitForNextTick();
        return PassResult::Waited;
    }
    host.PumpEvents();
    LastFrameTick = p.FrameTick;

    const double scale = s.DisplayScale;
    StepX = StepY = 0;
    if (host.KeyDown(plat::vk::Right))
        StepX = 2 * scale;
    if (host.KeyDown(plat::vk::Left))
        StepX = -2 * scale;
    if (host.KeyDown(plat::vk::Down))
        StepY = 2 * scale;
    if (host.KeyDown(plat::vk::Up))
        StepY = -2 * scale;
    if (host.KeyDown(plat::vk::Space) || host.KeyDown(plat::vk::Shift)) {
        StepX *= 3;
        StepY *= 3;
    }
    if (s.TestCounter > 0) {
        StepX = 6 * scale;
        StepY = 6 * scale;
    }
    StepX += scale * Drift;

    // Keep the ship inside the field, in whole pixels.
    const double S = s.ShipSize;
    while (ShipX + StepX < 1)
        StepX += 1;
    while (ShipX + StepX + S > 640 * scale)
        StepX -= 1;
    while (ShipY + StepY < 1)
        StepY += 1;
    while (ShipY + StepY + S > 395 * scale)
        StepY -= 1;

    if (p.Score < std::numeric_limits<int32_t>::max())
        ++p.Score;
    if (p.SetDistanceLabel)
        p.SetDistanceLabel(plat::FullWidthDigits(p.Score) + QStringLiteral("マイル"));

    const int w = ShipSquare(S);
    EraseShip(p.field, p.sprites.ship, p.sprites.backdrop, ShipX, ShipY, w);
    // Every thousand points the field is repainted whole; in the first frame this also removes the mark
    // the erase leaves where no ship had been drawn yet.
    if (p.Score % 1000 == 1)
        p.field.Refresh();
    ShipX += StepX;
    ShipY += StepY;
    DrawSprite(p.field, p.sprites.ship, ShipX, ShipY, w);

    if (MoveObstacles(p, table, ShipX, ShipY, Drift))
        return PassResult::GameOver;
    SpawnObstacles(p, table, Wind{Drift, DriftStep});
    return PassResult::Frame;
}

void RunGames(state::Program& program, const RunOptions& options)
{
    GameRun run(program, options.seed);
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

}  // namespace game
