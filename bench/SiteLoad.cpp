// Load on the game's site over loopback: many clients send distinct valid runs for a while and
// fetch the lists meanwhile. Reports accepted submissions a second against what re-playing
// allows (cores ÷ mean re-play time), the latency of a list GET, and checks afterwards that the
// database and every site process's lists agree exactly: nothing lost, nothing stored twice.
// With two processes on one PostgreSQL, the same run is also posted to both at once and must be
// stored once.
//
// Run: site_load --site <build>/site/veldoran-site [--database ADDR] [--processes 2]
//                [--clients 50] [--seconds 30]
// (bench/site-load.sh runs it on SQLite and on a throwaway PostgreSQL cluster.)
#include "Runs.h"

#include "site/NetLists.h"
#include "site/Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    game::Replay replay;
    QString code;
};

// Distinct qualifying runs, made on every core by the tests' pilot, each seed branching into many.
std::vector<Run> MakeRuns(size_t count, const QDate& today, uint32_t& seedsTried)
{
    std::vector<game::Replay> replays;
    std::mutex mutex;
    std::atomic<uint32_t> nextSeed{1};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) {
        workers.emplace_back([&] {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (replays.size() >= count)
                        return;
                }
                std::vector<game::Replay> branch = sitetest::BranchingRuns(nextSeed++, 2000);
                std::lock_guard<std::mutex> lock(mutex);
                for (game::Replay& r : branch)
                    if (replays.size() < count)
                        replays.push_back(std::move(r));
            }
        });
    }
    for (auto& t : workers)
        t.join();
    seedsTried = nextSeed - 1;

    // Codes of equal scores differ by their key digits: 9 × 10 × 9 of them.
    std::map<int32_t, int> keysUsed;
    std::vector<Run> runs;
    for (game::Replay& r : replays) {
        const int k = keysUsed[r.finalScore]++;
        if (k >= 9 * 10 * 9)
            continue;
        const std::array<int, 3> key = {1 + k % 9, (k / 9) % 10, 1 + (k / 90) % 9};
        QString code = sitetest::CodeFor(today, r.finalScore, key);
        runs.push_back({std::move(r), std::move(code)});
    }
    // Sent in a shuffled order, so scores arrive as players' would, not sorted by seed.
    std::shuffle(runs.begin(), runs.end(), std::mt19937(42));
    return runs;
}

// The mean time of one re-play on one core, over a sample of the runs.
double MeanReplayMs(const std::vector<Run>& runs, size_t sample)
{
    sample = std::min(sample, runs.size());
    const auto start = Clock::now();
    int32_t sink = 0;
    for (size_t i = 0; i < sample; ++i)
        sink += game::PlayReplay(runs[i].replay).score;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return sink > 0 ? ms / double(sample) : 0;
}

struct SiteProcess {
    QTemporaryDir home;
    QProcess process;
    int port = 0;
};

