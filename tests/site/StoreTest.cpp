// The score store on both engines (SQLite always; PostgreSQL when the test runs inside a
// throwaway cluster, see CMakeLists.txt), and the net lists written from it.
#include "site/NetLists.h"
#include "site/Store.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "ranking/RankingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

using site::NewScore;
using site::ScoreStore;

// A fresh, empty store of the engine the test is instantiated for.
class StoreTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (std::string(GetParam()) == "postgres") {
            if (qEnvironmentVariableIsEmpty("PGDATABASE"))
                GTEST_SKIP() << "runs inside pg_virtualenv (ctest runs it there)";
            address = QStringLiteral("dbname=") + qEnvironmentVariable("PGDATABASE");
            auto wipe = site::OpenPostgresStore(address, 1);
            for (const auto& s : wipe->Best(1'000'000))
                wipe->Remove(s.code);
        } else {
            address = dir.filePath(QStringLiteral("scores.sqlite"));
        }
        store = site::OpenStore(address);
    }

    static NewScore Score(const QString& code, int32_t score, QDate madeOn, QString name = QStringLiteral("名前"))
    {
        return {code, QStringLiteral("run-") + code, std::move(name), score, madeOn, QStringLiteral("127.0.0.1")};
    }

    QTemporaryDir dir;
    QString address;
    std::unique_ptr<ScoreStore> store;
};

const QDate kMarch(2026, 3, 14);

TEST_P(StoreTest, RanksPlaceTiesBelowOlderScoresOverallAndInTheMonth)
{
    struct Case {
        const char* code;
        int32_t score;
        QDate madeOn;
        int64_t overall, month;
    };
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
    const auto best = store->Best(3);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].code, QStringLiteral("0000000000114"));
    EXPECT_EQ(best[2].code, QStringLiteral("0000000000115"));
    const auto march = store->BestOfMonth(2026, 3, 3000);
    ASSERT_EQ(march.size(), 3u);
    EXPECT_EQ(march[1].code, QStringLiteral("0000000000111"));
    EXPECT_EQ(march[2].code, QStringLiteral("0000000000113"));
    EXPECT_EQ(march[0].madeOn, kMarch);
    EXPECT_EQ(march[0].name, QStringLiteral("名前"));
}

TEST_P(StoreTest, ACodeOrARunIsStoredOnceAndRemovalTakesItAway)
{
    ASSERT_TRUE(store->Accept(Score(QStringLiteral("1234567890123"), 4000, kMarch)).stored);
    EXPECT_FALSE(store->Accept(Score(QStringLiteral("1234567890123"), 4000, kMarch)).stored);
    NewScore sameRun = Score(QStringLiteral("9999999999999"), 4000, kMarch);
    sameRun.replayDigest = QStringLiteral("run-1234567890123");
    EXPECT_FALSE(store->Accept(sameRun).stored);
    EXPECT_EQ(store->Version().count, 1);

    EXPECT_TRUE(store->Remove(QStringLiteral("1234567890123")));
    EXPECT_FALSE(store->Remove(QStringLiteral("1234567890123")));
    EXPECT_TRUE(store->Best(10).empty());
}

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
    EXPECT_EQ(stored.load(), 20);
    EXPECT_EQ(store->Version().count, 20);
}

TEST_P(StoreTest, ReopeningMigratesNothingTwiceAndKeepsTheScores)
{
    store->Accept(Score(QStringLiteral("1111111111111"), 3500, kMarch));
    store.reset();
    store = site::OpenStore(address);
    EXPECT_EQ(store->Version().count, 1);
}

TEST_P(StoreTest, ListsAreTheGamesRecordsBestFirstAndReadBackAsTheGameReadsThem)
{
    store->Accept(Score(QStringLiteral("0000000000001"), 3100, kMarch, QStringLiteral("山田\"太郎")));
    store->Accept(Score(QStringLiteral("0000000000002"), 4200, QDate(2026, 2, 1), QStringLiteral("Abc")));
    store->Accept(Score(QStringLiteral("0000000000003"), 3900, QDate(2025, 3, 1), QStringLiteral("去年")));
    QTemporaryDir served;
    QString error;
    ASSERT_TRUE(site::WriteNetLists(*store, served.path(), QDate(2026, 3, 20), &error)) << error.toStdString();

    QByteArray overall;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net.txt")), overall));
    EXPECT_EQ(overall, plat::EncodeCp932(QStringLiteral("\"Abc\",4200,\"02-01-2026\"\r\n"
                                                        "\"去年\",3900,\"03-01-2025\"\r\n"
                                                        "\"山田＂太郎\",3100,\"03-14-2026\"\r\n")));
    const ranking::RankingList read = ranking::ParseRanking(overall);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].name, QStringLiteral("山田＂太郎"));

    // March holds this year's March score only; last year's March score has gone with last year.
    QByteArray march, april;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net_3.txt")), march));
    EXPECT_EQ(march, plat::EncodeCp932(QStringLiteral("\"山田＂太郎\",3100,\"03-14-2026\"\r\n")));
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net_4.txt")), april));
    EXPECT_TRUE(april.isEmpty());
    EXPECT_EQ(QDir(served.path()).entryList(QDir::Files | QDir::Hidden).size(), 13) << "no temporary left behind";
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
        ASSERT_EQ(site::ListsMonthKey(c.today), site::ListsMonthKey(lastDay));
        QTemporaryDir served, servedLater;
        ASSERT_TRUE(site::WriteNetLists(*store, served.path(), c.today)) << c.when;
        ASSERT_TRUE(site::WriteNetLists(*store, servedLater.path(), lastDay)) << c.when;
        for (const auto& [month, expected] : c.lists) {
            QByteArray bytes, later;
            ASSERT_TRUE(plat::ReadFileBytes(served.filePath(site::MonthListName(month)), bytes));
            ASSERT_TRUE(plat::ReadFileBytes(servedLater.filePath(site::MonthListName(month)), later));
            EXPECT_EQ(bytes, later) << c.when << ", month " << month;
            QStringList names;
            for (const ranking::RankingEntry& e : ranking::ParseRanking(bytes)) {
                names << e.name;
                EXPECT_EQ(monthRank[e.name], names.size()) << c.when << ": " << e.name.toStdString();
            }
            EXPECT_EQ(names, expected) << c.when << ", month " << month;
        }
    }
    EXPECT_NE(site::ListsMonthKey(QDate(2025, 12, 31)), site::ListsMonthKey(QDate(2026, 1, 1)));
}

TEST_P(StoreTest, ListsHoldTheBest3000)
{
    for (int i = 0; i < 3005; ++i)
        store->Accept(Score(QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), 3000 + i, kMarch));
    QTemporaryDir served;
    ASSERT_TRUE(site::WriteNetLists(*store, served.path(), kMarch));
    QByteArray overall;
    ASSERT_TRUE(plat::ReadFileBytes(served.filePath(QStringLiteral("veldoran_net.txt")), overall));
    const ranking::RankingList read = ranking::ParseRanking(overall);
    ASSERT_EQ(read.size(), 3000u);
    EXPECT_EQ(read.front().score, 3000 + 3004);
    EXPECT_EQ(read.back().score, 3000 + 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
