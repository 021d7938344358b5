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
    const QString dataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/DataFiles");
#else
    // The updater lies in the data folder itself.
    const QString dataFolder = QCoreApplication::applicationDirPath();
#endif
    plat::LoadShippedFonts(dataFolder);
    plat::InstallQtTranslations(plat::QtTranslationFolders(dataFolder));
    plat::QtHost host(QStringLiteral("TESSAVIK"));

    updater::UpdaterSetup setup;
    setup.siteBaseUrl = online::DefaultSiteBaseUrl();
    setup.folder = QDir::currentPath() + u'/';
    setup.publicKey = updater::BuiltPublicKey();

    std::unique_ptr<updater::UpdaterWindow> form = updater::StartUp(host, setup);
    if (!form)
        return 0;
    form->endProgram = [&host] { host.EndProgram(); };
    return app.exec();
}
