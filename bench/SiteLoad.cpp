// Load on the game's site over loopback: many clients send distinct valid runs for a while and
// fetch the lists meanwhile. Reports accepted submissions a second against what re-playing
// allows (cores ÷ mean re-play time), the latency of a list GET and of a page GET (the top page,
// boards, a run's and a player's page), and checks afterwards that the
// database and every site process's lists agree exactly: nothing lost, nothing stored twice.
// With two processes on one PostgreSQL, the same run is also posted to both at once and must be
// stored once.
//
// With --stored 0,1000000,10000000 it does all that once for each size of store, each time on a
// fresh store filled by SQL (as an older site kept its scores) and brought up to date by the
// site's own migrations, and reports each size's figures as a ratio to the first's.
//
// Run: site_load --site <build>/site/veldoran-site [--database ADDR] [--processes 2]
//                [--clients 50] [--seconds 30] [--stored N,N,...]
// (bench/site-load.sh runs it on SQLite and on a throwaway PostgreSQL cluster; bench/site-sizes.sh
// with stores of 0, 1 and 10 million scores.)
#include "Runs.h"

#include "protocol/SiteProtocol.h"
#include "site/lists/NetLists.h"
#include "site/store/Store.h"
#include "site/store/StoreSql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
                        QStringLiteral("--submissions-per-minute"), QStringLiteral("0"),
                        // every client sends from 127.0.0.1: its bodies may take all the site's slots
                        QStringLiteral("--bodies-per-address"), QStringLiteral("64")};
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

// ---- The store filled by SQL, as an older site would have kept its scores: the schema's first
// step only, then the site's own migrations bring it up to date and count what it holds.

// SQL run directly on the database, a SQLite file or a PostgreSQL address.
class Direct {
public:
    explicit Direct(const QString& database) : postgres_(site::IsPostgresAddress(database))
    {
        if (postgres_) {
            pg_ = PQconnectdb(database.toUtf8().constData());
            if (PQstatus(pg_) != CONNECTION_OK)
                error_ = PQerrorMessage(pg_);
        } else if (sqlite3_open(database.toUtf8().constData(), &db_) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
        }
    }
    ~Direct()
    {
        if (pg_)
            PQfinish(pg_);
        if (db_)
            sqlite3_close(db_);
    }
    bool Postgres() const { return postgres_; }
    const std::string& Error() const { return error_; }

    // Rows of text; on failure none, with the reason in Error().
    std::vector<std::vector<std::string>> Query(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        if (!error_.empty())
            return rows;
        if (postgres_) {
            PGresult* r = PQexec(pg_, sql.c_str());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                error_ = PQresultErrorMessage(r);
            for (int i = 0; i < PQntuples(r); ++i) {
                rows.emplace_back();
                for (int c = 0; c < PQnfields(r); ++c)
                    rows.back().push_back(PQgetvalue(r, i, c));
            }
            PQclear(r);
            return rows;
        }
        // Statement by statement, so a script runs whole.
        const char* rest = sql.c_str();
        while (*rest) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db_, rest, -1, &q, &rest) != SQLITE_OK) {
                error_ = sqlite3_errmsg(db_);
                return rows;
            }
            if (!q)
                continue;
            int rc;
            while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
                rows.emplace_back();
                for (int c = 0; c < sqlite3_column_count(q); ++c) {
                    const unsigned char* t = sqlite3_column_text(q, c);
                    rows.back().push_back(t ? reinterpret_cast<const char*>(t) : "");
                }
            }
            if (rc != SQLITE_DONE)
                error_ = sqlite3_errmsg(db_);
            sqlite3_finalize(q);
            if (!error_.empty())
                return rows;
        }
        return rows;
    }
    bool Exec(const std::string& sql)
    {
        Query(sql);
        return error_.empty();
    }

private:
    bool postgres_;
    PGconn* pg_ = nullptr;
    sqlite3* db_ = nullptr;
    std::string error_;
};

