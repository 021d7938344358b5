// The kept runs over HTTP: each accepted run's replay served as it was sent, found from what a
// list record shows, the wind-off boards apart from the wind-on ones, hostile run addresses
// refused, and the verify command finding a run altered in the database.
#include "SqliteFile.h"
#include "SiteFixture.h"

#include "online/KeptRuns.h"
#include "platform/Cp932.h"
#include "ranking/RankingFile.h"

#include <QProcess>
#include <sqlite3.h>

#include <iostream>
#include <thread>

namespace {

using sitetest::CodeFor;
using sitetest::SubmissionBody;
using sitetest::TestSite;

// Every code is made for this day, and the month lists looked up below follow from its month.
const QDate kToday(2026, 3, 14);

// A qualifying game played without wind.
game::Replay WindOffRun()
{
    // Seeds are tried in turn because with wind 0 the pilot may be hit before 3000 points, or the
    // drift may not end in a hit within its frame limit; 400 bounds the search.
    for (uint32_t seed = 1; seed < 400; ++seed) {
        sitetest::Pilot pilot(seed, 0);
        if (!pilot.SteerTo(3000))
            continue;
        game::Replay run = pilot.DriftToHit();
        if (!run.keys.empty())
            return run;
    }
    // ADD_FAILURE marks the test failed but still returns an empty replay, so the caller goes on
    // and fails on its own checks.
    ADD_FAILURE() << "no wind-off run";
    return {};
}

// Lists of the site's folder as the game reads them.
ranking::RankingList Listed(TestSite& s, const QString& name)
{
    // A failed request or any status but 200 gives an empty list, which ListedOnce treats as not
    // yet written.
    const httplib::Result r = s.client->Get("/" + name.toStdString());
    return r && r->status == 200 ? ranking::ParseRanking(QByteArray::fromStdString(r->body)) : ranking::RankingList{};
}

// Waits (at most 5 s) until a list holds `count` records.
ranking::RankingList ListedOnce(TestSite& s, const QString& name, size_t count)
{
    ranking::RankingList list = Listed(s, name);
    // Polls every 20 ms up to 250 times. The last list read is returned even if its size never
    // matched, so the caller's size check reports the failure.
    for (int i = 0; i < 250 && list.size() != count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list = Listed(s, name);
    }
    return list;
}

// A run as the test posted it: the name sent after the code, the replay, and the boards it should
// land on.
struct Sent {
    QString name;
    game::Replay run;
    protocol::Wind wind;
};

// Three wind-on runs branched from one seed and a wind-off run under a name shared with one of
// them are posted. The served lists are checked, and every list record must lead back to its exact
// replay, both by query and by run id.
TEST(SiteRuns, EachRunsReplayIsServedAsSentAndFoundFromTheListRecordThatShowsIt)
{
    site::SiteConfig config;
    // With 0 here, the four posts in a row below are all expected to be accepted.
    config.submissionsPerMinute = 0;
    TestSite s(config);
    std::vector<Sent> sent;
    const std::vector<game::Replay> windOn = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 3);
    // BranchingRuns stops short when the pilot is hit, so the count is asserted before runs are
    // indexed.
    ASSERT_EQ(windOn.size(), 3u);
    for (size_t i = 0; i < windOn.size(); ++i)
        sent.push_back({QStringLiteral("走者") + QChar(char16_t(u'A' + i)), windOn[i], protocol::Wind::On});
    // The same name on the other boards: its record there finds its own run.
    sent.push_back({QStringLiteral("走者A"), WindOffRun(), protocol::Wind::Off});
    // Each post scrambles its code with a key whose middle digit is the post's index, and the name
    // follows the code in the same field.
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, sent[i].run.finalScore, {2, int(i), 3}) + sent[i].name,
                                                   sent[i].run))),
                  "accepted")
            << i;

    // Wind-on files as they were: the wind-on runs only, in the game's record form.
    const ranking::RankingList on = ListedOnce(s, protocol::NetOverallRemoteName(), 3);
    const ranking::RankingList off = ListedOnce(s, protocol::NetOverallRemoteName(protocol::Wind::Off), 1);
    ASSERT_EQ(on.size(), 3u);
    ASSERT_EQ(off.size(), 1u);
    QString expectedOn;
    std::vector<const Sent*> byScore;
    for (const Sent& r : sent)
        if (r.wind == protocol::Wind::On)
            byScore.push_back(&r);
    // A stable sort by descending score keeps post order among equal scores. The expected file
    // below assumes the site orders ties the same way.
    std::stable_sort(byScore.begin(), byScore.end(), [](const Sent* a, const Sent* b) { return a->run.finalScore > b->run.finalScore; });
    // Each record is the quoted name, the score and the quoted day in month-day-year form, ended
    // by CRLF. The whole text is CP932-encoded, as the file is served.
    for (const Sent* r : byScore)
        expectedOn += QStringLiteral("\"%1\",%2,\"03-14-2026\"\r\n").arg(r->name).arg(r->run.finalScore);
    // The wind-on overall file is compared byte for byte under its fixed name rather than through
    // the parser.
    EXPECT_EQ(QByteArray::fromStdString(s.client->Get("/veldoran_net.txt")->body), plat::EncodeCp932(expectedOn));
    // One round writes the lists one file after another: each is waited for.
    EXPECT_EQ(ListedOnce(s, protocol::NetMonthRemoteName(3), 3).size(), 3u);
    // The single wind-off record carries the wind-off run's score, though its name also appears on
    // the wind-on board.
    EXPECT_EQ(off.front().score, sent[3].run.finalScore);
    EXPECT_EQ(ListedOnce(s, protocol::NetMonthRemoteName(3, protocol::Wind::Off), 1).size(), 1u);
    // No run falls in month 4, so its wind-off list reads as empty.
    EXPECT_TRUE(Listed(s, protocol::NetMonthRemoteName(4, protocol::Wind::Off)).empty());

    // Every record of both overall lists, asked for as the game asks: the replay exactly as sent.
    const std::string base = "http://127.0.0.1:" + std::to_string(s.port) + "/";
    for (const auto& [list, wind] : {std::pair{&on, protocol::Wind::On}, std::pair{&off, protocol::Wind::Off}}) {
        for (const ranking::RankingEntry& e : *list) {
            const Sent* match = nullptr;
            for (const Sent& r : sent)
                if (r.name == e.name && r.run.finalScore == e.score && r.wind == wind)
                    match = &r;
            ASSERT_TRUE(match) << e.name.toStdString();
            const QByteArray bytes = game::EncodeReplay(match->run);
            // Each record is looked up both with its date and without one, and both lookups must
            // give the same replay.
            for (const QString& date : {e.date, QString()}) {
                const QString url = online::FindReplayUrl(QString::fromStdString(base), wind, e.score, e.name, date);
                // base ends in '/', and starting at size-1 keeps that slash, so only the URL's
                // path and query are sent.
                const httplib::Result found = s.client->Get(url.mid(int(base.size()) - 1).toStdString());
                ASSERT_TRUE(found) << url.toStdString();
                EXPECT_EQ(found->status, 200) << url.toStdString();
                EXPECT_EQ(QByteArray::fromStdString(found->body), bytes) << url.toStdString();
                EXPECT_EQ(found->get_header_value("Content-Type"), "application/x-veldoran-replay");
                const std::string disposition = found->get_header_value("Content-Disposition");
                // rfind with position 0 returning 0 is a starts-with test.
                EXPECT_EQ(disposition.rfind("attachment; filename=\"VELDORAN_", 0), 0u) << disposition;

                // The same query on runs/find leads to the run's page, whose id names the same replay.
                std::string findPage = url.mid(int(base.size()) - 1).toStdString();
                // Replaces the 8 characters of 'find.RPL' with 'find', turning the replay download
                // into the run-page query.
                findPage.replace(findPage.find("find.RPL"), 8, "find");
                const httplib::Result to = s.client->Get(findPage);
                ASSERT_TRUE(to);
                // The redirect's Location is '/runs/' plus the id, which is everything after those
                // 6 characters.
                EXPECT_EQ(to->status, 303);
                const std::string location = to->get_header_value("Location");
                ASSERT_EQ(location.rfind("/runs/", 0), 0u) << location;
                const std::string id = location.substr(6);
                // The download's file name carries the page's id, so both routes name one stored
                // run.
                EXPECT_EQ(disposition, "attachment; filename=\"VELDORAN_" + id + ".RPL\"");
                const httplib::Result byId = s.client->Get("/runs/" + id + ".RPL");
                ASSERT_TRUE(byId);
                EXPECT_EQ(QByteArray::fromStdString(byId->body), bytes) << id;
                // The stored run's wind is the replay's.
                EXPECT_EQ(s.server->Store().Run(std::stoll(id))->wind, wind);
            }
        }
    }
}

