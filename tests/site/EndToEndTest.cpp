// End to end against a site the test starts at the game's own address: the game plays a
// qualifying game on the scripted host, its submission dialog's "送信" writes the page, the page
// is submitted the way a browser does (a stand-in that reads the page's form, then a real
// headless chromium), the site accepts, and the game's next net ranking fetch shows the name.
#include "Browser.h"
#include "SiteFixture.h"

#include "game/GameFixture.h"
#include "game/GameRun.h"
#include "online/NetRanking.h"
#include "platform/DateText.h"
#include "platform/RecordFile.h"
#include "protocol/SiteProtocol.h"
#include "ranking/RankingFile.h"
#include "ranking/SubmissionDialog.h"
#include "site/submissions/Checks.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <iostream>

namespace {

// The site at the address the game was built with, over a temporary folder.
struct SiteAtTheGamesAddress {
    SiteAtTheGamesAddress()
    {
        const QUrl base(online::DefaultSiteBaseUrl());
        site::SiteConfig config;
        config.publicDir = home.filePath(QStringLiteral("public"));
        QDir().mkpath(config.publicDir);
        config.prefix = base.path();
        config.logPath = home.filePath(QStringLiteral("site.log"));
        config.regenerateIntervalMs = 10;
        server = std::make_unique<site::Site>(config, site::OpenSqliteStore(home.filePath(QStringLiteral("scores.sqlite"))));
        port = server->Start(base.host(), base.port(80));
    }
    QTemporaryDir home;
    std::unique_ptr<site::Site> server;
    int port = -1;
};

// Plays the first game of a run live on the scripted host, in normal mode at display scale 1
// with wind, the pilot pressing the keys, until a hit after 3000 points. False when the pilot
// was hit before.
bool PlayQualifyingGame(gametest::TestProgram& t, uint32_t runSeed)
{
    t.SetScale(1, 16, 16);
    t.program.settings.windStrength = 0.5;
    t.program.score = 0;
    game::GameRun run(t.program, runSeed);
    if (!run.StartRun() || !run.SetUpGame())
        return false;
    game::Replay settings;
    const game::PlayRules rules = game::RulesOf(settings);
    uint8_t keys = 0;
    for (;;) {
        if (t.program.score < 3000 && t.program.score % sitetest::Pilot::kDecideEvery == 0)
            keys = sitetest::Pilot::Choose(run, t.program.score, rules, keys);
        else if (t.program.score >= 3000)
            keys = 0;
        gametest::PressKeys(t.host, keys);
        const game::PassResult r = run.RunPass();
        if (r == game::PassResult::GameOver)
            return t.program.score >= 3000;
        if (r != game::PassResult::Frame && r != game::PassResult::Waited)
            return false;
    }
}

// Types name into the submission dialog and presses "送信", as soon as the dialog shows.
void SendFromTheDialog(state::Program& program, const QString& name)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "submissionDialog")
            return;
        timer->stop();
        timer->deleteLater();
        w->findChild<QLineEdit*>("nameBox")->setText(name);
        w->findChild<QPushButton*>("sendButton")->click();
    });
    timer->start();
    ranking::ShowSubmissionDialog(program, nullptr);
}

// A qualifying game played and sent: the page in the data folder.
struct SentGame {
    gametest::DataCopy data;
    gametest::TestProgram t{data.Path()};
    QString pagePath;

    explicit SentGame(const QString& name)
    {
        t.host.date = QDate::currentDate();
        t.program.siteBaseUrl = online::DefaultSiteBaseUrl();
        bool played = false;
        for (uint32_t seed = 1; seed < 40 && !played; ++seed)
            played = PlayQualifyingGame(t, seed);
        EXPECT_TRUE(played) << "no run seed gave the pilot 3000 points";
        EXPECT_FALSE(t.program.lastReplay.isEmpty());
        SendFromTheDialog(t.program, name);
        EXPECT_EQ(t.program.submissionCode.size(), 13);
        pagePath = t.program.dataDir + QLatin1String(online::kSubmissionPageName);
        EXPECT_EQ(t.host.opened, QStringList{QDir(t.program.dataDir).absoluteFilePath(QLatin1String(online::kSubmissionPageName))});
    }
};

