#pragma once
// One run of games, pass by pass: run start, game set-up, and the passes of the loop. RunGames
// strings them together; tests drive them one at a time and look at the state.
#include "game/Obstacles.h"
#include "state/Program.h"

#include <cstdint>
#include <optional>

namespace game {

enum class PassResult {
    Waited,    // not a frame: waited for the next tick
    Frame,     // a frame was played
    GameOver,  // a frame was played and an obstacle touches the ship
    Restart,   // the settings dialog was opened: set the game up anew
    Abort,     // the run is to end
};

class GameRun {
public:
    // seed: the generator's seed at run start; none seeds from the clock.
    explicit GameRun(state::Program& program, std::optional<uint32_t> seed = std::nullopt);

    // Empties the lists, seeds the generator and reads the name lists. False after a message
    // box naming the file that could not be read.
    bool StartRun();
    // Sets a game up: clears the field, copies the background into the backdrop, reads the glyph list and the
    // sprites. False after a message box naming the file that could not be read.
    bool SetUpGame();
    // One pass of the loop.
    PassResult RunPass();
    // The end of the run: the field shows only its background, the label is empty, Start is enabled.
    void EndRun();

    // The state of the game, as the loop keeps it.
    double ShipX = 20, ShipY = 184;
    double StepX = 0, StepY = 0;
    double Drift = -1;
    double DriftStep = 0;
    double FrameInterval = 5;
    std::optional<int64_t> LastFrameTick;  // carried from game to game; unset at run start
    ObstacleTable table;
    int DifficultySteps = 0;               // steps taken in this game

private:
    void DifficultyStep();
    void PlayFrameMoves();
    bool Fail(const QString& error);

    state::Program& program_;
    std::optional<uint32_t> seed_;
    int32_t lastStepScore_ = -1;  // the multiple of 500 whose step was taken
};

}  // namespace game
