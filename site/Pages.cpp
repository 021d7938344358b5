/*
 * Builds the site's answer pages as HTML text. Page wraps a title and an HTML body in one fixed
 * Japanese document with its own inline style sheet. Each public function fills that body with a
 * heading, marked by id and data-result, and its message.
 */
#include "site/Pages.h"

#include "online/Submission.h"

namespace site {

using online::HtmlEscaped;

namespace {

// The title is escaped and the body goes in as it stands, so a caller escapes any outside text in
// the body itself. Both markers are filled by one arg call, so a "%1" inside the escaped title is
// not replaced by the body.
QString Page(const QString& title, const QString& body)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>VELDORAN - %1</title>\n<style>\n"
               "body{margin:0;font-family:\"IPAPGothic\",\"Noto Sans CJK JP\",sans-serif;"
               "background:linear-gradient(#0b2a4a,#1d5f8a);color:#f4f8fb;min-height:100vh}\n"
               "main{max-width:36em;margin:0 auto;padding:3em 1.5em}\n"
               "h1{font-size:1.2em;letter-spacing:.2em;color:#9fd3f5;margin:0 0 1.5em}\n"
               "h2{font-size:1.5em;margin:0 0 1em}\n"
               "p{line-height:1.8}\n"
               ".rank{font-size:1.3em;background:rgba(255,255,255,.1);padding:.8em 1em;border-radius:.4em}\n"
               "</style>\n</head>\n<body>\n<main>\n<h1>VELDORAN ネットランキング</h1>\n%2</main>\n</body>\n</html>\n")
        .arg(HtmlEscaped(title), body);
}

}  // namespace

QString AcceptedPage(const QString& name, int32_t score, int64_t overallRank, int month, int64_t monthRank)
{
    return Page(QStringLiteral("登録しました"),
                QStringLiteral("<h2 id=\"result\" data-result=\"accepted\">記録を登録しました。</h2>\n"
                               "<p>%1 さんの記録 %2 マイル</p>\n"
                               "<p class=\"rank\">総合 <span id=\"overall-rank\">%3</span> 位、"
                               "%4月 <span id=\"month-rank\">%5</span> 位です。</p>\n")
                    // One pass over all markers, so a "%2" in a name stays text.
                    .arg(HtmlEscaped(name), QString::number(score), QString::number(overallRank),
                         QString::number(month), QString::number(monthRank)));
}

// Same heading and data-result as AcceptedPage, but with no rank figures, only a note that the
// ranking is late.
QString AcceptedUnlistedPage(const QString& name, int32_t score)
{
    return Page(QStringLiteral("登録しました"),
                QStringLiteral("<h2 id=\"result\" data-result=\"accepted\">記録を登録しました。</h2>\n"
                               "<p>%1 さんの記録 %2 マイル</p>\n"
                               "<p class=\"rank\">ランキングへの反映が遅れています。順位はしばらくしてからご覧ください。</p>\n")
                    .arg(HtmlEscaped(name), QString::number(score)));
}

// The reason is escaped, so markup in it shows as text inside the reason paragraph.
QString RefusedPage(const QString& reason)
{
    return Page(QStringLiteral("登録できませんでした"),
                QStringLiteral("<h2 id=\"result\" data-result=\"refused\">記録を登録できませんでした。</h2>\n"
                               "<p id=\"reason\">%1</p>\n")
                    .arg(HtmlEscaped(reason)));
}

// Fixed text only, with no outside input.
QString NotFoundPage()
{
    return Page(QStringLiteral("見つかりません"), QStringLiteral("<h2>ページが見つかりません。</h2>\n"));
}

}  // namespace site