// The game's own fetch of the net lists, read as the ranking window reads them.
ranking::NetRankings FetchAsTheGame(gametest::TestProgram& t)
{
    EXPECT_TRUE(online::FetchNetRanking(t.program));
    return ranking::LoadNetRankings(t.program.dataDir, t.host.date);
}

TEST(SiteEndToEnd, TheGamesPageSubmittedAsABrowserDoesReachesTheNetRanking)
{
    SiteAtTheGamesAddress s;
    ASSERT_GT(s.port, 0) << "the game's site address is taken";
    SentGame sent(QStringLiteral("ヴェルドラン①"));

    QByteArray page;
    ASSERT_TRUE(plat::ReadFileBytes(sent.pagePath, page));
    const sitetest::PageForm form = sitetest::ReadPageForm(page);
    EXPECT_EQ(form.action, online::DefaultSiteBaseUrl() + QLatin1String(protocol::kSubmitPath));
    EXPECT_EQ(form.method, QStringLiteral("POST"));
    EXPECT_EQ(form.charset, QStringLiteral("Shift_JIS"));
    std::map<QString, QString> fields(form.fields.begin(), form.fields.end());
    EXPECT_EQ(fields[QStringLiteral("LANK2")], sent.t.program.submissionCode + QStringLiteral("ヴェルドラン①"));
    EXPECT_EQ(fields[QLatin1String(protocol::kReplayFieldName)], QString::fromLatin1(sent.t.program.lastReplay.toBase64()));

    const httplib::Result r = sitetest::SubmitForm(form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->get_header_value("X-Veldoran-Result"), "accepted") << r->body;

    const ranking::NetRankings net = FetchAsTheGame(sent.t);
    ASSERT_EQ(net.overall.size(), 1u);
    EXPECT_EQ(net.overall[0].name, QStringLiteral("ヴェルドラン①"));
    EXPECT_EQ(net.overall[0].score, sent.t.program.score);
    EXPECT_EQ(net.overall[0].date, plat::DateText(sent.t.host.date));
    ASSERT_EQ(net.month.size(), 1u);
    EXPECT_EQ(ranking::RankOf(net.overall, sent.t.program.score - 1), 2);

    // The same page sent again is refused, and the lists stay as they are.
    const httplib::Result again = sitetest::SubmitForm(form);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get_header_value("X-Veldoran-Result"), "already-accepted");
    EXPECT_EQ(FetchAsTheGame(sent.t).overall.size(), 1u);
}

TEST(SiteEndToEnd, HeadlessChromiumSubmitsThePageInTheCharsetTheSiteReads)
{
    SiteAtTheGamesAddress s;
    ASSERT_GT(s.port, 0) << "the game's site address is taken";
    const QString name = QStringLiteral("山田　太郎①");
    SentGame sent(name);

    QTemporaryDir profile;
    sitetest::HeadlessChromium chromium(profile.path());
    ASSERT_TRUE(chromium.Started()) << "chromium could not be started";
    const QString session = chromium.Open(QUrl::fromLocalFile(sent.pagePath).toString());
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(chromium.WaitFor(session, QStringLiteral("document.readyState == 'complete' && document.forms.length ? 'ready' : ''")),
              QStringLiteral("ready"));
    chromium.Evaluate(session, QStringLiteral("document.querySelector('input[type=submit]').click()"));
    const QString result = chromium.WaitFor(
        session, QStringLiteral("(document.getElementById('result') || {dataset: {}}).dataset.result || ''"));
    QByteArray log;
    plat::ReadFileBytes(s.home.filePath(QStringLiteral("site.log")), log);
    EXPECT_EQ(result, QStringLiteral("accepted"))
        << chromium.Evaluate(session, QStringLiteral("location.href + ' ' + document.body.innerText")).toString().toStdString() << log.toStdString();
    EXPECT_EQ(chromium.Evaluate(session, QStringLiteral("document.body.innerText.includes('山田　太郎① さん')")).toBool(), true);

    const ranking::NetRankings net = FetchAsTheGame(sent.t);
    ASSERT_EQ(net.overall.size(), 1u);
    EXPECT_EQ(net.overall[0].name, name);
    EXPECT_EQ(net.overall[0].score, sent.t.program.score);
}

