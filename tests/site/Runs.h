#pragma once
// Qualifying runs made with the game's own code, and submissions as a browser posts them; shared
// by the site's tests and its load benchmark.
#include "game/Play.h"
#include "game/Replay.h"
#include "online/Submission.h"
#include "platform/Cp932.h"
#include "protocol/SiteProtocol.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace sitetest {

// A pilot that plays the game's own frames: every few frames it tries each way to steer on a
// copy of the game, a short while ahead, and takes the one that stays clear longest. Once the
// score reaches `target` it lets go of the keys until an obstacle hits the ship, so the run ends
// with a hit on its last frame, as every recorded game does.
class Pilot {
public:
    explicit Pilot(uint32_t seed, double wind = 0.5)
    {
        replay_.programVersion = QStringLiteral("test");
        replay_.seed = seed;
        replay_.windStrength = wind;
        rules_ = game::RulesOf(replay_);
        state_.SetUp(wind, seed);
    }

    // Steers until the score reaches target; false when the ship was hit before.
    bool SteerTo(int32_t target)
    {
        while (score_ < target) {
            last_ = Choose(state_, score_, rules_, last_);
            for (int i = 0; i < kDecideEvery && score_ < target; ++i)
                if (Step(last_))
                    return false;
        }
        return true;
    }

    // The keys to hold for the next frames: each way to steer is tried on a copy of the game a
    // short while ahead, and the one that stays clear longest wins; a tie keeps `last`.
    static uint8_t Choose(const game::GameState& now, int32_t score, const game::PlayRules& rules, uint8_t last)
    {
        static const uint8_t choices[] = {0,
                                          game::kReplayUp,
                                          game::kReplayDown,
                                          game::kReplayLeft,
                                          game::kReplayRight,
                                          game::kReplayUp | game::kReplayLeft,
                                          game::kReplayUp | game::kReplayRight,
                                          game::kReplayDown | game::kReplayLeft,
                                          game::kReplayDown | game::kReplayRight};
        uint8_t best = last;
        int bestClear = -1;
        for (uint8_t keys : choices) {
            game::GameState ahead = now;
            int32_t aheadScore = score;
            int clear = 0;
            for (; clear < kLookAhead; ++clear)
                if (Frame(ahead, aheadScore, clear < kHold ? keys : 0, rules))
                    break;
            if (clear > bestClear || (clear == bestClear && keys == last)) {
                best = keys;
                bestClear = clear;
            }
        }
        return best;
    }

    static constexpr int kDecideEvery = 8;

    // Holds keys for `frames` frames; false when the ship was hit.
    bool Hold(uint8_t keys, int frames)
    {
        for (int i = 0; i < frames; ++i)
            if (Step(keys))
                return false;
        return true;
    }

    // Lets go of the keys (or holds `keys`) until the ship is hit; the run then ends there.
    game::Replay DriftToHit(uint8_t keys = 0, int64_t maxFrames = 20000)
    {
        for (int64_t i = 0; i < maxFrames; ++i)
            if (Step(keys)) {
                replay_.finalScore = score_;
                return replay_;
            }
        return {};
    }

    int32_t Score() const { return score_; }
    const game::GameState& State() const { return state_; }

private:
    static constexpr int kHold = 16, kLookAhead = 40;

    static bool Frame(game::GameState& g, int32_t& score, uint8_t keys, const game::PlayRules& rules)
    {
        g.StepDifficultyIfDue(score);
        return game::PlayFrame(g, score, keys, rules, nullptr);
    }
    bool Step(uint8_t keys)
    {
        replay_.keys.push_back(keys);
        return Frame(state_, score_, keys, rules_);
    }

    game::Replay replay_;
    game::PlayRules rules_;
    game::GameState state_;
    int32_t score_ = 0;
    uint8_t last_ = 0;
};

// A game in normal mode at display scale 1, steered from `seed` to minScore points and then left
// to the obstacles; none when the pilot was hit before.
inline std::optional<game::Replay> RunFromSeed(uint32_t seed, int32_t minScore = 3000)
{
    Pilot pilot(seed);
    if (!pilot.SteerTo(minScore))
        return std::nullopt;
    game::Replay run = pilot.DriftToHit();
    if (run.keys.empty())
        return std::nullopt;
    return run;
}

// Many distinct qualifying games from one seed, cheaply: the pilot steers on past minScore, and
// every few frames the run branches off, each branch letting the obstacles end it with other
// keys held. Stops after `count` runs or when the pilot is hit.
inline std::vector<game::Replay> BranchingRuns(uint32_t seed, size_t count, int32_t minScore = 3000)
{
    static const uint8_t tails[] = {0, game::kReplayUp, game::kReplayDown, game::kReplayLeft, game::kReplayRight};
    std::vector<game::Replay> runs;
    // Two branches can be one game: tails that step alike (a key held against an edge, or hit
    // at once), or a tail that does what the pilot did before the next branch. The site stores a
    // game once, so each game is kept once, as the site tells games apart.
    std::set<QByteArray> seen;
    Pilot pilot(seed);
    for (int32_t target = minScore; runs.size() < count && pilot.SteerTo(target); target += 8) {
        for (uint8_t keys : tails) {
            Pilot branch = pilot;
            game::Replay run = branch.DriftToHit(keys);
            if (!run.keys.empty() && runs.size() < count && seen.insert(game::PlayReplay(run).runIdentity).second)
                runs.push_back(std::move(run));
        }
    }
    return runs;
}

