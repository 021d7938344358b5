// The per-sender submission limit: the table one process keeps (its window, its bound and what
// a flood of distinct senders does to it), and the limit over two site processes on one store.
#include "site/submissions/SenderLimit.h"

#include "SiteFixture.h"

#include <QDir>
#include <QProcess>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using site::SenderLimit;

TEST(SenderLimit, ASenderIsRefusedWhileItsLastMinuteHoldsItsLimit)
{
    // Limit 3. Each step: seconds after the first send, the sender, whether it may send.
    struct Step {
        int at;
        const char* sender;
        bool allowed;
    };
    const Step steps[] = {
        {0, "192.0.2.1", true},   {0, "192.0.2.1", true},   {20, "192.0.2.1", true},
        {20, "192.0.2.1", false}, {59, "192.0.2.1", false}, {60, "192.0.2.1", false},  // a whole minute holds 3
        {20, "192.0.2.2", true},  // another sender has a count of its own
        {65, "192.0.2.1", true},  // the two of second 0 are out of its window: two places
        {66, "192.0.2.1", true},  {67, "192.0.2.1", false}, {84, "192.0.2.1", false},
        {85, "192.0.2.1", true},  // the one of second 20 is out too
    };
    SenderLimit limit(3, 64);
    const auto start = SenderLimit::Clock::now();
    for (const Step& s : steps)
        EXPECT_EQ(limit.Allow(s.sender, start + std::chrono::seconds(s.at)), s.allowed) << s.sender << " at " << s.at << " s";

    SenderLimit none(0, 64);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(none.Allow("192.0.2.1", start));
}

TEST(SenderLimit, AFloodOfDistinctSendersStaysInTheTableAndResetsNoSendersCount)
{
    SenderLimit limit(3, 256);
    ASSERT_EQ(limit.Capacity(), 256u);
    EXPECT_LE(limit.MemoryBytes(), 256u * 100);
    const auto now = SenderLimit::Clock::now();
    ASSERT_TRUE(limit.Allow("2001:db8:1::/64", now));
    ASSERT_TRUE(limit.Allow("2001:db8:1::/64", now));
    // A hundred times the table's places, each sender once: every one is let through (none is
    // refused for the table being full) and the table holds no more than its places.
    for (int i = 0; i < 25600; ++i)
        ASSERT_TRUE(limit.Allow("2001:db8:ff:" + std::to_string(i) + "::/64", now)) << i;
    EXPECT_EQ(limit.Senders(now), limit.Capacity());
    // The sender who sent twice kept its count: one more, then refused.
    EXPECT_TRUE(limit.Allow("2001:db8:1::/64", now));
    EXPECT_FALSE(limit.Allow("2001:db8:1::/64", now));
    EXPECT_TRUE(limit.Allow("2001:db8:2::/64", now));
    // A minute on, the flood's counts are spent and the places serve anyone.
    const auto later = now + 66s;
    EXPECT_EQ(limit.Senders(later), 0u);
    EXPECT_TRUE(limit.Allow("2001:db8:1::/64", later));
}

TEST(SenderLimit, SendersThatAllSentMoreThanOnceAreDisplacedLeastFirst)
{
    // Every place taken by a sender that sent twice; a sender that sent three times is still
    // counted after a flood of as many more such senders, and a new sender is let in.
    SenderLimit limit(4, 64);
    const auto now = SenderLimit::Clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(limit.Allow("198.51.100.1", now));
    for (int i = 0; i < 640; ++i) {
        const std::string sender = "203.0." + std::to_string(i / 256) + '.' + std::to_string(i % 256);
        ASSERT_TRUE(limit.Allow(sender, now));
        ASSERT_TRUE(limit.Allow(sender, now));
    }
    EXPECT_TRUE(limit.Allow("198.51.100.9", now));
    EXPECT_TRUE(limit.Allow("198.51.100.1", now));
    EXPECT_FALSE(limit.Allow("198.51.100.1", now));
}

// A veldoran-site process serving on a free loopback port, over a store it may share.
class SiteProcess {
public:
    SiteProcess(const QString& database, const QString& folder)
    {
        QDir().mkpath(folder + QStringLiteral("/public"));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(VELDORAN_SITE_PROGRAM),
                       {QStringLiteral("serve"), QStringLiteral("--database"), database, QStringLiteral("--public"),
                        folder + QStringLiteral("/public"), QStringLiteral("--log"), folder + QStringLiteral("/site.log"),
                        QStringLiteral("--state"), folder + QStringLiteral("/site-state.txt"), QStringLiteral("--base-url"),
                        QStringLiteral("http://127.0.0.1/"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        // The program prints its port once it listens.
        if (process_.waitForStarted(10000) && process_.waitForReadyRead(30000))
            port_ = QString::fromLatin1(process_.readLine()).trimmed().toInt();
        if (port_ > 0)
            client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    }
    ~SiteProcess()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    int Port() const { return port_; }
    std::string Post(const std::string& body)
    {
        client_->set_read_timeout(60, 0);
        const auto r = client_->Post("/veldoran_lank.cgi", body, "application/x-www-form-urlencoded");
        return r ? r->get_header_value("X-Veldoran-Result") : "no answer";
    }

private:
    QProcess process_;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
};

TEST(SenderLimit, TwoProcessesOnOneStoreAcceptTwelveAMinuteFromOneSender)
{
    const std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 30);
    ASSERT_EQ(runs.size(), 30u);
    QTemporaryDir home;
    const QString database = home.filePath(QStringLiteral("scores.sqlite"));
    SiteProcess first(database, home.filePath(QStringLiteral("first")));
    SiteProcess second(database, home.filePath(QStringLiteral("second")));
    ASSERT_GT(first.Port(), 0);
    ASSERT_GT(second.Port(), 0);

    // Thirty distinct runs from 127.0.0.1, every other one to each process, as a balancer sends them.
    const QDate today = QDate::currentDate();
    std::map<std::string, int> results;
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string body =
            sitetest::SubmissionBody(sitetest::CodeFor(today, runs[i].finalScore, {1, int(i % 10), 1 + int(i / 10)}) + "送信者", runs[i]);
        ++results[(i % 2 == 0 ? first : second).Post(body)];
    }
    EXPECT_EQ(results, (std::map<std::string, int>{{"accepted", 12}, {"too-many-submissions", 18}}));
    EXPECT_EQ(site::OpenSqliteStore(database)->Count(), 12);
}

}  // namespace
