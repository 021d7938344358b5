// The pages for people on a running site: names with markup stay text, every link of a page
// leads somewhere, wind-off runs stand only on the wind-off boards, requests that do not hold
// are answered as such, a kept page costs the store nothing, and the pages fit a desktop and a
// phone in a real headless chromium, styled under their content policy (screenshots in the
// build's page-shots folder).
#include "Browser.h"
#include "SiteFixture.h"

#include "site/core/PageFrame.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>
#include <set>
#include <thread>

namespace {

using protocol::Wind;
using sitetest::TestSite;

const QDate kToday(2026, 3, 14);

const QString kHostileNames[] = {
    QStringLiteral("<script>alert(1)</script>"),
    QStringLiteral("\"><img src=x onerror=alert(1)>"),
    QStringLiteral("%1%2&amp;"),
    QStringLiteral("ＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷ"),
    QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"),
};

// Stores a run as an accepted one (the pages show what the store holds; the submission's checks
// are tested elsewhere). Gives its id.
int64_t StoreRun(site::ScoreStore& store, const QString& name, int32_t score, Wind wind, const QDate& madeOn,
                 QByteArray* replay = nullptr)
{
    static std::atomic<int> made{0};
    const int n = ++made;
    site::NewScore s;
    s.code = QStringLiteral("%1").arg(n, 13, 10, QLatin1Char('0'));
    s.replayDigest = QStringLiteral("%1").arg(n, 64, 10, QLatin1Char('0'));
    s.name = name;
    s.score = score;
    s.madeOn = madeOn;
    s.address = QStringLiteral("127.0.0.1");
    s.wind = wind;
    s.replay = QByteArray("replay bytes of run ") + QByteArray::number(n);
    if (replay)
        *replay = s.replay;
    const site::Acceptance a = store.Accept(s);
    EXPECT_TRUE(a.stored);
    return a.id;
}

QStringList Hrefs(const std::string& body)
{
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QStringList out;
    for (auto it = href.globalMatch(QString::fromStdString(body)); it.hasNext();)
        out << sitetest::HtmlUnescaped(it.next().captured(1));
    return out;
}

// The runs a page lists (its rows' data-run), within the element of the given id when one is named.
std::set<int64_t> RunsListed(const std::string& body, const QString& within = {})
{
    QString page = QString::fromStdString(body);
    if (!within.isEmpty()) {
        const qsizetype start = page.indexOf(QStringLiteral("id=\"") + within + QStringLiteral("\""));
        const qsizetype end = page.indexOf(QStringLiteral("</section>"), start);
        page = start < 0 ? QString() : page.mid(start, end - start);
    }
    static const QRegularExpression row(QStringLiteral("<tr data-run=\"(\\d+)\""));
    std::set<int64_t> ids;
    for (auto it = row.globalMatch(page); it.hasNext();)
        ids.insert(it.next().captured(1).toLongLong());
    return ids;
}

// A site holding 120 wind-on runs this month, 7 wind-off runs (all better than any wind-on one,
// so one leaking onto a wind-on board would top it), one wind-on run of last month, and a
// qualifying run sent through the form.
struct FilledSite {
    FilledSite() : site([] {
                       site::SiteConfig config;
                       config.submissionsPerMinute = 0;
                       return config;
                   }(), kToday)
    {
        site::ScoreStore& store = site.server->Store();
        for (int i = 0; i < 120; ++i) {
            const QString name = i < int(std::size(kHostileNames)) ? kHostileNames[i] : QStringLiteral("走者%1").arg(i);
            const int64_t id = StoreRun(store, name, 5000 + 10 * i, Wind::On, kToday.addDays(-(i % 13)), i == 0 ? &firstReplay : nullptr);
            on.insert(id);
            if (i < int(std::size(kHostileNames)))
                hostileIds.push_back(id);
        }
        on.insert(StoreRun(store, QStringLiteral("先月"), 7777, Wind::On, QDate(2026, 2, 20)));
        for (int i = 0; i < 7; ++i)
            off.insert(StoreRun(store, i == 0 ? kHostileNames[0] : QStringLiteral("無風%1").arg(i), 9000 + i, Wind::Off, kToday));

        const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
        const httplib::Result r =
            site.Post(sitetest::SubmissionBody(sitetest::CodeFor(kToday, run.finalScore) + QStringLiteral("<b>送信</b>"), run));
        EXPECT_TRUE(r && site.ResultOf(r) == "accepted") << (r ? r->body : "no answer");
        answer = r ? r->body : std::string();
        const QRegularExpression runLink(QStringLiteral("id=\"run-link\" href=\"/runs/(\\d+)\""));
        sent = runLink.match(QString::fromStdString(answer)).captured(1).toLongLong();
        EXPECT_GT(sent, 0);
        on.insert(sent);
    }

