// The site over HTTP on 127.0.0.1: what it serves, what it refuses and why, what it stores,
// and publishing a signed package.
#include "HttpWire.h"
#include "SiteFixture.h"

#include "site/commands/Publish.h"

#include "platform/RecordFile.h"
#include "ranking/RankingFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <sodium.h>

#include <sys/stat.h>

#include <iostream>
#include <thread>

namespace {

using sitetest::CodeFor;
using sitetest::SubmissionBody;
using sitetest::TestSite;

const QDate kToday(2026, 3, 14);

// The function-local static is built on the first call, and every later test in the process shares
// that one run. The seed scan is therefore paid for only once.
const game::Replay& QualifyingRun()
{
    static const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
    return run;
}

TEST(SiteTest, SubmissionsAreRefusedWithTheirReasonAndNothingIsStored)
{
    const game::Replay& run = QualifyingRun();
    // The 3000 floor matters because the "code below 3000 points" case relies on the genuine run
    // meeting the threshold itself.
    ASSERT_GE(run.finalScore, 3000);
    const QString code = CodeFor(kToday, run.finalScore);

    // Other keys at the start, another seed, no wind: each a different game, which no longer
    // ends where the code says.
    game::Replay alteredKeys = run;
    // This overwrites the first 300 frames with Down and Fast held together. The test expects the
    // replayed game then to end elsewhere than the code's score.
    std::fill(alteredKeys.keys.begin(), alteredKeys.keys.begin() + 300, uint8_t(game::kReplayDown | game::kReplayFast));
    game::Replay alteredSeed = run;
    alteredSeed.seed += 1;
    game::Replay windOff = run;
    windOff.windStrength = 0;
    game::Replay otherMode = run;
    // A different shipBase is expected to be refused as not-ranking-condition rather than as a
    // score mismatch, so the mode check must come before the replay is compared with the code.
    otherMode.shipBase = 24;
    game::Replay scaled = run;
    scaled.displayScale = 2;
    game::Replay earlyEnd = run;
    earlyEnd.keys.resize(earlyEnd.keys.size() - 1);  // the hit never comes
    // The claimed score and the case's code both use finalScore - 1, so the only thing wrong is
    // the missing last frame. The refusal must therefore be not-ended-by-hit, not score-mismatch.
    earlyEnd.finalScore -= 1;
    game::Replay claimsMore = run;
    // The replay's own score and its code (finalScore + 100) agree with each other. Only playing
    // the keys shows that the score was not earned.
    claimsMore.finalScore += 100;

    struct Case {
        const char* what;
        std::string body;
        const char* result;
        int status;
        const char* reasonPart;
    };
    // Checks on content answer 422, while input that cannot be read answers 400 and the oversized
    // body answers 413. Each case also names a fragment of the reason text that the answer page
    // must contain.
    const Case cases[] = {
        {"altered score in the code", SubmissionBody(CodeFor(kToday, run.finalScore + 1) + "名前", run),
         "score-mismatch", 422, "一致しません"},
        {"altered replay keys", SubmissionBody(code + "名前", alteredKeys), "score-mismatch", 422, "一致しません"},
        {"altered replay seed", SubmissionBody(code + "名前", alteredSeed), "score-mismatch", 422, "一致しません"},
        {"altered replay wind", SubmissionBody(code + "名前", windOff), "score-mismatch", 422, "一致しません"},
        {"replay cut before its hit", SubmissionBody(CodeFor(kToday, run.finalScore - 1) + "名前", earlyEnd),
         "not-ended-by-hit", 422, "当たって"},
        {"replay's own score altered", SubmissionBody(CodeFor(kToday, run.finalScore + 100) + "名前", claimsMore),
         "score-mismatch", 422, "一致しません"},
        {"replay of another mode", SubmissionBody(code + "名前", otherMode), "not-ranking-condition", 422, "ランキング条件"},
        {"replay at display scale 2", SubmissionBody(code + "名前", scaled), "not-ranking-condition", 422, "ランキング条件"},
        {"code below 3000 points", SubmissionBody(CodeFor(kToday, 2999) + "名前", run), "not-ranking-condition", 422, "ランキング条件"},
        {"stale date", SubmissionBody(CodeFor(kToday.addDays(-2), run.finalScore) + "名前", run), "stale-date", 422, "日付"},
        {"date after tomorrow", SubmissionBody(CodeFor(kToday.addDays(2), run.finalScore) + "名前", run), "stale-date", 422, "日付"},
        {"malformed code", SubmissionBody(QStringLiteral("12345abc") + "名前", run), "malformed-code", 400, "送信コード"},
        {"key digit out of bounds", SubmissionBody(code.left(10) + "0" + code.mid(11) + "名前", run), "malformed-code", 400, "送信コード"},
        {"no replay", "LANK2=" + code.toStdString(), "missing-replay", 400, "リプレイ"},
        {"replay not base64", "LANK2=" + code.toStdString() + "&REPLAY=%25%25%25", "unreadable-replay", 400, "リプレイ"},
        {"replay not a replay", "LANK2=" + code.toStdString() + "&REPLAY=" + sitetest::FormEncoded(QByteArray("junk junk").toBase64()),
         "unreadable-replay", 400, "リプレイ"},
        {"oversized body", "LANK2=" + code.toStdString() + "&REPLAY=" + std::string(600 * 1024, 'A'), "body-too-large", 413, "大きすぎます"},
    };
    site::SiteConfig config;
    // The limit is set to 0 so that the seventeen refusals and the later posts from one sender are
    // all judged on their content. With a limit of 3, the fourth post would already be turned
    // away, as OneSenderIsLimitedPerMinute shows.
    config.submissionsPerMinute = 0;
    TestSite s(config);
    for (const Case& c : cases) {
        const httplib::Result r = s.Post(c.body);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        // ResultOf reads the X-Veldoran-Result header, or gives "no answer" when the request
        // failed.
        EXPECT_EQ(s.ResultOf(r), c.result) << c.what;
        EXPECT_NE(r->body.find(c.reasonPart), std::string::npos) << c.what << "\n" << r->body;
        EXPECT_NE(r->get_header_value("Content-Type").find("UTF-8"), std::string::npos) << c.what;
    }
    // An empty store after every refusal shows that no refused case left a row behind. Otherwise
    // the accepted post below would mask it.
    EXPECT_EQ(s.server->Store().Count(), 0);

    // The genuine post is accepted once; the same code again, or the same run under a new code, is not.
    const httplib::Result first = s.Post(SubmissionBody(code + "名前", run));
    ASSERT_TRUE(first);
    EXPECT_EQ(s.ResultOf(first), "accepted") << first->body;
    // The store was empty before this post, so the genuine run must rank first overall.
    EXPECT_NE(first->body.find("総合 <span id=\"overall-rank\">1</span> 位"), std::string::npos) << first->body;
    EXPECT_EQ(s.ResultOf(s.Post(SubmissionBody(code + "名前", run))), "already-accepted");
    // The extra CodeFor argument makes a different code for the same day and score. The site still
    // recognises the run it already holds, so a fresh code and another name do not let the run in
    // twice.
    EXPECT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, run.finalScore, {9, 0, 1}) + "別人", run))),
              "already-accepted");
    EXPECT_EQ(s.server->Store().Count(), 1);
}

