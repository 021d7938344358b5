/*
 * Renders one page of a board's ranking as HTML, and the page answered for a page number past the
 * board's last. BoardPage builds a heading, a note placing the page's rows among all runs, and one
 * pager string placed both above and below the rows table. BoardPageMissing gives the same heading
 * and links to the first and last pages. Both hand their body and the context to SitePage.
 */
#include "site/pages/BoardPage.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

QString BoardPage(const PageContext& context, const BoardPageData& data)
{
    // The page count comes from the whole board's total, not from the rows given; it bounds the
    // "next" and "last" links below.
    const int64_t pages = BoardPageCount(data.total);
    const QString title = BoardTitle(context, data.kind, data.wind);
    QString body = QStringLiteral("<h2>") + HtmlEscaped(title) + QStringLiteral("</h2>\n");
    // With no rows there is no pager, and the title carries no page number.
    if (data.rows.empty()) {
        body += QStringLiteral("<p class=\"note\">まだ記録がありません。</p>\n");
        return SitePage(title, body, &context);
    }
    // The rank of the page's first row: if kBoardPageRows were 50, page 3 would start at rank 101.
    const int64_t first = (data.page - 1) * kBoardPageRows + 1;
    // The last rank is derived from the rows actually given, so a short last page shows its true
    // end: 101 plus 7 rows gives 101〜107.
    QString summary = QStringLiteral("<p class=\"note\">全") + QString::number(data.total) + QStringLiteral("件のうち ") +
                      QString::number(first) + QStringLiteral("〜") + QString::number(first + int64_t(data.rows.size()) - 1) +
                      QStringLiteral("位");
    // Pages only reach down to kBoardDepth, so the note points elsewhere for the ranks below it.
    if (data.total > kBoardDepth)
        summary += QStringLiteral("（ページで見られるのは上位") + QString::number(kBoardDepth) +
                   QStringLiteral("位まで。それより下の順位は記録のページとプレイヤーのページにあります）");
    body += summary + QStringLiteral("</p>\n");

    QString pager = QStringLiteral("<nav class=\"pager\"><span>");
    // The first and previous links appear only past page 1, but the span is always written, so the
    // page number keeps its place in the nav.
    if (data.page > 1)
        pager += Link(context, protocol::BoardPath(data.wind, data.kind, 1), QStringLiteral("« 最初"), QStringLiteral("first")) +
                 QStringLiteral(" ") +
                 Link(context, protocol::BoardPath(data.wind, data.kind, data.page - 1), QStringLiteral("‹ 前へ"),
                      QStringLiteral("prev"));
    pager += QStringLiteral("</span><span class=\"page\">") + QString::number(data.page) + QStringLiteral(" / ") +
             QString::number(pages) + QStringLiteral(" ページ</span><span>");
    // The next and last links appear only while pages remain after this one.
    if (data.page < pages)
        pager += Link(context, protocol::BoardPath(data.wind, data.kind, data.page + 1), QStringLiteral("次へ ›"),
                      QStringLiteral("next")) +
                 QStringLiteral(" ") + Link(context, protocol::BoardPath(data.wind, data.kind, pages), QStringLiteral("最後 »"), QStringLiteral("last"));
    pager += QStringLiteral("</span></nav>\n");

    body += pager + RunsTable(context, data.rows, {}, QStringLiteral("board")) + pager;
    // The title carries the page number, so each page of a board has its own title.
    return SitePage(title + QStringLiteral(" ") + QString::number(data.page) + QStringLiteral("ページ"), body, &context);
}

QString BoardPageMissing(const PageContext& context, Wind wind, BoardKind kind, int64_t total)
{
    const int64_t pages = BoardPageCount(total);
    const QString title = BoardTitle(context, kind, wind);
    return SitePage(title, QStringLiteral("<h2>") + HtmlEscaped(title) + QStringLiteral("</h2>\n<p>このページはありません。このランキングは ") +
                               QString::number(pages) + QStringLiteral(" ページまでです。</p>\n<p class=\"links\">") +
                               Link(context, protocol::BoardPath(wind, kind, 1), QStringLiteral("最初のページ")) +
                               Link(context, protocol::BoardPath(wind, kind, pages), QStringLiteral("最後のページ")) + QStringLiteral("</p>\n"),
                    &context);
}

}  // namespace site