    httplib::Result Get(const std::string& path) { return site.client->Get(path); }

    TestSite site;
    std::set<int64_t> on, off;
    std::vector<int64_t> hostileIds;
    QByteArray firstReplay;  // the replay kept with hostileIds[0]
    std::string answer;  // the answer page of the run sent through the form
    int64_t sent = 0;
};

TEST(SitePagesTest, NamesStayTextAndEveryLinkOfEveryPageResolves)
{
    FilledSite s;
    const std::string hostileRun = "/runs/" + std::to_string(s.hostileIds[0]);
    const std::string hostilePlayer =
        "/player?name=" + QUrl::toPercentEncoding(kHostileNames[1]).toStdString();
    std::vector<std::pair<std::string, std::string>> pages;  // where, body
    for (const std::string path : {std::string("/"), std::string("/index.html"), std::string("/boards/on/overall"),
                                   std::string("/boards/on/overall?page=3"), std::string("/boards/off/overall"),
                                   std::string("/boards/on/month"), std::string("/boards/off/month"), hostileRun,
                                   "/runs/" + std::to_string(s.sent), hostilePlayer, std::string("/veldoran_lank.cgi")}) {
        const httplib::Result r = s.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=UTF-8") << path;
        pages.emplace_back(path, r->body);
    }
    pages.emplace_back("the answer page", s.answer);

    std::set<QString> links;
    for (const auto& [path, body] : pages) {
        SCOPED_TRACE(path);
        // The pages carry no script and no image: any such tag would have come from a name.
        EXPECT_EQ(body.find("<script"), std::string::npos);
        EXPECT_EQ(body.find("<img"), std::string::npos);
        EXPECT_EQ(body.find("<b>"), std::string::npos);
        for (const QString& href : Hrefs(body)) {
            EXPECT_TRUE(href.startsWith(u'/')) << href.toStdString();
            links.insert(href);
        }
    }
    // The names read back as they were sent, where the pages show them.
    EXPECT_NE(pages[7].second.find("<bdi id=\"run-name\">&lt;script&gt;alert(1)&lt;/script&gt;</bdi>"), std::string::npos);
    EXPECT_NE(pages[9].second.find("<bdi id=\"player-name\">&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</bdi>"), std::string::npos);
    EXPECT_NE(s.answer.find("&lt;b&gt;送信&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(pages[3].second.find(">%1%2&amp;amp;</bdi>"), std::string::npos) << "on the third page of the board";

    // Every link: the pages, the boards' pages, the players', the runs' and their replays.
    EXPECT_GT(links.size(), 60u);
    for (const QString& link : links) {
        const httplib::Result r = s.Get(link.toStdString());
        ASSERT_TRUE(r) << link.toStdString();
        EXPECT_EQ(r->status, 200) << link.toStdString();
    }
    const httplib::Result replay = s.Get("/runs/" + std::to_string(s.hostileIds[0]) + ".RPL");
    ASSERT_TRUE(replay);
    EXPECT_TRUE(links.count(QStringLiteral("/runs/%1.RPL").arg(s.hostileIds[0])));
    EXPECT_EQ(QByteArray::fromStdString(replay->body), s.firstReplay);
}

TEST(SitePagesTest, WindOffRunsStandOnlyOnTheWindOffBoards)
{
    FilledSite s;
    auto listed = [&](const std::string& path, const QString& within = {}) {
        const httplib::Result r = s.Get(path);
        EXPECT_TRUE(r && r->status == 200) << path;
        return r ? RunsListed(r->body, within) : std::set<int64_t>();
    };
    // The wind-off boards hold the wind-off runs, all of them and nothing else.
    EXPECT_EQ(listed("/boards/off/overall"), s.off);
    EXPECT_EQ(listed("/boards/off/month"), s.off);
    // The wind-on boards over their pages hold every wind-on run and no wind-off one.
    std::set<int64_t> onBoard;
    for (int page = 1; page <= 3; ++page) {
        const std::set<int64_t> ids = listed("/boards/on/overall?page=" + std::to_string(page));
        EXPECT_EQ(ids.size(), page < 3 ? 50u : 22u) << page;
        onBoard.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(onBoard, s.on);
    std::set<int64_t> onMonth;
    for (int page = 1; page <= 3; ++page)
        for (int64_t id : listed("/boards/on/month?page=" + std::to_string(page)))
            onMonth.insert(id);
    EXPECT_EQ(onMonth.size(), s.on.size() - 1) << "last month's run is not on this month's board";
    for (int64_t id : onMonth)
        EXPECT_TRUE(s.on.count(id));

    // The top page keeps them apart as well.
    const auto inOff = [&](int64_t id) { return s.off.count(id) > 0; };
    const auto inOn = [&](int64_t id) { return s.on.count(id) > 0; };
    for (const char* section : {"top-overall-off", "top-month-off"}) {
        const std::set<int64_t> ids = listed("/", QString::fromLatin1(section));
        EXPECT_EQ(ids.size(), 5u) << section;
        EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), inOff)) << section;
    }
    for (const char* section : {"top-overall-on", "top-month-on"}) {
        const std::set<int64_t> ids = listed("/", QString::fromLatin1(section));
        EXPECT_EQ(ids.size(), 5u) << section;
        EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), inOn)) << section;
    }
    // A wind-off run's page names its wind and ranks it among the wind-off runs.
    const httplib::Result run = s.Get("/runs/" + std::to_string(*s.off.rbegin()));
    ASSERT_TRUE(run);
    EXPECT_NE(run->body.find("<dd id=\"run-wind\">風なし</dd>"), std::string::npos);
    EXPECT_NE(run->body.find("総合 <span id=\"run-overall-rank\">1</span> 位"), std::string::npos) << run->body;
}

