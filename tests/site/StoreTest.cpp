// The score store on both engines (SQLite always; PostgreSQL when the test runs inside a
// throwaway cluster, see CMakeLists.txt), the net lists written from it, and its deadlines when
// the database stalls.
#include "site/lists/NetLists.h"
#include "site/store/Store.h"
#include "site/store/StoreSql.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "protocol/SiteProtocol.h"
#include "ranking/RankingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace {

using site::NewScore;
using site::ScoreStore;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A fresh, empty store of the engine the test is instantiated for.
class StoreTest : public ::testing::TestWithParam<const char*> {
protected:
    // On PostgreSQL every test shares one database, so it first clears it by removing every score
    // on both wind boards. SQLite needs no clearing, since each fixture gets a new file in its own
    // temporary directory.
    void SetUp() override
    {
        if (std::string(GetParam()) == "postgres") {
            if (qEnvironmentVariableIsEmpty("PGDATABASE"))
                GTEST_SKIP() << "runs inside pg_virtualenv (ctest runs it there)";
            address = QStringLiteral("dbname=") + qEnvironmentVariable("PGDATABASE");
            auto wipe = site::OpenPostgresStore(address, 1);
            // Best returns at most kMostRows rows per call, so each wind is read again after every
            // batch of removals until a read comes back empty.
            for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off})
                for (auto left = wipe->Best(wind, site::kMostRows); !left.empty(); left = wipe->Best(wind, site::kMostRows))
                    for (const auto& s : left)
                        wipe->Remove(s.code);
        } else {
            address = dir.filePath(QStringLiteral("scores.sqlite"));
        }
        // The clearing store is destroyed when the branch ends, so `store` is opened after the
        // wipe has finished.
        store = site::OpenStore(address);
    }

    // The replay digest is "run-" followed by the code, so two scores with different codes never
    // collide on their digest. A test sets the digest by hand when it wants such a collision.
    static NewScore Score(const QString& code, int32_t score, QDate madeOn, QString name = QStringLiteral("名前"))
    {
        return {code, QStringLiteral("run-") + code, std::move(name), score, madeOn, QStringLiteral("127.0.0.1")};
    }

    // The engine comes from the suite's parameter, "sqlite" or "postgres", as given at
    // instantiation.
    bool OnPostgres() const { return std::string(GetParam()) == "postgres"; }

    // A second store on the same database with a pool of one connection.
    std::unique_ptr<ScoreStore> OpenOneConnection(const site::StoreDeadlines& deadlines) const
    {
        // A SQLite store is opened without a pool size. Only the PostgreSQL variant takes one,
        // here a single connection, so that a single busy request occupies the whole pool.
        return OnPostgres() ? site::OpenPostgresStore(address, 1, deadlines) : site::OpenSqliteStore(address, deadlines);
    }

    // Members are destroyed in reverse order of declaration, so `store` is closed before `dir`
    // deletes the SQLite file it holds.
    QTemporaryDir dir;
    // The connection address: a file path on SQLite, or a "dbname=..." string on PostgreSQL that
    // later tests extend with further options.
    QString address;
    std::unique_ptr<ScoreStore> store;
};

// The default made-on date for scores in these tests. Most scores share its month, so their month
// ranks and overall ranks coincide.
const QDate kMarch(2026, 3, 14);

using PgConnection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// PQconnectdb returns a connection object even when connecting fails, so the deleter must finish
// it in every case. The added timeout of five seconds bounds how long a helper can wait for the
// cluster.
PgConnection ConnectPg(const QString& address)
{
    return PgConnection(PQconnectdb((address + QStringLiteral(" connect_timeout=5")).toUtf8().constData()), &PQfinish);
}

// Accepts both a command result and a row result, so statements such as SELECT count(*) also count
// as success. With several statements in one string, PQexec reports only the status of the last
// one.
bool ExecPg(PGconn* c, const char* sql)
{
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}


// Ties go below the score accepted earlier. For example, the third code ties the first at 5000 and
// is ranked below both the 7000 and the earlier 5000, so it is third. Last year's March score has
// only the 9000 and the 7000 above it overall, but it is alone in its month.
TEST_P(StoreTest, RanksPlaceTiesBelowOlderScoresOverallAndInTheMonth)
{
    struct Case {
        const char* code;
        int32_t score;
        QDate madeOn;
        int64_t overall, month;
    };
    // Each case gives the overall and month rank that Accept must report at the moment the score
    // arrives, not its rank after the later cases.
    const Case cases[] = {
        {"0000000000111", 5000, kMarch, 1, 1},
        {"0000000000112", 7000, kMarch, 1, 1},
        {"0000000000113", 5000, kMarch, 3, 3},                // a tie goes below the older score
        {"0000000000114", 9000, QDate(2026, 4, 1), 1, 1},     // another month: first there
        {"0000000000115", 6000, QDate(2025, 3, 14), 3, 1},    // March of another year is its own month
    };
    for (const Case& c : cases) {
        const site::Acceptance a = store->Accept(Score(QLatin1String(c.code), c.score, c.madeOn));
        EXPECT_TRUE(a.stored) << c.code;
        EXPECT_EQ(a.overallRank, c.overall) << c.code;
        EXPECT_EQ(a.monthRank, c.month) << c.code;
    }
    // The top three across all months are the April 9000, the March 7000 and last year's 6000.
    // Last year's score comes third even though it was accepted last.
    const auto best = store->Best(protocol::Wind::On, 3);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].code, QStringLiteral("0000000000114"));
    EXPECT_EQ(best[2].code, QStringLiteral("0000000000115"));
    // Only this year's March is listed, ordered 7000, then the earlier 5000, then the later one.
    // March of the year before is left out.
    const auto march = store->BestOfMonth(protocol::Wind::On, 2026, 3, 3000);
    ASSERT_EQ(march.size(), 3u);
    EXPECT_EQ(march[1].code, QStringLiteral("0000000000111"));
    EXPECT_EQ(march[2].code, QStringLiteral("0000000000113"));
    EXPECT_EQ(march[0].madeOn, kMarch);
    EXPECT_EQ(march[0].name, QStringLiteral("名前"));
}

// A score is rejected when either its code or its replay digest is already stored. Removal reports
// whether anything was removed.
TEST_P(StoreTest, ACodeOrARunIsStoredOnceAndRemovalTakesItAway)
{
    ASSERT_TRUE(store->Accept(Score(QStringLiteral("1234567890123"), 4000, kMarch)).stored);
    EXPECT_FALSE(store->Accept(Score(QStringLiteral("1234567890123"), 4000, kMarch)).stored);
    // A new code whose digest repeats that of the stored run: rejected as a second copy of the
    // same run.
    NewScore sameRun = Score(QStringLiteral("9999999999999"), 4000, kMarch);
    sameRun.replayDigest = QStringLiteral("run-1234567890123");
    EXPECT_FALSE(store->Accept(sameRun).stored);
    EXPECT_EQ(store->Count(), 1);

    EXPECT_TRUE(store->Remove(QStringLiteral("1234567890123")));
    // The second removal finds nothing and returns false, so Remove is not idempotent in its
    // result.
    EXPECT_FALSE(store->Remove(QStringLiteral("1234567890123")));
    EXPECT_TRUE(store->Best(protocol::Wind::On, 10).empty());
}

