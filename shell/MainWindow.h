#pragma once
// The main window: the play field with the distance over it, the menus, start-up, the 100 ms
// timer that follows the window in the transparent mode, and ending the program.
#include "game/Replay.h"
#include "shell/HelpWindow.h"
#include "state/Program.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class QAction;

namespace shell {

class PlayField;
class SettingsDialog;

// The data folder for a program folder: the folder, "/" when it does not end in one, "DataFiles/".
QString DataDirFor(QString programFolder);

// The version message: three lines separated by carriage returns.
QString VersionMessage();

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(state::Program& program, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Start-up: data folder, updater, defaults, first paint, settings file, place and size,
    // second paint and the background buffer. programFolder is the folder of the program.
    void Load(const QString& programFolder);

    // The menu commands.
    void Start();
    void Abort();
    void End();
    void OpenSettings();
    void ToggleTransparent();
    void ToggleOldStyle();
    void ShowHelp();
    void ShowVersion();
    // One tick of followTimer.
    void TimerTick();

    // Plays a replay file on the field at the game's pace, as it was played, then leaves the
    // window idle with the last picture and the distance shown. A file that cannot be read or is
    // no intact replay is named in a message, with the reason. While it plays, the field has the
    // replay's scale and sizes; the player's settings are restored afterwards and are the ones
    // saved if the program ends meanwhile.
    std::optional<game::ReplayOutcome> WatchReplayFile(const QString& path);

    // Writes the settings file with the window's place (a message names the path and the reason
    // when it cannot) and ends the program at once.
    [[noreturn]] void WriteSettingsAndEnd();

    // The window's outer frame in twips, 15 to the pixel.
    int LeftTwips() const;
    int TopTwips() const;
    int WidthTwips() const;
    int HeightTwips() const;
    void MoveTwips(int left, int top);
    void SizeTwips(int width, int height);
    // The window's size and the play-field surface for the current DisplayScale.
    void SizeForScale();
    // Moves the window from `place` (its outer frame's top-left), at its outer size, onto the
    // screen that holds most of it.
    void KeepOnScreen(QPoint place);

    // The settings dialog shown by the Settings command; a test may reach it while it is open.
    SettingsDialog* OpenDialog() const { return dialog_; }
    // Runs on each settings dialog before it is shown (tests answer it from here).
    std::function<void(SettingsDialog&)> onSettingsDialog;

    QAction *actStart, *actAbort, *actEnd, *actSettings, *actTransparent, *actOldStyle, *actHelp, *actVersion;
    PlayField* playField;
    QTimer followTimer;
    HelpWindow* Help() const { return help_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateWindowState();
    void ShowWindow(bool on);
    void KeepOuterSize();

    state::Program& program_;
    double LastLeft = 0;
    double LastTop = 0;
    QSize outerSize_;
    QPointer<HelpWindow> help_;
    SettingsDialog* dialog_ = nullptr;
    std::optional<state::Settings> watchSaved_;  // the player's settings while a replay plays
};

}  // namespace shell
