// One frame of the game with a full obstacle table, at the largest display scale: the share of
// the 15.625 ms frame it takes is the figure to watch. Each is measured with the game's replay
// recorded and without: recording must cost nothing visible.
#include "game/GameRun.h"
#include "game/Obstacles.h"
#include "platform/ScriptedHost.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <random>

namespace {

double ThreadNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Setup {
    Setup(double glyphBase, int obstacles, bool record = true, bool plainTransfers = false)
        : program(host), run(program, 1, record)
    {
        const double scale = 2;
        program.field.Sprites().SetPlainTransfers(plainTransfers);
        program.dataDir = QString::fromUtf8(VELDORAN_DATA_DIR);
        program.settings.displayScale = scale;
        program.settings.glyphBase = glyphBase;
        program.settings.shipBase = 16;
        program.field.Resize(650 * scale, 450 * scale);
        program.field.Persistent().fill(0xFF204080);
        // The main window repaints what changed; here only the rectangles are gathered.
        program.field.OnChanged = [this](const QRect& r) { changed = changed.united(r); };
        if (!run.StartRun() || !run.SetUpGame())
            ok = false;
        // Obstacles over the field, away from the ship, all staying inside for the frame.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> x(200, 1200), y(2 * 60, 2 * 330), v(-1, 0);
        for (int i = 0; i < obstacles; ++i)
            table.Append({int(rng() % 7), x(rng), y(rng), 3 * v(rng), v(rng) + 0.5});
    }
    plat::ScriptedHost host;
    state::Program program;
    game::GameRun run;
    game::ObstacleTable table;
    QRect changed;
    bool ok = true;
};

// The whole frame: pacing, keys, ship, obstacles and a possible formation.
void RunFrames(benchmark::State& state, bool plainTransfers)
{
    Setup s(double(state.range(0)), int(state.range(1)), state.range(2) != 0, plainTransfers);
    if (!s.ok) {
        state.SkipWithError("data files missing");
        return;
    }
    double spent = 0;  // processor time of this thread, ns: other processes do not count
    for (auto _ : state) {
        s.run.table = s.table;
        s.run.shipX = 20;
        s.run.shipY = 184;
        s.run.lastFrameTick.reset();
        s.program.score = 5500;  // past the ramp; 5501 is no score of a whole-window repaint
        const double t0 = ThreadNs();
        const game::PassResult r = s.run.RunPass();
        spent += ThreadNs() - t0;
        if (r != game::PassResult::Frame)
            state.SkipWithError("no frame");
    }
    // Share of one 15.625 ms frame, in per cent.
    state.counters["frame_share_pct"] =
        100.0 * spent / double(state.iterations()) / (plat::kTickMs * 1e6);
}

void BM_Frame(benchmark::State& state) { RunFrames(state, false); }

// The same frame with the plain block transfers of the raster scheme, the reference the inked
// transfers are measured against.
void BM_FramePlainTransfers(benchmark::State& state) { RunFrames(state, true); }

// MoveObstacles alone.
void BM_MoveObstacles400(benchmark::State& state)
{
    Setup s(double(state.range(0)), game::kMaxObstacles);
    if (!s.ok) {
        state.SkipWithError("data files missing");
        return;
    }
    game::ObstacleTable t;
    for (auto _ : state) {
        t = s.table;  // into the rows' room of the last pass, as the game's table keeps its room
        benchmark::DoNotOptimize(game::MoveObstacles(t, game::PlayRules::Of(s.program.settings), 20, 184, -1));
    }
}

}  // namespace

// Glyph base sizes of the modes: 8 (東京湾), 16 (normal), 24 (大海原), 48 (大荒れ).
// Arguments: glyph base size, number of obstacles, replay recorded (1) or not (0).
BENCHMARK(BM_Frame)
    ->Args({16, 400, 1})->Args({8, 400, 1})->Args({24, 400, 1})->Args({48, 400, 1})
    ->Args({16, 400, 0})->Args({16, 50, 1})->Args({16, 50, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePlainTransfers)->Args({16, 400, 1})->Args({48, 400, 1})->Args({24, 400, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveObstacles400)->Arg(16)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