TEST_P(StoreTest, ARunIsKeptWithItsReplayAndFoundAsItsListRecordShowsIt)
{
    // Bytes of every value, a NUL among them: the replay comes back exactly as sent.
    QByteArray replay;
    // Multiplying by 7 and wrapping at 256 steps through every byte value, starting with 0, so the
    // stored replay must preserve NULs and high bytes alike.
    for (int i = 0; i < 3000; ++i)
        replay += char(i * 7 % 256);
    struct Sent {
        const char* code;
        int32_t score;
        QDate madeOn;
        protocol::Wind wind;
        const char* name;
    };
    const Sent sent[] = {
        {"0000000000701", 5000, kMarch, protocol::Wind::On, "同じ名前"},
        {"0000000000702", 5000, kMarch, protocol::Wind::Off, "同じ名前"},              // the same record on the other boards
        {"0000000000703", 5000, QDate(2026, 3, 15), protocol::Wind::On, "同じ名前"},   // a tie, made a day later
        {"0000000000704", 6000, kMarch, protocol::Wind::On, "other"},
    };
    std::vector<int64_t> ids;
    for (const Sent& r : sent) {
        NewScore score = Score(QLatin1String(r.code), r.score, r.madeOn, QString::fromUtf8(r.name));
        score.wind = r.wind;
        // Each replay ends with its own code, so a replay returned under the wrong id would not
        // compare equal.
        score.replay = replay + r.code;
        const site::Acceptance a = store->Accept(score);
        ASSERT_TRUE(a.stored) << r.code;
        ASSERT_GT(a.id, 0) << r.code;
        ids.push_back(a.id);
    }
    NewScore withoutReplay = Score(QStringLiteral("0000000000705"), 3500, kMarch);
    // This score has no replay set. It still gets an id, and serves to check the "no replay"
    // branch of each reader.
    const int64_t bare = store->Accept(withoutReplay).id;

    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(store->ReplayOf(ids[i]), std::optional<QByteArray>(replay + sent[i].code)) << sent[i].code;
        const std::optional<site::StoredScore> run = store->Run(ids[i]);
        ASSERT_TRUE(run) << sent[i].code;
        EXPECT_EQ(run->code, QLatin1String(sent[i].code));
        EXPECT_EQ(run->name, QString::fromUtf8(sent[i].name));
        EXPECT_EQ(run->wind, sent[i].wind);
        EXPECT_EQ(run->madeOn, sent[i].madeOn);
        EXPECT_TRUE(run->hasReplay);
        // The accepted time is compared with UTC now, so a store that recorded local time would
        // miss by the zone offset on any machine not running in UTC.
        EXPECT_LT(std::abs(run->acceptedAt.secsTo(QDateTime::currentDateTimeUtc())), 120) << "accepted just now, in UTC";
    }
    // A run without a replay yields an empty optional from ReplayOf. Run still finds the row and
    // reports hasReplay as false. An id that was never issued yields nothing from both.
    EXPECT_FALSE(store->ReplayOf(bare));
    EXPECT_FALSE(store->Run(bare)->hasReplay);
    EXPECT_FALSE(store->Run(999999));
    EXPECT_FALSE(store->RanksOfRun(999999));

    // Ranks within the run's wind: the wind-off run is first on its boards.
    EXPECT_EQ(store->RanksOfRun(ids[1])->overall, 1);
    // The third run, a 5000 made a day later, has the 6000 and the earlier 5000 ahead of it. It is
    // third both overall and in March, while the wind-off run counts on neither board.
    EXPECT_EQ(store->RanksOfRun(ids[2])->overall, 3);
    EXPECT_EQ(store->RanksOfRun(ids[2])->month, 3);

    // The record "同じ名前",5000 on the wind-on list is the better ranked of the two: the older.
    const QString same = QStringLiteral("同じ名前");
    // With no date given, two wind-on rows match the name and score, and the better ranked, the
    // older, is returned. With a date, only the row made on that day matches.
    EXPECT_EQ(store->FindRun(protocol::Wind::On, 5000, same, std::nullopt), ids[0]);
    EXPECT_EQ(store->FindRun(protocol::Wind::On, 5000, same, QDate(2026, 3, 15)), ids[2]);
    EXPECT_EQ(store->FindRun(protocol::Wind::Off, 5000, same, kMarch), ids[1]);
    // The wind-off row was made on the earlier day, so asking for it with the later date finds
    // nothing. Score and name must match exactly: a name that is only a prefix does not match.
    EXPECT_FALSE(store->FindRun(protocol::Wind::Off, 5000, same, QDate(2026, 3, 15)));
    EXPECT_FALSE(store->FindRun(protocol::Wind::On, 5001, same, std::nullopt));
    EXPECT_FALSE(store->FindRun(protocol::Wind::On, 5000, QStringLiteral("同じ"), std::nullopt));

    auto idsOf = [](const std::vector<site::StoredScore>& rows) {
        std::vector<int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.id);
        return out;
    };
    // Newest returns newest first: the run without a replay, then the 6000, then the later 5000.
    EXPECT_EQ(idsOf(store->Newest(3)), (std::vector<int64_t>{bare, ids[3], ids[2]}));
    // RunsOf takes runs of either wind under the name. Here they come back oldest first, and the
    // run named "other" is left out.
    EXPECT_EQ(idsOf(store->RunsOf(same, 10)), (std::vector<int64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(idsOf(store->Best(protocol::Wind::Off, 10)), (std::vector<int64_t>{ids[1]}));

    // Read in batches by id, each with its digest and replay.
    std::vector<site::KeptRun> kept = store->RunsAfter(0, 2);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].score.id, ids[1]);
    EXPECT_EQ(kept[1].replayDigest, QStringLiteral("run-0000000000702"));
    EXPECT_EQ(kept[1].replay, replay + "0000000000702");
    // Paging after the last replayed run leaves only the bare run, whose replay is returned as
    // empty bytes.
    kept = store->RunsAfter(ids[3], 10);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].replay.isEmpty());

    // A removal takes the replay with it.
    ASSERT_TRUE(store->Remove(QStringLiteral("0000000000701")));
    EXPECT_FALSE(store->ReplayOf(ids[0]));
    // With the older row removed, a lookup without a date falls to the next matching run.
    EXPECT_EQ(store->FindRun(protocol::Wind::On, 5000, same, std::nullopt), ids[2]);
}

// Each thread spins until `go` is set, so all eight stores post the same twenty codes at nearly
// the same moment.
TEST_P(StoreTest, TheSamePostFromManyThreadsAtOnceIsStoredOnce)
{
    // Each thread opens a store of its own, as separate site processes would.
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    std::atomic<bool> go{false};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            auto own = site::OpenStore(address);
            while (!go)
                std::this_thread::yield();
            for (int n = 0; n < 20; ++n)
                stored += own->Accept(Score(QStringLiteral("55555555%1").arg(n, 5, 10, QLatin1Char('0')), 3000 + n, kMarch)).stored;
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    // Exactly one acceptance per code across all threads: twenty stored, and the table agrees.
    EXPECT_EQ(stored.load(), 20);
    EXPECT_EQ(store->Count(), 20);
}

