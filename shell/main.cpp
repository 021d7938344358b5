// VELDORAN: the main window is the program's start-up object.
#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/QtHost.h"
#include "shell/AppStyle.h"
#include "shell/MainWindow.h"
#include "shell/StartUpThread.h"
#include "state/Program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    // Every frame repaints small areas over the last frame's. With shared-memory images, Qt's X11
    // backing store waits for the server to answer a round trip before it paints again where it
    // last sent pixels from, which is once a frame; plain requests carry the few kilobytes a frame
    // changes with no wait. Set before any thread starts, and left set: the programs started from
    // here inherit it, which changes only how a Qt program sends its pixels.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    shell::StartUpThread startUp;
    QApplication app(argc, argv);
    const QString dataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/DataFiles");
    // Before Qt's font list is filled on the start-up thread.
    plat::LoadShippedFonts(dataFolder);
    plat::InstallFontSubstitutes();
    startUp.ApplicationCreated();
    QApplication::setApplicationName(QStringLiteral("VELDORAN"));
    // The program ends only through End, the close box or the ranking window's close box.
    QApplication::setQuitOnLastWindowClosed(false);
    // The menus belong to the window itself (see MainWindow): no desktop-wide menu bar is even
    // looked for, which would cost a connection to the session bus before the window shows.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication::setStyle(new shell::AppStyle);
    plat::SetProgramIcon();
    plat::InstallQtTranslations(plat::QtTranslationFolders(dataFolder));

    plat::QtHost host(QStringLiteral("VELDORAN"));
    state::Program program(host, state::kFieldWidth, state::kFieldHeight);
    program.siteBaseUrl = QStringLiteral(VELDORAN_SITE_BASE_URL);

    // --replay FILE (or FILE alone, as the desktop opens a replay file with the game) plays a
    // kept replay once the window is up. FILE may also be a run's address on the game's site,
    // whose replay is downloaded first. Standard output says how every watched run ended, as
    // soon as it has.
    QCommandLineParser options;
    const QCommandLineOption replayOption(QStringLiteral("replay"),
                                          QStringLiteral("Plays a replay file, or the run at a site address."),
                                          QStringLiteral("FILE"));
    options.addOption(replayOption);
    options.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A replay file to play."));
    options.parse(QCoreApplication::arguments());
    QString replay = options.value(replayOption);
    if (replay.isEmpty() && !options.positionalArguments().isEmpty())
        replay = options.positionalArguments().constFirst();

    shell::MainWindow window(program);
    window.Load(QCoreApplication::applicationDirPath());
    window.OnReplayEnded = [](const QString& source, const game::ReplayOutcome& outcome) {
        std::printf("replay %s: score %d, %s\n", qPrintable(source), outcome.score,
                    outcome.hitOnLastFrame ? "hit on the last frame" : "no hit on the last frame");
        std::fflush(stdout);
    };
    if (!replay.isEmpty())
        QTimer::singleShot(0, &window, [&window, replay] { window.WatchReplay(replay); });
    startUp.Finish();
    return app.exec();
}
