// The pages for people as rendered from plain rows: names that carry markup stay text wherever
// they are written, every link stays under the site's path, and the boards' paging holds at its
// edges, as do the requests' paths and queries.
#include "Html.h"
#include "site/pages/BoardPage.h"
#include "site/pages/PlayerPage.h"
#include "site/pages/RunPage.h"
#include "site/pages/TextPages.h"
#include "site/pages/TopPage.h"
#include "site/pages/PageCache.h"
#include "site/pages/PageRoutes.h"
#include "site/core/PageFrame.h"
#include "site/submissions/AcceptedPages.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

namespace {

using protocol::Wind;
using site::BoardKind;
using site::PageRequest;

// The tags of a page in order, as a browser would split them: "<" followed by a letter or "/".
QStringList Tags(const QString& page)
{
    static const QRegularExpression tag(QStringLiteral("<(/?[A-Za-z][A-Za-z0-9]*)"));
    QStringList names;
    for (auto it = tag.globalMatch(page); it.hasNext();)
        names << it.next().captured(1).toLower();
    return names;
}

QStringList Hrefs(const QString& page)
{
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    QStringList out;
    for (auto it = href.globalMatch(page); it.hasNext();)
        out << sitetest::HtmlUnescaped(it.next().captured(1));
    return out;
}

// The page less the site's navigation, which links every board from every page.
QString WithoutNav(QString page)
{
    static const QRegularExpression nav(QStringLiteral("<nav class=\"site\">.*?</nav>"));
    return page.remove(nav);
}

// The target of the pager's link of this class ("prev", "next", "first", "last"); empty when none.
QString PagerLink(const QString& page, const QString& cssClass)
{
    const QRegularExpression link(QStringLiteral("<a class=\"") + cssClass + QStringLiteral("\" href=\"([^\"]*)\""));
    return sitetest::HtmlUnescaped(link.match(page).captured(1));
}

// What every <bdi> of the page holds, as text.
QStringList Bdis(const QString& page)
{
    static const QRegularExpression bdi(QStringLiteral("<bdi[^>]*>([^<]*)</bdi>"));
    QStringList out;
    for (auto it = bdi.globalMatch(page); it.hasNext();)
        out << sitetest::HtmlUnescaped(it.next().captured(1));
    return out;
}

site::PageContext Context()
{
    site::PageContext c;
    c.base = QStringLiteral("/veldoran/");
    c.address = QStringLiteral("http://example.org:8642/veldoran/");
    c.today = QDate(2026, 3, 14);
    return c;
}

site::RunRow Row(int64_t id, int64_t rank, const QString& name, Wind wind = Wind::On)
{
    site::RunRow r;
    r.id = id;
    r.rank = rank;
    r.name = name;
    r.score = 9000 - int32_t(rank);
    r.madeOn = QDate(2026, 3, 1 + int(id % 13));
    r.wind = wind;
    r.acceptedAt = QDateTime(r.madeOn, QTime(12, 0), QTimeZone::utc());
    r.hasReplay = true;
    return r;
}

// Every page that shows a name, each with that name in it.
std::vector<std::pair<const char*, QString>> PagesShowing(const QString& name)
{
    const site::PageContext c = Context();
    site::TopPageData top;
    top.monthBest[0].rows = {Row(1, 1, name)};
    top.monthBest[0].total = 1;
    top.overallBest[1].rows = {Row(2, 1, name, Wind::Off)};
    top.overallBest[1].total = 1;
    top.newest = {Row(2, 0, name, Wind::Off)};
    site::BoardPageData board;
    board.total = 3;
    board.rows = {Row(1, 1, QStringLiteral("先")), Row(5, 2, name), Row(7, 3, QStringLiteral("後"))};
    site::RunPageData run{Row(5, 0, name), 2, 1};
    site::PlayerPageData player{name, {Row(5, 0, name), Row(9, 0, name, Wind::Off)}, false};
    site::AcceptedRun accepted{name, 4321, Wind::Off, 5, 2, 3, 1};
    return {{"top", site::TopPage(c, top)},
            {"board", site::BoardPage(c, board)},
            {"run", site::RunPage(c, run)},
            {"player", site::PlayerPage(c, player)},
            {"accepted", site::AcceptedPage(c, accepted)},
            {"accepted, unlisted", site::AcceptedUnlistedPage(c, accepted)}};
}

TEST(PagesTest, NamesWithMarkupStayTextOnEveryPage)
{
    const QString plain = QStringLiteral("たろう");
    const QString hostile[] = {
        QStringLiteral("<script>alert(1)</script>"),
        QStringLiteral("\"><img src=x onerror=alert(1)>"),
        QStringLiteral("' onmouseover='alert(1)"),
        QStringLiteral("%1%2<%3>"),
        QStringLiteral("&amp;&lt;b&gt;"),
        QStringLiteral("</bdi></td></tr></table>"),
        QStringLiteral("\u202Eevil\u202C名前"),
        QStringLiteral("&#60;x&#62;"),
    };
    for (const QString& name : hostile) {
        const auto reference = PagesShowing(plain);
        const auto pages = PagesShowing(name);
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto& [what, page] = pages[i];
            SCOPED_TRACE(std::string(what) + " page, name " + name.toStdString());
            // The markup is the same as with a plain name: nothing in the name opened or closed a tag.
            EXPECT_EQ(Tags(page), Tags(reference[i].second));
            // The name reads back whole wherever it is shown as text.
            const QStringList shown = Bdis(page);
            ASSERT_FALSE(shown.isEmpty());
            for (const QString& text : shown)
                if (text != QStringLiteral("先") && text != QStringLiteral("後"))
                    EXPECT_EQ(text, name);
            // In a link it is percent-encoded, so the link still leads to the name's page.
            for (const QString& href : Hrefs(page))
                EXPECT_FALSE(href.contains(u'<') || href.contains(u'"') || href.contains(u'\'') || href.contains(u' ')) << href.toStdString();
        }
    }
}

