/*
 * Renders a player's page: the escaped name in a bdi heading, then either a note that there are no
 * runs, or a count and the runs table without rank and with the wind column.
 */
#include "site/pages/PlayerPage.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

QString PlayerPage(const PageContext& context, const PlayerPageData& data)
{
    QString body = QStringLiteral("<h2><bdi id=\"player-name\">") + HtmlEscaped(data.name) + QStringLiteral("</bdi> さんの記録</h2>\n");
    if (data.runs.empty()) {
        body += QStringLiteral("<p class=\"note\">この名前で登録された記録はありません。</p>\n");
    } else {
        // "上位" marks a list cut short at the limit; the number shown is always the count of rows
        // listed.
        body += QStringLiteral("<p class=\"note\">") + (data.more ? QStringLiteral("上位") : QString()) + QString::number(data.runs.size()) +
                QStringLiteral("件、得点の高い順</p>\n") + RunsTable(context, data.runs, {.rank = false, .wind = true}, QStringLiteral("runs"));
    }
    return SitePage(data.name + QStringLiteral(" さんの記録"), body, &context);
}

}  // namespace site