// `count` scores of 3000 to 40000 points made over the twelve months up to `lastDay`, with codes,
// digests and names of the sizes real ones have. The scores' indexes are built after the rows,
// which is many times quicker than keeping them row by row.
bool FillOlderStore(const QString& database, int64_t count, const QDate& lastDay, std::string* error)
{
    Direct d(database);
    const std::string n = std::to_string(count);
    const std::string day = lastDay.toString(Qt::ISODate).toStdString();
    bool ok = d.Error().empty();
    if (d.Postgres()) {
        ok = ok && d.Exec("SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public;") &&
             d.Exec(site::Migrations()[0].postgres) &&
             d.Exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ NOT NULL DEFAULT now());"
                    "INSERT INTO schema_migrations (version) VALUES (1)");
        const auto indexes = d.Query("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = 'public' AND "
                                     "tablename = 'scores' AND indexdef NOT LIKE 'CREATE UNIQUE%'");
        for (const auto& index : indexes)
            ok = ok && d.Exec("DROP INDEX " + index[0]);
        ok = ok && d.Exec("SET synchronous_commit = off; SET maintenance_work_mem = '512MB';"
                          "INSERT INTO scores (code, replay_digest, name, score, made_on, address) "
                          "SELECT 'x' || lpad(i::text, 12, '0'), lpad(to_hex(i), 64, '0'), 'プレイヤー' || (i % 5000), "
                          "3000 + (i * 2654435761) % 37001, ('" + day + "'::date - ((i * 40503) % 365)::int)::text, "
                          "'127.0.0.1' FROM generate_series(1::bigint, " + n + ") i");
        for (const auto& index : indexes)
            ok = ok && d.Exec(index[1]);
        ok = ok && d.Exec("VACUUM ANALYZE");
    } else {
        ok = ok && d.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;") &&
             d.Exec(site::Migrations()[0].sqlite) &&
             d.Exec("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
                    "INSERT INTO schema_migrations VALUES (1, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
        const auto indexes = d.Query("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'scores' "
                                     "AND sql IS NOT NULL AND sql NOT LIKE 'CREATE UNIQUE%'");
        for (const auto& index : indexes)
            ok = ok && d.Exec("DROP INDEX " + index[0]);
        ok = ok && d.Exec("BEGIN;"
                          "WITH RECURSIVE n(i) AS (SELECT 1 WHERE " + n + " > 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") "
                          "INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address) "
                          "SELECT printf('x%012d', i), printf('%064x', i), 'プレイヤー' || (i % 5000), "
                          "3000 + (i * 2654435761) % 37001, date('" + day + "', '-' || ((i * 40503) % 365) || ' days'), "
                          "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), '127.0.0.1' FROM n;"
                          "COMMIT;");
        for (const auto& index : indexes)
            ok = ok && d.Exec(index[1]);
    }
    if (!ok && error)
        *error = d.Error();
    return ok;
}

// What the store takes on disk now: the SQLite file with its log folded in, or the PostgreSQL database.
int64_t StoreBytes(const QString& database)
{
    Direct d(database);
    if (d.Postgres()) {
        const auto rows = d.Query("SELECT pg_database_size(current_database())");
        return rows.empty() ? 0 : std::stoll(rows[0][0]);
    }
    d.Query("PRAGMA wal_checkpoint(TRUNCATE)");
    return QFileInfo(database).size() + QFileInfo(database + QStringLiteral("-wal")).size();
}

