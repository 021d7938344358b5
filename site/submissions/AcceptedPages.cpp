/*
 * Builds the HTML answer to an accepted submission. It opens with a heading carrying the escaped
 * name, the score and the wind. Then comes either the overall and month ranks or a notice that
 * ranks will show later. Last are the links to the run's page and to its wind's two boards. Both
 * pages hand the context to SitePage for the frame.
 */
#include "site/submissions/AcceptedPages.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

namespace {

// The lines under an accepted run's ranks: its page and its wind's boards.
QString AcceptedLinks(const PageContext& context, const AcceptedRun& run)
{
    const QString base = HtmlEscaped(context.base);
    // Only the base and the path are escaped; the id and the link text are literals from this
    // file.
    auto link = [&](const QString& path, const QString& id, const QString& text) {
        return QStringLiteral("<a id=\"") + id + QStringLiteral("\" href=\"") + base + HtmlEscaped(path) +
               QStringLiteral("\">") + text + QStringLiteral("</a>");
    };
    // This is the board page that holds the rank. A result of 0 or less links page 1 instead.
    const int64_t page = BoardPageOf(run.overallRank);
    QString links = QStringLiteral("<p class=\"links\">");
    // An id of 0 means the run has no page, so the run link is left out.
    if (run.id > 0)
        links += link(protocol::RunPagePath(run.id), QStringLiteral("run-link"), QStringLiteral("この記録のページ"));
    const QString wind = run.wind == Wind::On ? QStringLiteral("風あり") : QStringLiteral("風なし");
    links += link(protocol::BoardPath(run.wind, BoardKind::Overall, page > 0 ? page : 1), QStringLiteral("overall-link"),
                  QStringLiteral("総合ランキング（") + wind + QStringLiteral("）"));
    const int64_t monthPage = BoardPageOf(run.monthRank);
    links += link(protocol::BoardPath(run.wind, BoardKind::Month, monthPage > 0 ? monthPage : 1), QStringLiteral("month-link"),
                  QStringLiteral("今月のランキング（") + wind + QStringLiteral("）"));
    return links + QStringLiteral("</p>\n");
}

QString AcceptedHead(const AcceptedRun& run)
{
    return QStringLiteral("<h2 id=\"result\" data-result=\"accepted\">記録を登録しました。</h2>\n<p><bdi class=\"n\">") +
           HtmlEscaped(run.name) + QStringLiteral("</bdi> さんの記録 ") + QString::number(run.score) +
           QStringLiteral(" マイル（") + (run.wind == Wind::On ? QStringLiteral("風あり") : QStringLiteral("風なし")) +
           QStringLiteral("）</p>\n");
}

}  // namespace

QString AcceptedPage(const PageContext& context, const AcceptedRun& run)
{
    // The month rank is labelled with the run's month number, so a run made in March reads 3月.
    return SitePage(QStringLiteral("登録しました"),
                    AcceptedHead(run) + QStringLiteral("<p class=\"rank\">総合 <span id=\"overall-rank\">") +
                        QString::number(run.overallRank) + QStringLiteral("</span> 位、") + QString::number(run.month) +
                        QStringLiteral("月 <span id=\"month-rank\">") + QString::number(run.monthRank) +
                        QStringLiteral("</span> 位です。</p>\n") + AcceptedLinks(context, run),
                    &context);
}

QString AcceptedUnlistedPage(const PageContext& context, const AcceptedRun& run)
{
    return SitePage(QStringLiteral("登録しました"),
                    AcceptedHead(run) +
                        QStringLiteral("<p class=\"rank\">ランキングへの反映が遅れています。順位はしばらくしてからご覧ください。</p>\n") +
                        AcceptedLinks(context, run),
                    &context);
}

}  // namespace site
