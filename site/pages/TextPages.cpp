/*
 * Builds the two pages made of text alone, each wrapped by SitePage with the request's context.
 */
#include "site/pages/TextPages.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

QString SendHowToPage(const PageContext& context)
{
    // The minimum ranked score comes from protocol::kRankedMinimumScore and is joined between
    // literals, so the page always states the value the code uses.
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

QString BadPageRequestPage(const PageContext& context, const QString& what)
{
    // what comes from the request (a page number, an id or a name), so it is escaped before it
    // enters the paragraph.
    return SitePage(QStringLiteral("見つかりません"),
                    QStringLiteral("<h2>ページが見つかりません。</h2>\n<p>") + HtmlEscaped(what) + QStringLiteral("</p>\n"), &context);
}

}  // namespace site
