/*
 * Builds the site's HTML pages: a fixed document frame with one inline style sheet, an optional
 * heading link and navigation, then the page body. PageStyleSource hashes the same text SitePage
 * writes into the <style> element, and the content policy allows only that digest. StyleText is
 * the one source for both, so the style and its digest always agree. Helpers for numbering board
 * pages and the standard refusal, not-found and busy pages sit beside the frame.
 */
#include "site/core/PageFrame.h"

#include "online/Submission.h"

#include <QCryptographicHash>

#include <algorithm>

namespace site {

using online::HtmlEscaped;
using protocol::Wind;

QString WindSlug(Wind wind) { return wind == Wind::On ? QStringLiteral("on") : QStringLiteral("off"); }

int64_t BoardPageCount(int64_t total)
{
    // Rows beyond kBoardDepth are never shown, so they add no pages.
    const int64_t shown = std::clamp<int64_t>(total, 0, kBoardDepth);
    // The shown rows are divided by kBoardPageRows and rounded up, with at least one page, so an
    // empty board still has page 1. Were kBoardPageRows 50, 101 shown rows would give 3 pages.
    return std::max<int64_t>(1, (shown + kBoardPageRows - 1) / kBoardPageRows);
}

int64_t BoardPageOf(int64_t rank)
{
    // A rank outside 1..kBoardDepth is on no page, given as 0.
    if (rank < 1 || rank > kBoardDepth)
        return 0;
    // With kBoardPageRows rows to a page, ranks 1 to kBoardPageRows fall on page 1 and the next
    // rank starts page 2.
    return (rank - 1) / kBoardPageRows + 1;
}

namespace {

// Any edit here changes the policy's digest too; PageStyleSource works it out again from this
// text, so nothing else needs updating.
const QString kStyle = QStringLiteral(
    "*{box-sizing:border-box}\n"
    "body{margin:0;font-family:\"IPAPGothic\",\"Noto Sans CJK JP\",sans-serif;"
    "background:#1d5f8a linear-gradient(#0b2a4a,#1d5f8a);color:#f4f8fb;min-height:100vh}\n"
    "main{max-width:36em;margin:0 auto;padding:3em 1.5em}\n"
    "main.wide{max-width:64em}\n"
    "h1{font-size:1.2em;letter-spacing:.2em;color:#9fd3f5;margin:0 0 1em}\n"
    "h1 a{color:inherit;text-decoration:none}\n"
    "h2{font-size:1.5em;margin:0 0 1em;overflow-wrap:anywhere}\n"
    "h3{font-size:1.05em;margin:0 0 .6em;color:#cfe8f8}\n"
    "p{line-height:1.8}\n"
    "a{color:#9fd3f5}\n"
    ".rank{font-size:1.3em;background:rgba(255,255,255,.1);padding:.8em 1em;border-radius:.4em}\n"
    "nav.site{display:flex;flex-wrap:wrap;gap:.3em 1.2em;margin:0 0 2em;font-size:.9em;line-height:1.6}\n"
    "nav.site span{color:#cfe8f8}\n"
    ".boards{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,22em),1fr));gap:1.2em;margin:0 0 2em}\n"
    "section.board{background:rgba(255,255,255,.07);border-radius:.4em;padding:1em}\n"
    ".more{margin:.6em 0 0;text-align:right;font-size:.9em}\n"
    "table{width:100%;border-collapse:collapse;table-layout:fixed;font-size:.95em}\n"
    "th,td{padding:.45em .35em;text-align:left;border-bottom:1px solid rgba(255,255,255,.14);vertical-align:top}\n"
    "th{font-weight:normal;color:#9fd3f5;font-size:.85em}\n"
    ".n{overflow-wrap:anywhere;word-break:break-all}\n"
    "td.r,td.s,th.r,th.s{text-align:right;font-variant-numeric:tabular-nums}\n"
    "col.r{width:3.6em}col.s{width:5.2em}col.d{width:6.6em}col.w{width:3.8em}\n"
    ".pager{display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:.6em 1em;margin:1.2em 0}\n"
    "dl.run{display:grid;grid-template-columns:max-content 1fr;gap:.6em 1.5em;margin:0 0 2em;"
    "background:rgba(255,255,255,.07);border-radius:.4em;padding:1em}\n"
    "dt{color:#9fd3f5}dd{margin:0;overflow-wrap:anywhere}\n"
    "code{background:rgba(0,0,0,.3);padding:.1em .35em;border-radius:.2em;overflow-wrap:anywhere}\n"
    "code.command{display:block;width:fit-content;max-width:100%;margin:.3em 0;padding:.3em .5em}\n"
    ".nw{white-space:nowrap}\n"
    "ol li,ul li{line-height:1.8;margin:0 0 .4em}\n"
    ".download{display:inline-block;background:#2b87c4;color:#fff;padding:.6em 1.2em;border-radius:.3em;text-decoration:none}\n"
    ".links{display:flex;flex-wrap:wrap;gap:.6em 1.5em}\n"
    ".note{color:#cfe8f8;font-size:.9em}\n"
    "@media (max-width:30em){main{padding:1.5em .8em}section.board{padding:.6em}th,td{padding:.4em .2em}"
    "col.r{width:2.6em}col.s{width:4.2em}col.d{width:3.4em}col.w{width:2.6em}.y{display:none}}\n");

// The text of the pages' <style> element, exactly as the content policy's digest covers it.
QString StyleText()
{
    // The leading line break is part of both what is hashed and what is written after <style>;
    // adding text in only one of those places would break the match.
    return QStringLiteral("\n") + kStyle;
}

QString Nav(const PageContext& context)
{
    // The base is escaped once and joined before each escaped path; link text goes in unescaped,
    // so only fixed text is passed as text.
    const QString& base = HtmlEscaped(context.base);
    auto link = [&](const QString& path, const QString& text) {
        return QStringLiteral("<a href=\"") + base + HtmlEscaped(path) + QStringLiteral("\">") + text + QStringLiteral("</a>");
    };
    // The top link comes first, then each wind's overall and month boards, then the page on how to
    // send a record.
    QString nav = QStringLiteral("<nav class=\"site\">") + link(QString(), QStringLiteral("トップ"));
    for (Wind wind : {Wind::On, Wind::Off})
        nav += QStringLiteral("<span>") + (wind == Wind::On ? QStringLiteral("風あり：") : QStringLiteral("風なし：")) +
               link(protocol::BoardPath(wind, BoardKind::Overall), QStringLiteral("総合")) + QStringLiteral("・") +
               link(protocol::BoardPath(wind, BoardKind::Month), QStringLiteral("今月")) + QStringLiteral("</span>");
    return nav + link(QLatin1String(protocol::kSubmitPath), QStringLiteral("記録の送り方")) + QStringLiteral("</nav>\n");
}

}  // namespace

QString PageStyleSource()
{
    // The hash covers the UTF-8 bytes, the encoding the pages are served in, and is put in the
    // 'sha256-<base64>' form a content policy takes.
    const QByteArray digest = QCryptographicHash::hash(StyleText().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("'sha256-") + QString::fromLatin1(digest.toBase64()) + QStringLiteral("'");
}

QString SitePage(const QString& title, const QString& body, const PageContext* context, bool wide)
{
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>VELDORAN - ");
    // The title is escaped, but the body goes in as markup unchanged, so any text inside it must
    // already be escaped by the caller.
    page += HtmlEscaped(title) + QStringLiteral("</title>\n<style>") + StyleText() +
            QStringLiteral("</style>\n</head>\n<body>\n<main") + (wide ? QStringLiteral(" class=\"wide\"") : QString()) +
            QStringLiteral(">\n<h1>");
    // With a context, the heading links to the site's base and the navigation follows it; without
    // one, the heading is plain text.
    if (context)
        page += QStringLiteral("<a href=\"") + HtmlEscaped(context->base) + QStringLiteral("\">VELDORAN ネットランキング</a></h1>\n") + Nav(*context);
    else
        page += QStringLiteral("VELDORAN ネットランキング</h1>\n");
    return page + body + QStringLiteral("</main>\n</body>\n</html>\n");
}

QString RefusedPage(const QString& reason, const PageContext* context)
{
    // The reason is escaped here, so it may be plain text; the heading's id and data-result mark
    // the page as a refusal.
    return SitePage(QStringLiteral("登録できませんでした"),
                    QStringLiteral("<h2 id=\"result\" data-result=\"refused\">記録を登録できませんでした。</h2>\n"
                                   "<p id=\"reason\">") +
                        HtmlEscaped(reason) + QStringLiteral("</p>\n"),
                    context);
}

QString NotFoundPage(const PageContext* context)
{
    return SitePage(QStringLiteral("見つかりません"), QStringLiteral("<h2>ページが見つかりません。</h2>\n"), context);
}

QString BusyPage(const PageContext* context)
{
    // The busy page asks the reader to look again later and carries no reason of its own.
    return SitePage(QStringLiteral("混み合っています"),
                    QStringLiteral("<h2>ただいま混み合っています。</h2>\n<p>しばらくしてから、もう一度ご覧ください。</p>\n"), context);
}

}  // namespace site