// Rows in a table of the store, read past the store.
int64_t RowsIn(const QString& address, bool postgres, const std::string& table)
{
    // `table` is placed into the SQL text as given, so callers pass only fixed table names.
    const std::string query = "SELECT count(*) FROM " + table;
    if (postgres) {
        PgConnection c = ConnectPg(address);
        PGresult* r = PQexec(c.get(), query.c_str());
        // -1 marks a failed query, so a broken read cannot pass for an empty table.
        const int64_t rows = PQresultStatus(r) == PGRES_TUPLES_OK ? std::stoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return rows;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    int64_t rows = -1;
    if (sqlite3_open(address.toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, query.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        rows = sqlite3_column_int64(q, 0);
    // Both calls tolerate a null handle, so this cleanup is also right when opening or preparing
    // failed partway.
    sqlite3_finalize(q);
    sqlite3_close(db);
    return rows;
}

TEST_P(StoreTest, ASendersLimitHoldsOverEveryStoreOnTheDatabaseForAMinute)
{
    // Two stores on the database, as two site processes; 3 sends a minute.
    auto other = OpenOneConnection({});
    const int64_t t0 = 1'900'000'000'000;
    int made = 0;
    // The `made` counter advances only for a new post. With `again` set, the previous code is sent
    // a second time, which is how a double post is made.
    auto send = [&](ScoreStore& s, const char* sender, int64_t at, int most, bool again = false) {
        made += again ? 0 : 1;
        NewScore score = Score(QStringLiteral("77777%1").arg(made, 8, 10, QLatin1Char('0')), 4000 + made, kMarch);
        score.sender = QLatin1String(sender);
        score.sendsPerMinute = most;
        score.sentAtMs = at;
        const site::Acceptance a = s.Accept(score);
        // A single acceptance is either over the sender limit or stored, never both.
        EXPECT_FALSE(a.stored && a.overSenderLimit);
        return a.overSenderLimit ? "over" : a.stored ? "stored" : "again";
    };
    struct Step {
        bool other;
        const char* sender;
        int64_t at;  // ms after t0
        bool again;  // the post before sent again
        const char* result;
    };
    // With a limit of three a minute: sends at 0 s, at 1 s (the repeat) and at 2 s fill the
    // minute. The send at 59.999 s still sees all three. At 60 s the send at 0 has aged out, so
    // one passes. At 60.001 s the sends at 1 s, 2 s and 60 s fill the minute again.
    const Step steps[] = {
        {false, "192.0.2.1", 0, false, "stored"},
        {true, "192.0.2.1", 1000, true, "again"},  // a double post counts
        {true, "192.0.2.1", 2000, false, "stored"},
        {false, "192.0.2.1", 3000, false, "over"},
        {true, "2001:db8::/64", 3000, false, "stored"},
        {false, "192.0.2.1", 59999, false, "over"},
        {true, "192.0.2.1", 60000, false, "stored"},  // the send of 0 is a minute old
        {false, "192.0.2.1", 60001, false, "over"},
    };
    for (const Step& step : steps)
        EXPECT_STREQ(send(step.other ? *other : *store, step.sender, t0 + step.at, 3, step.again), step.result)
            << step.sender << " at " << step.at;
    // Stored were the sends at 0 s, 2 s and 60 s from the first sender, plus the one from the
    // second sender.
    EXPECT_EQ(store->Count(), 4);

    // One sender from four stores at once, 5 a minute: 5 pass whichever store they went through.
    std::vector<std::thread> threads;
    std::atomic<int> passed{0}, ready{0};
    std::atomic<bool> go{false};
    // `made` is a plain int shared by the four threads, so it is raised and read under this mutex,
    // which keeps every code distinct.
    std::mutex making;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            auto own = site::OpenStore(address);
            // `ready` makes the main thread wait until every store is open, so the time spent
            // opening does not spread the sends apart.
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int n = 0; n < 10; ++n) {
                NewScore score;
                {
                    std::lock_guard<std::mutex> lock(making);
                    ++made;
                    score = Score(QStringLiteral("77777%1").arg(made, 8, 10, QLatin1Char('0')), 4000 + made, kMarch);
                }
                score.sender = QStringLiteral("198.51.100.1");
                score.sendsPerMinute = 5;
                // All forty sends fall within ten milliseconds, one minute's window. Whichever
                // store a send passes through, only five pass in total.
                score.sentAtMs = t0 + 100'000 + n;
                passed += !own->Accept(score).overSenderLimit;
            }
        });
    }
    while (ready < 4)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();
    // The nine stored rows are the four from the steps above plus these five.
    EXPECT_EQ(passed.load(), 5);
    EXPECT_EQ(store->Count(), 9);

    // A send a second for 200 s, each from a sender of its own: the sends kept are the last minute's.
    for (int i = 0; i < 200; ++i)
        send(*store, ("203.0.113." + std::to_string(i)).c_str(), t0 + 200'000 + i * 1000, 3);
    // The last send is at 399 s. A send exactly a minute old no longer counts, as at 60 s above,
    // so the sends from 340 s to 399 s remain: sixty rows. Every older send, of any sender, has
    // been pruned.
    EXPECT_EQ(RowsIn(address, OnPostgres(), "recent_sends"), 60);
}

TEST_P(StoreTest, ReopeningMigratesNothingTwiceAndKeepsTheScores)
{
    store->Accept(Score(QStringLiteral("1111111111111"), 3500, kMarch));
    // The first store is closed before reopening, so the second open sees the file or schema as it
    // was left behind.
    store.reset();
    store = site::OpenStore(address);
    EXPECT_EQ(store->Count(), 1);
}

TEST_P(StoreTest, ListsAreTheGamesRecordsBestFirstAndReadBackAsTheGameReadsThem)
{
    // The name holds an ASCII double quote, which would break a quoted field in the list. It comes
    // back as a full-width quote in both the file bytes and the parsed entry.
    store->Accept(Score(QStringLiteral("0000000000001"), 3100, kMarch, QStringLiteral("山田\"太郎")));
    store->Accept(Score(QStringLiteral("0000000000002"), 4200, QDate(2026, 2, 1), QStringLiteral("Abc")));
    store->Accept(Score(QStringLiteral("0000000000003"), 3900, QDate(2025, 3, 1), QStringLiteral("去年")));
    QTemporaryDir served;
    QString error;
    ASSERT_TRUE(site::WriteNetLists(*store, served.path(), QDate(2026, 3, 20), &error)) << error.toStdString();

    QByteArray overall;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net.txt")), overall));
    // One line per score, best first, each as a quoted name, the score and a quoted month-day-year
    // date, ended by CR LF and encoded as CP932.
    EXPECT_EQ(overall, plat::EncodeCp932(QStringLiteral("\"Abc\",4200,\"02-01-2026\"\r\n"
                                                        "\"去年\",3900,\"03-01-2025\"\r\n"
                                                        "\"山田＂太郎\",3100,\"03-14-2026\"\r\n")));
    // Parsing the written bytes with the game's ranking reader checks that the format round-trips,
    // not only that the bytes match.
    const ranking::RankingList read = ranking::ParseRanking(overall);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].name, QStringLiteral("山田＂太郎"));

    // March holds this year's March score only; last year's March score has gone with last year.
    QByteArray march, april;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net_3.txt")), march));
    EXPECT_EQ(march, plat::EncodeCp932(QStringLiteral("\"山田＂太郎\",3100,\"03-14-2026\"\r\n")));
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net_4.txt")), april));
    // The April list is written even though it has no entries: an empty file, not a missing one.
    EXPECT_TRUE(april.isEmpty());
    // The directory must hold exactly the written lists, so no temporary file from the write may
    // remain.
    EXPECT_EQ(QDir(served.path()).entryList(QDir::Files | QDir::Hidden).size(), 26) << "no temporary left behind";
}

TEST_P(StoreTest, AMonthsListHoldsTheLatestSuchMonthWithTheRanksTheAnswersGave)
{
    // Accepted best first, so the month rank each answer gave is still the score's rank.
    struct Made {
        const char* name;
        int32_t score;
        QDate madeOn;
    };
    const Made made[] = {
        {"dec24", 6000, QDate(2024, 12, 24)}, {"dec25b", 5500, QDate(2025, 12, 1)}, {"dec25", 5000, QDate(2025, 12, 31)},
        {"jan25", 4500, QDate(2025, 1, 15)},  {"feb25", 4100, QDate(2025, 2, 28)},  {"jan26", 4000, QDate(2026, 1, 1)},
        {"mar26", 3900, QDate(2026, 3, 1)},   {"mar25", 3800, QDate(2025, 3, 1)},
    };
    std::map<QString, int64_t> monthRank;
    int n = 0;
    for (const Made& m : made) {
        // Codes are the counter padded to thirteen digits. Each score is below every score
        // accepted before it, so the month rank reported at acceptance is still its rank at the
        // end. For example, in December of the year before, the 5500 gets 1 and the 5000 gets 2.
        const site::Acceptance a =
            store->Accept(Score(QStringLiteral("%1").arg(++n, 13, 10, QLatin1Char('0')), m.score, m.madeOn, QLatin1String(m.name)));
        ASSERT_TRUE(a.stored) << m.name;
        monthRank[QLatin1String(m.name)] = a.monthRank;
    }

    struct Case {
        QDate today;
        const char* when;
        std::map<int, QStringList> lists;  // month → names, best first
    };
    const QStringList none;
    const QStringList december{QStringLiteral("dec25b"), QStringLiteral("dec25")};
    // A month's list holds the latest occurrence of that month not after today. On the last day of
    // December, January still means the January of that year. On the first of January it switches
    // to the new January, while December stays the one just ended.
    const Case cases[] = {
        {QDate(2025, 12, 31), "31 December: January not yet begun",
         {{12, december}, {1, {QStringLiteral("jan25")}}, {2, {QStringLiteral("feb25")}}, {3, {QStringLiteral("mar25")}}}},
        {QDate(2026, 1, 1), "1 January: December stays last year's",
         {{12, december}, {1, {QStringLiteral("jan26")}}, {2, {QStringLiteral("feb25")}}, {3, {QStringLiteral("mar25")}}}},
        {QDate(2026, 2, 28), "the day before March begins",
         {{12, december}, {1, {QStringLiteral("jan26")}}, {2, none}, {3, {QStringLiteral("mar25")}}}},
        {QDate(2026, 3, 1), "1 March",
         {{12, december}, {1, {QStringLiteral("jan26")}}, {2, none}, {3, {QStringLiteral("mar26")}}}},
        {QDate(2026, 12, 1), "December come round again",
         {{12, none}, {1, {QStringLiteral("jan26")}}, {2, none}, {3, {QStringLiteral("mar26")}}}},
    };
    for (const Case& c : cases) {
        // Lists written on any day of a month are the lists of that month.
        const QDate lastDay(c.today.year(), c.today.month(), c.today.daysInMonth());
        // ListsMonthKey must give the same key for every day of a month, because lists written on
        // the first day and on the last must be identical.
        ASSERT_EQ(site::ListsMonthKey(c.today), site::ListsMonthKey(lastDay));
        QTemporaryDir served, servedLater;
        ASSERT_TRUE(site::WriteNetLists(*store, served.path(), c.today)) << c.when;
        ASSERT_TRUE(site::WriteNetLists(*store, servedLater.path(), lastDay)) << c.when;
        for (const auto& [month, expected] : c.lists) {
            QByteArray bytes, later;
            // NetMonthRemoteName gives the served file name for a month number.
            ASSERT_TRUE(plat::ReadFileBytes(served.filePath(protocol::NetMonthRemoteName(month)), bytes));
            ASSERT_TRUE(plat::ReadFileBytes(servedLater.filePath(protocol::NetMonthRemoteName(month)), later));
            EXPECT_EQ(bytes, later) << c.when << ", month " << month;
            QStringList names;
            for (const ranking::RankingEntry& e : ranking::ParseRanking(bytes)) {
                names << e.name;
                // `names.size()` after appending is the entry's 1-based position, which must equal
                // the month rank it got at acceptance.
                EXPECT_EQ(monthRank[e.name], names.size()) << c.when << ": " << e.name.toStdString();
            }
            EXPECT_EQ(names, expected) << c.when << ", month " << month;
        }
    }
    // The key changes across a year boundary, even though the first of January and the last of
    // December are only a day apart.
    EXPECT_NE(site::ListsMonthKey(QDate(2025, 12, 31)), site::ListsMonthKey(QDate(2026, 1, 1)));
}

