// The package download of the updater over loopback: through the real window with its progress
// bar and the check of the package's signature, and the same download without either. The counter "ratio" is the time without the
// window divided by the time through it (1 when the window costs nothing); "*_cpu_s" are the
// processor seconds each took. The window shows on the display the environment gives (run under
// Xvfb to see the cost of real drawing) and offscreen without one.
// Run: <build>/bench/updater_bench [--benchmark_min_time=...]; VELDORAN_BENCH_PACKAGE_MB sets
// the package size (20 by default).
#include "online/LoopbackServer.h"

#include "online/Download.h"
#include "platform/QtHost.h"
#include "updater/UpdaterWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <sodium.h>

namespace {

// The real host, but the closing message "完了" is counted instead of waiting for a click.
class BenchHost : public plat::QtHost {
public:
    BenchHost() : QtHost(QStringLiteral("TESSAVIK")) {}
    void MessageBox(const QString& text, const QString&) override { messages << text; }
    QStringList messages;
};

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

size_t PackageBytes()
{
    const int mb = qEnvironmentVariableIntValue("VELDORAN_BENCH_PACKAGE_MB");
    return size_t(mb > 0 ? mb : 20) << 20;
}

void PackageDownloadThroughTheWindow(benchmark::State& state)
{
    testing_net::LoopbackServer server;
    const size_t bytes = PackageBytes();
    const std::string package(bytes, 'P');
    server.Serve("veldoran.zip", package);
    // The package signed as the site publishes it, and the updater built with the key.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    std::string secretKey(crypto_sign_SECRETKEYBYTES, '\0'), signature(crypto_sign_BYTES, '\0');
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium did not start");
        return;
    }
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                         reinterpret_cast<const unsigned char*>(secretKey.data()));
    server.Serve("veldoran.zip.sig", signature);
    QTemporaryDir dir;
    BenchHost host;
    updater::UpdaterSetup setup;
    setup.siteBaseUrl = server.BaseUrl();
    setup.folder = dir.path() + QLatin1Char('/');
    setup.publicKey = publicKey;
    updater::UpdaterWindow window(host, setup);
    window.show();
    QCoreApplication::processEvents();

    double plainWall = 0, plainCpu = 0, windowWall = 0, windowCpu = 0;
    for (auto _ : state) {
        double w = WallSeconds(), c = ProcessCpuSeconds();
        const bool plain = online::DownloadFile(setup.siteBaseUrl + QStringLiteral("veldoran.zip"),
                                                setup.folder + QStringLiteral("plain.zip"), host,
                                                online::PackageLimits());
        plainWall += WallSeconds() - w;
        plainCpu += ProcessCpuSeconds() - c;

        w = WallSeconds(), c = ProcessCpuSeconds();
        window.DownloadPackage();
        windowWall += WallSeconds() - w;
        windowCpu += ProcessCpuSeconds() - c;

        if (!plain || host.messages.isEmpty() || host.messages.back() != QStringLiteral("完了") ||
            QFile(setup.folder + QStringLiteral("veldoran_new.zip")).size() != qint64(bytes)) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["ratio"] = plainWall / windowWall;
    state.counters["plain_s"] = plainWall / n;
    state.counters["window_s"] = windowWall / n;
    state.counters["plain_cpu_s"] = plainCpu / n;
    state.counters["window_cpu_s"] = windowCpu / n;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
}
BENCHMARK(PackageDownloadThroughTheWindow)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