// Every malformed or unknown run address must get an HTML error page with no cookie, and the list
// file must still be served afterwards.
TEST(SiteRuns, HostileRunAddressesAreRefusedAndTheSiteGoesOn)
{
    TestSite s;
    // 300 bytes of name, more than the lookup accepts.
    const std::string name300(300, 'a');
    struct Case {
        const char* what;
        std::string target;
        int status;
    };
    const Case cases[] = {
        {"no query", "/runs/find.RPL", 400},
        {"no name", "/runs/find.RPL?wind=on&score=5000", 400},
        {"an unknown wind", "/runs/find.RPL?wind=sideways&score=5000&name=a", 400},
        {"a negative score", "/runs/find.RPL?wind=on&score=-1&name=a", 400},
        {"a score of eleven digits", "/runs/find.RPL?wind=on&score=99999999999&name=a", 400},
        {"a score with a sign", "/runs/find?wind=on&score=%2B5000&name=a", 400},
        {"a NUL in the name", "/runs/find.RPL?wind=on&score=5000&name=a%00b", 400},
        {"a line break in the name", "/runs/find?wind=on&score=5000&name=a%0D%0ASet-Cookie:x", 400},
        {"a name not UTF-8", "/runs/find.RPL?wind=on&score=5000&name=%82%A0", 400},
        {"a name cut inside a character", "/runs/find.RPL?wind=on&score=5000&name=%E3%81", 400},
        {"a broken escape", "/runs/find.RPL?wind=on&score=5000&name=a%2", 400},
        {"a field twice", "/runs/find.RPL?wind=on&score=5000&name=a&name=b", 400},
        {"an unknown field", "/runs/find.RPL?wind=on&score=5000&name=a&x=1", 400},
        {"a field without a value", "/runs/find.RPL?wind=on&score=5000&name", 400},
        {"a date of another form", "/runs/find.RPL?wind=on&score=5000&name=a&date=2026-03-14", 400},
        {"a date that is none", "/runs/find.RPL?wind=on&score=5000&name=a&date=02-30-2026", 400},
        {"a name of 300 bytes", "/runs/find.RPL?wind=on&score=5000&name=" + name300, 400},
        {"a query of 6000 bytes", "/runs/find.RPL?wind=on&score=5000&name=a&" + std::string(6000, '&'), 400},
        {"a run that is not there", "/runs/find.RPL?wind=on&score=5000&name=a&date=03-14-2026", 404},
        {"a page of a run that is not there", "/runs/find?wind=off&score=5000&name=%E5%90%8D", 404},
        {"a run id that is not there", "/runs/123.RPL", 404},
        {"a run id of zero", "/runs/0.RPL", 404},
        {"a run id with a leading zero", "/runs/01.RPL", 404},
        {"a run id past 64 bits", "/runs/99999999999999999999999.RPL", 404},
        {"a way out of the folder", "/runs/../veldoran_net.txt", 404},
        {"an escaped way out", "/runs/%2e%2e/veldoran_net.txt", 404},
    };
    // A request with no response ends the test at once; a wrong status or header is recorded and
    // the loop goes on.
    for (const Case& c : cases) {
        const httplib::Result r = s.client->Get(c.target);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=UTF-8") << c.what;
        // No error sets a cookie, including the case whose name carries a CRLF and a Set-Cookie
        // line.
        EXPECT_TRUE(r->get_header_value("Set-Cookie").empty()) << c.what;
    }
    const httplib::Result list = s.client->Get("/veldoran_net.txt");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200) << "the site still serves";
}

