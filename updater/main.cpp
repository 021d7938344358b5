// TESSAVIK: the updater. It works in its current folder, where the main program left it.
#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/QtHost.h"
#include "updater/UpdaterWindow.h"
#include "updater/PackageSignature.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    plat::SetProgramIcon();
#ifdef _WIN32
    // On Windows the updater lies beside the game, over the data folder, and shares its libraries.
    const QString gameFolder = QCoreApplication::applicationDirPath();
    const QString dataFolder = gameFolder + QStringLiteral("/DataFiles");
#else
    // The updater lies in the data folder itself, inside the game's folder.
    const QString dataFolder = QCoreApplication::applicationDirPath();
    const QString gameFolder = QDir::cleanPath(dataFolder + QStringLiteral("/.."));
#endif
    plat::LoadShippedFonts(dataFolder);
    plat::InstallQtTranslations(plat::QtTranslationFolders(dataFolder));
    plat::QtHost host(QStringLiteral("TESSAVIK"));

    updater::UpdaterSetup setup;
    setup.siteBaseUrl = online::DefaultSiteBaseUrl();
    setup.folder = QDir::currentPath() + u'/';
    setup.publicKey = updater::BuiltPublicKey();
    setup.gameFolder = gameFolder;

    std::unique_ptr<updater::UpdaterWindow> form = updater::StartUp(host, setup);
    if (!form)
        return 0;
    form->endProgram = [&host] { host.EndProgram(); };
    return app.exec();
}