// The run with `change` made to the keys of every frame.
template <class Change>
game::Replay ChangedEveryFrame(const game::Replay& run, Change change)
{
    // The replay is copied and then only the key bytes are rewritten in place, so seed, wind and
    // length stay those of the given run.
    game::Replay changed = run;
    for (uint8_t& keys : changed.keys)
        keys = change(keys);
    return changed;
}

// Each case changes key bits that the test expects to leave the game as it was. Sent under a new
// code and another name, each must come back already-accepted, which shows that runs are matched
// by the game played and not by the key bytes.
TEST(SiteTest, AGameSentAgainWithKeysThatChangeNothingIsAlreadyAccepted)
{
    using namespace game;  // the key bits
    const Replay& run = QualifyingRun();
    constexpr uint8_t kDirections = kReplayLeft | kReplayRight | kReplayUp | kReplayDown;
    // Fast is added only on frames with no direction held. The test expects Fast without a
    // direction to change nothing.
    const auto fastAlone = [](uint8_t k) { return k & kDirections ? k : uint8_t(k | kReplayFast); };
    const auto rightWithLeft = [](uint8_t k) { return k & kReplayLeft ? uint8_t(k | kReplayRight) : k; };
    const auto downWithUp = [](uint8_t k) { return k & kReplayUp ? uint8_t(k | kReplayDown) : k; };
    // Other keys on the frame the obstacle hits the ship, the first that still end the game there.
    Replay otherHitKeys = run;
    // This tries the 32 values of the last frame's keys in turn and keeps the first one that
    // differs from the run's own and still replays to a confirmed end. For example, if the run's
    // last frame holds 4, then k = 4 copies it unchanged, the keys still equal the run's, and the
    // loop goes on to 5.
    for (uint8_t k = 0; k < 32 && otherHitKeys.keys == run.keys; ++k) {
        Replay tried = run;
        tried.keys.back() = k;
        if (ReplayConfirmed(tried, PlayReplay(tried)))
            otherHitKeys = tried;
    }
    struct Case {
        const char* what;
        Replay replay;
    };
    const Case cases[] = {
        {"Fast held with no direction", ChangedEveryFrame(run, fastAlone)},
        {"Right held with Left", ChangedEveryFrame(run, rightWithLeft)},
        {"Down held with Up", ChangedEveryFrame(run, downWithUp)},
        {"other keys on the hit frame", otherHitKeys},
        {"all of these at once",
         ChangedEveryFrame(otherHitKeys, [&](uint8_t k) { return downWithUp(rightWithLeft(fastAlone(k))); })},
    };
    site::SiteConfig config;
    config.submissionsPerMinute = 0;
    TestSite s(config);
    ASSERT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, run.finalScore) + "名前", run))), "accepted");
    // This gives each case a distinct code argument (1, 2, 3, ...), so no case is refused merely
    // for reusing a code.
    int fresh = 0;
    for (const Case& c : cases) {
        size_t changed = 0;
        // The lengths match because the cases only rewrite bytes. A count above zero proves that
        // the case altered at least one frame, so already-accepted cannot come from an identical
        // replay.
        for (size_t i = 0; i < run.keys.size(); ++i)
            changed += c.replay.keys[i] != run.keys[i];
        EXPECT_GT(changed, 0u) << c.what;
        const QString code = CodeFor(kToday, run.finalScore, {1 + fresh++, 0, 9});
        EXPECT_EQ(s.ResultOf(s.Post(SubmissionBody(code + "別人", c.replay))), "already-accepted")
            << c.what << ": " << changed << " of " << run.keys.size() << " frames changed";
    }
    // Only the first post was stored; every altered copy was recognised as that run.
    EXPECT_EQ(s.server->Store().Count(), 1);
}