// Runs the site program with the given arguments for up to 60 s and copies its stderr to the
// test's stderr. It returns the exit code, or -1 when the program did not exit normally.
int RunSite(const QStringList& arguments, QString* out = nullptr)
{
    QProcess command;
    command.start(QStringLiteral(VELDORAN_SITE_PROGRAM), arguments);
    command.waitForFinished(60000);
    if (out)
        *out = QString::fromUtf8(command.readAllStandardOutput());
    std::cerr << command.readAllStandardError().toStdString();
    return command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
}

// Seven runs are posted, each altered differently in the database except run 4. verify must name
// each broken run with its reason, and --remove must drop them from the store and from the served
// lists.
TEST(SiteRuns, VerifyFindsRunsAlteredInTheDatabaseAndRemoveTakesThemFromTheLists)
{
    site::SiteConfig config;
    config.submissionsPerMinute = 0;
    config.pollIntervalMs = 50;
    TestSite s(config);
    // Eight distinct runs: seven are posted, and the eighth only lends its replay to run 1's row.
    const std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 8);
    ASSERT_EQ(runs.size(), 8u);
    QStringList codes;
    // The codes are kept so that each run's row can be found in the database by the code it was
    // posted with.
    for (size_t i = 0; i < 7; ++i) {
        codes << CodeFor(kToday, runs[i].finalScore, {4, int(i), 4});
        ASSERT_EQ(s.ResultOf(s.Post(SubmissionBody(codes.back() + QStringLiteral("走者") + QChar(char16_t(u'A' + i)), runs[i]))),
                  "accepted");
    }
    const QString database = s.home.filePath(QStringLiteral("scores.sqlite"));
    const QStringList home{QStringLiteral("--home"), s.home.path()};
    QString out;
    // On the untouched store verify exits 0 and reports all seven runs as holding.
    ASSERT_EQ(RunSite(QStringList{QStringLiteral("verify")} + home, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("verified 7 runs: 7 hold, 0 no longer hold"))) << out.toStdString();

    // Run 0 stored with a score it does not reach; run 1 with another game's replay; run 2 with its
    // replay cut before the hit; run 3 with its replay deleted; run 4 untouched; run 5 moved to
    // another month; run 6 as an older site kept it, accepted before replays were kept, without one.
    auto where = [&](int i) { return " WHERE code = '" + codes[i].toStdString() + "'"; };
    ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE scores SET score = score + 1" + where(0)));
    // Run 1's stored replay is swapped for run 7's, hex-encoded as an SQL blob literal.
    ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE run_replays SET replay = x'" + game::EncodeReplay(runs[7]).toHex().toStdString() +
                                   "' WHERE score_id = (SELECT id FROM scores" + where(1) + ")"));
    game::Replay cut = runs[2];
    // Dropping the last frame and lowering the score by one keeps score and frame count matching,
    // so the cut replay fails only by not ending in a hit.
    cut.keys.pop_back();
    cut.finalScore -= 1;
    ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE run_replays SET replay = x'" + game::EncodeReplay(cut).toHex().toStdString() +
                                   "' WHERE score_id = (SELECT id FROM scores" + where(2) + ")"));
    ASSERT_TRUE(sitetest::ExecSql(database, "DELETE FROM run_replays WHERE score_id = (SELECT id FROM scores" + where(3) + ")"));
    ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE scores SET made_on = '2026-04-14'" + where(5)));
    // Run 6 gets an acceptance time older than kept replays and loses its replay, so verify counts
    // it apart as stored without one instead of reporting it.
    ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE scores SET accepted_at = '2025-01-02T03:04:05.000Z'" + where(6) +
                                   "; DELETE FROM run_replays WHERE score_id = (SELECT id FROM scores" + where(6) + ")"));

    // verify exits 1 once any run no longer holds.
    ASSERT_EQ(RunSite(QStringList{QStringLiteral("verify")} + home, &out), 1) << out.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // Five reported runs, one line each in posting order, then the summary; run 4 and run 6 print
    // no line.
    ASSERT_EQ(lines.size(), 6) << out.toStdString();
    EXPECT_TRUE(lines[0].contains(codes[0]) && lines[0].contains(QStringLiteral("score-mismatch"))) << lines[0].toStdString();
    // Only run 1's code is checked on its line, not the reason given.
    EXPECT_TRUE(lines[1].contains(codes[1])) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(codes[2]) && lines[2].contains(QStringLiteral("not-ended-by-hit"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(codes[3]) && lines[3].contains(QStringLiteral("replay-missing"))) << lines[3].toStdString();
    // The code's date is shown with a two-digit year beside the stored day.
    EXPECT_TRUE(lines[4].contains(codes[5]) &&
                lines[4].contains(QStringLiteral("date-mismatch: stored as 2026-04-14, the code says 26-03-14")))
        << lines[4].toStdString();
    // Run 6 is left out of the six verified, which leaves run 4 as the one that holds.
    EXPECT_TRUE(lines[5].contains(QStringLiteral("verified 6 runs: 1 hold, 5 no longer hold; 1 stored without a replay")))
        << lines[5].toStdString();
    // Without --remove the store keeps all seven rows.
    EXPECT_EQ(s.server->Store().Count(), 7) << "verify alone removes nothing";

    ASSERT_EQ(RunSite(QStringList{QStringLiteral("verify"), QStringLiteral("--remove")} + home, &out), 1) << out.toStdString();
    // --remove deletes the five reported runs, leaving run 4 and run 6.
    EXPECT_EQ(out.count(QStringLiteral("(removed)")), 5) << out.toStdString();
    EXPECT_EQ(s.server->Store().Count(), 2);
    // The command wrote its lists; the running site's own agree once it has looked at the store.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The 400 ms wait above spans several 50 ms polls, after which the site's overall list holds
    // only the names of runs 4 and 6.
    QStringList names;
    for (const ranking::RankingEntry& e : Listed(s, protocol::NetOverallRemoteName()))
        names << e.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("走者E"), QStringLiteral("走者G")}));
    // No wind-off run was posted, so that list stays empty.
    EXPECT_TRUE(Listed(s, protocol::NetOverallRemoteName(protocol::Wind::Off)).empty());
    // After removal, a new verify finds no run failing and exits 0.
    EXPECT_EQ(RunSite(QStringList{QStringLiteral("verify")} + home, &out), 0) << out.toStdString();
}

}  // namespace
