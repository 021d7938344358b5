// VELDORAN: the main window is the program's start-up object.
#include "platform/Desktop.h"
#include "platform/QtHost.h"
#include "shell/Fonts.h"
#include "shell/MainWindow.h"
#include "state/Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELDORAN"));
    // The program ends only through End, the close box or the ranking window's close box.
    QApplication::setQuitOnLastWindowClosed(false);
    shell::InstallFontSubstitutes();
    plat::SetProgramIcon();
    plat::InstallQtTranslations(plat::QtTranslationFolders(QCoreApplication::applicationDirPath() +
                                                           QStringLiteral("/DataFiles")));

    plat::QtHost host(QStringLiteral("VELDORAN"));
    state::Program program(host);
    program.SiteBaseUrl = QStringLiteral(VELDORAN_SITE_BASE_URL);

    shell::MainWindow window(program);
    window.Load(QCoreApplication::applicationDirPath());
    return app.exec();
}
