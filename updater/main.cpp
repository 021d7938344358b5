// TESSAVIK: the updater. It works in its current folder, where the main program left it.
#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/QtHost.h"
#include "platform/System.h"
#include "updater/UpdaterWindow.h"
#include "updater/PackageSignature.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    plat::SetProgramIcon();
    // The updater lies beside the game, over the data folder, where it shares the game's libraries
    // (Windows); else in the data folder itself, inside the game's folder.
    const QString ownFolder = QCoreApplication::applicationDirPath();
    const QString gameFolder =
        plat::HelpersBesideProgram() ? ownFolder : QDir::cleanPath(ownFolder + QStringLiteral("/.."));
    const QString dataFolder = plat::HelpersBesideProgram() ? ownFolder + QStringLiteral("/DataFiles") : ownFolder;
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
    form->EndProgram = [&host] { host.EndProgram(); };
    return app.exec();
}
