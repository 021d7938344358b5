#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

namespace plat {

namespace {

// Rendered from the shipped SVG by the build, so no image plug-in is needed at run time.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The game's texts are Japanese whatever the desktop's language, so Qt's are too.
const char kQtTranslation[] = "qtbase_ja";

}  // namespace

void SetProgramIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(QStringLiteral(":/icon/veldoran-%1.png").arg(size), QSize(size, size));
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