TEST(SiteTest, KeysThatChangeTheShipsStepMakeAnotherGame)
{
    using namespace game;
    const Replay& run = QualifyingRun();
    // The comparison goes by runIdentity from PlayReplay, the identity the tests expect the site
    // to match runs by.
    const auto identity = [](const Replay& r) { return PlayReplay(r).runIdentity; };

    // Left held from the start takes the ship to the left edge within 8 frames; there, with the
    // wind blowing left, Left and no key make the same steps. One Up or Down more makes another.
    Replay leftHeld = run, leftAtTheEdgeOrNot = run, oneStepOtherwise = run;
    // Over the first 200 frames, leftAtTheEdgeOrNot holds Left for frames 0 to 19 and afterwards
    // only on odd frames. For example, frame 20 has no key, 21 Left, 22 none. From frame 20 on it
    // differs from leftHeld on every even frame.
    for (size_t i = 0; i < 200; ++i) {
        leftHeld.keys[i] = kReplayLeft;
        leftAtTheEdgeOrNot.keys[i] = i < 20 || i % 2 ? kReplayLeft : 0;
    }
    const size_t mid = run.keys.size() / 2;
    // If Up is held at the middle frame, it becomes Down alone; otherwise it becomes Up with Fast.
    // Either way the vertical step of that one frame differs from the run's.
    oneStepOtherwise.keys[mid] = run.keys[mid] & kReplayUp ? kReplayDown : kReplayUp | kReplayFast;
    EXPECT_EQ(identity(leftHeld), identity(leftAtTheEdgeOrNot)) << "Left against the edge changes nothing";
    EXPECT_NE(identity(leftHeld), identity(run));
    EXPECT_NE(identity(oneStepOtherwise), identity(run)) << "one frame's step changed";
    Replay otherSeed = run, noWind = run;
    otherSeed.seed += 1;
    noWind.windStrength = 0;
    // The seed and the wind strength are part of the identity as well as the keys.
    EXPECT_NE(identity(otherSeed), identity(run));
    EXPECT_NE(identity(noWind), identity(run));

    // Over the site: two games alike up to one frame in which the ship steps otherwise (towards
    // the middle of the field, so no edge takes the step back), each then left to the obstacles,
    // are two scores.
    sitetest::Pilot pilot(sitetest::kQualifyingSeed);
    ASSERT_TRUE(pilot.SteerTo(3000));
    // Both pilots are copies of the one steered so far, so their replays share every frame up to
    // the branch.
    sitetest::Pilot stay = pilot, step = pilot;
    ASSERT_TRUE(stay.Hold(0, 1));
    ASSERT_TRUE(step.Hold(pilot.State().shipY < 190 ? kReplayDown | kReplayFast : kReplayUp | kReplayFast, 1));
    const Replay a = stay.DriftToHit(), b = step.DriftToHit();
    ASSERT_FALSE(a.keys.empty());
    ASSERT_FALSE(b.keys.empty());
    site::SiteConfig config;
    config.submissionsPerMinute = 0;
    TestSite s(config);
    // Each run gets its own code, and both are stored because their identities differ by the one
    // branching frame.
    EXPECT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, a.finalScore, {1, 1, 1}) + "一", a))), "accepted");
    EXPECT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, b.finalScore, {2, 2, 2}) + "二", b))), "accepted");
    EXPECT_EQ(s.server->Store().Count(), 2);
}

