/*
 * Renders the site's pages as HTML strings from plain row data and hands each body to SitePage,
 * which wraps it as a whole page. Paths come from BoardPath, PlayerPath and the protocol's run
 * paths, and every link goes through Href, which prefixes the context's base and escapes the
 * result. Run tables come from RunsTable, whose Columns flags drive the column group, the header
 * and each row together, so the three always agree. Outside text such as names is escaped where it
 * is written and joined by concatenation only.
 */
#include "site/BoardPages.h"

#include "site/Pages.h"

#include "online/Submission.h"

#include <QUrl>

#include <algorithm>

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

// The same slug is part of both the board paths and the top page's section ids.
QString WindSlug(Wind wind) { return wind == Wind::On ? QStringLiteral("on") : QStringLiteral("off"); }

// For example, Wind::Off, BoardKind::Month and page 3 give "boards/off/month?page=3", while page 1
// gives "boards/off/month".
QString BoardPath(Wind wind, BoardKind kind, int64_t page)
{
    QString path = QStringLiteral("boards/") + WindSlug(wind) +
                   (kind == BoardKind::Overall ? QStringLiteral("/overall") : QStringLiteral("/month"));
    // Page 1, and any page number below it, leaves the query out, so the first page has one
    // address.
    if (page > 1)
        path += QStringLiteral("?page=") + QString::number(page);
    return path;
}

