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
    // P: pauses a running game, or lets a paused one go on. Losing the focus (another window, the
    // help) pauses it too; only P lets it go on.
    void TogglePause();
    // One tick of followTimer.
    void TimerTick();

    // Plays a replay file in the watching mode (game::ReplayViewer) until the player leaves it,
    // then leaves the window idle with the last picture and the distance shown. title says whose
    // run it is; empty: the file's name. A file that cannot be read or is no intact replay is
    // named in a message, with the reason. While it plays, the field has the replay's scale and
    // sizes, and Start does nothing; the player's settings are restored afterwards and are the
    // ones saved if the program ends meanwhile. The outcome of the run's end, or of where it was
    // left. source names the run for OnReplayEnded (empty: the path).
    std::optional<game::ReplayOutcome> WatchReplayFile(const QString& path, const QString& title = QString(),
                                                       const QString& source = QString());
    // The same for a replay file or a run's address on a site (http(s)://<site>/runs/<id>, with
    // or without ".RPL"), whose replay is downloaded into the data folder first. A failed
    // download is said in a message naming the address.
    std::optional<game::ReplayOutcome> WatchReplay(const QString& fileOrAddress);
    // Told how each watched run ended, the first time it does, with the file or address it came from.
    std::function<void(const QString& source, const game::ReplayOutcome&)> OnReplayEnded;
    // The Replay menu's commands: the last game's, the best game's, or a file the player picks.
    void WatchLastReplay();
    void WatchBestReplay();
    void OpenReplayFile();

    // Writes the settings file with the window's place (a message names the path and the reason
    // when it cannot) and ends the program at once.
    [[noreturn]] void WriteSettingsAndEnd();
    // The same with the window's outer place given in twips (a window shown in its place ends
    // the program from there).
    [[noreturn]] void WriteSettingsAndEnd(int left, int top);

    // The window's place (its outer frame's top-left) and its size, menu bar included and without
    // the window manager's frame around it, in twips, 15 to the pixel.
    int LeftTwips() const;
    int TopTwips() const;
    int WidthTwips() const;
    int HeightTwips() const;
    void MoveTwips(int left, int top);
    void SizeTwips(int width, int height);
    // The window's size and the play-field surface for the current displayScale.
    void SizeForScale();
    // Moves the window from `place` (its outer frame's top-left), at its outer size, onto the
    // screen that holds most of it.
    void KeepOnScreen(QPoint place);

    // The settings dialog shown by the Settings command; a test may reach it while it is open.
    SettingsDialog* OpenDialog() const { return dialog_; }
    // Runs on each settings dialog before it is shown (tests answer it from here).
    std::function<void(SettingsDialog&)> OnSettingsDialog;

    // The menus' commands.
    QAction* WatchLastAction() const { return watchLastAction_; }
    QAction* WatchBestAction() const { return watchBestAction_; }
    QAction* OpenReplayAction() const { return openReplayAction_; }
    QAction* PauseAction() const { return pauseAction_; }
    QAction* StartAction() const { return startAction_; }
    QAction* AbortAction() const { return abortAction_; }
    QAction* EndAction() const { return endAction_; }
    QAction* SettingsAction() const { return settingsAction_; }
    QAction* TransparentAction() const { return transparentAction_; }
    QAction* OldStyleAction() const { return oldStyleAction_; }
    QAction* HelpAction() const { return helpAction_; }
    QAction* VersionAction() const { return versionAction_; }
    PlayField* Field() const { return playField_; }
    // Follows the window in the transparent mode, every 100 ms.
    QTimer& FollowTimer() { return followTimer_; }
    HelpWindow* Help() const { return help_; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The menus and their shortcuts, which work while the menus are closed.
    void BuildMenus();
    void ConnectProgram();
    void UpdateWindowState();
    void ShowWindow(bool on);
    void KeepOuterSize();
    void SetPaused(bool on);
    void PauseIfTurnedAway();
    // The idle field's hint until the first game, or nothing.
    void ShowIdleHint();

    state::Program& program_;
    QAction *watchLastAction_, *watchBestAction_, *openReplayAction_, *pauseAction_;
    QAction *startAction_, *abortAction_, *endAction_, *settingsAction_, *transparentAction_, *oldStyleAction_;
    QAction *helpAction_, *versionAction_;
    PlayField* playField_;
    QTimer followTimer_;
    double lastLeft_ = 0;
    double lastTop_ = 0;
    QSize outerSize_;  // the size given, menu bar included: the window without a frame
    QPointer<HelpWindow> help_;
    SettingsDialog* dialog_ = nullptr;
    std::optional<state::Settings> watchSaved_;  // the player's settings while a replay plays
    bool playing_ = false;       // a run of games is under way
    bool ranking_ = false;       // ... and it is in a game's ranking, not in the game
    bool gameStarted_ = false;   // a game has been started since the program began
    // Started when the window loses the focus; the game pauses when it fires with the focus still
    // elsewhere. The window hides itself for a moment to copy the desktop behind it in the
    // transparent mode, and takes the focus back when it shows again: that is no turning away.
    QTimer focusLossTimer_;
    static constexpr int kFocusLossMs = 300;
};

}  // namespace shell
