/*
 * Builds the top page from a TopPageData: two rows of boards, this month's and then the overall
 * ones, each wind on then wind off, followed by the newest runs of both winds. TopBoard writes one
 * board as a section with its own id, its heading, its ranked rows and a link to the full board
 * that shows its total.
 */
#include "site/pages/TopPage.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

namespace {

QString TopBoard(const PageContext& context, const TopPageData::Board& board, BoardKind kind, Wind wind)
{
    // For example, a month board of wind off gets "top-month-" followed by WindSlug(Wind::Off),
    // which keeps the four sections' ids apart.
    const QString id = QStringLiteral("top-") + (kind == BoardKind::Overall ? QStringLiteral("overall-") : QStringLiteral("month-")) + WindSlug(wind);
    QString html = QStringLiteral("<section class=\"board\" id=\"") + id + QStringLiteral("\">\n<h3>") +
                   HtmlEscaped(BoardTitle(context, kind, wind)) + QStringLiteral("</h3>\n");
    if (board.rows.empty())
        html += QStringLiteral("<p class=\"note\">まだ記録がありません。</p>\n");
    else
        html += RunsTable(context, board.rows, {});
    return html + QStringLiteral("<p class=\"more\">") +
           Link(context, protocol::BoardPath(wind, kind), QStringLiteral("全") + QString::number(board.total) + QStringLiteral("件を見る")) +
           QStringLiteral("</p>\n</section>\n");
}

}  // namespace

QString TopPage(const PageContext& context, const TopPageData& data)
{
    QString body = QStringLiteral("<p>VELDORAN のネットランキングです。どの記録も、送られたリプレイをサイトで再生して確かめたものです。"
                                  "記録のページからリプレイをダウンロードして、ゲームで見られます。</p>\n");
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
    return SitePage(QStringLiteral("ネットランキング"), body, &context, true);
}

}  // namespace site