QString PlayerPath(const QString& name)
{
    // QUrl::toPercentEncoding encodes the name's UTF-8 bytes and leaves only unreserved ASCII as
    // it is, so the result is all ASCII and reading it as Latin-1 loses nothing.
    return QStringLiteral("player?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

int64_t BoardPageCount(int64_t total)
{
    // Runs below kBoardDepth are never paged. For example, 20000 runs count as 10000 and give 200
    // pages.
    const int64_t shown = std::clamp<int64_t>(total, 0, kBoardDepth);
    // This is a rounded-up division by 50: 120 runs give (120 + 49) / 50 = 3 pages, and 0 runs
    // give 0, raised to 1 so an empty board still has its one page.
    return std::max<int64_t>(1, (shown + kBoardPageRows - 1) / kBoardPageRows);
}

int64_t BoardPageOf(int64_t rank)
{
    // Ranks outside 1 to kBoardDepth get 0, so callers show such a rank without a link.
    if (rank < 1 || rank > kBoardDepth)
        return 0;
    // Rank 50 is on page 1, rank 51 is on page 2, and rank 10000 is on page 200.
    return (rank - 1) / kBoardPageRows + 1;
}

namespace {

QString WindText(Wind wind) { return wind == Wind::On ? QStringLiteral("風あり") : QStringLiteral("風なし"); }

QString DateText(const QDate& date)
{
    // An invalid date, as for a run stored without one, shows as a dash.
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("—");
}

QString MonthText(const QDate& date)
{
    // The year and the month are written unpadded, with month 3 as "3".
    return QString::number(date.year()) + QStringLiteral("年") + QString::number(date.month()) + QStringLiteral("月");
}

QString BoardTitle(const PageContext& context, BoardKind kind, Wind wind)
{
    // A month board's title names the month of context.today, because month boards hold only that
    // month.
    return (kind == BoardKind::Overall ? QStringLiteral("総合ランキング") : MonthText(context.today) + QStringLiteral("のランキング")) +
           QStringLiteral("（") + WindText(wind) + QStringLiteral("）");
}

// An href under the site's path; path is the site's own (never outside text unencoded).
QString Href(const PageContext& context, const QString& path)
{
    // The whole address is escaped as an attribute value, base included, so a base holding quotes
    // or ampersands cannot end the attribute.
    return QStringLiteral("href=\"") + HtmlEscaped(context.base + path) + QStringLiteral("\"");
}

QString Link(const PageContext& context, const QString& path, const QString& html, const QString& cssClass = {})
{
    // cssClass goes into the tag without escaping. Every caller here passes a fixed word.
    return QStringLiteral("<a ") + (cssClass.isEmpty() ? QString() : QStringLiteral("class=\"") + cssClass + QStringLiteral("\" ")) +
           Href(context, path) + QStringLiteral(">") + html + QStringLiteral("</a>");
}

// A name as text, isolated from the text around it so no direction mark in it turns its neighbours.
QString NameHtml(const QString& name) { return QStringLiteral("<bdi>") + HtmlEscaped(name) + QStringLiteral("</bdi>"); }

QString PlayerLink(const PageContext& context, const QString& name)
{
    return Link(context, PlayerPath(name), NameHtml(name));
}

QString ScoreLink(const PageContext& context, const RunRow& row)
{
    // The score links to the run's own page.
    return Link(context, protocol::RunPagePath(row.id), QString::number(row.score));
}

// The columns a table of runs shows.
struct Columns {
    // By default a table has a rank column and no wind column, which is what passing {} gives.
    bool rank = true;
    bool wind = false;
};

// id becomes the table's HTML id. When it is empty, the table has no id attribute.
QString RunsTable(const PageContext& context, const std::vector<RunRow>& rows, Columns columns, const QString& id = {})
{
    // The col and th entries are switched on by the same flags, so the optional rank and wind
    // columns appear or vanish in both.
    QString html = QStringLiteral("<table") + (id.isEmpty() ? QString() : QStringLiteral(" id=\"") + id + QStringLiteral("\"")) +
                   QStringLiteral(">\n<colgroup>") + (columns.rank ? QStringLiteral("<col class=\"r\">") : QString()) +
                   QStringLiteral("<col><col class=\"s\">") + (columns.wind ? QStringLiteral("<col class=\"w\">") : QString()) +
                   QStringLiteral("<col class=\"d\"></colgroup>\n<thead><tr>") +
                   (columns.rank ? QStringLiteral("<th class=\"r\">順位</th>") : QString()) +
                   QStringLiteral("<th>名前</th><th class=\"s\">マイル</th>") + (columns.wind ? QStringLiteral("<th>風</th>") : QString()) +
                   QStringLiteral("<th>日付</th></tr></thead>\n<tbody>\n");
    for (const RunRow& row : rows) {
        // Each row carries its run's id as data-run, whatever columns are shown.
        html += QStringLiteral("<tr data-run=\"") + QString::number(row.id) + QStringLiteral("\">");
        if (columns.rank)
            html += QStringLiteral("<td class=\"r\">") + QString::number(row.rank) + QStringLiteral("</td>");
        html += QStringLiteral("<td class=\"n\">") + PlayerLink(context, row.name) + QStringLiteral("</td><td class=\"s\">") +
                ScoreLink(context, row) + QStringLiteral("</td>");
        if (columns.wind)
            html += QStringLiteral("<td>") + (row.wind == Wind::On ? QStringLiteral("あり") : QStringLiteral("なし")) +
                    QStringLiteral("</td>");
        // The year is left out at a phone's width.
        const QString date = row.madeOn.isValid() ? QStringLiteral("<span class=\"y\">") + QString::number(row.madeOn.year()) +
                                                        QStringLiteral("/</span>") + row.madeOn.toString(QStringLiteral("MM/dd"))
                                                  : DateText(row.madeOn);
        // A valid date is split so that the year sits in span class "y" and can be hidden at a
        // phone's width. An invalid date falls back to DateText's dash.
        html += QStringLiteral("<td>") + date + QStringLiteral("</td></tr>\n");
    }
    return html + QStringLiteral("</tbody>\n</table>\n");
}

QString TopBoard(const PageContext& context, const TopPageData::Board& board, BoardKind kind, Wind wind)
{
    // For example, the month board without wind gets the id "top-month-off".
    const QString id = QStringLiteral("top-") + (kind == BoardKind::Overall ? QStringLiteral("overall-") : QStringLiteral("month-")) + WindSlug(wind);
    QString html = QStringLiteral("<section class=\"board\" id=\"") + id + QStringLiteral("\">\n<h3>") +
                   HtmlEscaped(BoardTitle(context, kind, wind)) + QStringLiteral("</h3>\n");
    // An empty board shows a note instead of a table, but it still gets the link below it.
    if (board.rows.empty())
        html += QStringLiteral("<p class=\"note\">まだ記録がありません。</p>\n");
    else
        html += RunsTable(context, board.rows, {});
    // The link always goes to the board's first page and shows the board's whole total, which can
    // be larger than the rows listed here.
    return html + QStringLiteral("<p class=\"more\">") +
           Link(context, BoardPath(wind, kind), QStringLiteral("全") + QString::number(board.total) + QStringLiteral("件を見る")) +
           QStringLiteral("</p>\n</section>\n");
}

}  // namespace

// The top page has the month boards (with wind, then without), the overall boards in the same
// order, and then the newest runs of both winds with a wind column and no rank.
QString TopPage(const PageContext& context, const TopPageData& data)
{
    QString body = QStringLiteral("<p>VELDORAN のネットランキングです。どの記録も、送られたリプレイをサイトで再生して確かめたものです。"
                                  "記録のページからリプレイをダウンロードして、ゲームで見られます。</p>\n");
    // Index 0 of monthBest and overallBest is wind on and index 1 is wind off, matching the Wind
    // values passed beside them.
    body += QStringLiteral("<h2>") + MonthText(context.today) + QStringLiteral("のベスト</h2>\n<div class=\"boards\">\n") +
            TopBoard(context, data.monthBest[0], BoardKind::Month, Wind::On) +
            TopBoard(context, data.monthBest[1], BoardKind::Month, Wind::Off) + QStringLiteral("</div>\n");
    body += QStringLiteral("<h2>総合ベスト</h2>\n<div class=\"boards\">\n") +
            TopBoard(context, data.overallBest[0], BoardKind::Overall, Wind::On) +
            TopBoard(context, data.overallBest[1], BoardKind::Overall, Wind::Off) + QStringLiteral("</div>\n");
    body += QStringLiteral("<h2>新着の記録</h2>\n");
    if (data.newest.empty())
        body += QStringLiteral("<p class=\"note\">まだ記録がありません。</p>\n");
    else
        body += RunsTable(context, data.newest, {.rank = false, .wind = true}, QStringLiteral("newest"));
    // Of the pages here, only the top page passes true as SitePage's fourth argument.
    return SitePage(QStringLiteral("ネットランキング"), body, &context, true);
}

QString BoardPage(const PageContext& context, const BoardPageData& data)
{
    // The page count is worked out from the whole total, so the last-page link stays within the
    // paged depth.
    const int64_t pages = BoardPageCount(data.total);
    const QString title = BoardTitle(context, data.kind, data.wind);
    QString body = QStringLiteral("<h2>") + HtmlEscaped(title) + QStringLiteral("</h2>\n");
    // An empty board returns early with no summary and no pager, and its title has no page number.
    if (data.rows.empty()) {
        body += QStringLiteral("<p class=\"note\">まだ記録がありません。</p>\n");
        return SitePage(title, body, &context);
    }
    // This is the rank of the first row on the page. For example, page 3 starts at (3 - 1) * 50 +
    // 1 = 101, and 50 rows there end at 150.
    const int64_t first = (data.page - 1) * kBoardPageRows + 1;
    QString summary = QStringLiteral("<p class=\"note\">全") + QString::number(data.total) + QStringLiteral("件のうち ") +
                      QString::number(first) + QStringLiteral("〜") + QString::number(first + int64_t(data.rows.size()) - 1) +
                      QStringLiteral("位");
    // When the board holds more runs than are paged, the summary says how deep the pages go and
    // where lower ranks can be seen.
    if (data.total > kBoardDepth)
        summary += QStringLiteral("（ページで見られるのは上位") + QString::number(kBoardDepth) +
                   QStringLiteral("位まで。それより下の順位は記録のページとプレイヤーのページにあります）");
    body += summary + QStringLiteral("</p>\n");

    QString pager = QStringLiteral("<nav class=\"pager\"><span>");
    // The first and previous links appear only after page 1. The span stays even when it is empty,
    // so the page number keeps its place.
    if (data.page > 1)
        pager += Link(context, BoardPath(data.wind, data.kind, 1), QStringLiteral("« 最初"), QStringLiteral("first")) +
                 QStringLiteral(" ") +
                 Link(context, BoardPath(data.wind, data.kind, data.page - 1), QStringLiteral("‹ 前へ"),
                      QStringLiteral("prev"));
    pager += QStringLiteral("</span><span class=\"page\">") + QString::number(data.page) + QStringLiteral(" / ") +
             QString::number(pages) + QStringLiteral(" ページ</span><span>");
    // The next and last links appear only before the final page, counted by BoardPageCount.
    if (data.page < pages)
        pager += Link(context, BoardPath(data.wind, data.kind, data.page + 1), QStringLiteral("次へ ›"),
                      QStringLiteral("next")) +
                 QStringLiteral(" ") + Link(context, BoardPath(data.wind, data.kind, pages), QStringLiteral("最後 »"), QStringLiteral("last"));
    pager += QStringLiteral("</span></nav>\n");

    // The same pager string is put above the table and below it.
    body += pager + RunsTable(context, data.rows, {}, QStringLiteral("board")) + pager;
    return SitePage(title + QStringLiteral(" ") + QString::number(data.page) + QStringLiteral("ページ"), body, &context);
}

// The page count uses the same rule as BoardPage, so the first and last links always point to
// pages that exist (1 when the board is empty).
QString BoardPageMissing(const PageContext& context, Wind wind, BoardKind kind, int64_t total)
{
    const int64_t pages = BoardPageCount(total);
    const QString title = BoardTitle(context, kind, wind);
    return SitePage(title, QStringLiteral("<h2>") + HtmlEscaped(title) + QStringLiteral("</h2>\n<p>このページはありません。このランキングは ") +
                               QString::number(pages) + QStringLiteral(" ページまでです。</p>\n<p class=\"links\">") +
                               Link(context, BoardPath(wind, kind, 1), QStringLiteral("最初のページ")) +
                               Link(context, BoardPath(wind, kind, pages), QStringLiteral("最後のページ")) + QStringLiteral("</p>\n"),
                    &context);
}

QString RunPage(const PageContext& context, const RunPageData& data)
{
    const RunRow& run = data.run;
    const QString replayPath = protocol::RunReplayPath(run.id);
    // The command shown on the page uses the full address when the context has one. Otherwise it
    // falls back to the base path.
    const QString address = (context.address.isEmpty() ? context.base : context.address) + protocol::RunPagePath(run.id);
    QString body = QStringLiteral("<h2><bdi id=\"run-name\">") + HtmlEscaped(run.name) + QStringLiteral("</bdi> さんの記録</h2>\n");
    body += QStringLiteral("<dl class=\"run\">\n<dt>得点</dt><dd><span id=\"run-score\">") + QString::number(run.score) +
            QStringLiteral("</span> マイル</dd>\n<dt>順位（") + WindText(run.wind) + QStringLiteral("）</dt><dd>");
    // A rank of 0 or less is unknown and is left out. A known rank deeper than kBoardDepth is
    // shown without a link.
    if (data.overallRank > 0) {
        const int64_t page = BoardPageOf(data.overallRank);
        const QString rank = QStringLiteral("総合 <span id=\"run-overall-rank\">") + QString::number(data.overallRank) + QStringLiteral("</span> 位");
        body += page > 0 ? Link(context, BoardPath(run.wind, BoardKind::Overall, page), rank) : rank;
    }
    // A month rank needs a valid date to name its month.
    if (data.monthRank > 0 && run.madeOn.isValid()) {
        const QString rank = MonthText(run.madeOn) + QStringLiteral(" <span id=\"run-month-rank\">") + QString::number(data.monthRank) +
                             QStringLiteral("</span> 位");
        const int64_t page = BoardPageOf(data.monthRank);
        // The rank links to the month board only when the run's month is today's month, since the
        // month boards hold only that month.
        const bool thisMonth = run.madeOn.year() == context.today.year() && run.madeOn.month() == context.today.month();
        body += QStringLiteral("、") + (thisMonth && page > 0 ? Link(context, BoardPath(run.wind, BoardKind::Month, page), rank) : rank);
    }
    // When neither rank is known, the rank cell shows a dash instead of being empty.
    if (data.overallRank <= 0 && data.monthRank <= 0)
        body += QStringLiteral("—");
    body += QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>名前</dt><dd class=\"n\">") + PlayerLink(context, run.name) + QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>日付</dt><dd>") + DateText(run.madeOn) + QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>モード</dt><dd>ノーマルモード</dd>\n");
    body += QStringLiteral("<dt>風</dt><dd id=\"run-wind\">") + WindText(run.wind) + QStringLiteral("</dd>\n");
    // The acceptance time is shown in local time, and only for runs stored with one.
    if (run.acceptedAt.isValid())
        body += QStringLiteral("<dt>登録</dt><dd>") + run.acceptedAt.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) +
                QStringLiteral("</dd>\n");
    body += QStringLiteral("</dl>\n<h3>リプレイ</h3>\n");
    // Without a kept replay, the page gives a note instead of the download link and the three ways
    // to watch.
    if (!run.hasReplay) {
        body += QStringLiteral("<p class=\"note\">この記録のリプレイは保存されていません（リプレイを保存する前に登録された記録です）。</p>\n");
    } else {
        body += QStringLiteral("<p>") +
                Link(context, replayPath,
                     QStringLiteral("リプレイをダウンロード（VELDORAN_") + QString::number(run.id) + QStringLiteral(".RPL）"),
                     QStringLiteral("download")) +
                QStringLiteral("</p>\n<p>見るには、次のどれかで：</p>\n<ol>\n"
                               "<li>ダウンロードしたファイルをゲームで開く（ゲームのメニュー「リプレイ」→「リプレイファイルを開く...」。"
                               "ゲームを入れたパソコンでは、ファイルを開くだけでも再生されます）</li>\n"
                               "<li>この記録のアドレスをゲームに渡す：<code class=\"command\" id=\"replay-command\"><span class=\"nw\">veldoran --replay</span> ") +
                HtmlEscaped(address) +
                QStringLiteral("</code></li>\n"
                               "<li>ゲームのネットランキング（ランキング画面でスペースキー）でこの記録を選び、Wキーかダブルクリック</li>\n"
                               "</ol>\n");
    }
    // These links go to every run under the same name and to the first page of the overall board
    // for this run's wind.
    body += QStringLiteral("<p class=\"links\">") + Link(context, PlayerPath(run.name), QStringLiteral("この名前の記録をすべて見る")) +
            Link(context, BoardPath(run.wind, BoardKind::Overall), QStringLiteral("総合ランキング（") + WindText(run.wind) + QStringLiteral("）")) +
            QStringLiteral("</p>\n");
    return SitePage(run.name + QStringLiteral(" さんの記録 ") + QString::number(run.score) + QStringLiteral(" マイル"), body, &context);
}