TEST(SiteTest, AScoreOf31DecemberSentOn1JanuaryStandsInTheDecemberList)
{
    const game::Replay& run = QualifyingRun();
    const QDate newYear(2026, 1, 1);
    // The site's day is the first of a month, so the code made for the day before falls in the
    // previous month and year.
    TestSite s({}, newYear);
    // A better score of the same December, and the best of all from the December before.
    auto seed = [&](const char* code, const QString& name, int32_t score, QDate madeOn) {
        // The store is filled directly, past the submission checks. The same string serves as code
        // and replay digest, and the two calls use different strings so that they do not collide.
        ASSERT_TRUE(s.server->Store()
                        .Accept({QLatin1String(code), QLatin1String(code), name, score, madeOn, QStringLiteral("127.0.0.1")})
                        .stored);
    };
    seed("0000000000001", QStringLiteral("先客"), run.finalScore + 1, QDate(2025, 12, 5));
    seed("0000000000002", QStringLiteral("前年"), run.finalScore + 2, QDate(2024, 12, 24));

    // The code is made for the day before the site's today, which the date check allows, as the
    // stale-date cases show that only a spread of two days is refused.
    const httplib::Result r = s.Post(SubmissionBody(CodeFor(newYear.addDays(-1), run.finalScore) + "大晦日", run));
    ASSERT_TRUE(r);
    ASSERT_EQ(s.ResultOf(r), "accepted") << r->body;
    // Rank 3 overall follows because both stored scores are higher (+1 and +2). Rank 2 in the
    // month follows because only the +1 score was made in the same December; the +2 score belongs
    // to the December a year earlier.
    EXPECT_NE(r->body.find("総合 <span id=\"overall-rank\">3</span> 位、12月 <span id=\"month-rank\">2</span> 位"),
              std::string::npos)
        << r->body;
    auto listed = [&](const char* list) {
        QStringList names;
        for (const auto& e : ranking::ParseRanking(QByteArray::fromStdString(s.client->Get(list)->body)))
            names << e.name;
        return names;
    };
    // The December list holds only that year's two December scores, best first. The earlier
    // December's score is missing, so the month lists are per year and not per calendar month
    // alone.
    EXPECT_EQ(listed("/veldoran_net_12.txt"), (QStringList{QStringLiteral("先客"), QStringLiteral("大晦日")}));
    // Nothing was made in January, although the run arrived in January, so the January list is
    // empty.
    EXPECT_EQ(listed("/veldoran_net_1.txt"), QStringList());
}

TEST(SiteTest, ANameWithMarkupAndQuotesIsStoredCleanedAndShownEscaped)
{
    const game::Replay& run = QualifyingRun();
    TestSite s;
    const QString name = QStringLiteral("<b>\"Ab&c'</b>\n山田　1");
    const httplib::Result r = s.Post(SubmissionBody(CodeFor(kToday.addDays(-1), run.finalScore) + name, run));
    ASSERT_TRUE(r);
    ASSERT_EQ(s.ResultOf(r), "accepted") << r->body;
    // As the game cleans a typed name: spaces and the digits 2 to 8 dropped, a double quote made
    // full-width; the line break dropped too.
    const QString stored = QStringLiteral("<b>＂Ab&c'</b>山田　1");
    // The escaping follows the usual HTML forms: < becomes &lt;, & becomes &amp;, and ' becomes
    // &#39;. The full-width quote passes through unchanged because it has no meaning in markup.
    EXPECT_NE(r->body.find("&lt;b&gt;＂Ab&amp;c&#39;&lt;/b&gt;山田　1</bdi> さん"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("<b>"), std::string::npos);
    const auto best = s.server->Store().Best(protocol::Wind::On, 1);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].name, stored);
    // The day stored is the one in the code, not the site's today.
    EXPECT_EQ(best[0].madeOn, kToday.addDays(-1));

    // The list the game downloads names it at rank 1 with the day the score was made.
    const httplib::Result list = s.client->Get("/veldoran_net.txt");
    ASSERT_TRUE(list);
    const ranking::RankingList read = ranking::ParseRanking(QByteArray::fromStdString(list->body));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, stored);
    EXPECT_EQ(read[0].score, run.finalScore);
    // The list gives the day the run was made, taken from its code, written month-day-year.
    EXPECT_EQ(read[0].date, QStringLiteral("03-13-2026"));
    const httplib::Result month = s.client->Get("/veldoran_net_3.txt");
    ASSERT_TRUE(month);
    // A single run gives the same body for the overall list and the current month's list.
    EXPECT_EQ(month->body, list->body);
}

