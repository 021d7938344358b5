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
#include "ranking/RankingFile.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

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
    t.program.settings.WindStrength = 0.5;
    t.program.Score = 0;
    game::GameRun run(t.program, runSeed);
    if (!run.StartRun() || !run.SetUpGame())
        return false;
    game::Replay settings;
    const game::PlayRules rules = game::RulesOf(settings);
    uint8_t keys = 0;
    for (;;) {
        if (t.program.Score < 3000 && t.program.Score % sitetest::Pilot::kDecideEvery == 0)
            keys = sitetest::Pilot::Choose(run, t.program.Score, rules, keys);
        else if (t.program.Score >= 3000)
            keys = 0;
        gametest::PressKeys(t.host, keys);
        const game::PassResult r = run.RunPass();
        if (r == game::PassResult::GameOver)
            return t.program.Score >= 3000;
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
    online::ShowSubmissionDialog(program, nullptr);
}

// A qualifying game played and sent: the page in the data folder.
struct SentGame {
    gametest::DataCopy data;
    gametest::TestProgram t{data.Path()};
    QString pagePath;

    explicit SentGame(const QString& name)
    {
        t.host.today = QDate::currentDate();
        t.program.SiteBaseUrl = online::DefaultSiteBaseUrl();
        bool played = false;
        for (uint32_t seed = 1; seed < 40 && !played; ++seed)
            played = PlayQualifyingGame(t, seed);
        EXPECT_TRUE(played) << "no run seed gave the pilot 3000 points";
        EXPECT_FALSE(t.program.LastReplay.isEmpty());
        SendFromTheDialog(t.program, name);
        EXPECT_EQ(t.program.SubmissionCode.size(), 13);
        pagePath = t.program.DataDir + QLatin1String(online::kSubmissionPageName);
        EXPECT_EQ(t.host.opened, QStringList{QDir(t.program.DataDir).absoluteFilePath(QLatin1String(online::kSubmissionPageName))});
    }
};

// The game's own fetch of the net lists, read as the ranking window reads them.
ranking::NetRankings FetchAsTheGame(gametest::TestProgram& t)
{
    EXPECT_TRUE(online::FetchNetRanking(t.program));
    return ranking::LoadNetRankings(t.program.DataDir, t.host.today);
}

TEST(SiteEndToEnd, TheGamesPageSubmittedAsABrowserDoesReachesTheNetRanking)
{
    SiteAtTheGamesAddress s;
    ASSERT_GT(s.port, 0) << "the game's site address is taken";
    SentGame sent(QStringLiteral("ヴェルドラン①"));

    QByteArray page;
    ASSERT_TRUE(plat::ReadFileBytes(sent.pagePath, page));
    const sitetest::PageForm form = sitetest::ReadPageForm(page);
    EXPECT_EQ(form.action, online::DefaultSiteBaseUrl() + QLatin1String(site::kSubmitPath));
    EXPECT_EQ(form.method, QStringLiteral("POST"));
    EXPECT_EQ(form.charset, QStringLiteral("Shift_JIS"));
    std::map<QString, QString> fields(form.fields.begin(), form.fields.end());
    EXPECT_EQ(fields[QStringLiteral("LANK2")], sent.t.program.SubmissionCode + QStringLiteral("ヴェルドラン①"));
    EXPECT_EQ(fields[QLatin1String(game::kReplayFieldName)], QString::fromLatin1(sent.t.program.LastReplay.toBase64()));

    const httplib::Result r = sitetest::SubmitForm(form);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->get_header_value("X-Veldoran-Result"), "accepted") << r->body;

    const ranking::NetRankings net = FetchAsTheGame(sent.t);
    ASSERT_EQ(net.overall.size(), 1u);
    EXPECT_EQ(net.overall[0].name, QStringLiteral("ヴェルドラン①"));
    EXPECT_EQ(net.overall[0].score, sent.t.program.Score);
    EXPECT_EQ(net.overall[0].date, plat::DateText(sent.t.host.today));
    ASSERT_EQ(net.month.size(), 1u);
    EXPECT_EQ(ranking::RankOf(net.overall, sent.t.program.Score - 1), 2);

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
    EXPECT_EQ(net.overall[0].score, sent.t.program.Score);
}

}  // namespace
