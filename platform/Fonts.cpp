/*
 * Maps the forms' Gothic font names onto the IPA fonts, registers fonts shipped under the data
 * folder, and builds fixed-pitch and proportional Gothic fonts at a given point size.
 */
#include "platform/Fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace plat {

static const char kGothic[] = "ＭＳ ゴシック";
static const char kPGothic[] = "ＭＳ Ｐゴシック";

void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QString::fromUtf8(kGothic), QStringLiteral("IPAGothic"));
    QFont::insertSubstitution(QString::fromUtf8(kPGothic), QStringLiteral("IPAPGothic"));
}

int LoadShippedFonts(const QString& dataFolder)
{
    const QDir folder(QDir(dataFolder).filePath(QLatin1String(kShippedFontFolder)));
    int loaded = 0;
    for (const QString& name : folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files)) {
        // addApplicationFont returns -1 on failure, so only fonts Qt accepted are counted.
        if (QFontDatabase::addApplicationFont(folder.filePath(name)) >= 0)
            ++loaded;
    }
    return loaded;
}

QFont GothicFont(double points)
{
    QFont f(QStringLiteral("IPAGothic"));
    f.setPointSizeF(points);
    // The Monospace hint steers Qt's fallback towards a fixed-pitch font when IPAGothic is absent.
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