TEST(SitePagesTest, RequestsThatDoNotHoldAreAnsweredAsSuch)
{
    FilledSite s;
    struct Case {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/boards/on/overall?page=0", 400},
        {"/boards/on/overall?page=abc", 400},
        {"/boards/on/overall?page=-2", 400},
        {"/boards/on/overall?page=99999999999999999999", 400},
        {"/boards/on/overall?page=4", 404},  // 122 runs: three pages
        {"/boards/on/overall?page=3", 200},
        {"/boards/off/month?page=2", 404},
        {"/boards/on/weekly", 404},
        {"/runs/999999", 404},
        {"/runs/0", 404},
        {"/runs/1abc", 404},
        {"/player?name=nobody", 404},
        {"/player?name=%FF", 400},
        {"/player", 400},
        {"/?page=0", 200},
    };
    for (const Case& c : cases) {
        const httplib::Result r = s.Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=UTF-8") << c.path;
    }
    // A page past the end leads back to the pages there are.
    const httplib::Result past = s.Get("/boards/on/overall?page=4");
    ASSERT_TRUE(past);
    EXPECT_TRUE(Hrefs(past->body).contains(QStringLiteral("/boards/on/overall?page=3")));
}

TEST(SitePagesTest, HostilePageRequestsAreBoundedAndTheSiteGoesOn)
{
    FilledSite s;
    const std::string longName(3000, 'A');
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"/player?name=" + longName, 400},
        {"/player?name=" + std::string(2000, '%'), 400},
        {"/player?name=%E5%90", 400},            // a character cut in half
        {"/player?name=%00%01", 404},            // no such name is ever stored
        {"/boards/on/overall%00", 404},
        {"/boards/on/overall?page=%31", 200},    // "1", escaped
        {"/boards/on/overall?page=2%00", 400},
        {"/runs/1%2e", 404},
        {"/runs/%31", 200},
        {"/boards/%2e%2e/on/overall", 404},
        {"/index.html/", 404},
    };
    for (const Case& c : cases) {
        const httplib::Result r = s.Get(c.path);
        ASSERT_TRUE(r) << c.path.substr(0, 80);
        EXPECT_EQ(r->status, c.status) << c.path.substr(0, 80);
    }

    // Many pages no cache holds, from several connections at once: each is answered (made, or
    // "busy" past the queue), within a bound, and the lists and kept pages are served meanwhile.
    std::atomic<int> answered{0}, unexpected{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t)
        flood.emplace_back([&, t] {
            httplib::Client c("127.0.0.1", s.site.port);
            c.set_read_timeout(30);
            for (int i = 0; i < 60; ++i) {
                const std::string path = i % 2 ? "/player?name=x" + std::to_string(t * 1000 + i)
                                               : "/runs/" + std::to_string(100000 + t * 1000 + i);
                const httplib::Result r = c.Get(path);
                if (r && (r->status == 404 || r->status == 503))
                    ++answered;
                else
                    ++unexpected;
            }
        });
    const httplib::Result list = s.Get("/veldoran_net.txt");
    const httplib::Result top = s.Get("/");
    for (auto& t : flood)
        t.join();
    EXPECT_EQ(answered.load(), 8 * 60);
    EXPECT_EQ(unexpected.load(), 0);
    ASSERT_TRUE(list && top);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(top->status, 200);
}