TEST_P(StoreTest, ListsHoldTheBest3000AndAScoreBelowThemInBothItsListsChangesNone)
{
    // Changes is a running counter, and on PostgreSQL earlier tests have already raised it, so
    // only the difference from this starting value is compared.
    const site::ListChanges before = store->Changes();
    // Scores rise from 3000 to 6004, so each is the new best on arrival and counts as a change.
    for (int i = 0; i < 3005; ++i)
        store->Accept(Score(QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), 3000 + i, kMarch));
    QTemporaryDir served;
    ASSERT_TRUE(site::WriteNetLists(*store, served.path(), kMarch));
    QByteArray overall;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net.txt")), overall));
    const ranking::RankingList read = ranking::ParseRanking(overall);
    // The overall list is capped at 3000 entries: 6004 down to 3005, dropping the five lowest.
    ASSERT_EQ(read.size(), 3000u);
    EXPECT_EQ(read.front().score, 3000 + 3004);
    EXPECT_EQ(read.back().score, 3000 + 5);
    // Each was the best when it came, so each counted as a change of the lists.
    site::ListChanges changes = store->Changes();
    EXPECT_EQ(changes.acceptances - before.acceptances, 3005);

    struct Case {
        const char* what;
        const char* code;
        int32_t score;
        QDate madeOn;
        bool changesAList;
    };
    // Against scores from 3000 to 6004, all in March, take each case in turn. A new 3000 has 3004
    // higher scores plus the earlier 3000 ahead of it, so rank 3006: no list changes. A 3006 has
    // 2998 higher plus the earlier 3006, so rank 3000, last place on both lists. A 2000 in April
    // is first in its empty month.
    const Case cases[] = {
        {"below 3000 overall and in its month", "1000000000001", 3000, kMarch, false},
        {"exactly at 3000 in both", "1000000000002", 3006, kMarch, true},
        {"below 3000 overall, first in its month", "1000000000003", 2000, QDate(2026, 4, 1), true},
        {"first overall", "1000000000004", 90000, kMarch, true},
    };
    for (const Case& c : cases) {
        const site::Acceptance a = store->Accept(Score(QLatin1String(c.code), c.score, c.madeOn));
        ASSERT_TRUE(a.stored) << c.what;
        const site::ListChanges after = store->Changes();
        EXPECT_EQ(after.acceptances - changes.acceptances, c.changesAList ? 1 : 0) << c.what;
        // listChange is the acceptance counter value after a change, and 0 when nothing changed.
        EXPECT_EQ(a.listChange, c.changesAList ? after.acceptances : 0) << c.what;
        changes = after;
    }
    // The 90000 came after it and pushed it from 3000 to 3001.
    EXPECT_EQ(store->RankOf(QStringLiteral("1000000000002"))->overall, 3001) << "a better one came since";
    EXPECT_TRUE(store->Remove(QStringLiteral("1000000000001")));
    // The removed score ranked far below every list, yet its removal still counts once.
    EXPECT_EQ(store->Changes().removals - changes.removals, 1) << "a removal counts whatever it ranked";
}

// Scores as the tests' own plain model holds them: in the order they were accepted.
struct Held {
    QString code;
    int32_t score;
    QDate madeOn;
    // Scores with no wind given default to wind on, as in the migrated store.
    protocol::Wind wind = protocol::Wind::On;
};

// 1 + the scores of `held` ahead of held[i] (higher, or equal and accepted before) on its wind's
// boards, overall and in its month.
site::Ranks PlainRanks(const std::vector<Held>& held, size_t i)
{
    // Ranks start at 1 and each held score ahead adds one. The result is O(n) per call, so
    // checking every score is quadratic.
    site::Ranks r{1, 1};
    for (size_t j = 0; j < held.size(); ++j) {
        // Only scores on the same wind compete. A tie counts as ahead only when it sits earlier in
        // `held`, so removals must keep acceptance order in the vector.
        const bool ahead = held[j].wind == held[i].wind &&
                           (held[j].score > held[i].score || (held[j].score == held[i].score && j < i));
        const bool sameMonth = held[j].madeOn.year() == held[i].madeOn.year() && held[j].madeOn.month() == held[i].madeOn.month();
        r.overall += ahead;
        r.month += ahead && sameMonth;
    }
    return r;
}

// Every stored score's ranks from the store's counts equal the plain count, and each wind's lists
// are the plain model's best of that wind in order.
void ExpectEveryRankAndListAsCounted(ScoreStore& store, const std::vector<Held>& held, const char* when)
{
    EXPECT_EQ(store.Count(), int64_t(held.size())) << when;
    // Counts and month lists are checked for these months only. Scores in other months are still
    // covered by the per-score ranks and the overall list.
    const std::vector<QDate> months{QDate(2025, 3, 1), QDate(2026, 3, 1), QDate(2026, 4, 1), QDate(2026, 12, 1)};
    auto inMonth = [](const QDate& month) {
        return [month](const Held& h) { return h.madeOn.year() == month.year() && h.madeOn.month() == month.month(); };
    };
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        auto ofWind = [wind](const Held& h) { return h.wind == wind; };
        EXPECT_EQ(store.Count(wind), std::count_if(held.begin(), held.end(), ofWind)) << when;
        for (const QDate& month : months)
            EXPECT_EQ(store.CountOfMonth(wind, month.year(), month.month()),
                      std::count_if(held.begin(), held.end(), [&](const Held& h) { return ofWind(h) && inMonth(month)(h); }))
                << when;
    }
    for (size_t i = 0; i < held.size(); ++i) {
        const std::optional<site::Ranks> ranks = store.RankOf(held[i].code);
        ASSERT_TRUE(ranks) << when << ": " << held[i].code.toStdString();
        const site::Ranks plain = PlainRanks(held, i);
        EXPECT_EQ(ranks->overall, plain.overall) << when << ": " << held[i].code.toStdString();
        EXPECT_EQ(ranks->month, plain.month) << when << ": " << held[i].code.toStdString();
    }
    auto listed = [](const std::vector<site::StoredScore>& scores) {
        QStringList codes;
        for (const site::StoredScore& s : scores)
            codes << s.code;
        return codes;
    };
    // The expected list is the filtered scores ordered by plain overall rank. Within one wind
    // those ranks are distinct, because ties are broken by acceptance order, so the unstable sort
    // is deterministic.
    auto expected = [&](const std::function<bool(const Held&)>& in, size_t limit) {
        std::vector<std::pair<site::Ranks, QString>> order;
        for (size_t i = 0; i < held.size(); ++i)
            if (in(held[i]))
                order.push_back({PlainRanks(held, i), held[i].code});
        // Ordering by the overall rank also fits a month filter: within one month the relative
        // order is the same as overall.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first.overall < b.first.overall; });
        QStringList codes;
        for (size_t i = 0; i < std::min(limit, order.size()); ++i)
            codes << order[i].second;
        return codes;
    };
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        const char* board = wind == protocol::Wind::On ? "wind on" : "wind off";
        auto ofWind = [wind](const Held& h) { return h.wind == wind; };
        EXPECT_EQ(listed(store.Best(wind, 50)), expected(ofWind, 50)) << when << ", " << board;
        // A later page of the board is the same order from its offset on.
        EXPECT_EQ(listed(store.Best(wind, 20, 30)), expected(ofWind, 50).mid(30)) << when << ", " << board;
        // An offset far beyond the rows yields an empty page, not an error, on both the overall
        // and the month board.
        EXPECT_TRUE(store.Best(wind, 20, 1'000'000'000'000).empty()) << when << ", " << board;
        EXPECT_TRUE(store.BestOfMonth(wind, 2026, 3, 20, 1'000'000'000'000).empty()) << when << ", " << board;
        for (const QDate& month : months)
            EXPECT_EQ(listed(store.BestOfMonth(wind, month.year(), month.month(), 50)),
                      expected([&](const Held& h) { return ofWind(h) && inMonth(month)(h); }, 50))
                << when << ", " << board << ", " << month.toString(Qt::ISODate).toStdString();
    }
}