TEST(PagesTest, LinksStayUnderTheSitePathAndLeadWhereTheySay)
{
    const site::PageContext c = Context();
    for (const auto& [what, page] : PagesShowing(QStringLiteral("a&b c")))
        for (const QString& href : Hrefs(page))
            EXPECT_TRUE(href.startsWith(c.base)) << what << ": " << href.toStdString();

    site::RunPageData run{Row(77, 0, QStringLiteral("a&b c")), 120, 4};
    const QString page = site::RunPage(c, run);
    const QStringList hrefs = Hrefs(page);
    EXPECT_TRUE(hrefs.contains(QStringLiteral("/veldoran/runs/77.RPL")));
    EXPECT_TRUE(hrefs.contains(QStringLiteral("/veldoran/player?name=a%26b%20c")));
    EXPECT_TRUE(hrefs.contains(QStringLiteral("/veldoran/boards/on/overall?page=3"))) << "rank 120 is on page 3";
    EXPECT_TRUE(hrefs.contains(QStringLiteral("/veldoran/boards/on/month"))) << "made this month, rank 4";
    EXPECT_TRUE(page.contains(QStringLiteral("veldoran --replay</span> http://example.org:8642/veldoran/runs/77</code>")));
    EXPECT_TRUE(page.contains(QStringLiteral("ノーマルモード")));
    EXPECT_TRUE(page.contains(QStringLiteral("<dd id=\"run-wind\">風あり</dd>")));

    // A run of another month, wind off, with no kept replay: no month board link, no download.
    site::RunRow old = Row(78, 0, QStringLiteral("x"), Wind::Off);
    old.madeOn = QDate(2025, 12, 31);
    old.hasReplay = false;
    const QString oldPage = WithoutNav(site::RunPage(c, {old, 20000, 9}));
    EXPECT_FALSE(Hrefs(oldPage).contains(QStringLiteral("/veldoran/runs/78.RPL")));
    EXPECT_TRUE(oldPage.contains(QStringLiteral("保存されていません")));
    for (const QString& href : Hrefs(oldPage))
        EXPECT_FALSE(href.contains(QStringLiteral("/month")) || href.contains(QStringLiteral("page="))) << href.toStdString();
    EXPECT_TRUE(oldPage.contains(QStringLiteral("<span id=\"run-overall-rank\">20000</span>")));
    EXPECT_TRUE(oldPage.contains(QStringLiteral("<dd id=\"run-wind\">風なし</dd>")));

    // The answer page leads to the run and its wind's boards, at the page holding its rank.
    const QStringList answer = Hrefs(site::AcceptedPage(c, {QStringLiteral("x"), 5000, Wind::Off, 31, 51, 3, 7}));
    EXPECT_TRUE(answer.contains(QStringLiteral("/veldoran/runs/31")));
    EXPECT_TRUE(answer.contains(QStringLiteral("/veldoran/boards/off/overall?page=2")));
    EXPECT_TRUE(answer.contains(QStringLiteral("/veldoran/boards/off/month")));
}