// The site's store with its page queries counted, and made to fail on demand as a database that
// does not answer would.
class CountingStore : public site::ScoreStore {
public:
    explicit CountingStore(std::unique_ptr<site::ScoreStore> inner) : inner_(std::move(inner)) {}
    std::atomic<int> asked{0};
    std::atomic<bool> down{false};

    site::Acceptance Accept(const site::NewScore& s) override { return inner_->Accept(s); }
    std::vector<site::StoredScore> Best(Wind w, int limit, int64_t offset) override { return Ask(), inner_->Best(w, limit, offset); }
    std::vector<site::StoredScore> BestOfMonth(Wind w, int y, int m, int limit, int64_t offset) override
    {
        return Ask(), inner_->BestOfMonth(w, y, m, limit, offset);
    }
    std::optional<site::Ranks> RankOf(const QString& code) override { return inner_->RankOf(code); }
    std::optional<site::Ranks> RanksOfRun(int64_t id) override { return Ask(), inner_->RanksOfRun(id); }
    bool Remove(const QString& code) override { return inner_->Remove(code); }
    int64_t Count() override { return inner_->Count(); }
    int64_t Count(Wind w) override { return Ask(), inner_->Count(w); }
    int64_t CountOfMonth(Wind w, int y, int m) override { return Ask(), inner_->CountOfMonth(w, y, m); }
    std::optional<site::StoredScore> Run(int64_t id) override { return Ask(), inner_->Run(id); }
    std::optional<QByteArray> ReplayOf(int64_t id) override { return inner_->ReplayOf(id); }
    std::vector<site::StoredScore> Newest(int limit) override { return Ask(), inner_->Newest(limit); }
    std::vector<site::StoredScore> RunsOf(const QString& name, int limit) override { return Ask(), inner_->RunsOf(name, limit); }
    std::optional<int64_t> FindRun(Wind w, int32_t score, const QString& name, std::optional<QDate> on) override
    {
        return inner_->FindRun(w, score, name, on);
    }
    std::vector<site::KeptRun> RunsAfter(int64_t after, int limit) override { return inner_->RunsAfter(after, limit); }
    QString Engine() const override { return inner_->Engine(); }
    bool HoldListWriter() override { return inner_->HoldListWriter(); }
    site::ListChanges Changes() override { return inner_->Changes(); }
    int64_t PublishLists(const std::vector<site::ListFile>& lists, const site::ListChanges& covered) override
    {
        return inner_->PublishLists(lists, covered);
    }
    site::PublishedLists ListsPublishedAfter(int64_t generation) override { return inner_->ListsPublishedAfter(generation); }

private:
    void Ask()
    {
        ++asked;
        if (down)
            throw site::StoreUnavailable("the database did not answer in time");
    }
    std::unique_ptr<site::ScoreStore> inner_;
};

