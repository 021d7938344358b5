// The per-sender submission limit of a veldoran-site program, tried from outside over loopback:
//  - the memory a sender costs: the program's resident size before and after N distinct senders
//    (IPv6 /64s behind a balancer, --trust-forwarded-for) each sent one submission;
//  - a lone submission's time with those N senders counted: the median of 21 unreadable posts
//    (the limit's own work and little else) and of 3 valid runs (re-played and stored);
//  - the limit over two processes on one SQLite store: of 30 valid runs from one address, every
//    other one to each process, how many are accepted (the limit is 12 a minute).
// Run it on two builds side by side to compare: bench/sender-limit.sh <before build> <after build>.
// Run: sender_limit_bench --site <build>/site/veldoran-site [--senders 100000]
// With --database ADDRESS instead (a SQLite file, or PostgreSQL inside pg_virtualenv), what
// counting the sender adds to an acceptance in the store: rounds of acceptances alternately
// uncounted and counted, each from a sender of its own, the median of each.
#include "Runs.h"

#include "site/store/Store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class SiteProcess {
public:
    SiteProcess(const QString& program, const QString& database, const QString& folder, QStringList extra = {})
    {
        QDir().mkpath(folder + QStringLiteral("/public"));
        process_.start(program, QStringList{QStringLiteral("serve"), QStringLiteral("--database"), database,
                                            QStringLiteral("--public"), folder + QStringLiteral("/public"),
                                            QStringLiteral("--log"), folder + QStringLiteral("/site.log"),
                                            QStringLiteral("--state"), folder + QStringLiteral("/state.txt"),
                                            QStringLiteral("--base-url"), QStringLiteral("http://127.0.0.1/"),
                                            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                                    extra);
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(60000))
            port = QString::fromLatin1(process_.readLine()).trimmed().toInt();
        if (port <= 0) {
            fprintf(stderr, "the site did not start: %s\n", process_.readAllStandardError().constData());
            exit(1);
        }
    }
    ~SiteProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    long RssKb() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    int port = 0;

private:
    QProcess process_;
};

// The i-th sender: an IPv6 /64 of its own.
std::string SenderOf(int i)
{
    char text[48];
    snprintf(text, sizeof text, "2001:db8:%x:%x::1", unsigned(i) >> 16, unsigned(i) & 0xffff);
    return text;
}

// One post's result and time in ms.
std::pair<std::string, double> Post(httplib::Client& client, const std::string& body, const std::string& sender = {})
{
    httplib::Headers headers;
    if (!sender.empty())
        headers.emplace("X-Forwarded-For", sender);
    const auto start = Clock::now();
    const auto r = client.Post("/veldoran_lank.cgi", headers, body, "application/x-www-form-urlencoded");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {r ? r->get_header_value("X-Veldoran-Result") : "no answer", ms};
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string RunBody(const game::Replay& run, int i)
{
    return sitetest::SubmissionBody(sitetest::CodeFor(QDate::currentDate(), run.finalScore, {1, i % 10, 1 + i / 10}) + "送信者", run);
}

// Rounds of 200 acceptances, uncounted and counted in turn; the median time of each, in ms.
void StoreCost(const QString& address)
{
    std::unique_ptr<site::ScoreStore> store = site::OpenStore(address);
    std::vector<double> plain, counted;
    int made = 0;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int round = 0; round < 10; ++round) {
        for (const bool count : {false, true}) {
            for (int i = 0; i < 200; ++i) {
                ++made;
                const QString code = QStringLiteral("88%1").arg(made, 11, 10, QLatin1Char('0'));
                site::NewScore score{code, QStringLiteral("bench-") + code, QStringLiteral("名前"), 3000 + made % 5000,
                                     QDate::currentDate(), QStringLiteral("127.0.0.1")};
                if (count) {
                    score.sender = QString::fromStdString(SenderOf(made));
                    score.sendsPerMinute = 12;
                    score.sentAtMs = now + made;
                }
                const auto start = Clock::now();
                store->Accept(score);
                (count ? counted : plain).push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    printf("%s acceptance: uncounted median %.3f ms, counted median %.3f ms (%zu each)\n",
           store->Engine().toUtf8().constData(), Median(plain), Median(counted), plain.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addOption({QStringLiteral("site"), QStringLiteral("the veldoran-site program"), QStringLiteral("file")});
    args.addOption({QStringLiteral("senders"), QStringLiteral("distinct senders (default 100000)"), QStringLiteral("n")});
    args.addOption({QStringLiteral("database"), QStringLiteral("measure the store's count instead"), QStringLiteral("address")});
    args.process(app);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (args.isSet(QStringLiteral("database"))) {
        StoreCost(args.value(QStringLiteral("database")));
        return 0;
    }
    const QString program = args.value(QStringLiteral("site"));
    const int senders = args.isSet(QStringLiteral("senders")) ? args.value(QStringLiteral("senders")).toInt() : 100000;
    const std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 33);
    if (program.isEmpty() || runs.size() < 33) {
        fprintf(stderr, "needs --site, and 33 runs (made %zu)\n", runs.size());
        return 2;
    }
    QTemporaryDir dir;

    {
        SiteProcess site(program, dir.filePath(QStringLiteral("one.sqlite")), dir.filePath(QStringLiteral("one")),
                         {QStringLiteral("--trust-forwarded-for")});
        const long before = site.RssKb();
        std::atomic<int> next{0}, refused{0};
        std::vector<std::thread> clients;
        const auto fillStart = Clock::now();
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", site.port);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                for (int i = next++; i < senders; i = next++)
                    refused += Post(client, "LANK2=1", SenderOf(i)).first != "malformed-code";
            });
        for (auto& t : clients)
            t.join();
        const double fillSeconds = std::chrono::duration<double>(Clock::now() - fillStart).count();
        const long after = site.RssKb();
        printf("senders %d: filled in %.1f s (%d not answered malformed-code); RSS %ld -> %ld KiB: %.0f bytes a sender\n",
               senders, fillSeconds, refused.load(), before, after, (after - before) * 1024.0 / std::max(1, senders));

        httplib::Client client("127.0.0.1", site.port);
        client.set_tcp_nodelay(true);
        std::vector<double> unreadable, valid;
        for (int i = 0; i < 21; ++i)
            unreadable.push_back(Post(client, "LANK2=1", SenderOf(senders + i)).second);
        for (int i = 0; i < 3; ++i) {
            const auto [result, ms] = Post(client, RunBody(runs[30 + i], i), SenderOf(senders + 100 + i));
            valid.push_back(ms);
            if (result != "accepted")
                printf("  a valid run was answered %s\n", result.c_str());
        }
        printf("lone POST with %d senders: unreadable median %.2f ms, valid run median %.2f ms\n", senders,
               Median(unreadable), Median(valid));
    }

    {
        const QString database = dir.filePath(QStringLiteral("two.sqlite"));
        SiteProcess first(program, database, dir.filePath(QStringLiteral("first")));
        SiteProcess second(program, database, dir.filePath(QStringLiteral("second")));
        httplib::Client a("127.0.0.1", first.port), b("127.0.0.1", second.port);
        a.set_tcp_nodelay(true);
        b.set_tcp_nodelay(true);
        std::map<std::string, int> results;
        for (int i = 0; i < 30; ++i)
            ++results[Post(i % 2 == 0 ? a : b, RunBody(runs[size_t(i)], i)).first];
        printf("two processes on one store, 30 runs from one address:");
        for (const auto& [result, n] : results)
            printf(" %s %d", result.c_str(), n);
        printf("\n");
    }
    return 0;
}
