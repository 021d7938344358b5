#pragma once
// Reading the site's pages back as a browser shows their text.
#include <QRegularExpression>
#include <QString>

namespace sitetest {

// Text with the entities the site writes (numeric, &lt; &gt; &quot; &amp;) turned back into characters.
inline QString HtmlUnescaped(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(\\d+);"));
    QRegularExpressionMatch m;
    while ((m = numeric.match(text)).hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

}  // namespace sitetest