TEST(PagesTest, ABoardPagesAtItsEdges)
{
    struct Case {
        int64_t total, page;
        bool prev, next;
        const char* position;
        int64_t last;
    };
    const Case cases[] = {
        {1, 1, false, false, "1 / 1 ページ", 1},
        {50, 1, false, false, "1 / 1 ページ", 1},
        {51, 1, false, true, "1 / 2 ページ", 2},
        {51, 2, true, false, "2 / 2 ページ", 2},
        {1000, 7, true, true, "7 / 20 ページ", 20},
        {50'000'000, 200, true, false, "200 / 200 ページ", 200},  // the depth the boards show
    };
    const site::PageContext c = Context();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.total) + " runs, page " + std::to_string(k.page));
        site::BoardPageData board;
        board.wind = Wind::Off;
        board.kind = BoardKind::Month;
        board.total = k.total;
        board.page = k.page;
        const int64_t first = (k.page - 1) * site::kBoardPageRows + 1;
        for (int64_t rank = first; rank < first + site::kBoardPageRows && rank <= k.total; ++rank)
            board.rows.push_back(Row(rank, rank, QStringLiteral("n")));
        const QString page = site::BoardPage(c, board);
        const QStringList hrefs = Hrefs(page);
        EXPECT_TRUE(page.contains(QString::fromUtf8(k.position)));
        EXPECT_EQ(page.count(QStringLiteral("<tr data-run=")), board.rows.size());
        EXPECT_EQ(PagerLink(page, QStringLiteral("prev")), k.prev ? c.base + protocol::BoardPath(Wind::Off, BoardKind::Month, k.page - 1) : QString());
        EXPECT_EQ(PagerLink(page, QStringLiteral("first")), k.prev ? c.base + QStringLiteral("boards/off/month") : QString());
        EXPECT_EQ(PagerLink(page, QStringLiteral("next")), k.next ? c.base + protocol::BoardPath(Wind::Off, BoardKind::Month, k.page + 1) : QString());
        EXPECT_EQ(PagerLink(page, QStringLiteral("last")), k.next ? c.base + protocol::BoardPath(Wind::Off, BoardKind::Month, k.last) : QString());
        EXPECT_EQ(site::BoardPageCount(k.total), k.last);
        for (const QString& href : hrefs)
            EXPECT_FALSE(href.contains(QStringLiteral("page=0")) || href.endsWith(QStringLiteral("?page=1")) ||
                         href.contains(QStringLiteral("page=") + QString::number(k.last + 1)))
                << href.toStdString();
    }
    EXPECT_EQ(site::BoardPageCount(0), 1);
    EXPECT_EQ(site::BoardPageOf(50), 1);
    EXPECT_EQ(site::BoardPageOf(51), 2);
    EXPECT_EQ(site::BoardPageOf(site::kBoardDepth + 1), 0);
    EXPECT_EQ(site::BoardPageOf(0), 0);

    // An empty board says so, and a page past the end links back to the pages there are.
    EXPECT_TRUE(site::BoardPage(c, {}).contains(QStringLiteral("まだ記録がありません")));
    const QStringList missing = Hrefs(site::BoardPageMissing(c, Wind::On, BoardKind::Overall, 120));
    EXPECT_TRUE(missing.contains(QStringLiteral("/veldoran/boards/on/overall")));
    EXPECT_TRUE(missing.contains(QStringLiteral("/veldoran/boards/on/overall?page=3")));
}

