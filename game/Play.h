#pragma once
// One game's play: the state that decides its course and the frame that moves it on. The live
// game, a watched replay and the re-play without a window all run this one frame; the first two
// then draw what it moved (game/FrameView.h). Nothing a frame decides depends on what is drawn.
#include "game/Obstacles.h"
#include "game/Replay.h"
#include "platform/Host.h"
#include "platform/Random.h"

#include <cstdint>
#include <vector>

namespace game {

// Everything about a game besides the score that its next frame depends on.
struct GameState {
    double shipX = state::kShipStartX, shipY = state::kShipStartY;
    double stepX = 0, stepY = 0;
    double drift = -1;
    double driftStep = 0;
    double frameInterval = 5;
    ObstacleTable table;
    int difficultySteps = 0;      // steps taken in this game
    int32_t lastStepScore = -1;   // the multiple of 500 whose step was taken
    plat::Random rng;             // the game's own generator: its formations draw from it

    // The state at game set-up.
    void SetUp(double windStrength, uint32_t seed);
    // The difficulty step, once for each multiple of 500 the score reaches, before its frame.
    void StepDifficultyIfDue(int32_t score);
};

// What a frame moved, in the order it moved it, for the view to draw: the ship from where it was
// to the game's ShipX, ShipY, then each obstacle row the frame went through.
struct FrameMoves {
    double shipFromX = 0, shipFromY = 0;
    std::vector<ObstacleMove> obstacles;
};

// The settings of a replay as a frame reads them (sizes scaled).
PlayRules RulesOf(const Replay& replay);

// Gives the settings record the replay's display scale, base sizes and wind.
void ApplyReplaySettings(const Replay& replay, state::Settings& settings);

// The keys that steer, read from the host. A test counter above 0 runs the ship diagonally to
// the bottom-right whatever the keys, which is the step of Right and Down held fast.
uint8_t ReadKeys(plat::Host& host, int testCounter);

// One frame: the keys' step and the drift, the ship kept in the field, one point, the ship
// moved, every obstacle moved and tested, perhaps a new formation. True when an obstacle touches
// the ship (no formation is added then). With `moves`, what moved is written there.
bool PlayFrame(GameState& game, int32_t& score, uint8_t keys, const PlayRules& rules, FrameMoves* moves = nullptr);

// Plays the replay on the game's own rules without a window, drawing or waiting. A replay whose
// settings are none the game knows plays no frame.
ReplayOutcome PlayReplay(const Replay& replay);
// The same, also giving the state it ended in.
ReplayOutcome PlayReplay(const Replay& replay, GameState& end);

// Whether a re-play bears the replay out: the score reached the one the replay claims, and every
// recorded frame played with the ship hit on the last one. The site refuses a submission by the
// verdict, the score first.
enum class ReplayVerdict { Confirmed, ScoreDiffers, NotEndedByHit };
ReplayVerdict JudgeReplay(const Replay& replay, const ReplayOutcome& outcome);
inline bool ReplayConfirmed(const Replay& replay, const ReplayOutcome& outcome)
{
    return JudgeReplay(replay, outcome) == ReplayVerdict::Confirmed;
}

// A seed for a game drawn from the run's generator.
uint32_t DrawGameSeed(plat::Random& runGenerator);

}  // namespace game
