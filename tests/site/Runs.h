#pragma once
// Qualifying runs made with the game's own code, and submissions as a browser posts them; shared
// by the site's tests and its load benchmark.
#include "game/Replay.h"
#include "online/Submission.h"
#include "platform/Cp932.h"

#include <QDate>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sitetest {

// A key course that steers by a fixed pattern: a run is its seed and this course, cut where the
// ship was hit. The pattern sweeps up and down with side steps, so the ship does not sit still.
inline std::vector<uint8_t> KeyCourse(size_t frames)
{
    std::vector<uint8_t> keys(frames);
    for (size_t i = 0; i < frames; ++i) {
        const size_t phase = (i / 40) % 6;
        static const uint8_t steps[6] = {game::kReplayUp, 0, game::kReplayDown, game::kReplayLeft,
                                         game::kReplayDown, game::kReplayRight};
        keys[i] = steps[phase];
    }
    return keys;
}

// A game in normal mode at display scale 1 played from `seed` on the course, ending with a hit
// at minScore points or more; none when the ship was hit earlier or not at all.
inline std::optional<game::Replay> RunFromSeed(uint32_t seed, int32_t minScore = 3000)
{
    game::Replay r;
    r.programVersion = QStringLiteral("test");
    r.seed = seed;
    r.keys = KeyCourse(20000);
    const game::ReplayOutcome o = game::PlayReplay(r);
    // Hit before the course ran out, late enough: the run is the course up to that frame.
    if (o.framesPlayed >= int64_t(r.keys.size()) || o.score < minScore)
        return std::nullopt;
    r.keys.resize(size_t(o.framesPlayed));
    r.finalScore = o.score;
    return r;
}

// Seeds known to qualify, so the search above ends at its first try (it still searches if the
// game's rules change).
inline constexpr uint32_t kQualifyingSeeds[] = {1, 2, 3};

inline QString CodeFor(const QDate& date, int32_t score, std::array<int, 3> key = {3, 5, 7})
{
    return online::ScrambleCode(online::PlainCodeDigits(date, score), key);
}

// Percent-encodes bytes as a form post does.
inline std::string FormEncoded(const QByteArray& bytes)
{
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        if (isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The form body a browser posts for the page's two fields, LANK2 in CP932.
inline std::string SubmissionBody(const QString& lank2, const game::Replay& replay)
{
    return "LANK2=" + FormEncoded(plat::EncodeCp932(lank2)) + "&" + game::kReplayFieldName + "=" +
           FormEncoded(game::EncodeReplay(replay).toBase64());
}

}  // namespace sitetest