TEST_P(StoreTest, EveryRankEqualsAPlainCountAfterInsertsAndRemovals)
{
    // Scores on a few values over several 256-point bands, so most have ties; four months, two of
    // them the same month of different years; a third of them played without wind, on boards of
    // their own.
    std::mt19937 random(24);
    const QDate months[] = {QDate(2025, 3, 10), QDate(2026, 3, 31), QDate(2026, 4, 1), QDate(2026, 12, 5)};
    std::vector<Held> held;
    int next = 0;
    auto accept = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Elements of a braced initializer are evaluated left to right, so the three random()
            // draws land on score, month and wind in the same order on every compiler.
            const Held h{QStringLiteral("%1").arg(++next, 13, 10, QLatin1Char('0')), 3000 + 37 * int(random() % 60),
                         months[random() % 4], random() % 3 == 0 ? protocol::Wind::Off : protocol::Wind::On};
            NewScore score = Score(h.code, h.score, h.madeOn);
            score.wind = h.wind;
            const site::Acceptance a = store->Accept(score);
            ASSERT_TRUE(a.stored);
            held.push_back(h);
            // The rank reported at acceptance is checked against the model right away, before
            // later scores change the plain ranks.
            const site::Ranks plain = PlainRanks(held, held.size() - 1);
            ASSERT_EQ(a.overallRank, plain.overall) << h.code.toStdString();
            ASSERT_EQ(a.monthRank, plain.month) << h.code.toStdString();
        }
    };
    accept(400);
    ExpectEveryRankAndListAsCounted(*store, held, "after the inserts");

    // A third removed, from anywhere, ties and list heads among them.
    for (int i = 0; i < 130; ++i) {
        const size_t at = random() % held.size();
        // Each removal is applied to the model as well, with erase keeping the remaining scores in
        // acceptance order.
        ASSERT_TRUE(store->Remove(held[at].code));
        held.erase(held.begin() + long(at));
    }
    // An unknown code is neither removed nor ranked.
    EXPECT_FALSE(store->Remove(QStringLiteral("9999999999999")));
    EXPECT_FALSE(store->RankOf(QStringLiteral("9999999999999")));
    ExpectEveryRankAndListAsCounted(*store, held, "after the removals");

    accept(100);
    ExpectEveryRankAndListAsCounted(*store, held, "after more inserts");
}

// A store left at the schema's first step, holding scores put there by SQL as an older site kept them.
class OldStore {
public:
    OldStore(bool postgres, const QString& address, const std::vector<Held>& scores)
    {
        // The script is the first migration's SQL for the engine, plus a migrations table
        // recording version 1 as applied, so opening the store runs only the later steps. Scores
        // are then inserted directly, setting only the columns that first step has.
        std::string script = std::string(postgres ? site::Migrations()[0].postgres : site::Migrations()[0].sqlite) + ";" +
                             (postgres ? "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ NOT NULL DEFAULT now());"
                                         "INSERT INTO schema_migrations (version) VALUES (1);"
                                       : "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
                                         "INSERT INTO schema_migrations VALUES (1, '2026-01-01');");
        for (const Held& h : scores)
            script += QStringLiteral("INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address) "
                                     "VALUES ('%1', 'run-%1', 'n', %2, '%3', '2026-01-01T00:00:00Z', '')")
                          .arg(h.code)
                          .arg(h.score)
                          .arg(h.madeOn.toString(Qt::ISODate))
                          .toStdString() + ";";
        // PQexec runs all the statements of one string in a single transaction unless it contains
        // its own transaction commands. The status checked is that of the last statement.
        if (postgres) {
            PGconn* c = PQconnectdb(address.toUtf8().constData());
            made_ = PQstatus(c) == CONNECTION_OK;
            // Without a connection no query runs and r stays null, which PQclear accepts.
            PGresult* r = made_ ? PQexec(c, script.c_str()) : nullptr;
            made_ = made_ && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!made_)
                error_ = PQerrorMessage(c);
            PQclear(r);
            PQfinish(c);
        } else {
            sqlite3* db = nullptr;
            // sqlite3_exec stops at the first failing statement, and errmsg then gives that
            // statement's error.
            made_ = sqlite3_open(address.toUtf8().constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!made_)
                error_ = sqlite3_errmsg(db);
            sqlite3_close(db);
        }
    }
    bool Made() const { return made_; }
    const std::string& Error() const { return error_; }

private:
    bool made_ = false;
    std::string error_;
};