TEST(SitePagesTest, AKeptPageCostsTheStoreNothingAndAChangeInTheListsDropsIt)
{
    QTemporaryDir home;
    site::SiteConfig config;
    config.publicDir = home.filePath(QStringLiteral("public"));
    QDir().mkpath(config.publicDir);
    config.logPath = home.filePath(QStringLiteral("site.log"));
    config.Today = [] { return kToday; };
    config.regenerateIntervalMs = 10;
    config.pageCacheMs = 60'000;  // only a change of the lists drops a page here
    auto owned = std::make_unique<CountingStore>(site::OpenSqliteStore(home.filePath(QStringLiteral("scores.sqlite"))));
    CountingStore& store = *owned;
    site::Site s(config, std::move(owned));
    const int port = s.Start(QStringLiteral("127.0.0.1"), 0);
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 3; ++i)
        StoreRun(store, QStringLiteral("最初%1").arg(i), 6000 + i, Wind::On, kToday);

    const httplib::Result first = client.Get("/boards/on/overall");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_GT(store.asked.load(), 0);

    // Kept: answered alike with the database not answering at all, and without asking it.
    store.down = true;
    const int askedBefore = store.asked;
    for (int i = 0; i < 20; ++i) {
        const httplib::Result again = client.Get("/boards/on/overall");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
        EXPECT_EQ(again->body, first->body);
    }
    EXPECT_EQ(store.asked.load(), askedBefore);
    // A page not kept needs the database: busy, at once, and not kept as such.
    const httplib::Result notKept = client.Get("/boards/off/overall");
    ASSERT_TRUE(notKept);
    EXPECT_EQ(notKept->status, 503);
    EXPECT_NE(notKept->body.find("混み合っています"), std::string::npos);
    store.down = false;
    const httplib::Result later = client.Get("/boards/off/overall");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 200);

    // A run that enters the lists: once the served list shows it, so does the board's page.
    const int64_t best = StoreRun(store, QStringLiteral("新記録"), 9999, Wind::On, kToday);
    bool listed = false;
    for (int i = 0; i < 100 && !listed; ++i) {
        const httplib::Result list = client.Get("/veldoran_net.txt");
        listed = list && list->body.find(std::to_string(9999)) != std::string::npos;
        if (!listed)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listed);
    // The page read before is made again at once; until that is in, it may be answered as it was,
    // for at most pageStaleMs (1 s).
    const auto changedAt = std::chrono::steady_clock::now();
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() - changedAt < std::chrono::milliseconds(1500)) {
        const httplib::Result changed = client.Get("/boards/on/overall");
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->status, 200);
        shown = RunsListed(changed->body).count(best) > 0;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(shown) << "the board's page was kept past a change of the lists";
}