QString PlayerPage(const PageContext& context, const PlayerPageData& data)
{
    QString body = QStringLiteral("<h2><bdi id=\"player-name\">") + HtmlEscaped(data.name) + QStringLiteral("</bdi> さんの記録</h2>\n");
    if (data.runs.empty()) {
        body += QStringLiteral("<p class=\"note\">この名前で登録された記録はありません。</p>\n");
    } else {
        // When more runs exist under the name than are listed, the count is prefixed as a top-N
        // count.
        body += QStringLiteral("<p class=\"note\">") + (data.more ? QStringLiteral("上位") : QString()) + QString::number(data.runs.size()) +
                QStringLiteral("件、得点の高い順</p>\n") + RunsTable(context, data.runs, {.rank = false, .wind = true}, QStringLiteral("runs"));
    }
    return SitePage(data.name + QStringLiteral(" さんの記録"), body, &context);
}

// The minimum ranked score is joined in by concatenation, like every other inserted value.
QString SendHowToPage(const PageContext& context)
{
    return SitePage(
        QStringLiteral("記録の送り方"),
        QStringLiteral("<h2>記録の送り方</h2>\n"
                       "<p>記録はゲームから送ります。このアドレスは、ゲームが開く送信ページの送り先です。</p>\n<ol>\n"
                       "<li>ゲームオーバーのあと、ランキング画面で F12 を押します。</li>\n"
                       "<li>名前を確かめて「送信」を押すと、ブラウザに送信ページが開きます。</li>\n"
                       "<li>そのページの「送信」ボタンを押すと、記録がここに届きます。サイトはリプレイを再生して得点を確かめてから登録し、順位を答えます。</li>\n"
                       "</ol>\n"
                       "<p class=\"note\">ランキングに載るのは、ノーマルモード（表示倍率1）で") +
            QString::number(protocol::kRankedMinimumScore) +
            QStringLiteral("マイル以上の記録です。風ありと風なしは別々のランキングです。一つのゲームの記録は一度だけ送れます。</p>\n"),
        &context);
}

// The caller's text is escaped before it goes into the page body.
QString BadPageRequestPage(const PageContext& context, const QString& what)
{
    return SitePage(QStringLiteral("見つかりません"),
                    QStringLiteral("<h2>ページが見つかりません。</h2>\n<p>") + HtmlEscaped(what) + QStringLiteral("</p>\n"), &context);
}

}  // namespace site
