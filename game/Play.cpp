#include "game/Play.h"

#include <QCryptographicHash>

#include <bit>
#include <cmath>
#include <limits>

namespace game {

void GameState::SetUp(double windStrength, uint32_t seed)
{
    table.obstacleCount = 0;
    shipX = state::kShipStartX;
    shipY = state::kShipStartY;
    stepX = stepY = 0;
    driftStep = windStrength;
    drift = -1;
    frameInterval = 5;
    difficultySteps = 0;
    lastStepScore = -1;
    rng.Seed(seed);
}

void GameState::StepDifficultyIfDue(int32_t score)
{
    if (score % 500 != 0 || score == lastStepScore)
        return;
    lastStepScore = score;
    frameInterval -= 0.5;
    if (frameInterval < 1)
        frameInterval = 1;
    drift += driftStep;
    if (std::abs(drift) == 1.5)
        driftStep = -driftStep;
    ++difficultySteps;
}

PlayRules RulesOf(const Replay& replay)
{
    return {replay.displayScale, replay.glyphBase * replay.displayScale, replay.shipBase * replay.displayScale};
}

void ApplyReplaySettings(const Replay& replay, state::Settings& s)
{
    s.displayScale = replay.displayScale;
    s.glyphBase = replay.glyphBase;
    s.shipBase = replay.shipBase;
    s.windStrength = replay.windStrength;
}

uint8_t ReadKeys(plat::Host& host, int testCounter)
{
    if (testCounter > 0)
        return kReplayRight | kReplayDown | kReplayFast;
    uint8_t keys = 0;
    if (host.KeyDown(plat::vk::Right))
        keys |= kReplayRight;
    if (host.KeyDown(plat::vk::Left))
        keys |= kReplayLeft;
    if (host.KeyDown(plat::vk::Down))
        keys |= kReplayDown;
    if (host.KeyDown(plat::vk::Up))
        keys |= kReplayUp;
    if (host.KeyDown(plat::vk::Space) || host.KeyDown(plat::vk::Shift))
        keys |= kReplayFast;
    return keys;
}

bool PlayFrame(GameState& g, int32_t& score, uint8_t keys, const PlayRules& rules, FrameMoves* moves)
{
    const double scale = rules.displayScale;
    g.stepX = g.stepY = 0;
    if (keys & kReplayRight)
        g.stepX = 2 * scale;
    if (keys & kReplayLeft)  // Left wins when both are held
        g.stepX = -2 * scale;
    if (keys & kReplayDown)
        g.stepY = 2 * scale;
    if (keys & kReplayUp)  // and Up
        g.stepY = -2 * scale;
    if (keys & kReplayFast) {
        g.stepX *= 3;
        g.stepY *= 3;
    }
    g.stepX += scale * g.drift;

    // Keep the ship inside the sea: the step is raised or lowered by whole pixels, as few as
    // bring the ship back, in one go, so that it ends for every finite step however large.
    const double S = rules.shipSize;
    const double right = state::kSeaWidth * scale, bottom = state::kShipBottom * scale;
    if (g.shipX + g.stepX < state::kSeaLeft)
        g.stepX += std::ceil(state::kSeaLeft - (g.shipX + g.stepX));
    if (g.shipX + g.stepX + S > right)
        g.stepX -= std::ceil(g.shipX + g.stepX + S - right);
    if (g.shipY + g.stepY < state::kSeaTop)
        g.stepY += std::ceil(state::kSeaTop - (g.shipY + g.stepY));
    if (g.shipY + g.stepY + S > bottom)
        g.stepY -= std::ceil(g.shipY + g.stepY + S - bottom);

    if (score < std::numeric_limits<int32_t>::max())
        ++score;

    if (moves) {
        moves->shipFromX = g.shipX;
        moves->shipFromY = g.shipY;
        moves->obstacles.clear();
    }
    g.shipX += g.stepX;
    g.shipY += g.stepY;
    if (MoveObstacles(g.table, rules, g.shipX, g.shipY, g.drift, moves ? &moves->obstacles : nullptr))
        return true;
    SpawnObstacles(g.table, rules, score, Wind{g.drift, g.driftStep}, g.rng);
    return false;
}

namespace {

// The digest of what a game did. The keys reach the game only through the ship's step (the
// frame's step after the field's edges, added to the ship's place), so the steps, frame by
// frame, with the seed and the settings, are the game. They are taken in runs of equal steps,
// each written as the step's two numbers and the run's length, all of fixed width and in one
// byte order, so the digest is the same on every machine and no two games share a text.
class PlayedSteps {
public:
    explicit PlayedSteps(const Replay& r) : hash_(QCryptographicHash::Sha256)
    {
        bytes_.append("VELDORAN run 1", 15);  // with its NUL: no text of another form starts so
        PutDouble(r.displayScale);
        PutU64(uint64_t(uint32_t(r.glyphBase)));
        PutU64(uint64_t(uint32_t(r.shipBase)));
        PutDouble(r.windStrength);
        PutU64(r.seed);
    }
    void Add(double x, double y)
    {
        if (length_ > 0 && x == x_ && y == y_) {
            ++length_;
            return;
        }
        PutRun();
        x_ = x;
        y_ = y;
        length_ = 1;
    }
    QByteArray Finish(int64_t frames, bool hit)
    {
        PutRun();
        PutU64(~uint64_t(0));  // no step run is this long: the runs end here
        PutU64(uint64_t(frames));
        PutU64(hit ? 1 : 0);
        hash_.addData(bytes_);
        return hash_.result();
    }

private:
    void PutU64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes_.append(char(v >> (8 * i) & 0xFF));
    }
    // 0 is written as +0 whatever its sign: both move the ship alike, and compare equal above.
    void PutDouble(double v) { PutU64(std::bit_cast<uint64_t>(v + 0.0)); }
    void PutRun()
    {
        if (length_ == 0)
            return;
        PutU64(length_);
        PutDouble(x_);
        PutDouble(y_);
        if (bytes_.size() >= 4096) {
            hash_.addData(bytes_);
            bytes_.clear();
        }
    }