// Writes a PNG the browser gave as base64 into the test's output folder.
void WriteShot(const QString& name, const QString& base64)
{
    QDir().mkpath(QStringLiteral(VELDORAN_PAGE_SHOTS_DIR));
    QFile file(QStringLiteral(VELDORAN_PAGE_SHOTS_DIR "/") + name + QStringLiteral(".png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromBase64(base64.toLatin1()));
}

TEST(SitePagesTest, PagesFitADesktopAndAPhoneInChromium)
{
    FilledSite s;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(s.site.port);
    QTemporaryDir profile;
    sitetest::HeadlessChromium chromium(profile.path());
    ASSERT_TRUE(chromium.Started());
    struct Shot {
        const char* name;
        std::string path;  // empty: the answer page, shown as the browser got it after the send
    };
    const Shot shots[] = {{"top", "/"},
                          {"board", "/boards/on/overall?page=3"},  // the names with markup and the longest
                          {"run", "/runs/" + std::to_string(s.hostileIds[3])},
                          {"answer", ""}};
    for (const int width : {1280, 390}) {
        const QString session = chromium.Open(QStringLiteral("about:blank"));
        ASSERT_FALSE(session.isEmpty());
        chromium.Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                      {{QStringLiteral("width"), width}, {QStringLiteral("height"), width > 600 ? 900 : 844},
                       {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), width < 600}},
                      session);
        for (const Shot& shot : shots) {
            SCOPED_TRACE(std::string(shot.name) + " at " + std::to_string(width));
            const QString url = base + QString::fromStdString(shot.path.empty() ? "/" : shot.path);
            chromium.Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, session);
            ASSERT_FALSE(chromium.WaitFor(session, QStringLiteral("document.readyState === 'complete' && location.href === '%1' ? 'y' : ''").arg(url)).isEmpty());
            if (shot.path.empty()) {
                const QString frame = chromium.Call(QStringLiteral("Page.getFrameTree"), {}, session)
                                          .value(QStringLiteral("frameTree")).toObject().value(QStringLiteral("frame"))
                                          .toObject().value(QStringLiteral("id")).toString();
                chromium.Call(QStringLiteral("Page.setDocumentContent"),
                              {{QStringLiteral("frameId"), frame}, {QStringLiteral("html"), QString::fromStdString(s.answer)}},
                              session);
                ASSERT_FALSE(chromium.WaitFor(session, QStringLiteral("document.getElementById('run-link') ? 'y' : ''")).isEmpty());
            }
            // The pages' style sheet applies under their content policy, which lets it alone in by its
            // digest: a policy that blocked it would leave the page unstyled.
            EXPECT_EQ(chromium.Evaluate(session, QStringLiteral("getComputedStyle(document.body).backgroundImage")).toString().left(15).toStdString(),
                      "linear-gradient");
            // Nothing wider than the window: no sideways scrolling at either width.
            const QJsonValue fits = chromium.Evaluate(session, QStringLiteral("document.documentElement.scrollWidth <= window.innerWidth"));
            EXPECT_TRUE(fits.toBool()) << "scrollWidth "
                                       << chromium.Evaluate(session, QStringLiteral("document.documentElement.scrollWidth")).toInt();
            // Every name cell fits in its table: a long name wraps.
            EXPECT_TRUE(chromium.Evaluate(session, QStringLiteral(
                "[...document.querySelectorAll('td.n')].every(e => e.scrollWidth <= e.clientWidth + 1)")).toBool());
            const double height = chromium.Evaluate(session, QStringLiteral("document.documentElement.scrollHeight")).toDouble();
            const QJsonObject shotResult = chromium.Call(
                QStringLiteral("Page.captureScreenshot"),
                {{QStringLiteral("format"), QStringLiteral("png")},
                 {QStringLiteral("captureBeyondViewport"), true},
                 {QStringLiteral("clip"), QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}, {QStringLiteral("width"), width},
                                                      {QStringLiteral("height"), std::min(height, 4000.0)}, {QStringLiteral("scale"), 1}}}},
                session);
            const QString data = shotResult.value(QStringLiteral("data")).toString();
            ASSERT_FALSE(data.isEmpty());
            WriteShot(QStringLiteral("%1-%2").arg(QString::fromLatin1(shot.name)).arg(width), data);
        }
    }
}

}  // namespace
