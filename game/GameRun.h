#pragma once
// One run of games, pass by pass: run start, game set-up, and the passes of the loop. RunGames
// strings them together; tests drive them one at a time and look at the state.
#include "game/Obstacles.h"
#include "game/Play.h"
#include "game/Replay.h"
#include "state/Program.h"

#include <cstdint>
#include <optional>

namespace game {

struct RunOptions {
    std::optional<uint32_t> seed;  // the generator's seed at run start; none: from the clock
    bool record = true;            // keep a replay of each game
};

// Plays games one after another until an abort, or until a data or sprite file is missing
// (a message box names it). Returns with the field cleared, the label empty and Start enabled.
void RunGames(state::Program& program);
void RunGames(state::Program& program, const RunOptions& options);

enum class PassResult {
    Waited,    // not a frame: waited for the next tick
    Frame,     // a frame was played
    GameOver,  // a frame was played and an obstacle touches the ship
    Restart,   // the settings dialog was opened: set the game up anew
    Abort,     // the run is to end
};

// A run of games on the program's field. Each game gets its own seed, drawn from the run's
// generator at set-up, and is recorded as a replay as it is played.
class GameRun : public GameState {
public:
    // seed: the generator's seed at run start; none seeds from the clock. record: keep a replay
    // of each game.
    explicit GameRun(state::Program& program, std::optional<uint32_t> seed = std::nullopt, bool record = true);

    // Empties the lists, seeds the generator and reads the name lists. False after a message
    // box naming the file that could not be read.
    bool StartRun();
    // Sets a game up: clears the field, copies the background into the backdrop, reads the glyph
    // list and the sprites. False after a message box naming the file that could not be read.
    bool SetUpGame();
    // One pass of the loop. At game over the game's replay is in program.lastReplay and handed to
    // program.KeepReplay.
    PassResult RunPass();
    // The end of the run: the field shows only its background, the label is empty, Start is enabled.
    void EndRun();
    // Lets a paused game run again and takes the pause's notice away.
    void Unpause();

    // Plays the replay's keys instead of the keyboard's from the next set-up on, with its seed;
    // nothing is recorded. The program's settings must already be the replay's.
    void Watch(const Replay& replay);

    uint32_t seed = 0;                     // the current game's seed
    std::optional<int64_t> lastFrameTick;  // carried from game to game; unset at run start

private:
    bool Fail(const QString& error);
    void Record(uint8_t keys, const PlayRules& rules);
    void FinishRecording();

    state::Program& program_;
    std::optional<uint32_t> runSeed_;
    const Replay* watching_ = nullptr;
    FrameMoves moves_;           // the last frame's, kept so a frame allocates nothing
    bool record_;
    Replay recording_;
    bool recordable_ = false;    // the game so far can be re-played from its recording
    PlayRules recordedRules_;
    int32_t runBest_ = -1;       // the best score recorded in this run
};

// Plays a replay on the program's field at the game's pace, one frame a tick, as it was played,
// showing the distance: a ReplayViewer that leaves at the run's end. The settings record takes
// the replay's settings (the field must already have their size). Ends after the last recorded
// frame, at a hit, or when an abort is asked for; the last picture and the distance stay, and
// Start is enabled.
ReplayOutcome WatchReplay(state::Program& program, const Replay& replay);

}  // namespace game