TEST_P(StoreTest, OpeningAnOlderStoreCountsTheScoresItHolds)
{
    std::mt19937 random(7);
    const QDate months[] = {QDate(2025, 12, 31), QDate(2026, 1, 1), QDate(2026, 3, 14)};
    std::vector<Held> held;
    for (int i = 0; i < 300; ++i)
        held.push_back({QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')), 3000 + 91 * int(random() % 40), months[random() % 3]});

    // On PostgreSQL a schema of its own, which the connections find first.
    QString older = dir.filePath(QStringLiteral("older.sqlite"));
    if (OnPostgres()) {
        PgConnection c = ConnectPg(address);
        ASSERT_TRUE(ExecPg(c.get(), "SET client_min_messages = warning; DROP SCHEMA IF EXISTS veldoran_older CASCADE; CREATE SCHEMA veldoran_older"));
        // The schema is added to the connection's search path, so the old store's tables are
        // created in it and never clash with the shared database's own.
        older = address + QStringLiteral(" options='-c search_path=veldoran_older'");
    }
    const OldStore made(OnPostgres(), older, held);
    ASSERT_TRUE(made.Made()) << made.Error();

    store = site::OpenStore(older);
    // Opening the older store must build counts that give every migrated score the same rank as
    // the plain model.
    ExpectEveryRankAndListAsCounted(*store, held, "after the migration");
    // Played with wind, as every score then was; kept without a replay.
    const std::vector<site::StoredScore> newest = store->Newest(1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].wind, protocol::Wind::On);
    EXPECT_FALSE(newest[0].hasReplay);
    EXPECT_FALSE(store->ReplayOf(newest[0].id));
    // Accepted after the migration, ranked among them.
    held.push_back({QStringLiteral("1000000000000"), 3000 + 91 * 20, QDate(2026, 1, 1)});
    const site::Acceptance a = store->Accept(Score(held.back().code, held.back().score, held.back().madeOn));
    EXPECT_EQ(a.overallRank, PlainRanks(held, held.size() - 1).overall);
    EXPECT_EQ(a.monthRank, PlainRanks(held, held.size() - 1).month);
    // The runs stored before replays were kept are told apart from the one accepted since.
    std::vector<QString> since;
    // Scanning all runs, only the run accepted after the migration is marked as accepted with a
    // replay.
    for (const site::KeptRun& run : store->RunsAfter(0, site::kMostRows))
        if (run.acceptedWithReplay)
            since.push_back(run.score.code);
    EXPECT_EQ(since, std::vector<QString>{held.back().code});
    ASSERT_TRUE(store->Remove(held.front().code));
    held.erase(held.begin());
    ExpectEveryRankAndListAsCounted(*store, held, "after an acceptance and a removal");
    // The store is closed before its schema is dropped, so no open connection is still using the
    // schema.
    store.reset();
    if (OnPostgres())
        ExecPg(ConnectPg(address).get(), "SET client_min_messages = warning; DROP SCHEMA veldoran_older CASCADE");
}

// The integrity check: the engine's own, and every board's rows against its rank counts, which a
// date changed behind the store's back leaves apart. A store that is not there is not made.
TEST_P(StoreTest, TheIntegrityCheckCountsEveryBoardsRowsAndAStoreNotThereIsNotMade)
{
    // Three equal scores: two in March, one in April. The later update moves the first to May
    // without adjusting the counts.
    for (const auto& [code, madeOn] : {std::pair{"0000000000001", kMarch}, {"0000000000002", kMarch}, {"0000000000003", QDate(2026, 4, 1)}})
        ASSERT_TRUE(store->Accept(Score(QLatin1String(code), 4000, madeOn)).stored);
    const std::string move = "UPDATE scores SET made_on = '2026-05-02' WHERE code = '0000000000001'";
    if (OnPostgres()) {
        PgConnection c = ConnectPg(address);
        // amcheck is the PostgreSQL extension used for index checks. It is created here so that
        // the engine's own check can run and report "ok".
        ASSERT_TRUE(ExecPg(c.get(), "SET client_min_messages = warning; CREATE EXTENSION IF NOT EXISTS amcheck"));
    }
    site::IntegrityReport report = store->CheckIntegrity();
    EXPECT_EQ(report.engineCheck, QStringLiteral("ok")) << report.notChecked.toStdString();
    EXPECT_TRUE(report.unreadable.isEmpty()) << report.unreadable.toStdString();
    // Before the update, the row total and the counted total agree, and no board is listed as off.
    EXPECT_EQ(report.rows, 3);
    EXPECT_EQ(report.counted, 3);
    EXPECT_TRUE(report.boardsOff.empty());

    if (OnPostgres()) {
        ASSERT_TRUE(ExecPg(ConnectPg(address).get(), move.c_str()));
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(address.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, move.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    report = store->CheckIntegrity();
    EXPECT_EQ(report.rows, 3);
    EXPECT_EQ(report.counted, 3);
    // After the move, the March board counts 2 but holds 1 row, and the May board holds 1 row but
    // counts 0. Both totals are still 3, so only the per-board comparison reveals the drift.
    EXPECT_EQ(report.boardsOff, (std::vector<QString>{QStringLiteral("2026-05: 1 rows, counted 0"),
                                                      QStringLiteral("2026-03: 1 rows, counted 2")}));

    // Not there: a SQLite file, or a PostgreSQL schema without the store's tables.
    QString nowhere = dir.filePath(QStringLiteral("nowhere.sqlite"));
    if (OnPostgres()) {
        ASSERT_TRUE(ExecPg(ConnectPg(address).get(),
                           "SET client_min_messages = warning; DROP SCHEMA IF EXISTS veldoran_none CASCADE; CREATE SCHEMA veldoran_none"));
        nowhere = address + QStringLiteral(" options='-c search_path=veldoran_none'");
    }
    // OpenExistingStore throws StoreMissing where the store is absent, and the checks below show
    // it created neither the file nor any table.
    EXPECT_THROW(site::OpenExistingStore(nowhere), site::StoreMissing);
    if (OnPostgres()) {
        PgConnection c = ConnectPg(address);
        PGresult* r = PQexec(c.get(), "SELECT count(*) FROM pg_tables WHERE schemaname = 'veldoran_none'");
        EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), "0");
        PQclear(r);
        ExecPg(c.get(), "SET client_min_messages = warning; DROP SCHEMA veldoran_none CASCADE");
    } else {
        EXPECT_FALSE(QFile::exists(nowhere));
    }
    EXPECT_EQ(site::OpenExistingStore(address)->Count(), 3) << "a store that is there opens";
}

TEST_P(StoreTest, OneStoreHoldsTheListWriterAndAnotherReadsWhatItPublished)
{
    auto other = OpenOneConnection({});
    // HoldListWriter is exclusive across stores on one database. A second store is refused, and
    // the holder asking again keeps it.
    ASSERT_TRUE(store->HoldListWriter());
    EXPECT_FALSE(other->HoldListWriter());
    EXPECT_TRUE(store->HoldListWriter()) << "held until it is let go";

    // What the other has seen so far; on PostgreSQL earlier tests published in the same database.
    const site::PublishedLists start = other->ListsPublishedAfter(0);
    // The first list's length is given explicitly, so its trailing NUL is part of the bytes. The
    // second list is empty. The pair passed last is the acceptance and removal counts the
    // publication covers.
    const int64_t first = store->PublishLists({{QStringLiteral("a.txt"), QByteArray("\x82\xa0\r\n\0", 6)},
                                               {QStringLiteral("b.txt"), QByteArray()}},
                                              {5, 1});
    EXPECT_GT(first, start.generation);
    // On PostgreSQL the other learns of it by notification, or by asking the store every 2 s.
    auto waitFor = [&](int64_t after, int64_t generation) {
        site::PublishedLists seen = other->ListsPublishedAfter(after);
        for (const Clock::time_point end = Clock::now() + 5s; seen.generation < generation && Clock::now() < end;
             std::this_thread::sleep_for(20ms))
            seen = other->ListsPublishedAfter(after);
        return seen;
    };
    site::PublishedLists seen = waitFor(start.generation, first);
    EXPECT_EQ(seen.generation, first);
    EXPECT_EQ(seen.covered, (site::ListChanges{5, 1}));
    ASSERT_EQ(seen.lists.size(), 2u);
    // Published lists come back in no promised order, so they are sorted by name before comparing.
    std::sort(seen.lists.begin(), seen.lists.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(seen.lists[0].bytes, QByteArray("\x82\xa0\r\n\0", 6));
    EXPECT_TRUE(seen.lists[1].bytes.isEmpty());

    // Only what changed since the generation the other holds.
    const int64_t second = store->PublishLists({{QStringLiteral("b.txt"), QByteArray("b")}}, {6, 1});
    // Asking after the first generation returns only the list republished in the second.
    seen = waitFor(first, second);
    ASSERT_EQ(seen.lists.size(), 1u);
    EXPECT_EQ(seen.lists[0].name, QStringLiteral("b.txt"));
    // Asking after the latest generation returns no lists.
    EXPECT_EQ(other->ListsPublishedAfter(second).lists.size(), 0u);

    // Changes counted by one store are seen by the other.
    const site::ListChanges counted = other->Changes();
    ASSERT_TRUE(store->Accept(Score(QStringLiteral("0000000000501"), 4000, kMarch)).stored);
    // One acceptance through the first store raises the acceptance count that the other store
    // reads by one.
    EXPECT_EQ(other->Changes(), (site::ListChanges{counted.acceptances + 1, counted.removals}));

    // The writer gone, the other takes its part (PostgreSQL asks again once a second).
    store.reset();
    // The writer's role is freed when its store is destroyed. Taking it may not succeed at once,
    // so it is retried every 50 ms for up to five seconds.
    bool taken = other->HoldListWriter();
    for (const Clock::time_point end = Clock::now() + 5s; !taken && Clock::now() < end; std::this_thread::sleep_for(50ms))
        taken = other->HoldListWriter();
    EXPECT_TRUE(taken);
}

TEST_P(StoreTest, EveryQueryReadsAnIndexAndTheListsAndBoardsNeedNoSort)
{
    // The planner may well sort or scan a small table instead; with sorting and whole-table scans
    // priced out, a plan without them shows that an index gives each query its rows, and the
    // lists' and boards' order by itself.
    const site::sql::RowQueries& rows = OnPostgres() ? site::sql::PostgresRowQueries() : site::sql::SqliteRowQueries();
    struct Case {
        const char* what;
        std::string query;
        std::vector<std::string> params;
        const char* sqliteUses;
        const char* postgresUses;
    };
    // Each case gives a query, parameters of the kind it takes, and the part of each engine's plan
    // that names the index or key it must use.
    const Case cases[] = {
        {"the overall list", rows.best, {"1", "3000", "0"}, "scores_by_rank", "scores_by_rank"},
        {"a board's later page", rows.best, {"0", "50", "500"}, "scores_by_rank", "scores_by_rank"},
        {"a month's list", rows.bestOfMonth, {"1", "2026-03", "3000", "0"}, "scores_by_month", "scores_by_month"},
        {"a run", rows.run, {"1"}, "INTEGER PRIMARY KEY", "scores_pkey"},
        {"a run's ranks", site::sql::kRanksOfRunQuery, {"1"}, "INTEGER PRIMARY KEY", "scores_pkey"},
        {"a run's replay", rows.replayOf, {"1"}, "run_replays USING INTEGER PRIMARY KEY", "run_replays_pkey"},
        {"the newest runs", rows.newest, {"20"}, "SCAN s", "scores_pkey"},
        {"a name's runs", rows.runsOf, {"名前", "50"}, "scores_by_name", "scores_by_name"},
        {"the run of a record", site::sql::kFindRunQuery, {"名前", "4000", "1"}, "scores_by_name", "scores_by_name"},
        {"the run of a dated record", site::sql::kFindRunOnQuery, {"名前", "4000", "1", "2026-03-14"}, "scores_by_name",
         "scores_by_name"},
        {"a board's count", site::sql::kCountQuery, {"off:all"}, "band_counts USING PRIMARY KEY", "band_counts_pkey"},
        {"runs to verify", rows.runsAfter, {"0", "64"}, "INTEGER PRIMARY KEY", "scores_pkey"},
        {"a sender's last minute", site::sql::kSendsOfSenderQuery, {"192.0.2.1", "1900000000000"},
         "recent_sends_by_sender", "recent_sends_by_sender"},
    };
    for (const Case& c : cases) {
        std::string plan;
        if (OnPostgres()) {
            PgConnection pg = ConnectPg(address);
            // These settings last for the session, which is why they are applied to the fresh
            // connection used for this case's EXPLAIN.
            ASSERT_TRUE(ExecPg(pg.get(), "SET enable_sort = off; SET enable_seqscan = off"));
            std::vector<const char*> values;
            for (const std::string& p : c.params)
                values.push_back(p.c_str());
            // Parameters are passed as text with types left to the server, so the plan is for the
            // query as the store sends it.
            PGresult* r = PQexecParams(pg.get(), ("EXPLAIN " + c.query).c_str(), int(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
            for (int i = 0; i < PQntuples(r); ++i)
                plan += std::string(PQgetvalue(r, i, 0)) + "\n";
            PQclear(r);
            EXPECT_NE(plan.find(c.postgresUses), std::string::npos) << c.what << ":\n" << plan;
            EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << c.what << ":\n" << plan;
            EXPECT_EQ(plan.find("Sort"), std::string::npos) << c.what << ":\n" << plan;
        } else {
            sqlite3* db = nullptr;
            sqlite3_stmt* q = nullptr;
            ASSERT_EQ(sqlite3_open(address.toUtf8().constData(), &db), SQLITE_OK);
            // On SQLite the plan is taken without binding the parameters. The fourth column of
            // each plan row is its detail text.
            ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + c.query).c_str(), -1, &q, nullptr), SQLITE_OK);
            while (sqlite3_step(q) == SQLITE_ROW)
                plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 3))) + "\n";
            sqlite3_finalize(q);
            sqlite3_close(db);
            EXPECT_NE(plan.find(c.sqliteUses), std::string::npos) << c.what << ":\n" << plan;
            // A "TEMP B-TREE" in a SQLite plan means the rows are sorted or grouped after reading,
            // which an index order should make unnecessary.
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ":\n" << plan;
            // A whole scan only where the table's own order is the answer's (the newest, by id, back from the end).
            if (std::string(c.sqliteUses) != "SCAN s")
                EXPECT_EQ(plan.find("SCAN "), std::string::npos) << c.what << ":\n" << plan;
        }
    }
}