    QCryptographicHash hash_;
    QByteArray bytes_;
    double x_ = 0, y_ = 0;
    uint64_t length_ = 0;
};

}  // namespace

ReplayOutcome PlayReplay(const Replay& replay, GameState& end)
{
    const PlayRules rules = RulesOf(replay);
    end.SetUp(replay.windStrength, replay.seed);
    ReplayOutcome out;
    PlayedSteps steps(replay);
    bool hit = false;
    const int64_t frames = ReplaySettingsKnown(replay) ? int64_t(replay.keys.size()) : 0;
    while (out.framesPlayed < frames) {
        end.StepDifficultyIfDue(out.score);
        hit = PlayFrame(end, out.score, replay.keys[size_t(out.framesPlayed)], rules);
        ++out.framesPlayed;
        if (hit) {
            out.hitOnLastFrame = out.framesPlayed == frames;
            break;
        }
        steps.Add(end.stepX, end.stepY);
    }
    out.runIdentity = steps.Finish(out.framesPlayed, hit);
    return out;
}

ReplayOutcome PlayReplay(const Replay& replay)
{
    GameState end;
    return PlayReplay(replay, end);
}

ReplayVerdict JudgeReplay(const Replay& replay, const ReplayOutcome& outcome)
{
    if (outcome.score != replay.finalScore)
        return ReplayVerdict::ScoreDiffers;
    if (!outcome.hitOnLastFrame || outcome.framesPlayed != int64_t(replay.keys.size()))
        return ReplayVerdict::NotEndedByHit;
    return ReplayVerdict::Confirmed;
}

uint32_t DrawGameSeed(plat::Random& runGenerator)
{
    return uint32_t(runGenerator.Next() * 4294967296.0);
}

}  // namespace game