TEST(SiteTest, OnlyPlainFilesInTheServedFolderAreServed)
{
    TestSite s;
    QFile secret(s.home.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // The symlink lies inside the served folder but points at a file outside it. It must still
    // answer 404, so links are not followed.
    QFile::link(secret.fileName(), s.publicDir + QStringLiteral("/link.txt"));
    QFile hidden(s.publicDir + QStringLiteral("/.hidden"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("hidden");
    hidden.close();
    // The empty subfolder checks that a directory is not listed or served.
    QDir(s.publicDir).mkdir(QStringLiteral("sub"));

    const httplib::Result lists = s.client->Get("/veldoran_net_12.txt");
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->status, 200);
    // The lists are served as Shift_JIS text, the encoding the game reads.
    EXPECT_EQ(lists->get_header_value("Content-Type"), "text/plain; charset=Shift_JIS");
    // The first three paths try to climb out of the folder, plain and percent-encoded. The store
    // and the log live in the home folder, beside the served one and not in it.
    for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/link.txt", "/.hidden",
                             "/sub", "/scores.sqlite", "/site.log", "/missing.txt"}) {
        const httplib::Result r = s.client->Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        // Even a 404 body must not carry the contents of the secret or hidden file.
        EXPECT_EQ(r->body.find("secret"), std::string::npos) << path;
        EXPECT_EQ(r->body.find("hidden"), std::string::npos) << path;
    }
    // One line per request in the log.
    QByteArray log;
    ASSERT_TRUE(plat::ReadFileBytes(s.home.filePath(QStringLiteral("site.log")), log));
    // The log records the status actually answered, so a refused link shows as 404.
    EXPECT_TRUE(log.contains(" GET /veldoran_net_12.txt 200 ")) << log.toStdString();
    EXPECT_TRUE(log.contains(" GET /link.txt 404 ")) << log.toStdString();
}

// One request as written, on a connection of its own; its answer as read off the wire.
sitetest::wire::Answer Exchange(int port, const std::string& request)
{
    // A raw connection is used so that the answer is seen exactly as sent, including repeated
    // headers and heads that the client library would refuse to write.
    sitetest::wire::Connection c("127.0.0.1", port);
    EXPECT_TRUE(c.Open() && c.Send(request));
    const std::optional<sitetest::wire::Answer> a = c.Read(30000);
    EXPECT_TRUE(a) << request.substr(0, request.find('\r'));
    // On a failed read, the test records the failure and carries on with a default Answer, whose
    // status matches no expected case.
    return a.value_or(sitetest::wire::Answer{});
}

std::string FormPost(const std::string& body)
{
    // Content-Length is the byte size of the string, so UTF-8 names in the body are counted in
    // bytes.
    return "POST /veldoran_lank.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(SiteTest, EveryKindOfAnswerCarriesThePolicyHeadersOnce)
{
    const game::Replay& run = QualifyingRun();
    TestSite s;
    const sitetest::wire::Answer accepted =
        Exchange(s.port, FormPost(SubmissionBody(CodeFor(kToday, run.finalScore) + QStringLiteral("名前"), run)));
    ASSERT_EQ(accepted.Header("x-veldoran-result"), "accepted") << accepted.body;
    // The id of the accepted run is read back from the store to build the run's page and replay
    // paths.
    const auto best = s.server->Store().Best(protocol::Wind::On, 1);
    ASSERT_EQ(best.size(), 1u);
    const std::string run0 = "/runs/" + std::to_string(best[0].id);

    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"a refused submission", FormPost("LANK2=1"), 400},
        {"the top page", sitetest::wire::Get("/"), 200},
        {"a board", sitetest::wire::Get("/boards/on/overall"), 200},
        {"how to send", sitetest::wire::Get("/veldoran_lank.cgi"), 200},
        {"a list", sitetest::wire::Get("/veldoran_net.txt"), 200},
        {"a run's page", sitetest::wire::Get(run0), 200},
        {"a replay", sitetest::wire::Get(run0 + ".RPL"), 200},
        {"a file not there", sitetest::wire::Get("/missing.txt"), 404},
        {"a run not there", sitetest::wire::Get("/runs/999999"), 404},
        {"a method not served", "DELETE / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"a head the server refuses itself", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon\r\n\r\n", 400},
    };
    // The accepted submission goes into the same header check as every case below.
    std::vector<std::pair<std::string, sitetest::wire::Answer>> answers = {{"the accepted submission", accepted}};
    for (const Case& c : cases) {
        answers.emplace_back(c.what, Exchange(s.port, c.request));
        EXPECT_EQ(answers.back().second.status, c.status) << c.what;
    }
    for (const auto& [what, a] : answers) {
        SCOPED_TRACE(what);
        // A count of exactly 1 catches headers added twice, for instance by both a handler and a
        // shared layer.
        for (const char* name : {"x-content-type-options", "content-security-policy", "referrer-policy"})
            EXPECT_EQ(a.headers.count(name), 1u) << name;
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
        EXPECT_EQ(a.Header("referrer-policy"), "no-referrer");
        // No script, nothing inline but the pages' one style sheet by its digest, no framing.
        const std::string policy = a.Header("content-security-policy");
        // default-src 'none' with only a hashed style-src allows the one inline style sheet and
        // nothing else. The absence of script-src and any 'unsafe' keyword keeps scripts blocked
        // by the default.
        for (const char* part : {"default-src 'none'", "style-src 'sha256-", "frame-ancestors 'none'", "form-action 'none'"})
            EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
        for (const char* part : {"script-src", "unsafe"})
            EXPECT_EQ(policy.find(part), std::string::npos) << part << " in " << policy;
    }
}

