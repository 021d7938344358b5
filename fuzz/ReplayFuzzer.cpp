// The replay reader on any bytes: a replay it accepts is within the limits, holds settings the
// game knows, and is the one file form of itself (written again it gives the same bytes). Short
// ones are also re-played, as the site does with what players send.
#include "FuzzCheck.h"
#include "game/Play.h"
#include "game/Replay.h"

#include <QCryptographicHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Half the inputs are taken as a file's body and given the checksum that fits, so the fuzzer
    // gets past the checksum to the fields and the runs behind it.
    if (!bytes.isEmpty() && (bytes[0] & 1)) {
        bytes.remove(0, 1);
        bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(4);
    }
    game::Replay replay;
    QString error;
    const bool ok = game::DecodeReplay(bytes, replay, &error);
    FUZZ_CHECK(ok == error.isEmpty());
    if (!ok)
        return 0;
    FUZZ_CHECK(int64_t(replay.keys.size()) <= game::kMaxReplayFrames);
    for (uint8_t k : replay.keys)
        FUZZ_CHECK(k < 32);
    FUZZ_CHECK(replay.displayScale == 0.5 || replay.displayScale == 1 || replay.displayScale == 1.5 ||
               replay.displayScale == 2);
    FUZZ_CHECK(replay.windStrength == 0 || replay.windStrength == 0.5);
    FUZZ_CHECK(game::EncodeReplay(replay) == bytes);

    if (replay.keys.size() > 20000)
        return 0;
    game::GameState end;
    const game::ReplayOutcome out = game::PlayReplay(replay, end);
    FUZZ_CHECK(out.framesPlayed <= int64_t(replay.keys.size()));
    FUZZ_CHECK(out.score == out.framesPlayed);  // one point a frame
    FUZZ_CHECK(!out.hitOnLastFrame || out.framesPlayed == int64_t(replay.keys.size()));
    FUZZ_CHECK(end.table.obstacleCount >= 0 && end.table.obstacleCount <= game::kMaxObstacles);
    const double scale = replay.displayScale, ship = replay.shipBase * scale;
    FUZZ_CHECK(end.shipX >= 1 && end.shipX <= 640 * scale - ship);
    FUZZ_CHECK(end.shipY >= 1 && end.shipY <= 395 * scale - ship);
    return 0;
}