// The plans of the lists' own queries, one line each.
std::string ListPlans(const QString& database, const QDate& today)
{
    Direct d(database);
    const std::string month = site::sql::MonthKey(today);
    std::string plans;
    const site::sql::RowQueries& queries = d.Postgres() ? site::sql::PostgresRowQueries() : site::sql::SqliteRowQueries();
    struct List {
        const char* what;
        std::string sql;
        std::vector<std::string> params;
    };
    const List lists[] = {{"the overall list", queries.best, {"1", "3000", "0"}},
                          {"this month's list", queries.bestOfMonth, {"1", "'" + month + "'", "3000", "0"}}};
    for (const List& list : lists) {
        std::string sql = list.sql;
        for (size_t i = list.params.size(); i >= 1; --i)
            if (const size_t at = sql.find("$" + std::to_string(i)); at != std::string::npos)
                sql.replace(at, 2, list.params[i - 1]);
        std::string plan;
        for (const auto& row : d.Query((d.Postgres() ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql))
            plan += (plan.empty() ? "" : " | ") + row.back();
        plans += std::string(plans.empty() ? "" : "\n") + "  plan of " + list.what + ": " + plan;
    }
    return plans;
}

// ---- One load: the sites started over a store of `stored` scores, the clients sending.

struct Figures {
    int64_t stored = 0;
    double fillSeconds = 0;
    double migrateSeconds = 0;
    int64_t bytes = 0;        // on disk after the load
    int64_t emptyBytes = 0;   // before anything was stored
    double acceptedPerSecond = 0;
    double postP50 = 0, postP99 = 0;
    double getP50 = 0, getP99 = 0;
    double pageP50 = 0, pageP99 = 0;  // a page for people (site/pages/)
    bool agree = false;
};

struct Load {
    QString program;
    QString database;  // empty: SQLite in the first process's home
    int processes = 1;
    int clients = 50;
    int seconds = 30;
    bool newMonth = false;  // the stored scores were all made before this month
    QStringList extra;
    double replayMs = 0;
    unsigned cores = 1;
    QDate today;
};

// stored < 0: the store as it is, migrated by the site itself.
std::optional<Figures> RunLoad(const Load& load, const std::vector<Run>& runs, int64_t stored)
{
    Figures f;
    f.stored = std::max<int64_t>(0, stored);
    std::vector<std::unique_ptr<SiteProcess>> sites;
    for (int i = 0; i < load.processes; ++i)
        sites.push_back(std::make_unique<SiteProcess>());
    const QString database = load.database.isEmpty() ? sites[0]->home.filePath(QStringLiteral("scores.sqlite")) : load.database;

    // Filled by SQL and migrated by the site's own code before any process starts.
    QElapsedTimer timer;
    timer.start();
    std::string error;
    const QDate lastDay = load.newMonth ? QDate(load.today.year(), load.today.month(), 1).addDays(-1) : load.today;
    if (stored >= 0 && !FillOlderStore(database, stored, lastDay, &error)) {
        fprintf(stderr, "the store could not be filled: %s\n", error.c_str());
        return std::nullopt;
    }
    f.fillSeconds = timer.elapsed() / 1000.0;
    timer.restart();
    try {
        site::OpenStore(database);
    } catch (const std::exception& e) {
        fprintf(stderr, "the store could not be migrated: %s\n", e.what());
        return std::nullopt;
    }
    f.migrateSeconds = timer.elapsed() / 1000.0;
    if (site::IsPostgresAddress(database))
        Direct(database).Exec("VACUUM ANALYZE");
    if (stored >= 0)
        printf("--- %lld scores stored: filled by SQL in %.1f s, migrated to the current schema in %.1f s\n%s\n",
           static_cast<long long>(stored), f.fillSeconds, f.migrateSeconds, ListPlans(database, load.today).c_str());
    fflush(stdout);

    for (auto& site : sites) {
        if (!StartSite(*site, load.program, load.database, load.extra)) {
            fprintf(stderr, "the site did not start\n");
            return std::nullopt;
        }
    }

    // The same run posted to every process at once: stored once.
    size_t next = 0;
    int raceStored = 0, races = 0;
    if (load.processes > 1) {
        for (; races < 20; ++races) {
            const Run& run = runs[next++];
            std::vector<std::string> answers(static_cast<size_t>(load.processes));
            std::vector<std::thread> posters;
            for (int p = 0; p < load.processes; ++p)
                posters.emplace_back([&, p] {
                    httplib::Client c("127.0.0.1", sites[size_t(p)]->port);
                    answers[size_t(p)] = Post(c, run, QStringLiteral("競争"));
                });
            for (auto& t : posters)
                t.join();
            raceStored += int(std::count(answers.begin(), answers.end(), "accepted"));
        }
        printf("same run to %d processes at once, %d times: stored %d times\n", load.processes, races, raceStored);
    }

    std::atomic<size_t> cursor{next};
    std::atomic<bool> stop{false};
    std::mutex statsMutex;
    std::map<std::string, int> results;
    std::set<QString> acceptedCodes;
    std::vector<double> getMs, postMs;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(load.seconds);

    std::vector<std::thread> threads;
    for (int c = 0; c < load.clients; ++c) {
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
    // Pages for people at the same pace: the top page, boards, a run's page and a player's.
    std::vector<double> pageMs;
    std::map<int, int> pageStatuses;
    std::thread pageFetcher([&] {
        std::vector<std::unique_ptr<httplib::Client>> readers;
        for (auto& s : sites)
            readers.push_back(std::make_unique<httplib::Client>("127.0.0.1", s->port));
        // A run's page and a player's page: the best run's, once there is one.
        std::string paths[] = {"/", "/boards/on/overall", "/boards/on/overall?page=2", "/boards/on/month",
                               "/boards/off/overall", "", ""};
        const QRegularExpression runLink(QStringLiteral("href=\"(/runs/[0-9]+)\""));
        const QRegularExpression playerLink(QStringLiteral("href=\"(/player\\?name=[^\"]+)\""));
        size_t n = 0;
        while (!stop) {
            if (paths[n % std::size(paths)].empty()) {
                if (const httplib::Result board = readers[0]->Get("/boards/on/overall"); board && board->status == 200) {
                    const QString body = QString::fromStdString(board->body);
                    paths[5] = runLink.match(body).captured(1).toStdString();
                    paths[6] = playerLink.match(body).captured(1).toStdString();
                }
                if (paths[n % std::size(paths)].empty()) {
                    ++n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
            }
            const std::string& path = paths[n % std::size(paths)];
            const auto t0 = Clock::now();
            const httplib::Result r = readers[n % readers.size()]->Get(path);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            {
                std::lock_guard<std::mutex> lock(statsMutex);
                ++pageStatuses[r ? r->status : 0];
                if (r && r->status == 200)
                    pageMs.push_back(ms);
            }
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto& t : threads)
        t.join();
    const Clock::time_point sendingEnded = Clock::now();
    stop = true;
    fetcher.join();
    pageFetcher.join();
    const double elapsed = std::chrono::duration<double>(sendingEnded - start).count();

    const int accepted = results["accepted"];
    f.acceptedPerSecond = accepted / elapsed;
    f.postP50 = Percentile(postMs, 0.5);
    f.postP99 = Percentile(postMs, 0.99);
    f.getP50 = Percentile(getMs, 0.5);
    f.getP99 = Percentile(getMs, 0.99);
    printf("engine %s, %d process(es), %d clients, %u cores\n", load.database.isEmpty() ? "sqlite" : "postgresql",
           load.processes, load.clients, load.cores);
    printf("sent %zu in %.1f s:", size_t(cursor.load() - next), elapsed);
    for (const auto& [result, n] : results)
        printf(" %s %d", result.c_str(), n);
    printf("\naccepted per second: %.2f; goal 0.8 x %u cores / %.2f ms = %.2f\n", f.acceptedPerSecond, load.cores,
           load.replayMs, 0.8 * load.cores * 1000.0 / load.replayMs);
    printf("submission POST: p50 %.2f ms, p99 %.2f ms\n", f.postP50, f.postP99);
    printf("list GET during the load: %zu requests, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", getMs.size(), f.getP50,
           f.getP99, Percentile(getMs, 1.0));
    f.pageP50 = Percentile(pageMs, 0.5);
    f.pageP99 = Percentile(pageMs, 0.99);
    printf("page GET during the load: %zu answered 200, p50 %.2f ms, p99 %.2f ms, max %.2f ms; statuses:", pageMs.size(),
           f.pageP50, f.pageP99, Percentile(pageMs, 1.0));
    for (const auto& [status, n] : pageStatuses)
        printf(" %d x%d", status, n);
    printf("\npage GET p99 / list GET p99: %.2f (goal <= 2)\n", f.getP99 > 0 ? f.pageP99 / f.getP99 : 0.0);

    // Afterwards: the database holds exactly what was accepted besides what it was filled with,
    // and every process's lists are the database's best (a process that copies the lists has
    // them within its poll).
    std::this_thread::sleep_for(std::chrono::milliseconds(load.processes > 1 ? 3000 : 500));
    bool agree = true;
    auto store = site::OpenStore(database);
    const int64_t expected = f.stored + int64_t(acceptedCodes.size()) + raceStored;
    if (store->Count() != expected) {
        printf("MISMATCH: %lld scores stored, %lld expected\n", static_cast<long long>(store->Count()),
               static_cast<long long>(expected));
        agree = false;
    }
    for (const QString& code : acceptedCodes)
        if (!store->RankOf(code)) {
            printf("MISMATCH: accepted %s is not stored\n", qPrintable(code));
            agree = false;
        }
    const QByteArray overall = site::FormatNetList(store->Best(protocol::Wind::On, protocol::kListCapacity));
    const QByteArray month = site::FormatNetList(store->BestOfMonth(protocol::Wind::On, load.today.year(), load.today.month(), protocol::kListCapacity));
    for (auto& s : sites) {
        httplib::Client c("127.0.0.1", s->port);
        const auto a = c.Get("/veldoran_net.txt");
        const auto m = c.Get(("/veldoran_net_" + std::to_string(load.today.month()) + ".txt").c_str());
        if (!a || QByteArray::fromStdString(a->body) != overall || !m || QByteArray::fromStdString(m->body) != month) {
            printf("MISMATCH: the lists of the process on port %d differ from the database\n", s->port);
            agree = false;
        }
    }
    store.reset();
    printf("database and lists agree: %s (%lld scores stored)\n", agree ? "yes" : "NO", static_cast<long long>(expected));
    f.agree = agree && (load.processes == 1 || raceStored == races);

    for (auto& s : sites) {
        s->process.terminate();
        s->process.waitForFinished(10000);
    }
    f.bytes = StoreBytes(database);
    fflush(stdout);
    return f;
}

// Each size's figures beside the first's.
void PrintSummary(const std::vector<Figures>& all, const Load& load)
{
    const Figures& base = all.front();
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    printf("\n=== %s, %d process(es), %d clients, %d s a size%s; ratios to the store of %lld scores\n",
           load.database.isEmpty() ? "SQLite" : "PostgreSQL", load.processes, load.clients, load.seconds,
           load.newMonth ? ", scores stored before this month" : "", static_cast<long long>(base.stored));
    printf("%12s | %18s | %20s | %20s | %15s | %12s | %s\n", "scores", "accepted/s", "POST p50 ms", "POST p99 ms",
           "GET p99 ms", "bytes/score", "agree");
    for (const Figures& f : all) {
        const double perScore = f.stored > 0 ? double(f.bytes - base.bytes) / double(f.stored) : 0;
        printf("%12lld | %8.1f (x%5.2f) | %9.2f (x%5.2f) | %9.2f (x%5.2f) | %6.2f (x%4.2f) | %12.0f | %s\n",
               static_cast<long long>(f.stored), f.acceptedPerSecond, ratio(f.acceptedPerSecond, base.acceptedPerSecond),
               f.postP50, ratio(f.postP50, base.postP50), f.postP99, ratio(f.postP99, base.postP99), f.getP99,
               ratio(f.getP99, base.getP99), perScore, f.agree ? "yes" : "NO");
    }
    const Figures& last = all.back();
    if (all.size() > 1)
        printf("goal at %lld scores: accepted/s >= 0.8 x the first's: %s; POST p50 <= 2 x the first's: %s\n",
               static_cast<long long>(last.stored), ratio(last.acceptedPerSecond, base.acceptedPerSecond) >= 0.8 ? "met" : "NOT met",
               ratio(last.postP50, base.postP50) <= 2.0 ? "met" : "NOT met");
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
                     {QStringLiteral("stored"), QStringLiteral("scores stored beforehand by SQL, a load for each "
                                                               "(PostgreSQL: the database's public schema is emptied first)"),
                      QStringLiteral("n,n,...")},
                     {QStringLiteral("new-month"), QStringLiteral("--stored scores were all made before this month, so "
                                                                  "every score sent changes this month's list")},
                     {QStringLiteral("max-runs"), QStringLiteral("runs made and sent at most"), QStringLiteral("n"), QStringLiteral("40000")}});
    args.process(app);
    Load load;
    load.program = args.value(QStringLiteral("site"));
    load.database = args.value(QStringLiteral("database"));
    load.processes = load.database.isEmpty() ? 1 : std::max(1, args.value(QStringLiteral("processes")).toInt());
    load.clients = args.value(QStringLiteral("clients")).toInt();
    load.seconds = args.value(QStringLiteral("seconds")).toInt();
    load.newMonth = args.isSet(QStringLiteral("new-month"));
    load.extra = args.positionalArguments();
    load.cores = std::max(1u, std::thread::hardware_concurrency());
    load.today = QDate::currentDate();
    // Without --stored, one load on the store as it is.
    std::vector<int64_t> sizes{-1};
    if (args.isSet(QStringLiteral("stored"))) {
        sizes.clear();
        for (const QString& size : args.value(QStringLiteral("stored")).split(u','))
            sizes.push_back(size.trimmed().toLongLong());
    }

    // Runs: enough for the goal's rate over the whole time, within a bound.
    QElapsedTimer making;
    making.start();
    uint32_t seedsTried = 0;
    const size_t maxRuns = size_t(args.value(QStringLiteral("max-runs")).toLongLong());
    const std::vector<Run> runs = MakeRuns(maxRuns, load.today, seedsTried);
    load.replayMs = MeanReplayMs(runs, 2000);
    double meanFrames = 0;
    for (const Run& r : runs)
        meanFrames += double(r.replay.keys.size()) / double(runs.size());
    printf("runs made: %zu from %u seeds in %.1f s; one re-play takes %.3f ms on one core (mean %.0f frames)\n",
           runs.size(), seedsTried, making.elapsed() / 1000.0, load.replayMs, meanFrames);

    std::vector<Figures> all;
    for (const int64_t stored : sizes) {
        std::optional<Figures> f = RunLoad(load, runs, stored);
        if (!f)
            return 1;
        all.push_back(*f);
    }
    if (all.size() > 1)
        PrintSummary(all, load);
    return std::all_of(all.begin(), all.end(), [](const Figures& f) { return f.agree; }) ? 0 : 1;
}
