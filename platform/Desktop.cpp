#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QLibraryInfo>
#include <QTranslator>

namespace plat {

namespace {

// The game's texts are Japanese whatever the desktop's language, so Qt's are too.
const char kQtTranslation[] = "qtbase_ja";

}  // namespace

void SetProgramIcon()
{
    // Rendered from the shipped SVG by the build as plain pixels, one file a size
    // ("veldoran-<size>.argb"; the sizes: platform/CMakeLists.txt), so nothing is decoded here.
    QIcon icon;
    const QString folder = QStringLiteral(":/icon/");
    for (const QString& name : QDir(folder).entryList({QStringLiteral("veldoran-*.argb")}, QDir::Files)) {
        const int size = name.section(u'-', 1).section(u'.', 0, 0).toInt();
        const QResource pixels(folder + name);
        if (size <= 0 || pixels.size() != qint64(size) * size * 4)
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