TEST(PagesTest, RequestsAreReadStrictly)
{
    using K = PageRequest::Kind;
    struct Case {
        const char* path;
        const char* query;
        K kind;
        std::string key;  // for a page: its cache key
    };
    const Case cases[] = {
        {"", "", K::Top, "top"},
        {"index.html", "utm=x&page=9", K::Top, "top"},
        {"veldoran_lank.cgi", "", K::SendHowTo, "send"},
        {"boards/on/overall", "", K::Board, "board/on/overall/1"},
        {"boards/off/month", "page=3", K::Board, "board/off/month/3"},
        {"boards/on/overall", "page=2&x=%FF", K::Board, "board/on/overall/2"},
        {"boards/on/overall", "page=999999999", K::Board, "board/on/overall/999999999"},
        {"boards/on/overall", "page=0", K::Bad, ""},
        {"boards/on/overall", "page=-1", K::Bad, ""},
        {"boards/on/overall", "page=01", K::Bad, ""},
        {"boards/on/overall", "page=1e3", K::Bad, ""},
        {"boards/on/overall", "page=abc", K::Bad, ""},
        {"boards/on/overall", "page=", K::Bad, ""},
        {"boards/on/overall", "page=+2", K::Bad, ""},
        {"boards/on/overall", "page=1000000000", K::Bad, ""},
        {"boards/on/overall", "page=99999999999999999999999", K::Bad, ""},
        {"boards/on/overall", "page=2&page=3", K::Bad, ""},
        {"boards/on/daily", "", K::None, ""},
        {"boards/sideways/overall", "", K::None, ""},
        {"boards/on/overall/", "", K::None, ""},
        {"boards/on", "", K::None, ""},
        {"runs/12", "", K::Run, "run/12"},
        {"runs/999999999999999999", "", K::Run, "run/999999999999999999"},
        {"runs/0", "", K::None, ""},
        {"runs/012", "", K::None, ""},
        {"runs/12a", "", K::None, ""},
        {"runs/-1", "", K::None, ""},
        {"runs/1000000000000000000", "", K::None, ""},
        {"runs/12.RPL", "", K::None, ""},
        {"runs/find", "wind=on&score=1", K::None, ""},
        {"player", "name=%E5%90%8D%E5%89%8D", K::Player, "player/名前"},
        {"player", "name=a+b", K::Player, "player/a b"},
        {"player", "name=%3Cscript%3E", K::Player, "player/<script>"},
        {"player", "", K::Bad, ""},
        {"player", "name=", K::Bad, ""},
        {"player", "name=%FF%FE", K::Bad, ""},
        {"player", "name=a&name=b", K::Bad, ""},
        {"player", "name=123456789012345678901234567890123", K::Bad, ""},
        {"veldoran_net.txt", "", K::None, ""},
        {"Index.html", "", K::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "?" + c.query);
        const PageRequest r = site::ParsePageRequest(c.path, c.query);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.Key(), c.key);
        if (c.kind == K::Bad)
            EXPECT_FALSE(r.problem.isEmpty());
    }
    // 32 characters is the longest stored name, counted in code points.
    const QString longest = QString(32, QChar(0x540D));
    EXPECT_EQ(site::ParsePageRequest("player", "name=" + QUrl::toPercentEncoding(longest).toStdString()).kind, K::Player);
    QString emoji;
    for (int i = 0; i < 32; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_EQ(site::ParsePageRequest("player", "name=" + QUrl::toPercentEncoding(emoji).toStdString()).kind, K::Player);
}