// Deadlines short enough for a test to wait them out.
site::StoreDeadlines ShortDeadlines()
{
    // Each deadline is well under the five-second bound the tests use to tell a kept deadline from
    // a missed one.
    site::StoreDeadlines d;
    d.connect = 1000ms;
    d.statement = 1500ms;
    d.lock = 500ms;
    d.poolWait = 300ms;
    return d;
}

// What an operation on a store ended in, and how long it took.
struct Outcome {
    std::string kind;  // "done", "unavailable" or "error"
    std::string message;
    int64_t tookMs = 0;
};

// The handlers are tried in order, so a StoreUnavailable is reported as "unavailable" before the
// general handler can claim it. Time is measured in every outcome, including exceptions.
Outcome Describe(const std::function<void()>& operation)
{
    const Clock::time_point start = Clock::now();
    Outcome o{"done", {}, 0};
    try {
        operation();
    } catch (const site::StoreUnavailable& e) {
        o = {"unavailable", e.what(), 0};
    } catch (const std::exception& e) {
        o = {"error", e.what(), 0};
    }
    o.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return o;
}

// Runs the operation on a thread of its own. One still waiting after `limit` has missed its
// deadline: `unblock` then frees it, so the test fails instead of hanging.
Outcome Attempt(const std::function<void()>& operation, std::chrono::seconds limit, const std::function<void()>& unblock)
{
    // get still waits for the operation to finish after unblock. A missed deadline therefore shows
    // as a long tookMs rather than a hung test, provided unblock really frees it.
    auto result = std::async(std::launch::async, Describe, operation);
    if (result.wait_for(limit) != std::future_status::ready)
        unblock();
    return result.get();
}

