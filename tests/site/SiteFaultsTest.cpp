// The site when what it stands on fails or lies: a database that stalls or does not answer, lists
// that cannot be written, and senders as a balancer reports them.
#include "SiteFixture.h"

#include "site/commands/Status.h"

#include "platform/RecordFile.h"
#include "ranking/RankingFile.h"

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using sitetest::CodeFor;
using sitetest::SubmissionBody;
using sitetest::TestSite;

const QDate kToday(2026, 3, 14);

// A site over a store of the test's own: serving publicDir, logging into home, on kToday.
site::SiteConfig OwnStoreConfig(const QTemporaryDir& home, const QString& publicDir)
{
    site::SiteConfig config;
    config.publicDir = publicDir;
    config.logPath = home.filePath(QStringLiteral("site.log"));
    config.Today = [] { return kToday; };
    return config;
}

// A store that holds every Accept until let go, then says the database did not answer in time.
class StalledStore : public site::ScoreStore {
public:
    site::Acceptance Accept(const site::NewScore&) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        --waiting_;
        throw site::StoreUnavailable("the database did not answer in time");
    }
    std::vector<site::StoredScore> Best(protocol::Wind, int, int64_t) override { return Read<std::vector<site::StoredScore>>(); }
    std::vector<site::StoredScore> BestOfMonth(protocol::Wind, int, int, int, int64_t) override
    {
        return Read<std::vector<site::StoredScore>>();
    }
    std::optional<site::Ranks> RankOf(const QString&) override { return std::nullopt; }
    std::optional<site::Ranks> RanksOfRun(int64_t) override { return std::nullopt; }
    bool Remove(const QString&) override { return false; }
    int64_t Count() override { return Read<int64_t>(); }
    int64_t Count(protocol::Wind) override { return Read<int64_t>(); }
    int64_t CountOfMonth(protocol::Wind, int, int) override { return Read<int64_t>(); }
    std::optional<site::StoredScore> Run(int64_t) override { return std::nullopt; }
    std::optional<QByteArray> ReplayOf(int64_t) override { return std::nullopt; }
    std::vector<site::StoredScore> Newest(int) override { return Read<std::vector<site::StoredScore>>(); }
    std::vector<site::StoredScore> RunsOf(const QString&, int) override { return Read<std::vector<site::StoredScore>>(); }
    std::optional<int64_t> FindRun(protocol::Wind, int32_t, const QString&, std::optional<QDate>) override { return std::nullopt; }
    std::vector<site::KeptRun> RunsAfter(int64_t, int) override { return {}; }
    QString Engine() const override { return QStringLiteral("stalled"); }
    bool HoldListWriter() override { return true; }
    site::ListChanges Changes() override { return {}; }
    int64_t PublishLists(const std::vector<site::ListFile>&, const site::ListChanges&) override { return 1; }
    site::PublishedLists ListsPublishedAfter(int64_t generation) override { return {generation, {}, {}}; }

    bool WaitUntilHolding(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= n; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // From now on the pages' reads fail as a database that does not answer makes them fail.
    void StopAnswering() { answering_ = false; }

private:
    template <class T>
    T Read()
    {
        if (!answering_)
            throw site::StoreUnavailable("the database did not answer in time");
        return T{};
    }
    std::atomic<bool> answering_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
};