// The longest game the site accepts. Its code carries the score's first five digits and the
// site takes no replay of more than maxReplayFrames frames, so it is a game of that many frames
// (a point a frame), and its key state changes every frame, so its replay is as long as such a
// game's can be: one byte a frame.
const game::Replay& LongestGame()
{
    static const game::Replay longest = [] {
        const int64_t frames = site::SubmissionLimits{}.maxReplayFrames;
        for (uint32_t seed = 1; seed <= 5; ++seed)
            if (std::optional<game::Replay> run = sitetest::EveryFrameRun(seed, frames))
                return *run;
        ADD_FAILURE() << "the pilot found no game of " << frames << " frames";
        return game::Replay{};
    }();
    return longest;
}

// A page the game writes for a replay, in a folder of its own.
struct Page {
    QTemporaryDir dir;
    QString path;
    sitetest::PageForm form;
    std::string urlencoded;  // the body a browser posts for its form
    size_t multipartLength = 0;

    Page(const QString& code, const QString& name, const game::Replay& replay)
    {
        const QString data = dir.path() + QLatin1Char('/');
        QFile::copy(QStringLiteral(VELDORAN_DATA_DIR) + QLatin1String(online::kSubmissionTemplateName),
                    data + QLatin1String(online::kSubmissionTemplateName));
        QString error;
        EXPECT_TRUE(online::WriteSubmissionPage(data, code, name, game::EncodeReplay(replay), &error)) << error.toStdString();
        path = data + QLatin1String(online::kSubmissionPageName);
        QByteArray bytes;
        EXPECT_TRUE(plat::ReadFileBytes(path, bytes));
        form = sitetest::ReadPageForm(bytes);
        urlencoded = sitetest::FormBody(form);
        multipartLength = sitetest::MultipartBodyLength(form);
    }
    size_t BodyLength(bool multipart) const { return multipart ? multipartLength : urlencoded.size(); }
};

// A key state that changes every frame, for as many frames as asked: no game, only a replay's length.
game::Replay EveryFrameKeys(int64_t frames)
{
    game::Replay r;
    r.programVersion = QStringLiteral("test");
    for (int64_t i = 0; i < frames; ++i)
        r.keys.push_back(i % 2 ? game::kReplayFast : 0);
    return r;
}

// The page whose body, in the framing asked for, is the longest within `limit`: one frame more
// and it is over.
std::unique_ptr<Page> LongestPageWithin(size_t limit, bool multipart)
{
    const QString code = sitetest::CodeFor(QDate::currentDate(), 99999);
    auto page = [&](int64_t frames) { return std::make_unique<Page>(code, QStringLiteral("LONG"), EveryFrameKeys(frames)); };
    int64_t under = 1000, over = int64_t(limit);  // a page's body grows by more than a byte a frame
    EXPECT_LE(page(under)->BodyLength(multipart), limit);
    EXPECT_GT(page(over)->BodyLength(multipart), limit);
    while (over - under > 1) {
        const int64_t mid = (under + over) / 2;
        (page(mid)->BodyLength(multipart) <= limit ? under : over) = mid;
    }
    return page(under);
}