// Gives a served file a modification time (UTC) of the test's choosing.
void SetModified(const QString& path, const QDateTime& when)
{
    // Access and modification times are both set to a whole second with zero nanoseconds, so
    // rewrites can be made to fall in the same second.
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Writes a file beside its place and renames it over, as the lists are written.
void Replace(const QString& path, const QByteArray& bytes)
{
    QFile f(path + QStringLiteral(".new"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // A rename over an existing file replaces it in one step on POSIX, so a reader never sees a
    // half-written file.
    ASSERT_EQ(rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

TEST(SiteTest, AFileOrPageTheClientHoldsIsAnswered304UntilItChanges)
{
    TestSite s;
    const QString file = s.publicDir + QStringLiteral("/held.txt");
    const QDateTime modified(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    Replace(file, "one");
    SetModified(file, modified);
    const sitetest::wire::Answer first = Exchange(s.port, sitetest::wire::Get("/held.txt"));
    ASSERT_EQ(first.status, 200);
    const std::string etag = first.Header("etag");
    ASSERT_FALSE(etag.empty());
    // Last-Modified uses the IMF-fixdate form in GMT.
    EXPECT_EQ(first.Header("last-modified"), "Sat, 14 Mar 2026 10:00:00 GMT");

    struct Case {
        std::string condition;
        int status;
    };
    // A weak W/ tag, a tag within a list, and * all match. If-Modified-Since answers 304 when it
    // is at or after the file's time, and 200 for one second earlier. A date in the obsolete RFC
    // 850 form, or not a date at all, is ignored and yields the full file.
    const Case cases[] = {
        {"If-None-Match: " + etag, 304},
        {"If-None-Match: W/" + etag, 304},
        {"If-None-Match: \"other\", " + etag, 304},
        {"If-None-Match: *", 304},
        {"If-None-Match: \"other\"", 200},
        {"If-Modified-Since: Sat, 14 Mar 2026 10:00:00 GMT", 304},
        {"If-Modified-Since: Sat, 14 Mar 2026 10:00:01 GMT", 304},
        {"If-Modified-Since: Sat, 14 Mar 2026 09:59:59 GMT", 200},
        {"If-Modified-Since: Saturday, 14-Mar-26 10:00:00 GMT", 200},  // not a date this site reads: ignored
        {"If-Modified-Since: yesterday", 200},
        // If-None-Match decides when both are there.
        {"If-None-Match: \"other\"\r\nIf-Modified-Since: Sat, 14 Mar 2026 10:00:00 GMT", 200},
    };
    for (const Case& c : cases) {
        // The second argument adds header lines to the request, each ending in CRLF.
        const sitetest::wire::Answer a = Exchange(s.port, sitetest::wire::Get("/held.txt", c.condition + "\r\n"));
        EXPECT_EQ(a.status, c.status) << c.condition;
        // The tag is sent with both 304 and 200 answers, so the client can keep using it.
        EXPECT_EQ(a.Header("etag"), etag) << c.condition;
        if (c.status == 304) {
            // No body and no length, but the headers a cache updates.
            EXPECT_EQ(a.body, "") << c.condition;
            EXPECT_EQ(a.headers.count("content-length"), 0u) << c.condition;
            EXPECT_EQ(a.Header("cache-control"), "no-cache") << c.condition;
            EXPECT_EQ(a.Header("x-content-type-options"), "nosniff") << c.condition;
        } else {
            EXPECT_EQ(a.body, "one") << c.condition;
        }
    }
    // Kept alive: a 304 without a length leaves the connection ready for the next answer.
    {
        sitetest::wire::Connection c("127.0.0.1", s.port);
        // Both requests go out in one send. The 304 must end at its head, or the second answer
        // would be read as its body.
        ASSERT_TRUE(c.Send(sitetest::wire::Get("/held.txt", "If-None-Match: " + etag + "\r\n") + sitetest::wire::Get("/held.txt")));
        const auto notModified = c.Read(), full = c.Read();
        ASSERT_TRUE(notModified && full);
        EXPECT_EQ(notModified->status, 304);
        EXPECT_EQ(full->status, 200);
        EXPECT_EQ(full->body, "one");
    }

    // Rewritten with as many bytes and the same second: a changed file all the same.
    Replace(file, "two");
    // The rewrite keeps the size (three bytes) and the same second. A changed tag therefore shows
    // that it cannot rest on size and whole-second time alone.
    SetModified(file, modified);
    const sitetest::wire::Answer changed = Exchange(s.port, sitetest::wire::Get("/held.txt", "If-None-Match: " + etag + "\r\n"));
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "two");
    EXPECT_NE(changed.Header("etag"), etag);
    // A file changed within the last second has no Last-Modified yet: a second change in the
    // same second could not be told from it.
    Replace(file, "three");
    const sitetest::wire::Answer fresh = Exchange(s.port, sitetest::wire::Get("/held.txt"));
    EXPECT_EQ(fresh.body, "three");
    EXPECT_EQ(fresh.headers.count("last-modified"), 0u);
    EXPECT_FALSE(fresh.Header("etag").empty());

    // A page: 304 while it is the same, 200 once a run sent meanwhile changes it.
    const game::Replay& run = QualifyingRun();
    const sitetest::wire::Answer board = Exchange(s.port, sitetest::wire::Get("/boards/on/overall"));
    ASSERT_EQ(board.status, 200);
    const std::string pageTag = board.Header("etag");
    ASSERT_FALSE(pageTag.empty());
    EXPECT_EQ(Exchange(s.port, sitetest::wire::Get("/boards/on/overall", "If-None-Match: " + pageTag + "\r\n")).status, 304);
    // The post changes the board, which the site makes again after its regenerate interval.
    ASSERT_EQ(s.ResultOf(s.Post(SubmissionBody(CodeFor(kToday, run.finalScore) + QStringLiteral("新顔"), run))), "accepted");
    sitetest::wire::Answer after;
    // This waits up to 100 tries of 50 ms, about 5 s, for the page to be remade.
    for (int i = 0; i < 100 && after.status != 200; ++i) {
        after = Exchange(s.port, sitetest::wire::Get("/boards/on/overall", "If-None-Match: " + pageTag + "\r\n"));
        if (after.status != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(after.status, 200);
    EXPECT_NE(after.body.find("新顔"), std::string::npos);
    // The remade page carries a new tag, so the old one stops matching.
    EXPECT_NE(after.Header("etag"), pageTag);
}

TEST(SiteTest, OneSenderIsLimitedPerMinute)
{
    site::SiteConfig config;
    // With a limit of 3, refused submissions count too. The first three are judged malformed, and
    // the fourth and fifth are turned away before any check.
    config.submissionsPerMinute = 3;
    TestSite s(config);
    std::vector<std::string> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(s.ResultOf(s.Post("LANK2=1")));
    EXPECT_EQ(results, (std::vector<std::string>{"malformed-code", "malformed-code", "malformed-code",
                                                 "too-many-submissions", "too-many-submissions"}));
}

TEST(SiteTest, PublishingSignsThePackageAndPutsItsVersionOnTop)
{
    QTemporaryDir dir;
    const QString publicDir = dir.filePath(QStringLiteral("public"));
    QDir().mkpath(publicDir);
    // MakeKeyPair is expected to give a public key that verifies with libsodium's detached
    // signatures, which is how the signature is checked below.
    const site::KeyPair keys = site::MakeKeyPair();
    const QString secretPath = dir.filePath(QStringLiteral("secret.key"));
    ASSERT_TRUE(site::WriteKeyPair(keys, secretPath, dir.filePath(QStringLiteral("public.key"))));
    // The secret key file must not be readable by group or others.
    EXPECT_EQ(QFile(secretPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // A second write to the same secret path fails and keeps the first key, so the signature below
    // still checks against keys.publicKey.
    EXPECT_FALSE(site::WriteKeyPair(site::MakeKeyPair(), secretPath, dir.filePath(QStringLiteral("p2"))))
        << "an existing secret key is never overwritten";
    QByteArray secret;
    ASSERT_TRUE(site::ReadSecretKey(secretPath, secret));

    const QString package = dir.filePath(QStringLiteral("pkg.zip"));
    // Two versions are published in turn; the second must replace the served package.
    for (const auto& [version, bytes] : {std::pair{4.5, QByteArray("PK first")}, std::pair{4.6, QByteArray("PK second")}}) {
        QFile f(package);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QString error;
        ASSERT_TRUE(site::PublishPackage(publicDir, package,
                                         {version, QStringLiteral("2026/03/14"), QStringLiteral("重要"), QStringLiteral("修正, 追加")},
                                         secret, &error))
            << error.toStdString();
    }
    QByteArray served, signature, list;
    ASSERT_TRUE(plat::ReadFileBytes(publicDir + QStringLiteral("/veldoran.zip"), served));
    ASSERT_TRUE(plat::ReadFileBytes(publicDir + QStringLiteral("/veldoran.zip.sig"), signature));
    ASSERT_TRUE(plat::ReadFileBytes(publicDir + QStringLiteral("/veldoran_net_ver.txt"), list));
    EXPECT_EQ(served, QByteArray("PK second"));
    // crypto_sign_BYTES is the fixed size of a libsodium detached signature.
    ASSERT_EQ(signature.size(), crypto_sign_BYTES);
    auto verifies = [&](const QByteArray& message) {
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                           reinterpret_cast<const unsigned char*>(message.constData()),
                                           size_t(message.size()),
                                           reinterpret_cast<const unsigned char*>(keys.publicKey.constData())) == 0;
    };
    EXPECT_TRUE(verifies(served));
    // The signature covers the current package only and does not verify the old bytes.
    EXPECT_FALSE(verifies(QByteArray("PK first")));
    // The version list is CP932 text with CRLF lines, newest first. The fields are quoted, so the
    // comma inside the last field stays part of it.
    EXPECT_EQ(list, plat::EncodeCp932(QStringLiteral("4.6,\"2026/03/14\",\"重要\",\"修正, 追加\"\r\n"
                                                     "4.5,\"2026/03/14\",\"重要\",\"修正, 追加\"\r\n")));
}

}  // namespace

namespace {

TEST(SiteTest, TheRemoveCommandTakesAScoreAwayByRankOrCodeAndRewritesTheLists)
{
    site::SiteConfig config;
    // A short poll interval lets the running site notice the command's change to the store
    // quickly.
    config.pollIntervalMs = 50;
    TestSite s(config);
    const std::vector<game::Replay> runs = sitetest::BranchingRuns(sitetest::kQualifyingSeed, 3);
    ASSERT_EQ(runs.size(), 3u);
    QStringList codes;
    for (size_t i = 0; i < runs.size(); ++i) {
        // Each run gets a distinct code argument, so the three codes differ.
        codes << CodeFor(kToday, runs[i].finalScore, {1, int(i), 1});
        ASSERT_EQ(s.ResultOf(s.Post(SubmissionBody(codes.back() + QStringLiteral("走者%1").arg(i), runs[i]))), "accepted");
    }
    auto remove = [&](const QStringList& what) {
        QProcess command;
        // The command runs as its own process on the same home folder, so it reaches the store and
        // the served lists from outside the site.
        command.start(QStringLiteral(VELDORAN_SITE_PROGRAM),
                      QStringList{QStringLiteral("remove"), QStringLiteral("--home"), s.home.path()} + what);
        // This waits up to 30 s; a nonzero exit also prints the command's error output to help the
        // failing test.
        command.waitForFinished(30000);
        if (command.exitCode() != 0)
            std::cerr << command.readAllStandardError().toStdString();
        return command.exitCode();
    };
    auto listed = [&](const char* list) {
        QStringList names;
        for (const auto& e : ranking::ParseRanking(QByteArray::fromStdString(s.client->Get(list)->body)))
            names << e.name;
        return names;
    };
    // Sent one right after another, the later ones show within the site's interval.
    QStringList before = listed("/veldoran_net.txt");
    // This polls up to 100 times every 20 ms, about 2 s, until all three runs appear in the list.
    for (int i = 0; i < 100 && before.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        before = listed("/veldoran_net.txt");
    }
    ASSERT_EQ(before.size(), 3);
    // The ranked runs are best first, so ranked[2] is the third.
    const auto ranked = s.server->Store().Best(protocol::Wind::On, 3);

    EXPECT_EQ(remove({QStringLiteral("--rank"), QStringLiteral("1")}), 0);
    // Removing rank 1 drops the first name, and the list is already rewritten when the command
    // exits.
    EXPECT_EQ(listed("/veldoran_net.txt"), before.mid(1)) << "the command rewrites the lists at once";
    EXPECT_EQ(remove({QStringLiteral("--code"), ranked[2].code}), 0);
    // The same code a second time is no longer stored, so the command exits with 1.
    EXPECT_EQ(remove({QStringLiteral("--code"), ranked[2].code}), 1) << "a code that is not stored";
    // With only one run left, rank 5 does not exist.
    EXPECT_EQ(remove({QStringLiteral("--rank"), QStringLiteral("5")}), 1);
    EXPECT_EQ(s.server->Store().Count(), 1);
    const QStringList after = listed("/veldoran_net.txt");
    // Only the middle run of the original three remains.
    EXPECT_EQ(after, QStringList{before[1]});
    EXPECT_EQ(listed("/veldoran_net_3.txt"), after);

    // The running site's own lists agree once it has looked at the store again.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(listed("/veldoran_net.txt"), after);
}

}  // namespace
