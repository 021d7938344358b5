#pragma once
// A replay: everything needed to play one game again exactly. A game is a pure function of the
// settings that shape play, its own seed and the keys read at each frame; the tick count only
// decides when a frame happens. The file form is small, versioned and checksummed, and is read
// as outside data (the site re-plays what players send).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace game {

// The keys that steer, one bit each in a frame's key state.
enum ReplayKeys : uint8_t {
    kReplayLeft = 1,
    kReplayRight = 2,
    kReplayUp = 4,
    kReplayDown = 8,
    kReplayFast = 16,  // Space or Shift: the step is tripled
};

constexpr int64_t kMaxReplayFrames = 1'000'000;     // about four hours of play
constexpr int64_t kMaxReplayBytes = 1024 * 1024;    // a file larger than this is refused unread

struct Replay {
    QString programVersion;       // the version of the program that recorded it
    double displayScale = 1;      // 0.5, 1, 1.5 or 2
    int glyphBase = 16;           // the game mode's base sizes, before scaling
    int shipBase = 16;
    double windStrength = 0.5;    // 0.5 wind on, 0 off
    uint32_t seed = 0;            // the game's own generator seed
    int32_t finalScore = 0;       // the score the game ended on
    std::vector<uint8_t> keys;    // one ReplayKeys state per frame played
    bool operator==(const Replay&) const = default;
};

// The file form of a replay.
QByteArray EncodeReplay(const Replay& replay);
// Reads the file form. False with a plain reason in *error when the bytes are not a whole,
// intact replay of a known format version within the limits above.
bool DecodeReplay(const QByteArray& bytes, Replay& replay, QString* error = nullptr);

struct ReplayOutcome {
    int32_t score = 0;              // the score the re-play reached
    bool hitOnLastFrame = false;    // an obstacle touched the ship on the last recorded frame, not before
    int64_t framesPlayed = 0;       // frames re-played (fewer than recorded when a hit came early)
    // What the game did, as a SHA-256 digest (32 bytes): the settings, the seed, the frames played
    // and the step the ship made in each of them, the keys as they took effect. The frame that
    // ended the game with a hit counts without its step: every step that meets the obstacle ends
    // the same game. Two replays give one digest exactly when they play the same game, whatever
    // keys that changed nothing they differ in (Fast with no direction, Left with Right, a key
    // held against the edge of the field). PlayReplay (game/Play.h) fills it; watching a replay
    // does not.
    QByteArray runIdentity;
};

// Whether the settings are ones the game has: a display scale of 0.5, 1, 1.5 or 2, the base sizes
// of one of the six game modes, wind 0 or 0.5.
bool ReplaySettingsKnown(const Replay& replay);

// Reads a replay file; a file larger than kMaxReplayBytes is refused unread. False with the path
// and a plain reason in *error.
bool ReadReplayFile(const QString& path, Replay& replay, QString* error = nullptr);
// Writes the file form atomically. False with the path and the system's reason in *error.
bool WriteReplayFile(const QString& path, const QByteArray& fileForm, QString* error = nullptr);

// The replays kept in the data folder, each overwritten by the next: the last finished game's,
// and the best game's of the latest run of games.
inline constexpr const char* kLastReplayFile = "VELDORAN_LAST.RPL";
inline constexpr const char* kBestReplayFile = "VELDORAN_BEST.RPL";
// Keeps a finished game's replay in dataDir: always as the last game, and as the run's best when
// it is. Failures are not reported; play goes on.
void KeepReplayFiles(const QString& dataDir, const QByteArray& fileForm, bool runBest);

}  // namespace game
