#include "platform/Fonts.h"

namespace plat {

static const char kGothic[] = "ＭＳ ゴシック";
static const char kPGothic[] = "ＭＳ Ｐゴシック";

void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QString::fromUtf8(kGothic), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QString::fromUtf8(kPGothic), QStringLiteral("IPAPGothic"));
}

QFont GothicFont(double points)
{
    QFont f(QStringLiteral("IPAGothic"));
    f.setPointSizeF(points);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QFont PGothicFont(double points)
{
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPointSizeF(points);
    return f;
}

}  // namespace plat
