#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QLibraryInfo>
#include <QTranslator>

namespace plat {

namespace {

// Rendered from the shipped SVG by the build as plain pixels, so nothing is decoded at run time
// (the sizes: see platform/CMakeLists.txt).
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128};

// The game's texts are Japanese whatever the desktop's language, so Qt's are too.
const char kQtTranslation[] = "qtbase_ja";

}  // namespace

void SetProgramIcon()
{
    QIcon icon;
    for (int size : kIconSizes) {
        const QResource pixels(QStringLiteral(":/icon/veldoran-%1.argb").arg(size));
        if (pixels.size() != qint64(size) * size * 4)
            continue;
        // Kept as they are: the window system takes exactly these pixels.
        const QImage image(pixels.data(), size, size, QImage::Format_ARGB32);
        icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
    }
    QGuiApplication::setWindowIcon(icon);
}

QStringList QtTranslationFolders(const QString& dataFolder)
{
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), dataFolder};
}

bool InstallQtTranslations(const QStringList& folders)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && translator->load(QLatin1String(kQtTranslation), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

}  // namespace plat