bool StartSite(SiteProcess& p, const QString& program, const QString& database, const QStringList& extra)
{
    QStringList args = {QStringLiteral("serve"), QStringLiteral("--home"), p.home.path(),
                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--base-url"), QStringLiteral("http://127.0.0.1/"),
                        QStringLiteral("--submissions-per-minute"), QStringLiteral("0")};
    if (!database.isEmpty())
        args << QStringLiteral("--database") << database;
    args << extra;
    p.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.process.start(program, args);
    if (!p.process.waitForReadyRead(30000))
        return false;
    p.port = p.process.readLine().trimmed().toInt();
    return p.port > 0;
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

std::string Post(httplib::Client& client, const Run& run, const QString& name)
{
    const httplib::Result r = client.Post("/veldoran_lank.cgi", sitetest::SubmissionBody(run.code + name, run.replay),
                                          "application/x-www-form-urlencoded");
    return r ? r->get_header_value("X-Veldoran-Result") : "no-answer-" + httplib::to_string(r.error());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOptions({{QStringLiteral("site"), QStringLiteral("the veldoran-site program"), QStringLiteral("file")},
                     {QStringLiteral("database"), QStringLiteral("PostgreSQL address (default: SQLite)"), QStringLiteral("addr")},
                     {QStringLiteral("processes"), QStringLiteral("site processes (PostgreSQL only)"), QStringLiteral("n"), QStringLiteral("1")},
                     {QStringLiteral("clients"), QStringLiteral("sending clients"), QStringLiteral("n"), QStringLiteral("50")},
                     {QStringLiteral("seconds"), QStringLiteral("how long they send"), QStringLiteral("s"), QStringLiteral("30")},
                     {QStringLiteral("max-runs"), QStringLiteral("runs made and sent at most"), QStringLiteral("n"), QStringLiteral("40000")}});
    args.process(app);
    const QString database = args.value(QStringLiteral("database"));
    const int processes = database.isEmpty() ? 1 : std::max(1, args.value(QStringLiteral("processes")).toInt());
    const int clients = args.value(QStringLiteral("clients")).toInt();
    const int seconds = args.value(QStringLiteral("seconds")).toInt();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const QDate today = QDate::currentDate();

    // Runs: enough for the goal's rate over the whole time, within a bound.
    QElapsedTimer making;
    making.start();
    uint32_t seedsTried = 0;
    const size_t maxRuns = size_t(args.value(QStringLiteral("max-runs")).toLongLong());
    std::vector<Run> runs = MakeRuns(maxRuns, today, seedsTried);
    const double meanMs = MeanReplayMs(runs, 2000);
    double meanFrames = 0;
    for (const Run& r : runs)
        meanFrames += double(r.replay.keys.size()) / double(runs.size());
    printf("runs made: %zu from %u seeds in %.1f s; one re-play takes %.3f ms on one core (mean %.0f frames)\n",
           runs.size(), seedsTried, making.elapsed() / 1000.0, meanMs, meanFrames);

    std::vector<std::unique_ptr<SiteProcess>> sites;
    for (int i = 0; i < processes; ++i) {
        sites.push_back(std::make_unique<SiteProcess>());
        if (!StartSite(*sites.back(), args.value(QStringLiteral("site")), database, args.positionalArguments())) {
            fprintf(stderr, "the site did not start\n");
            return 1;
        }
    }

    // The same run posted to every process at once: stored once.
    size_t next = 0;
    int raceStored = 0, races = 0;
    if (processes > 1) {
        for (; races < 20; ++races) {
            const Run& run = runs[next++];
            std::vector<std::string> answers(static_cast<size_t>(processes));
            std::vector<std::thread> posters;
            for (int p = 0; p < processes; ++p)
                posters.emplace_back([&, p] {
                    httplib::Client c("127.0.0.1", sites[size_t(p)]->port);
                    answers[size_t(p)] = Post(c, run, QStringLiteral("競争"));
                });
            for (auto& t : posters)
                t.join();
            raceStored += int(std::count(answers.begin(), answers.end(), "accepted"));
        }
        printf("same run to %d processes at once, %d times: stored %d times\n", processes, races, raceStored);
    }

    std::atomic<size_t> cursor{next};
    std::atomic<bool> stop{false};
    std::mutex statsMutex;
    std::map<std::string, int> results;
    std::set<QString> acceptedCodes;
    std::vector<double> getMs, postMs;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);

    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", sites[size_t(c) % sites.size()]->port);
            client.set_read_timeout(120);
            while (Clock::now() < deadline) {
                const size_t i = cursor++;
                if (i >= runs.size())
                    break;
                const auto t0 = Clock::now();
                const std::string result = Post(client, runs[i], QStringLiteral("負荷%1").arg(i));
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                std::lock_guard<std::mutex> lock(statsMutex);
                ++results[result];
                postMs.push_back(ms);
                if (result == "accepted")
                    acceptedCodes.insert(runs[i].code);
            }
        });
    }
    Clock::time_point sendingEnded;
    std::thread fetcher([&] {
        std::vector<std::unique_ptr<httplib::Client>> readers;
        for (auto& s : sites)
            readers.push_back(std::make_unique<httplib::Client>("127.0.0.1", s->port));
        size_t n = 0;
        while (!stop) {
            const char* path = n % 2 ? "/veldoran_net.txt" : "/veldoran_net_1.txt";
            const auto t0 = Clock::now();
            const httplib::Result r = readers[n % readers.size()]->Get(path);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (r && r->status == 200) {
                std::lock_guard<std::mutex> lock(statsMutex);
                getMs.push_back(ms);
            }
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto& t : threads)
        t.join();
    sendingEnded = Clock::now();
    stop = true;
    fetcher.join();
    const double elapsed = std::chrono::duration<double>(sendingEnded - start).count();

    const int accepted = results["accepted"];
    printf("engine %s, %d process(es), %d clients, %u cores\n", database.isEmpty() ? "sqlite" : "postgresql",
           processes, clients, cores);
    printf("sent %zu in %.1f s:", size_t(cursor.load() - next), elapsed);
    for (const auto& [result, n] : results)
        printf(" %s %d", result.c_str(), n);
    printf("\naccepted per second: %.2f; goal 0.8 x %u cores / %.2f ms = %.2f\n", accepted / elapsed, cores, meanMs,
           0.8 * cores * 1000.0 / meanMs);
    printf("submission POST: p50 %.2f ms, p99 %.2f ms\n", Percentile(postMs, 0.5), Percentile(postMs, 0.99));
    printf("list GET during the load: %zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", getMs.size(),
           Percentile(getMs, 0.5), Percentile(getMs, 0.99), Percentile(getMs, 1.0));

    // Afterwards: the database holds exactly what was accepted, and every process's lists are the
    // database's best (a process also picks up scores accepted by the others within its poll).
    std::this_thread::sleep_for(std::chrono::milliseconds(processes > 1 ? 3000 : 500));
    bool agree = true;
    auto store = site::OpenStore(database.isEmpty() ? sites[0]->home.filePath(QStringLiteral("scores.sqlite")) : database);
    const auto all = store->Best(1'000'000);
    std::set<QString> storedCodes;
    for (const auto& s : all)
        storedCodes.insert(s.code);
    const size_t expected = acceptedCodes.size() + size_t(raceStored);
    if (storedCodes.size() != all.size() || all.size() != expected) {
        printf("MISMATCH: %zu rows, %zu distinct codes, %zu accepted\n", all.size(), storedCodes.size(), expected);
        agree = false;
    }
    for (const QString& code : acceptedCodes)
        if (!storedCodes.count(code)) {
            printf("MISMATCH: accepted %s is not stored\n", qPrintable(code));
            agree = false;
        }
    const QByteArray overall = site::FormatNetList(store->Best(site::kListCapacity));
    const QByteArray month = site::FormatNetList(store->BestOfMonth(today.year(), today.month(), site::kListCapacity));
    for (auto& s : sites) {
        httplib::Client c("127.0.0.1", s->port);
        const auto a = c.Get("/veldoran_net.txt");
        const auto m = c.Get(("/veldoran_net_" + std::to_string(today.month()) + ".txt").c_str());
        if (!a || QByteArray::fromStdString(a->body) != overall || !m || QByteArray::fromStdString(m->body) != month) {
            printf("MISMATCH: the lists of the process on port %d differ from the database\n", s->port);
            agree = false;
        }
    }
    printf("database and lists agree: %s (%zu scores stored)\n", agree ? "yes" : "NO", all.size());

    for (auto& s : sites) {
        s->process.terminate();
        s->process.waitForFinished(10000);
    }
    return agree && (processes == 1 || raceStored == races) ? 0 : 1;
}
