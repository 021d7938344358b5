// What a kept run takes on disk: a store filled with accepted runs (the tests' pilot's real
// replays, each stored under its own code and run identity, as the site stores them), measured
// with and without their replays, so that the replay's part and the row's part show apart.
//   run_sizes [--runs N] [--database WHERE]
// WHERE is a PostgreSQL address (run it inside pg_virtualenv with --database "dbname=$PGDATABASE");
// without it, a SQLite file in a temporary folder.
#include "site/store/Store.h"

#include "Runs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

// The store's bytes on disk: the SQLite file with its log folded in, or the PostgreSQL database.
int64_t StoreBytes(const QString& where)
{
    if (site::IsPostgresAddress(where)) {
        PGconn* c = PQconnectdb(where.toUtf8().constData());
        PGresult* r = PQexec(c, "SELECT pg_database_size(current_database())");
        const int64_t bytes = PQresultStatus(r) == PGRES_TUPLES_OK ? std::stoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        PQfinish(c);
        return bytes;
    }
    sqlite3* db = nullptr;
    sqlite3_open(where.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return QFileInfo(where).size() + QFileInfo(where + QStringLiteral("-wal")).size();
}

// Empties a PostgreSQL database of the site's tables, so each fill starts from the same schema.
void DropSchema(const QString& where)
{
    PGconn* c = PQconnectdb(where.toUtf8().constData());
    PQclear(PQexec(c, "SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public"));
    PQclear(PQexec(c, "VACUUM"));
    PQfinish(c);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int64_t count = 5000;
    QString database;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            count = std::stoll(argv[i + 1]);
        else if (std::string(argv[i]) == "--database")
            database = QString::fromLocal8Bit(argv[i + 1]);
    }
    // Two kinds of replay: the pilot's, which holds its keys for several frames (as a player
    // mostly does), and games of the same length whose keys change every frame, the file form's
    // worst case of one byte a frame.
    struct Kind {
        const char* what;
        std::vector<QByteArray> replays;
    };
    std::vector<Kind> kinds{{"the pilot's replays", {}}, {"replays whose keys change every frame", {}}};
    int64_t frames = 0;
    for (const game::Replay& r : sitetest::BranchingRuns(sitetest::kQualifyingSeed, 40)) {
        kinds[0].replays.push_back(game::EncodeReplay(r));
        frames += int64_t(r.keys.size());
    }
    const int64_t length = frames / int64_t(std::max<size_t>(1, kinds[0].replays.size()));
    for (uint32_t seed = 1; kinds[1].replays.size() < 4 && seed < 40; ++seed)
        if (const std::optional<game::Replay> r = sitetest::EveryFrameRun(seed, length))
            kinds[1].replays.push_back(game::EncodeReplay(*r));
    for (const Kind& kind : kinds) {
        int64_t bytes = 0;
        for (const QByteArray& r : kind.replays)
            bytes += r.size();
        printf("%zu of %s, %lld frames: %.0f bytes a replay on average\n", kind.replays.size(), kind.what,
               static_cast<long long>(length), double(bytes) / double(std::max<size_t>(1, kind.replays.size())));
    }

    QTemporaryDir dir;
    for (int pass = 0; pass < 3; ++pass) {
        // Without replays, then with each kind.
        const bool keepReplays = pass > 0;
        const std::vector<QByteArray>& replays = kinds[size_t(std::max(0, pass - 1))].replays;
        if (keepReplays && replays.empty())
            continue;
        const QString where = database.isEmpty() ? dir.filePath(QStringLiteral("pass%1.sqlite").arg(pass)) : database;
        if (site::IsPostgresAddress(where))
            DropSchema(where);
        auto store = site::OpenStore(where);
        const int64_t empty = StoreBytes(where);
        const auto start = std::chrono::steady_clock::now();
        int64_t stored = 0;
        for (int64_t i = 0; i < count; ++i) {
            site::NewScore s;
            s.code = QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0'));
            s.replayDigest = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
            s.name = QStringLiteral("走者%1").arg(QChar(char16_t(u'A' + i % 26)));
            s.score = 3000 + int32_t(i % 20000);
            s.madeOn = QDate(2026, 1 + int(i % 12), 1 + int(i % 28));
            s.address = QStringLiteral("192.0.2.%1").arg(i % 250);
            s.wind = i % 4 == 0 ? protocol::Wind::Off : protocol::Wind::On;
            if (keepReplays)
                s.replay = replays[size_t(i) % replays.size()];
            stored += store->Accept(s).stored;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        store.reset();
        const int64_t full = StoreBytes(where);
        printf("%s, %lld runs %s: %.0f bytes a run (%lld bytes in all), filled in %.1f s\n",
               site::IsPostgresAddress(where) ? "postgresql" : "sqlite", static_cast<long long>(stored),
               keepReplays ? ("with " + std::string(kinds[size_t(pass - 1)].what)).c_str() : "without replays",
               double(full - empty) / double(stored), static_cast<long long>(full - empty), seconds);
    }
    return 0;
}