TEST(SiteFaultsTest, AStalledDatabaseHoldsOnlySubmissionsAndTheyAreToldBusyWhenItGivesUp)
{
    QTemporaryDir home;
    const QString publicDir = home.filePath(QStringLiteral("public"));
    QDir().mkpath(publicDir);
    site::SiteConfig config = OwnStoreConfig(home, publicDir);
    config.submissionsPerMinute = 0;
    config.threads = 4;  // every submission thread ends up waiting on the database
    auto owned = std::make_unique<StalledStore>();
    StalledStore& store = *owned;
    site::Site s(config, std::move(owned));
    const int port = s.Start(QStringLiteral("127.0.0.1"), 0);
    ASSERT_GT(port, 0);

    const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
    constexpr int kSenders = 6;  // more than the submission threads: some wait in the queue
    std::atomic<int> answered{0};
    std::vector<std::string> results(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30);
            const auto r = client.Post("/veldoran_lank.cgi", SubmissionBody(CodeFor(kToday, run.finalScore, {1, i, 1}) + "名前", run),
                                       "application/x-www-form-urlencoded");
            results[size_t(i)] = r ? r->get_header_value("X-Veldoran-Result") + " " + std::to_string(r->status) : "no answer";
            ++answered;
        });
    }
    ASSERT_TRUE(store.WaitUntilHolding(config.threads));

    // With every submission thread held by the database, files are still served, each GET on a
    // new connection as a fresh visitor would come.
    for (int i = 0; i < 20; ++i) {
        httplib::Client visitor("127.0.0.1", port);
        visitor.set_read_timeout(10);
        const auto r = visitor.Get("/veldoran_net.txt");
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
    }
    EXPECT_EQ(answered.load(), 0) << "the submissions were still held while the files were served";

    store.Release();
    for (std::thread& t : senders)
        t.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, "store-unavailable 503");
}

// A store over a database that does not answer, which gives up on each acceptance at its own
// deadlines (here 2 s) or at the deadline the site sets for the submission, whichever comes first.
class SilentStore : public StalledStore {
public:
    site::Acceptance Accept(const site::NewScore&) override
    {
        std::this_thread::sleep_until(site::OperationDeadline::Cap(site::OperationDeadline::Clock::now() + std::chrono::seconds(2)));
        throw site::StoreUnavailable("the database did not answer in time");
    }
};

// More submissions than threads: those queued behind the waits of others are answered by their
// own deadline too, not after the waits of all those before them (here 4 rounds of 2 s).
TEST(SiteFaultsTest, EverySubmissionIsAnsweredBusyByItsDeadlineWhileTheDatabaseDoesNotAnswer)
{
    QTemporaryDir home;
    site::SiteConfig config = OwnStoreConfig(home, home.path());
    config.submissionsPerMinute = 0;
    config.threads = 2;
    config.submissionStoreWaitMs = 1000;
    site::Site s(config, std::make_unique<SilentStore>());
    const int port = s.Start(QStringLiteral("127.0.0.1"), 0);
    ASSERT_GT(port, 0);

    const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
    constexpr int kSenders = 8;
    std::vector<std::string> results(kSenders);
    std::vector<double> seconds(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30);
            const auto began = std::chrono::steady_clock::now();
            const auto r = client.Post("/veldoran_lank.cgi", SubmissionBody(CodeFor(kToday, run.finalScore, {1, i, 1}) + "名前", run),
                                       "application/x-www-form-urlencoded");
            seconds[size_t(i)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            results[size_t(i)] = r ? r->get_header_value("X-Veldoran-Result") + " " + std::to_string(r->status) : "no answer";
        });
    }
    for (std::thread& t : senders)
        t.join();
    for (int i = 0; i < kSenders; ++i) {
        EXPECT_EQ(results[size_t(i)], "store-unavailable 503") << i;
        // 1 s and the re-play; with the waits of those queued before it, it would be up to 8 s.
        EXPECT_LT(seconds[size_t(i)], 4.0) << i;
    }
}

// The pages kept before the database stopped answering are answered as they were, past their
// age; a page never made is answered busy.
TEST(SiteFaultsTest, AKeptPageIsAnsweredWhileTheDatabaseDoesNotAnswer)
{
    QTemporaryDir home;
    site::SiteConfig config = OwnStoreConfig(home, home.path());
    config.pageCacheMs = 200;
    auto owned = std::make_unique<StalledStore>();
    StalledStore& store = *owned;
    site::Site s(config, std::move(owned));
    const int port = s.Start(QStringLiteral("127.0.0.1"), 0);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    const auto top = client.Get("/");
    ASSERT_TRUE(top);
    ASSERT_EQ(top->status, 200);

    store.StopAnswering();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        const auto kept = client.Get("/");
        ASSERT_TRUE(kept) << i;
        EXPECT_EQ(kept->status, 200) << i;
        EXPECT_EQ(kept->body, top->body) << i;
    }
    const auto neverMade = client.Get("/boards/on/overall");
    ASSERT_TRUE(neverMade);
    EXPECT_EQ(neverMade->status, 503);
}

