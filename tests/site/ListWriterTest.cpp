// Several site processes on one store, as behind nginx: one writes the lists from the store, the
// others copy what it published into their own folders, and a process answers a sender only once
// its own folder's lists show the new score.
#include "SiteFixture.h"

#include "ranking/RankingFile.h"

#include <QDir>
#include <QProcess>

#include <algorithm>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using sitetest::CodeFor;
using sitetest::SubmissionBody;

const QDate kToday(2026, 3, 14);

// A site process over the shared database, with a served folder of its own.
struct Process {
    Process(const QString& home, const QString& name)
    {
        publicDir = home + u'/' + name;
        QDir().mkpath(publicDir);
        site::SiteConfig config;
        config.publicDir = publicDir;
        config.logPath = home + u'/' + name + QStringLiteral(".log");
        config.Today = [] { return kToday; };
        config.regenerateIntervalMs = 10;
        config.pollIntervalMs = 50;
        config.submissionsPerMinute = 0;
        server = std::make_unique<site::Site>(config, site::OpenSqliteStore(home + QStringLiteral("/scores.sqlite")));
        port = server->Start(QStringLiteral("127.0.0.1"), 0);
        EXPECT_GT(port, 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }

    std::string Post(const game::Replay& run, int key, const QString& name)
    {
        const auto r = client->Post("/veldoran_lank.cgi", SubmissionBody(CodeFor(kToday, run.finalScore, {1, key, 1}) + name, run),
                                    "application/x-www-form-urlencoded");
        return r ? r->get_header_value("X-Veldoran-Result") : "no answer";
    }

    // The names in a list this process serves, best first.
    QStringList Listed(const char* list)
    {
        QStringList names;
        if (const auto r = client->Get(list); r && r->status == 200)
            for (const auto& e : ranking::ParseRanking(QByteArray::fromStdString(r->body)))
                names << e.name;
        return names;
    }

    // The list once it equals `expected`, or as it stands after 5 s.
    QStringList ListedOnceItIs(const char* list, const QStringList& expected)
    {
        QStringList names = Listed(list);
        for (auto end = std::chrono::steady_clock::now() + 5s; names != expected && std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(20ms))
            names = Listed(list);
        return names;
    }

    QString publicDir;
    std::unique_ptr<site::Site> server;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST(ListWriterTest, OneProcessWritesTheListsTheOthersCopyThemAndOneTakesOverWhenItStops)
{
    QTemporaryDir home;
    // Best first, so each name's place is known.
    std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 3);
    ASSERT_EQ(runs.size(), 3u);
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.finalScore > b.finalScore; });
    ASSERT_GT(runs[0].finalScore, runs[1].finalScore);
    ASSERT_GT(runs[1].finalScore, runs[2].finalScore);
    const QStringList names{QStringLiteral("一番"), QStringLiteral("二番"), QStringLiteral("三番")};

    auto writer = std::make_unique<Process>(home.path(), QStringLiteral("writer"));
    Process copier(home.path(), QStringLiteral("copier"));

    // The copier's folder shows the score, which only the writer read from the store.
    ASSERT_EQ(copier.Post(runs[0], 0, names[0]), "accepted");
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net.txt", {names[0]}), QStringList{names[0]});
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net_3.txt", {names[0]}), QStringList{names[0]});
    EXPECT_EQ(writer->ListedOnceItIs("/veldoran_net.txt", {names[0]}), QStringList{names[0]});
    ASSERT_EQ(writer->Post(runs[1], 1, names[1]), "accepted");
    // A writing a moment before may make the answer not wait for the next (as under load): the
    // list shows the score within the interval.
    EXPECT_EQ(writer->ListedOnceItIs("/veldoran_net.txt", names.mid(0, 2)), names.mid(0, 2));
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net.txt", names.mid(0, 2)), names.mid(0, 2));

    // A removal by the command, which writes a folder of its own: the running processes learn of
    // it from the store and both folders follow.
    QTemporaryDir commandFolder;
    QProcess remove;
    remove.start(QStringLiteral(VELDORAN_SITE_PROGRAM),
                 {QStringLiteral("remove"), QStringLiteral("--database"), home.filePath(QStringLiteral("scores.sqlite")),
                  QStringLiteral("--public"), commandFolder.path(), QStringLiteral("--rank"), QStringLiteral("1")});
    ASSERT_TRUE(remove.waitForFinished(30000));
    ASSERT_EQ(remove.exitCode(), 0) << remove.readAllStandardError().toStdString();
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net.txt", {names[1]}), QStringList{names[1]});
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net_3.txt", {names[1]}), QStringList{names[1]});
    EXPECT_EQ(writer->ListedOnceItIs("/veldoran_net.txt", {names[1]}), QStringList{names[1]});

    // The writer gone, the copier takes its part and its lists show the next score.
    writer.reset();
    ASSERT_EQ(copier.Post(runs[2], 2, names[2]), "accepted");
    EXPECT_EQ(copier.ListedOnceItIs("/veldoran_net.txt", names.mid(1, 2)), names.mid(1, 2));
}

}  // namespace