TEST(SiteEndToEnd, HeadlessChromiumPostsTheLongestGameAndBodiesUpToTheSitesLimit)
{
    const game::Replay& longest = LongestGame();
    ASSERT_EQ(int64_t(longest.keys.size()), site::SubmissionLimits{}.maxReplayFrames);
    for (size_t i = 1; i < longest.keys.size(); ++i)
        ASSERT_NE(longest.keys[i], longest.keys[i - 1]) << "frame " << i;
    const Page longestPage(sitetest::CodeFor(QDate::currentDate(), longest.finalScore), QStringLiteral("最長"), longest);
    EXPECT_GT(longestPage.urlencoded.size(), 8192u);
    // The site's own checks take the page's fields as they stand, so what is left to show is
    // that a browser's post of them reaches those checks.
    std::map<QString, QString> fields(longestPage.form.fields.begin(), longestPage.form.fields.end());
    const site::CheckedSubmission checked =
        site::CheckSubmission(fields[QStringLiteral("LANK2")], fields[QLatin1String(protocol::kReplayFieldName)].toLatin1(),
                              QDate::currentDate(), {}, [](const game::Replay& r) { return game::PlayReplay(r); });
    ASSERT_EQ(checked.refusal, site::Refusal::None) << site::RefusalName(checked.refusal);

    // Pages whose bodies are the longest within the site's limit. Their replays are longer than
    // any game the site takes, so the site reads them whole and refuses them for their length.
    const size_t limit = size_t(site::SiteConfig{}.http.maxBodyBytes);
    const std::unique_ptr<Page> fullUrlencoded = LongestPageWithin(limit, false);
    const std::unique_ptr<Page> fullMultipart = LongestPageWithin(limit, true);
    std::cout << "the longest game: " << longest.keys.size() << " frames, its page's body " << longestPage.urlencoded.size()
              << " bytes urlencoded, " << longestPage.multipartLength << " as multipart/form-data; within "
              << limit << " bytes: " << fullUrlencoded->urlencoded.size() << " bytes urlencoded, "
              << fullMultipart->multipartLength << " as multipart/form-data\n";

    struct Case {
        const char* what;
        const Page& page;
        bool multipart;
        bool checkLength;   // the body as the browser reports it (an ASCII name) has the length computed
        const char* result;
        const char* shown;  // a part of the answer page's text
    };
    const Case cases[] = {
        {"the longest game, urlencoded", longestPage, false, true, "accepted", "最長 さんの記録 100000 マイル"},
        {"the longest game, multipart/form-data", longestPage, true, false, "accepted", "最長 さんの記録 100000 マイル"},
        {"a body just within the limit, urlencoded", *fullUrlencoded, false, true, "refused", "リプレイが長すぎます。"},
        {"a body just within the limit, multipart/form-data", *fullMultipart, true, true, "refused",
         "リプレイが長すぎます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteAtTheGamesAddress s;  // a store of its own: each post is the first of its game
        ASSERT_GT(s.port, 0) << "the game's site address is taken";
        // A browser of its own, gone (with its kept-alive connection) before the site stops.
        QTemporaryDir profile;
        sitetest::HeadlessChromium chromium(profile.path());
        ASSERT_TRUE(chromium.Started()) << "chromium could not be started";
        const QString session = chromium.Open(QUrl::fromLocalFile(c.page.path).toString());
        ASSERT_FALSE(session.isEmpty());
        chromium.Call(QStringLiteral("Network.enable"), {}, session);
        ASSERT_EQ(chromium.WaitFor(session, QStringLiteral("document.readyState == 'complete' && document.forms.length ? 'ready' : ''")),
                  QStringLiteral("ready"));
        if (c.multipart)
            chromium.Evaluate(session, QStringLiteral("document.forms[0].enctype = 'multipart/form-data'"));
        chromium.Evaluate(session, QStringLiteral("document.querySelector('input[type=submit]').click()"));
        const QString result = chromium.WaitFor(
            session, QStringLiteral("(document.getElementById('result') || {dataset: {}}).dataset.result || ''"), 60);
        const QString text = chromium.Evaluate(session, QStringLiteral("document.body.innerText")).toString();
        QByteArray log;
        plat::ReadFileBytes(s.home.filePath(QStringLiteral("site.log")), log);
        EXPECT_EQ(result.toStdString(), c.result);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown))) << text.toStdString() << "\n" << log.toStdString();

        // The post as the browser reports it: one, in the framing asked for, of the length computed.
        int posts = 0;
        for (const QJsonObject& sent : chromium.Requests(session)) {
            const QJsonObject request = sent.value(QStringLiteral("request")).toObject();
            if (request.value(QStringLiteral("method")) != QLatin1String("POST"))
                continue;
            ++posts;
            const QString type = request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Content-Type")).toString();
            EXPECT_TRUE(type.startsWith(QLatin1String(c.multipart ? "multipart/form-data" : "application/x-www-form-urlencoded")))
                << type.toStdString();
            const QByteArray body = chromium.PostData(session, sent.value(QStringLiteral("requestId")).toString()).toUtf8();
            if (c.checkLength)
                EXPECT_EQ(size_t(body.size()), c.page.BodyLength(c.multipart)) << body.left(300).toStdString();
            if (!c.multipart)
                EXPECT_EQ(body.toStdString(), c.page.urlencoded);
        }
        EXPECT_EQ(posts, 1);
    }
}

}  // namespace
