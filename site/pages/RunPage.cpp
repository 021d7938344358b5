/*
 * Renders one run's page as HTML: score, ranks, name, date, wind, time accepted, then either the
 * ways to watch its replay or a note that none was kept. Ranks link to the board page holding them
 * where one exists, and the page ends with links to the player's runs and to the overall board.
 */
#include "site/pages/RunPage.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

QString RunPage(const PageContext& context, const RunPageData& data)
{
    const RunRow& run = data.run;
    const QString replayPath = protocol::RunReplayPath(run.id);
    // This uses the site's address when set, else the base, so the command shown holds a full run
    // address.
    const QString address = (context.address.isEmpty() ? context.base : context.address) + protocol::RunPagePath(run.id);
    QString body = QStringLiteral("<h2><bdi id=\"run-name\">") + HtmlEscaped(run.name) + QStringLiteral("</bdi> さんの記録</h2>\n");
    body += QStringLiteral("<dl class=\"run\">\n<dt>得点</dt><dd><span id=\"run-score\">") + QString::number(run.score) +
            QStringLiteral("</span> マイル</dd>\n<dt>順位（") + WindText(run.wind) + QStringLiteral("）</dt><dd>");
    // A rank with no board page (BoardPageOf not positive) is shown as plain text.
    if (data.overallRank > 0) {
        const int64_t page = BoardPageOf(data.overallRank);
        const QString rank = QStringLiteral("総合 <span id=\"run-overall-rank\">") + QString::number(data.overallRank) + QStringLiteral("</span> 位");
        body += page > 0 ? Link(context, protocol::BoardPath(run.wind, BoardKind::Overall, page), rank) : rank;
    }
    // MonthText needs a valid date, so a run with no valid date shows no month rank.
    if (data.monthRank > 0 && run.madeOn.isValid()) {
        const QString rank = MonthText(run.madeOn) + QStringLiteral(" <span id=\"run-month-rank\">") + QString::number(data.monthRank) +
                             QStringLiteral("</span> 位");
        const int64_t page = BoardPageOf(data.monthRank);
        // The month board holds only the current month, so a rank from another month is not
        // linked.
        const bool thisMonth = run.madeOn.year() == context.today.year() && run.madeOn.month() == context.today.month();
        body += QStringLiteral("、") + (thisMonth && page > 0 ? Link(context, protocol::BoardPath(run.wind, BoardKind::Month, page), rank) : rank);
    }
    // With neither rank known, a dash fills the field.
    if (data.overallRank <= 0 && data.monthRank <= 0)
        body += QStringLiteral("—");
    body += QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>名前</dt><dd class=\"n\">") + PlayerLink(context, run.name) + QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>日付</dt><dd>") + DateText(run.madeOn) + QStringLiteral("</dd>\n");
    body += QStringLiteral("<dt>モード</dt><dd>ノーマルモード</dd>\n");
    body += QStringLiteral("<dt>風</dt><dd id=\"run-wind\">") + WindText(run.wind) + QStringLiteral("</dd>\n");
    // The time accepted is shown in local time, and only when it is known.
    if (run.acceptedAt.isValid())
        body += QStringLiteral("<dt>登録</dt><dd>") + run.acceptedAt.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) +
                QStringLiteral("</dd>\n");
    body += QStringLiteral("</dl>\n<h3>リプレイ</h3>\n");
    if (!run.hasReplay) {
        body += QStringLiteral("<p class=\"note\">この記録のリプレイは保存されていません（リプレイを保存する前に登録された記録です）。</p>\n");
    } else {
        // The address is HTML-escaped before it goes into the command line shown.
        body += QStringLiteral("<p>") +
                Link(context, replayPath,
                     QStringLiteral("リプレイをダウンロード（") + protocol::RunReplayFileName(run.id) + QStringLiteral("）"),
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
    // The board link gives no page, so it leads to the overall board's default page for the run's
    // wind.
    body += QStringLiteral("<p class=\"links\">") + Link(context, protocol::PlayerPath(run.name), QStringLiteral("この名前の記録をすべて見る")) +
            Link(context, protocol::BoardPath(run.wind, BoardKind::Overall), QStringLiteral("総合ランキング（") + WindText(run.wind) + QStringLiteral("）")) +
            QStringLiteral("</p>\n");
    return SitePage(run.name + QStringLiteral(" さんの記録 ") + QString::number(run.score) + QStringLiteral(" マイル"), body, &context);
}

}  // namespace site
