// PaintBackground at display scale 2 for every mode, as a share of one 15.625 ms frame.
// Run: <build>/bench/background_bench
#include "background/Background.h"
#include "platform/Host.h"
#include "platform/Image.h"
#include "platform/ScriptedHost.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

void PaintAtScaleTwo(benchmark::State& state)
{
    const int mode = int(state.range(0));
    plat::ScriptedHost host;
    // The transparent mode copies a desktop of a common size.
    host.screen = plat::NewImage(1920, 1200, 0x336699);
    state::Program program(host);
    program.settings.DisplayScale = 2;
    program.settings.BackgroundMode = mode;
    program.field.Resize(1300, 900);
    program.ScaleWidth = 1276;
    program.ScaleHeight = 884;
    program.WindowLeft = 360;
    program.WindowTop = 900;
    background::PaintBackground(program);  // the sprite store's first use, outside the timing
    for (auto _ : state) {
        background::PaintBackground(program);
        benchmark::DoNotOptimize(program.sprites.backdrop.constBits());
    }
    // Time per paint as a share of one frame: (time / iterations) / 15.625 ms x 100.
    state.counters["frame_share_%"] = benchmark::Counter(
        plat::kTickMs / 1000.0 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(PaintAtScaleTwo)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
