// How evenly the real host paces frames: a loop that does what a game pass does between frames
// (wait for the next tick, handling window events meanwhile) on the running event loop, timed
// with the monotonic clock. Prints the p50, p99 and maximum of |interval - 15.625 ms| and the
// processor time spent as a share of the wall time.
#include "platform/QtHost.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

static double ProcessCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plat::QtHost host(QStringLiteral("VELDORAN"));
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 640;  // 10 s by default

    using Clock = std::chrono::steady_clock;
    std::vector<double> deviation;
    deviation.reserve(frames);
    host.WaitForNextTick();
    const double cpu0 = ProcessCpuSeconds();
    auto start = Clock::now(), last = start;
    for (int i = 0; i < frames; ++i) {
        host.WaitForNextTick();
        auto now = Clock::now();
        deviation.push_back(std::fabs(std::chrono::duration<double, std::milli>(now - last).count() - plat::kTickMs));
        last = now;
    }
    const double wall = std::chrono::duration<double>(last - start).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    std::sort(deviation.begin(), deviation.end());
    auto pct = [&](double p) { return deviation[std::min(deviation.size() - 1, size_t(p * double(deviation.size())))]; };
    std::printf("frames %d over %.2f s\n|interval - 15.625 ms|: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n"
                "processor time / wall time: %.2f %%\n",
                frames, wall, pct(0.5), pct(0.99), deviation.back(), 100.0 * cpu / wall);
    return 0;
}