TEST(PageCacheTest, KeepsPagesWithinItsBoundsAndNamesThoseToMakeAgainWhenTheListsChange)
{
    using namespace std::chrono_literals;
    const auto page = [](size_t bytes) { return std::make_shared<const site::CachedPage>(site::CachedPage{200, std::string(bytes, 'x')}); };
    const site::PageRequest request;
    const auto t0 = site::PageCache::Clock::now();

    // At most two pages: the oldest goes first.
    site::PageCache few({.maxPages = 2, .maxBytes = 1 << 20, .maxAge = 5s});
    for (const char* key : {"a", "b", "c"})
        few.Keep(key, request, page(10), t0, t0);
    EXPECT_FALSE(few.Find("a", t0).page);
    EXPECT_TRUE(few.Find("b", t0).page && few.Find("c", t0).current);
    EXPECT_EQ(few.Pages(), 2u);

    // Bytes: two pages of 1000 fit in 2500, a third pushes out the oldest; one over the bound alone is never kept.
    site::PageCache small({.maxPages = 100, .maxBytes = 2500, .maxAge = 5s});
    for (const char* key : {"a", "b", "c"})
        small.Keep(key, request, page(1000), t0, t0);
    EXPECT_FALSE(small.Find("a", t0).page);
    EXPECT_TRUE(small.Find("c", t0).page);
    EXPECT_LE(small.Bytes(), 2500u);
    small.Keep("big", request, page(3000), t0, t0);
    EXPECT_FALSE(small.Find("big", t0).page);
    EXPECT_TRUE(small.Find("b", t0).page) << "a page too big to keep pushes nothing out";

    // Age: good until maxAge, found no more from then on; kept as a stand-in for a store that
    // cannot answer until staleIfError, gone from then on.
    site::PageCache aging({.maxPages = 100, .maxBytes = 1 << 20, .maxAge = 5s, .staleIfError = 60s});
    aging.Keep("p", request, page(10), t0, t0);
    EXPECT_TRUE(aging.Find("p", t0 + 4999ms).current);
    EXPECT_FALSE(aging.Find("p", t0 + 5s).page);
    EXPECT_TRUE(aging.Stale("p", t0 + 59s));
    EXPECT_FALSE(aging.Find("p", t0 + 60s).page);
    EXPECT_FALSE(aging.Stale("p", t0 + 60s));
    EXPECT_EQ(aging.Pages(), 0u);

    // A change: the pages asked for lately (at most maxRemade, the latest first) are named to be
    // made again and are no longer current; the rest are dropped.
    site::PageCache changing({.maxPages = 100, .maxBytes = 1 << 20, .maxAge = 60s, .maxRemade = 2, .askedWithin = 2s});
    for (const char* key : {"old", "x", "y", "z"})
        changing.Keep(key, request, page(10), t0, t0);
    changing.Find("x", t0 + 3s);
    changing.Find("y", t0 + 4s);
    changing.Find("z", t0 + 5s);
    const auto remake = changing.Changed(t0 + 5500ms);
    ASSERT_EQ(remake.size(), 2u);
    EXPECT_EQ(remake[0].first, "z");
    EXPECT_EQ(remake[1].first, "y");
    EXPECT_FALSE(changing.Find("old", t0 + 6s).page);
    EXPECT_FALSE(changing.Find("x", t0 + 6s).page);
    const site::PageCache::Found y = changing.Find("y", t0 + 6s);
    EXPECT_TRUE(y.page && !y.current);
    // A making begun before the change is not current when it comes in; one begun after it is,
    // and an older making never replaces a newer one.
    changing.Keep("y", request, page(11), t0 + 5s, t0 + 7s);
    EXPECT_FALSE(changing.Find("y", t0 + 7s).current);
    changing.Keep("y", request, page(12), t0 + 6s, t0 + 7s);
    EXPECT_TRUE(changing.Find("y", t0 + 7s).current);
    changing.Keep("y", request, page(13), t0 + 5s, t0 + 8s);
    EXPECT_EQ(changing.Find("y", t0 + 8s).page->body.size(), 12u);
}

}  // namespace