// The keys of frame `frame` for a way to steer when the key state is to change every frame: the
// way's own keys on even frames; on odd ones one key more that changes nothing (Right with Left,
// Down with Up, Fast with no direction), or Fast for Right or Down alone. No key state stands
// for two ways, so no two frames in a row hold the same keys.
inline uint8_t EveryFrameKeys(uint8_t way, int64_t frame)
{
    using namespace game;
    if (frame % 2 == 0)
        return way;
    if (way & kReplayLeft)
        return way | kReplayRight;
    if (way & kReplayUp)
        return way | kReplayDown;
    return way | kReplayFast;
}

// A game of exactly `frames` frames whose key state changes every frame and which ends with a hit
// on its last frame: the worst case of the replay's file form, one byte a frame. The pilot
// decides every kDecideEvery frames, trying the ways in order of how long each stays clear a
// short while ahead (then of how near the middle of the field it ends), and when every way
// from a decision is hit it goes back to an earlier one (up to kKeep decisions back). The
// obstacles go their way whatever the ship does, so a decision is its frame and the ship's place:
// one reached before and given up is not searched again. Within kTail frames of the end it first
// tries, from each decision, holding one way until the hit, and takes the first that is hit on
// the last frame. None when that fails or `budget` frames of search are spent.
inline std::optional<game::Replay> EveryFrameRun(uint32_t seed, int64_t frames, int64_t budget = 40'000'000)
{
    using namespace game;
    static const uint8_t ways[] = {0,
                                   kReplayUp,
                                   kReplayDown,
                                   kReplayLeft,
                                   kReplayRight,
                                   kReplayUp | kReplayLeft,
                                   kReplayUp | kReplayRight,
                                   kReplayDown | kReplayLeft,
                                   kReplayDown | kReplayRight,
                                   kReplayUp | kReplayFast,
                                   kReplayLeft | kReplayFast,
                                   kReplayUp | kReplayLeft | kReplayFast,
                                   kReplayUp | kReplayRight | kReplayFast,
                                   kReplayDown | kReplayLeft | kReplayFast};
    constexpr int kDecideEvery = 8, kHold = 16, kLookAhead = 40, kTail = 600;
    constexpr size_t kKeep = 1024;
    Replay replay;
    replay.programVersion = QStringLiteral("test");
    replay.seed = seed;
    const PlayRules rules = RulesOf(replay);
    int64_t spent = 0;
    // One frame, played as the re-play plays it; the score is the frames played.
    auto frame = [&](GameState& g, int32_t& score, uint8_t keys) {
        ++spent;
        g.StepDifficultyIfDue(score);
        return PlayFrame(g, score, keys, rules, nullptr);
    };

    struct Decision {
        GameState state;
        int32_t score = 0;
        std::vector<uint8_t> order;  // the ways still to try, best last
        bool tailsTried = false;
    };
    std::set<std::tuple<int32_t, double, double>> seen;
    auto decide = [&](GameState state, int32_t score) {
        Decision d{std::move(state), score, {}, false};
        std::vector<std::tuple<int, double, uint8_t>> ranked;  // frames clear, nearness to the middle, way
        for (uint8_t way : ways) {
            GameState ahead = d.state;
            int32_t aheadScore = score;
            int n = 0;
            for (; n < kLookAhead; ++n)
                if (frame(ahead, aheadScore, EveryFrameKeys(n < kHold ? way : 0, aheadScore)))
                    break;
            if (n >= kDecideEvery)  // a way hit before the next decision is not tried
                ranked.emplace_back(n, -std::hypot(ahead.shipX - 312, ahead.shipY - 190), way);
        }
        std::sort(ranked.begin(), ranked.end());
        for (const auto& [n, nearness, way] : ranked)
            d.order.push_back(way);
        return d;
    };

    std::deque<Decision> path;  // the decisions taken, the newest last
    std::vector<uint8_t> keys;  // the keys of the frames played on the way to the newest decision
    GameState start;
    start.SetUp(replay.windStrength, seed);
    path.push_back(decide(start, 0));
    while (!path.empty() && spent < budget) {
        Decision& d = path.back();
        keys.resize(size_t(d.score));
        if (frames - d.score <= kTail && !d.tailsTried) {
            d.tailsTried = true;
            for (uint8_t way : ways) {
                GameState g = d.state;
                int32_t score = d.score;
                std::vector<uint8_t> tail;
                bool hit = false;
                while (score < frames && !hit) {
                    tail.push_back(EveryFrameKeys(way, score));
                    hit = frame(g, score, tail.back());
                }
                if (hit && score == frames) {
                    keys.insert(keys.end(), tail.begin(), tail.end());
                    replay.keys = std::move(keys);
                    replay.finalScore = score;
                    return replay;
                }
            }
        }
        if (d.order.empty()) {
            path.pop_back();
            continue;
        }
        const uint8_t way = d.order.back();
        d.order.pop_back();
        GameState g = d.state;
        int32_t score = d.score;
        bool hit = false;
        for (int i = 0; i < kDecideEvery && !hit && score < frames; ++i) {
            keys.push_back(EveryFrameKeys(way, score));
            hit = frame(g, score, keys.back());
        }
        // Hit here, the last frame reached with no hit, or a place given up before: no way on.
        if (hit || score >= frames || !seen.emplace(score, g.shipX, g.shipY).second)
            continue;
        path.push_back(decide(std::move(g), score));
        if (path.size() > kKeep)
            path.pop_front();
    }
    return std::nullopt;
}

// A seed the pilot takes past 3000 points, so the test's search ends at its first try (it
// still searches on if the game's rules change).
inline constexpr uint32_t kQualifyingSeed = 1;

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
    return "LANK2=" + FormEncoded(plat::EncodeCp932(lank2)) + "&" + protocol::kReplayFieldName + "=" +
           FormEncoded(game::EncodeReplay(replay).toBase64());
}

}  // namespace sitetest
