// PaintBackground at display scale 2 for every mode, as a share of one 15.625 ms frame.
// Run: <build>/bench/background_bench
#include "background/Background.h"
#include "platform/Host.h"
#include "platform/Image.h"
#include "platform/ScriptedHost.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

double ThreadNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void PaintAtScaleTwo(benchmark::State& state)
{
    const int mode = int(state.range(0));
    plat::ScriptedHost host;
    // The transparent mode copies a desktop of a common size.
    host.screen = plat::NewImage(1920, 1200, 0x336699);
    state::Program program(host);
    program.settings.displayScale = 2;
    program.settings.background = *state::BackgroundMode::FromFileNumber(mode);
    program.field.Resize(1300, 900);
    program.scaleWidth = 1276;
    program.scaleHeight = 884;
    program.windowLeft = 360;
    program.windowTop = 900;
    background::PaintBackground(program);  // the sprite store's first use, outside the timing
    double spent = 0;  // processor time of this thread, ns: other processes do not count
    for (auto _ : state) {
        const double t0 = ThreadNs();
        background::PaintBackground(program);
        spent += ThreadNs() - t0;
        benchmark::DoNotOptimize(program.sprites.backdrop.constBits());
    }
    // Processor time per paint as a share of one 15.625 ms frame, in per cent.
    state.counters["frame_share_pct"] = 100.0 * spent / double(state.iterations()) / (plat::kTickMs * 1e6);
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