// Another session holding the scores table, as a stuck writer would: on SQLite a write
// transaction (readers go on past it), on PostgreSQL an exclusive lock (nothing goes past it).
class TableHolder {
public:
    // On PostgreSQL, `watch_` is a second session for inspecting waiters while `pg_` sits inside
    // its locking transaction. On SQLite, BEGIN IMMEDIATE takes the write lock at once, waiting up
    // to five seconds for any other writer.
    TableHolder(bool postgres, const QString& address) : pg_(nullptr, &PQfinish), watch_(nullptr, &PQfinish)
    {
        if (postgres) {
            pg_ = ConnectPg(address);
            watch_ = ConnectPg(address);
            // The lock timeout bounds how long the holder itself waits to get the lock, should
            // another session have the table.
            held_ = ExecPg(pg_.get(), "SET lock_timeout = '5s'; BEGIN; LOCK TABLE scores IN ACCESS EXCLUSIVE MODE");
        } else {
            held_ = sqlite3_open_v2(address.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_busy_timeout(db_, 5000) == SQLITE_OK &&
                    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~TableHolder() { Release(); }
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;

    bool Held() const { return held_; }

    // Rolling back ends the transaction and with it the lock or write hold. Each handle is cleared
    // after use, so a second call, or the destructor after an explicit call, does nothing.
    void Release()
    {
        if (pg_) {
            ExecPg(pg_.get(), "ROLLBACK");
            pg_.reset();
        }
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
        held_ = false;
    }

    // Waits (at most 5 s) until another session waits for the table. SQLite shows its waiters
    // to no other connection, so there it is a pause long enough for a thread to get there.
    bool WaitForAWaiter()
    {
        // Without `watch_`, which is always the case on SQLite, success is assumed after a fixed
        // pause.
        if (!watch_) {
            std::this_thread::sleep_for(300ms);
            return true;
        }
        for (const Clock::time_point end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
            PGresult* r = PQexec(watch_.get(), "SELECT count(*) FROM pg_stat_activity "
                                               "WHERE wait_event_type = 'Lock' AND datname = current_database()");
            const bool waiting = PQresultStatus(r) == PGRES_TUPLES_OK && std::atoi(PQgetvalue(r, 0, 0)) > 0;
            PQclear(r);
            if (waiting)
                return true;
        }
        return false;
    }

private:
    PgConnection pg_;
    PgConnection watch_;
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

TEST_P(StoreTest, AHeldTableCostsTheAcceptanceAtItsDeadlineAndNothingOnceReleased)
{
    // A store with short deadlines on a single connection. Its first acceptance, before the table
    // is held, shows the connection works.
    auto hurried = OpenOneConnection(ShortDeadlines());
    ASSERT_TRUE(hurried->Accept(Score(QStringLiteral("0000000000201"), 4000, kMarch)).stored);
    TableHolder holder(OnPostgres(), address);
    ASSERT_TRUE(holder.Held());

    // If the acceptance is still waiting after ten seconds, the table is released, so a missed
    // deadline fails the test instead of hanging it.
    const Outcome accept = Attempt([&] { hurried->Accept(Score(QStringLiteral("0000000000202"), 5000, kMarch)); }, 10s,
                                   [&] { holder.Release(); });
    EXPECT_EQ(accept.kind, "unavailable") << accept.message;
    // Five seconds is far above the lock deadline, and still short of the holder's own five-second
    // timeouts.
    EXPECT_LT(accept.tookMs, 5000) << "the lock wait ends at its deadline (500 ms)";
    // SQLite's readers go on past the writer, so the lists can still be written; PostgreSQL's
    // exclusive lock stops a read too, at the same deadline.
    const Outcome read = Attempt([&] { hurried->Best(protocol::Wind::On, 10); }, 10s, [&] { holder.Release(); });
    EXPECT_EQ(read.kind, OnPostgres() ? "unavailable" : "done") << read.message;
    EXPECT_LT(read.tookMs, 5000);

    // The same connection serves again once the table is free.
    holder.Release();
    // The code that failed under the hold is accepted now, so the failed attempt stored nothing.
    EXPECT_TRUE(hurried->Accept(Score(QStringLiteral("0000000000202"), 5000, kMarch)).stored);
    EXPECT_EQ(hurried->Count(), 2);
}

TEST_P(StoreTest, WhenEveryConnectionIsBusyARequestGivesUpAtThePoolWait)
{
    // The lock wait is long here, so the first request is still inside when the second comes.
    site::StoreDeadlines deadlines = ShortDeadlines();
    // A long lock wait and statement deadline keep the first request holding the only connection,
    // while the second gives up at the short pool wait.
    deadlines.lock = 8s;
    deadlines.statement = 10s;
    auto pooled = OpenOneConnection(deadlines);
    TableHolder holder(OnPostgres(), address);
    ASSERT_TRUE(holder.Held());
    // The first request runs without a bound, because releasing the table is what lets it finish.
    auto first = std::async(std::launch::async, Describe,
                            [&] { pooled->Accept(Score(QStringLiteral("0000000000301"), 4000, kMarch)); });
    // Waits until the first request is blocked on the table, so it surely holds the pool's one
    // connection when the second request comes.
    ASSERT_TRUE(holder.WaitForAWaiter());

    const Outcome second = Attempt([&] { pooled->Accept(Score(QStringLiteral("0000000000302"), 5000, kMarch)); }, 10s,
                                   [&] { holder.Release(); });
    EXPECT_EQ(second.kind, "unavailable") << second.message;
    // The message names the pool as the cause, which tells this case apart from a lock wait timing
    // out.
    EXPECT_NE(second.message.find("no free connection"), std::string::npos) << second.message;

    holder.Release();
    const Outcome firstDone = first.get();
    EXPECT_EQ(firstDone.kind, "done") << firstDone.message;
    // The first request completes once the table is released, and is the only score stored.
    EXPECT_EQ(pooled->Count(), 1);
}

// The parameter string becomes the test name's suffix, so each test appears once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// The throwaway cluster's process serving one session, stopped until resumed: a server that
// takes the connection's bytes and never answers.
class StoppedProcess {
public:
    // SIGSTOP freezes the backend without closing its socket. The server then accepts the client's
    // bytes but never replies. Stopped stays false when the pid is unknown or the signal fails.
    explicit StoppedProcess(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
    // Resuming in the destructor means a failed assertion never leaves a backend of the cluster
    // stopped.
    ~StoppedProcess() { Resume(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    bool Stopped() const { return stopped_; }
    void Resume()
    {
        if (stopped_)
            kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// The processes serving the sessions of one application name.
std::vector<pid_t> BackendsOf(PGconn* watch, const char* application)
{
    const char* params[] = {application};
    // The application name is passed as a parameter and matched exactly. A failed query yields an
    // empty list.
    PGresult* r = PQexecParams(watch, "SELECT pid FROM pg_stat_activity WHERE application_name = $1", 1, nullptr,
                               params, nullptr, nullptr, 0);
    std::vector<pid_t> pids;
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
        for (int i = 0; i < PQntuples(r); ++i)
            pids.push_back(pid_t(std::atoi(PQgetvalue(r, i, 0))));
    PQclear(r);
    return pids;
}

using PostgresStoreTest = StoreTest;

TEST_P(PostgresStoreTest, AServerThatStopsAnsweringIsGivenUpAtTheDeadlineAndItsConnectionReplaced)
{
    const char* application = "veldoran_stalled";
    // The application name tags this store's connection, so its single backend can be found among
    // the cluster's sessions.
    auto store = site::OpenPostgresStore(address + QStringLiteral(" application_name=") + QLatin1String(application), 1,
                                         ShortDeadlines());
    ASSERT_TRUE(store->Accept(Score(QStringLiteral("0000000000401"), 4000, kMarch)).stored);
    PgConnection watch = ConnectPg(address);
    const std::vector<pid_t> before = BackendsOf(watch.get(), application);
    ASSERT_EQ(before.size(), 1u);

    StoppedProcess stopped(before[0]);
    ASSERT_TRUE(stopped.Stopped());
    // Stopping the backend makes the acceptance wait for an answer. It must give up at the
    // statement deadline, and if it has not given up after ten seconds the backend is resumed.
    const Outcome accept = Attempt([&] { store->Accept(Score(QStringLiteral("0000000000402"), 5000, kMarch)); }, 10s,
                                   [&] { stopped.Resume(); });
    EXPECT_EQ(accept.kind, "unavailable") << accept.message;
    EXPECT_LT(accept.tookMs, 5000) << "no answer is waited for past the deadline (1500 ms)";
    stopped.Resume();

    // A new connection takes the stopped one's place; the old one, given up, ends.
    EXPECT_TRUE(store->Accept(Score(QStringLiteral("0000000000402"), 5000, kMarch)).stored);
    // Right after the replacement, both the old and the new backend may still be listed. Polling
    // until exactly one remains shows that the old one has ended.
    std::vector<pid_t> after = BackendsOf(watch.get(), application);
    for (const Clock::time_point end = Clock::now() + 5s; after.size() != 1 && Clock::now() < end;
         std::this_thread::sleep_for(20ms))
        after = BackendsOf(watch.get(), application);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresStoreTest, ::testing::Values("postgres"),
                         [](const auto& info) { return std::string(info.param); });

// A loopback port that takes connections and never answers.
struct SilentPort {
    // Binding to port 0 on loopback lets the system pick a free port, read back by getsockname.
    // `port` stays 0 if any step fails.
    SilentPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The socket listens but never accepts. The system still completes connections up to the
        // backlog, so a client connects and then waits for bytes that never come.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentPort() { Close(); }
    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int fd = -1;
    int port = 0;
};

TEST(PostgresStore, AnAddressThatRefusesOrNeverAnswersIsUnavailableByTheConnectDeadline)
{
    SilentPort silent;
    ASSERT_GT(silent.port, 0);
    // Taken from a port that was bound and then closed, so nothing listens there and a connection
    // is refused.
    int closedPort = 0;
    {
        SilentPort closing;
        closedPort = closing.port;
    }
    struct Case {
        const char* what;
        int port;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"a closed port", closedPort, "cannot connect"},
        {"a port that never answers", silent.port, "no answer within 1000 ms"},
    };
    for (const Case& c : cases) {
        const QString address = QStringLiteral("host=127.0.0.1 port=%1 dbname=veldoran").arg(c.port);
        const Outcome open = Attempt([&] { site::OpenPostgresStore(address, 1, ShortDeadlines()); }, 10s,
                                     [&] { silent.Close(); });
        EXPECT_EQ(open.kind, "unavailable") << c.what << ": " << open.message;
        EXPECT_NE(open.message.find(c.reasonPart), std::string::npos) << c.what << ": " << open.message;
        EXPECT_LT(open.tookMs, 5000) << c.what;
    }
}

TEST(SqliteStore, AStatementRunningPastItsDeadlineIsInterrupted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scores.sqlite"));
    // Opening a store creates the file and its schema. The store itself is discarded, and the rows
    // are then inserted directly.
    site::OpenSqliteStore(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // A recursive query inserts 2000 rows with thirteen-digit zero-padded codes and rising scores,
    // all on one March day.
    const int filled = sqlite3_exec(db,
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                    "INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address) "
                                    "SELECT printf('%013d', i), 'run-' || i, 'n', 3000 + i, '2026-03-14', '', '' FROM n",
                                    nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(filled, SQLITE_OK);

    // A deadline already past when the query starts: reading 2000 rows runs into it.
    site::StoreDeadlines none;
    // A zero statement deadline has already passed when the read begins. Reading up to 3000 rows
    // then takes long enough to be interrupted.
    none.statement = 0ms;
    const Outcome hurried = Describe([&] { site::OpenSqliteStore(path, none)->Best(protocol::Wind::On, 3000); });
    EXPECT_EQ(hurried.kind, "unavailable") << hurried.message;
    // A store with default deadlines then reads all 2000 rows, so the interrupted read changed
    // nothing in the file.
    EXPECT_EQ(site::OpenSqliteStore(path)->Best(protocol::Wind::On, 3000).size(), 2000u);
}

}  // namespace
