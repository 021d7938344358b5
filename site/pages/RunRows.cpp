/*
 * Writes the pieces that every page shown to people shares: wind and date texts, board headings,
 * links under the site's base path, names passed through HtmlEscaped, and the table of runs.
 * RunsTable builds each row from PlayerLink and ScoreLink. Both go through Link and Href, so every
 * href is the context's base joined to a site path and escaped as one string. Ids, ranks and
 * scores reach the HTML only as numbers written by QString::number.
 */
#include "site/pages/RunRows.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

// Any wind other than Wind::On gets the off text.
QString WindText(Wind wind) { return wind == Wind::On ? QStringLiteral("風あり") : QStringLiteral("風なし"); }

QString DateText(const QDate& date)
{
    // An invalid date, such as a default-built QDate, gives the dash rather than the empty text
    // toString would give.
    return date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("—");
}

QString MonthText(const QDate& date)
{
    // No zero padding: a March date of 2026 gives 2026年3月. The caller must pass a valid date.
    return QString::number(date.year()) + QStringLiteral("年") + QString::number(date.month()) + QStringLiteral("月");
}

QString BoardTitle(const PageContext& context, BoardKind kind, Wind wind)
{
    // A month board's title always names the month of context.today, whatever the dates of the
    // rows under it.
    return (kind == BoardKind::Overall ? QStringLiteral("総合ランキング") : MonthText(context.today) + QStringLiteral("のランキング")) +
           QStringLiteral("（") + WindText(wind) + QStringLiteral("）");
}

QString Href(const PageContext& context, const QString& path)
{
    // Base and path are joined first and escaped together, so a base of "/r/" and a path of
    // "runs/12" give href="/r/runs/12".
    return QStringLiteral("href=\"") + HtmlEscaped(context.base + path) + QStringLiteral("\"");
}

QString Link(const PageContext& context, const QString& path, const QString& html, const QString& cssClass)
{
    // html goes in as given, so callers pass markup that is already escaped (NameHtml) or a
    // number. cssClass is written as given, and the class attribute is left out when it is empty.
    return QStringLiteral("<a ") + (cssClass.isEmpty() ? QString() : QStringLiteral("class=\"") + cssClass + QStringLiteral("\" ")) +
           Href(context, path) + QStringLiteral(">") + html + QStringLiteral("</a>");
}

QString NameHtml(const QString& name) { return QStringLiteral("<bdi>") + HtmlEscaped(name) + QStringLiteral("</bdi>"); }

QString PlayerLink(const PageContext& context, const QString& name)
{
    return Link(context, protocol::PlayerPath(name), NameHtml(name));
}

QString ScoreLink(const PageContext& context, const RunRow& row)
{
    return Link(context, protocol::RunPagePath(row.id), QString::number(row.score));
}

QString RunsTable(const PageContext& context, const std::vector<RunRow>& rows, Columns columns, const QString& id)
{
    // The colgroup and header cells keep the same optional order as the body cells below: rank,
    // name, score, wind, date. A column added here needs its cell in the loop as well.
    QString html = QStringLiteral("<table") + (id.isEmpty() ? QString() : QStringLiteral(" id=\"") + id + QStringLiteral("\"")) +
                   QStringLiteral(">\n<colgroup>") + (columns.rank ? QStringLiteral("<col class=\"r\">") : QString()) +
                   QStringLiteral("<col><col class=\"s\">") + (columns.wind ? QStringLiteral("<col class=\"w\">") : QString()) +
                   QStringLiteral("<col class=\"d\"></colgroup>\n<thead><tr>") +
                   (columns.rank ? QStringLiteral("<th class=\"r\">順位</th>") : QString()) +
                   QStringLiteral("<th>名前</th><th class=\"s\">マイル</th>") + (columns.wind ? QStringLiteral("<th>風</th>") : QString()) +
                   QStringLiteral("<th>日付</th></tr></thead>\n<tbody>\n");
    for (const RunRow& row : rows) {
        // Every row carries its run's id in data-run, whatever columns are shown.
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
        html += QStringLiteral("<td>") + date + QStringLiteral("</td></tr>\n");
    }
    // An empty rows vector still gives a table with its header, which is why the callers check for
    // emptiness first.
    return html + QStringLiteral("</tbody>\n</table>\n");
}

}  // namespace site
