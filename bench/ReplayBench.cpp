// Re-playing a ten-minute game without a window, against the game's real duration. The game is
// played first by a small pilot that searches ahead on the same headless frames, so the replay
// really lasts 38,400 frames (normal mode, scale 1, wind on) with a field full of formations.
//   replay_bench --write-replay FILE   writes that game as a replay file instead (the real
//                                      program's share while playing watches it: bench/play-cpu.sh)
#include "game/Play.h"
#include "game/Replay.h"
#include "platform/Host.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kTenMinutes = 38400;  // frames at 64 a second

struct Headless {
    game::GameState state;
    int32_t score = 0;
    bool Frame(uint8_t keys, const game::PlayRules& rules)
    {
        state.StepDifficultyIfDue(score);
        return game::PlayFrame(state, score, keys, rules, nullptr);
    }
};

using namespace game;
const uint8_t kChoices[] = {0,
                            kReplayUp | kReplayFast,
                            kReplayDown | kReplayFast,
                            kReplayLeft | kReplayFast,
                            kReplayRight | kReplayFast,
                            kReplayUp | kReplayLeft | kReplayFast,
                            kReplayUp | kReplayRight | kReplayFast,
                            kReplayDown | kReplayLeft | kReplayFast,
                            kReplayDown | kReplayRight | kReplayFast,
                            kReplayUp,
                            kReplayDown,
                            kReplayLeft,
                            kReplayRight};
constexpr int kStep = 4;    // frames a choice is held
constexpr int kDepth = 10;  // choices ahead: 40 frames

// A depth-first search for choices that keep the ship clear for kDepth steps, those towards the
// middle of the field first. Fills `path` and returns true when one is found; otherwise leaves
// the deepest path it found.
struct Search {
    const PlayRules& rules;
    int nodes = 0;
    std::vector<uint8_t> path, deepest;
    bool Run(const Headless& g, int depth)
    {
        if (depth == kDepth)
            return true;
        if (++nodes > 4000)
            return false;
        uint8_t order[std::size(kChoices)];
        std::copy(std::begin(kChoices), std::end(kChoices), order);
        const double dx = 312 - g.state.shipX, dy = 190 - g.state.shipY;
        auto pull = [&](uint8_t k) {
            const double x = (k & kReplayRight ? 1 : 0) - (k & kReplayLeft ? 1 : 0);
            const double y = (k & kReplayDown ? 1 : 0) - (k & kReplayUp ? 1 : 0);
            return -(x * dx + y * dy);
        };
        std::stable_sort(std::begin(order), std::end(order), [&](uint8_t a, uint8_t b) { return pull(a) < pull(b); });
        for (uint8_t k : order) {
            Headless next = g;
            bool hit = false;
            for (int i = 0; i < kStep && !hit; ++i)
                hit = next.Frame(k, rules);
            if (hit)
                continue;
            path.push_back(k);
            if (path.size() > deepest.size())
                deepest = path;
            if (Run(next, depth + 1))
                return true;
            path.pop_back();
        }
        return false;
    }
};

// Plays ten minutes, following a path of choices found to keep the ship clear for a while ahead
// and searching anew when the path runs short or no longer holds.
game::Replay PilotedGame(uint32_t seed)
{
    game::Replay r;
    r.programVersion = QStringLiteral("bench");
    r.seed = seed;
    const game::PlayRules rules = game::RulesOf(r);
    Headless g;
    g.state.SetUp(r.windStrength, r.seed);
    std::vector<uint8_t> plan;  // keys for the frames ahead
    while (int(r.keys.size()) < kTenMinutes) {
        if (plan.size() < size_t(kStep * kDepth / 2)) {
            Search search{rules};
            if (!search.Run(g, 0))
                search.path = search.deepest;
            if (search.path.size() * kStep > plan.size()) {  // else the rest of the old plan goes further
                plan.clear();
                for (uint8_t k : search.path)
                    plan.insert(plan.end(), kStep, k);
            }
            if (plan.empty())
                plan.push_back(0);
        }
        const uint8_t keys = plan.front();
        plan.erase(plan.begin());
        r.keys.push_back(keys);
        if (g.Frame(keys, rules))
            break;
    }
    r.finalScore = g.score;
    return r;
}

// The first seed from 139 on which the pilot lasts ten minutes (139 is the first from 1).
game::Replay TenMinuteGame()
{
    game::Replay r;
    for (uint32_t seed = 139; seed < 400 && r.keys.size() < size_t(kTenMinutes); ++seed)
        r = PilotedGame(seed);
    return r;
}

void BM_ReplayTenMinutes(benchmark::State& state)
{
    static const game::Replay replay = TenMinuteGame();
    if (replay.keys.size() < size_t(kTenMinutes)) {
        state.SkipWithError(("the pilot was hit after " + std::to_string(replay.keys.size()) + " frames").c_str());
        return;
    }
    int obstacles = 0;
    for (auto _ : state) {
        game::GameState end;
        const game::ReplayOutcome out = game::PlayReplay(replay, end);
        benchmark::DoNotOptimize(out);
        obstacles = end.table.obstacleCount;
    }
    const double seconds = double(replay.keys.size()) * plat::kTickMs / 1000;  // as it was played
    // How many times faster than the game itself: its seconds per second of re-play.
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["frames"] = double(replay.keys.size());
    state.counters["obstacles_at_end"] = obstacles;
    state.counters["file_bytes"] = double(game::EncodeReplay(replay).size());
}

}  // namespace

BENCHMARK(BM_ReplayTenMinutes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write-replay") {
        QString error;
        if (!game::WriteReplayFile(QString::fromLocal8Bit(argv[2]), game::EncodeReplay(TenMinuteGame()), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