TEST(SiteFaultsTest, ListsThatCannotBeWrittenPromiseNoRankShowAsFailingAndAreTriedAgain)
{
    site::SiteConfig config;
    config.listRetryMs = 50;
    QTemporaryDir stateDir;
    config.statePath = stateDir.filePath(QStringLiteral("site-state.txt"));
    TestSite s(config);
    // A folder where the overall list should go: no list can be renamed over it, whoever runs this.
    const QString blocked = s.publicDir + QStringLiteral("/veldoran_net.txt");
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/in-the-way")));

    const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
    const httplib::Result r = s.Post(SubmissionBody(CodeFor(kToday, run.finalScore) + "名前", run));
    ASSERT_TRUE(r);
    EXPECT_EQ(s.ResultOf(r), "accepted");
    EXPECT_EQ(r->body.find("overall-rank"), std::string::npos) << "no rank is promised that no list shows";
    EXPECT_NE(r->body.find("反映が遅れています"), std::string::npos) << r->body;
    EXPECT_EQ(s.server->Store().Count(), 1) << "the score itself is stored";
    EXPECT_TRUE(site::LoadListWriteState(config.statePath).Failing());

    // Once the fault is gone, a later try writes the list with the score, and the state says so.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    ranking::RankingList listed;
    bool failing = true;
    for (int i = 0; i < 200 && (listed.empty() || failing); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QByteArray bytes;
        if (plat::ReadFileBytes(blocked, bytes))
            listed = ranking::ParseRanking(bytes);
        failing = site::LoadListWriteState(config.statePath).Failing();
    }
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].score, run.finalScore);
    EXPECT_FALSE(failing);
}

TEST(SiteFaultsTest, BehindABalancerTheSenderIsItsLastAddressAndIpv6CountsPerSlash64)
{
    site::SiteConfig config;
    config.trustForwardedFor = true;
    config.submissionsPerMinute = 2;
    TestSite s(config);
    auto postFrom = [&](std::initializer_list<const char*> lines) {
        httplib::Headers headers;
        for (const char* line : lines)
            headers.emplace("X-Forwarded-For", line);
        return s.ResultOf(s.client->Post("/veldoran_lank.cgi", headers, "LANK2=1", "application/x-www-form-urlencoded"));
    };
    struct Case {
        const char* what;
        std::initializer_list<const char*> lines;
        const char* result;
    };
    const Case cases[] = {
        {"the balancer's line after the client's own", {"9.9.9.9", "10.0.0.1, 203.0.113.5  "}, "malformed-code"},
        {"the same sender with trailing blanks", {"203.0.113.5\t "}, "malformed-code"},
        {"a third from it, under a new forged first line", {"1.2.3.4", "8.8.8.8,203.0.113.5"}, "too-many-submissions"},
        {"one IPv6 address", {"2001:db8:0:7::1"}, "malformed-code"},
        {"another of the same /64", {"2001:db8:0:7:ffff::2"}, "malformed-code"},
        {"a third of that /64", {"2001:db8::7:0:0:0:3"}, "too-many-submissions"},
        {"another /64", {"2001:db8:0:8::1"}, "malformed-code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(postFrom(c.lines), c.result) << c.what;

    QByteArray log;
    ASSERT_TRUE(plat::ReadFileBytes(s.home.filePath(QStringLiteral("site.log")), log));
    EXPECT_TRUE(log.contains(" 203.0.113.5 POST ")) << log.toStdString();
    EXPECT_FALSE(log.contains("9.9.9.9")) << log.toStdString();
    EXPECT_FALSE(log.contains("1.2.3.4")) << log.toStdString();
}

}  // namespace
