#include "shell/MainWindow.h"

#include "background/Background.h"
#include "game/GameRun.h"
#include "game/Play.h"
#include "game/ReplayViewer.h"
#include "online/KeptRuns.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "platform/ScreenPlacement.h"
#include "platform/System.h"
#include "platform/Twips.h"
#include "protocol/Version.h"
#include "ranking/RunRanking.h"
#include "shell/HelpWindow.h"
#include "shell/PlayField.h"
#include "shell/SettingsDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <cstdlib>

namespace shell {

QString DataDirFor(QString programFolder)
{
    if (!programFolder.endsWith(QLatin1Char('/')))
        programFolder += QLatin1Char('/');
    return programFolder + QStringLiteral("DataFiles/");
}

QString VersionMessage()
{
    return QStringLiteral("VELDORAN\rCopyright (C) VELDORAN 制作チーム\rVersion ") + QLatin1String(protocol::kProgramVersion);
}

using plat::PixelsToTwips;
using plat::TwipsToPixels;

MainWindow::MainWindow(state::Program& program, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      program_(program)
{
    setWindowTitle(QStringLiteral("VELDORAN"));
    setFont(plat::GothicFont(15.75));

    BuildMenus();
    playField_ = new PlayField(program_.field, this);
    setCentralWidget(playField_);
    connect(playField_, &PlayField::Resized, this, &MainWindow::UpdateWindowState);

    ConnectProgram();
    ShowIdleHint();

    focusLossTimer_.setSingleShot(true);
    focusLossTimer_.setInterval(kFocusLossMs);
    connect(&focusLossTimer_, &QTimer::timeout, this, &MainWindow::PauseIfTurnedAway);

    followTimer_.setInterval(100);
    connect(&followTimer_, &QTimer::timeout, this, &MainWindow::TimerTick);

    // As designed, with the play field for scale 1.
    program_.field.Resize(state::kFieldWidth, state::kFieldHeight);
    MoveTwips(state::kDesignedLeft, state::kDesignedTop);
    SizeTwips(state::kDesignedWidth, state::kDesignedHeight);
}

void MainWindow::BuildMenus()
{
    // The menus belong to the window itself, never to a desktop-wide menu bar, so the client
    // area is the same everywhere.
    menuBar()->setNativeMenuBar(false);
    menuBar()->setFont(plat::PGothicFont(10));
    auto add = [this](QMenu* menu, const char* caption, const QKeySequence& key, void (MainWindow::*slot)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // shortcuts work while the menus are closed
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    startAction_ = add(file, "スタート", QKeySequence(Qt::Key_F5), &MainWindow::Start);
    abortAction_ = add(file, "中断", QKeySequence(Qt::CTRL | Qt::Key_F5), &MainWindow::Abort);
    pauseAction_ = add(file, "一時停止", QKeySequence(Qt::Key_P), &MainWindow::TogglePause);
    endAction_ = add(file, "終わり", QKeySequence(Qt::CTRL | Qt::Key_C), &MainWindow::End);
    QMenu* replays = menuBar()->addMenu(QStringLiteral("リプレイ"));
    watchLastAction_ = add(replays, "前回のゲームを見る", QKeySequence(), &MainWindow::WatchLastReplay);
    watchBestAction_ = add(replays, "最高のゲームを見る", QKeySequence(), &MainWindow::WatchBestReplay);
    openReplayAction_ = add(replays, "リプレイファイルを開く...", QKeySequence(), &MainWindow::OpenReplayFile);
    QMenu* settings = menuBar()->addMenu(QStringLiteral("設定"));
    settingsAction_ = add(settings, "詳細設定", QKeySequence(Qt::Key_F9), &MainWindow::OpenSettings);
    transparentAction_ = add(settings, "背景透過設定", QKeySequence(Qt::SHIFT | Qt::Key_F9), &MainWindow::ToggleTransparent);
    oldStyleAction_ = add(settings, "旧スタイル", QKeySequence(Qt::CTRL | Qt::Key_Q), &MainWindow::ToggleOldStyle);
    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ"));
    helpAction_ = add(help, "ヘルプ", QKeySequence(Qt::Key_F1), &MainWindow::ShowHelp);
    versionAction_ = add(help, "バージョン", QKeySequence(), &MainWindow::ShowVersion);
    // The two toggles show a mark that only their own commands set or clear.
    transparentAction_->setCheckable(true);
    oldStyleAction_->setCheckable(true);
}

// The program reaches the window only through these hooks, set while the window lives.
void MainWindow::ConnectProgram()
{
    program_.mainWindow = this;
    program_.field.SetBackColor(0);
    program_.field.OnChanged = [this](const QRect& r) { playField_->Changed(r); };
    program_.ShowDistance = [this](std::optional<int32_t> miles) { playField_->ShowDistance(miles); };
    // A replay is watched only while no game runs: its menu follows Start.
    program_.SetStartEnabled = [this](bool on) {
        for (QAction* a : {startAction_, watchLastAction_, watchBestAction_, openReplayAction_})
            a->setEnabled(on);
    };
    program_.WatchReplay = [this](const QString& path, const QString& title) { WatchReplayFile(path, title); };
    program_.SetViewerCaption = [this](const QString& title, const QString& status) {
        playField_->SetCaption(title, status);
    };
    program_.SetWindowVisible = [this](bool on) { ShowWindow(on); };
    program_.RunRanking = [this] {
        // The ranking takes the focus on purpose: a loss seen around it pauses no game.
        ranking_ = true;
        focusLossTimer_.stop();
        const state::RankingOutcome outcome = ranking::RunRanking(program_);
        ranking_ = false;
        focusLossTimer_.stop();
        return outcome;
    };
    program_.ShowPaused = [this](bool on) {
        playField_->SetNotice(on ? QStringLiteral("一時停止\nP で再開") : QString());
    };
    program_.EndProgram = [this](int left, int top) { WriteSettingsAndEnd(left, top); };
    program_.KeepReplay = [this](const QByteArray& replay, bool runBest) {
        game::KeepReplayFiles(program_.dataDir, replay, runBest);
    };
}

MainWindow::~MainWindow()
{
    program_.field.OnChanged = nullptr;
    program_.ShowDistance = nullptr;
    program_.SetStartEnabled = nullptr;
    program_.WatchReplay = nullptr;
    program_.SetViewerCaption = nullptr;
    program_.ShowPaused = nullptr;
    program_.SetWindowVisible = nullptr;
    program_.RunRanking = nullptr;
    program_.EndProgram = nullptr;
    program_.KeepReplay = nullptr;
    if (program_.mainWindow == this)
        program_.mainWindow = nullptr;
    delete help_;
}

void MainWindow::Load(const QString& programFolder)
{
    state::Settings& s = program_.settings;
    program_.dataDir = DataDirFor(programFolder);
    followTimer_.start();

    // The updater runs on its own; a missing or failing one is no concern of the game. It lies in
    // the data folder, except on Windows, where it lies beside the game to find the libraries the
    // two share.
    const QString updater = (plat::HelpersBesideProgram() ? programFolder + u'/' : program_.dataDir) +
                            plat::ProgramFileName(QStringLiteral("TESSAVIK"));
    program_.host.StartProgram(updater, true);

    // The window shows once, from its first background paint: at the saved place and scale when
    // the settings file reads, at the designed ones with the default settings otherwise.
    state::SetDefaultSettings(s);
    state::Settings read = s;
    int left = 0, top = 0;
    if (!state::ReadSettingsFile(program_.dataDir, read, left, top)) {
        background::PaintBackground(program_);
        // What the read kept before it failed stays, and the file is rewritten at once from the
        // designed place and the values as they stand; this run keeps the designed place and size.
        // The default sizes are kept as the sizes played, whatever scale the read reached, which
        // makes them base sizes of the default over that scale (at scale 1, the defaults).
        s = read;
        s.glyphBase = s.glyphBase / s.displayScale;
        s.shipBase = s.shipBase / s.displayScale;
        QString error;
        if (!state::WriteSettingsFile(program_.dataDir, s, LeftTwips(), TopTwips(), &error)) {
            program_.host.MessageBox(error);
            program_.host.EndProgram();
        }
        return;
    }
    s = read;

    MoveTwips(left, top);
    SizeForScale();
    // A saved place may lie off every screen, and a larger screen mode may reach past its edge.
    // The place asked for, not pos(): a shown window reports a move only once the window
    // manager has made it.
    KeepOnScreen(QPoint(TwipsToPixels(left), TwipsToPixels(top)));
    background::RepaintAtScale(program_);
}

void MainWindow::Start()
{
    if (watchSaved_)  // a replay is being watched: Start waits until the player leaves it
        return;
    program_.control.abortRequested = false;
    program_.SetStartEnabled(false);
    gameStarted_ = playing_ = true;
    ShowIdleHint();
    game::RunGames(program_);
    playing_ = ranking_ = false;
    focusLossTimer_.stop();
    program_.SetStartEnabled(true);
}

void MainWindow::ShowIdleHint()
{
    const bool idle = !gameStarted_ && !watchSaved_;
    playField_->SetNotice(idle ? QStringLiteral("F5 でスタート\nF9 設定　F1 ヘルプ") : QString());
}

void MainWindow::TogglePause()
{
    if (playing_ && !ranking_)
        SetPaused(!program_.control.paused);
}

void MainWindow::SetPaused(bool on)
{
    program_.control.paused = on;
    program_.ShowPaused(on);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        focusLossTimer_.stop();
    else if (playing_ && !ranking_)
        focusLossTimer_.start();
}

void MainWindow::PauseIfTurnedAway()
{
    // A game the player has turned away from stands still until he says it may go on.
    if (!isActiveWindow() && isVisible() && playing_ && !ranking_ && !program_.control.paused)
        SetPaused(true);
}

std::optional<game::ReplayOutcome> MainWindow::WatchReplay(const QString& fileOrAddress)
{
    const std::optional<QString> url = online::RunReplayUrl(fileOrAddress);
    if (!url)
        return WatchReplayFile(fileOrAddress);
    const QString file = online::RunReplayFileName(*url);
    setCursor(Qt::WaitCursor);
    const online::Fetched fetched = online::FetchReplay(*url, program_.dataDir + file, program_.host);
    unsetCursor();
    if (fetched != online::Fetched::Stored) {
        program_.host.MessageBox(QStringLiteral("リプレイを取得できませんでした。\n") + fileOrAddress);
        return std::nullopt;
    }
    return WatchReplayFile(program_.dataDir + file, QString(), fileOrAddress);
}

void MainWindow::WatchLastReplay() { WatchReplayFile(program_.dataDir + QLatin1String(game::kLastReplayFile)); }

void MainWindow::WatchBestReplay() { WatchReplayFile(program_.dataDir + QLatin1String(game::kBestReplayFile)); }

void MainWindow::OpenReplayFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("リプレイファイルを開く"), program_.dataDir,
                                                      QStringLiteral("リプレイ (*.RPL *.rpl)"));
    if (!path.isEmpty())
        WatchReplayFile(path);
}

std::optional<game::ReplayOutcome> MainWindow::WatchReplayFile(const QString& path, const QString& title,
                                                               const QString& source)
{
    if (watchSaved_)  // one replay at a time
        return std::nullopt;
    game::Replay replay;
    QString error;
    if (!game::ReadReplayFile(path, replay, &error)) {
        program_.host.MessageBox(QStringLiteral("リプレイを再生できません。\n") + error);
        return std::nullopt;
    }
    state::Settings& s = program_.settings;
    watchSaved_ = s;
    ShowIdleHint();
    game::ApplyReplaySettings(replay, s);
    const bool rescaled = s.displayScale != watchSaved_->displayScale;
    if (rescaled) {
        SizeForScale();
        background::RepaintAtScale(program_);
    }
    program_.control.abortRequested = false;
    // Watched from the ranking window, a game run is under way: Start stays as it was, not idle.
    const bool startWasEnabled = startAction_->isEnabled();
    settingsAction_->setEnabled(false);  // the replay's sizes are not the player's to change
    const QString shownTitle = !title.isEmpty() ? title
                                                : QFileInfo(path).fileName() +
                                                      QStringLiteral("　%1pt").arg(replay.finalScore);
    game::ReplayViewer viewer(program_, replay, shownTitle);
    const game::ReplayOutcome outcome = viewer.Run([&](const game::ReplayOutcome& ended) {
        if (OnReplayEnded)
            OnReplayEnded(source.isEmpty() ? path : source, ended);
    });
    settingsAction_->setEnabled(true);
    program_.SetStartEnabled(startWasEnabled);
    s.displayScale = watchSaved_->displayScale;
    s.glyphBase = watchSaved_->glyphBase;
    s.shipBase = watchSaved_->shipBase;
    s.windStrength = watchSaved_->windStrength;
    watchSaved_.reset();
    if (rescaled) {
        SizeForScale();
        background::RepaintAtScale(program_);
    }
    ShowIdleHint();
    return outcome;
}

void MainWindow::Abort()
{
    program_.control.abortRequested = true;
}

void MainWindow::End()
{
    WriteSettingsAndEnd();
}

void MainWindow::OpenSettings()
{
    program_.control.settingsOpened = true;
    SettingsDialog dialog(program_, [this] {
        SizeForScale();
        KeepOnScreen(pos());
    }, this);
    dialog.Open();
    dialog_ = &dialog;
    if (OnSettingsDialog)
        OnSettingsDialog(dialog);
    dialog.exec();
    dialog_ = nullptr;
}

void MainWindow::ToggleTransparent()
{
    state::Settings& s = program_.settings;
    s.background.toggled = !s.background.toggled;
    transparentAction_->setChecked(s.background.Transparent());
    background::PaintBackground(program_);
}

void MainWindow::ToggleOldStyle()
{
    state::Settings& s = program_.settings;
    s.windowStyle = 1 - s.windowStyle;
    oldStyleAction_->setChecked(s.windowStyle == 1);
}

void MainWindow::ShowHelp()
{
    // The game does not run on behind the help.
    if (playing_ && !ranking_)
        SetPaused(true);
    // A missing or unreadable help file shows nothing.
    if (!help_)
        help_ = new HelpWindow();
    if (!help_->ShowFile(program_.dataDir + QStringLiteral("VELDORAN.HLP")))
        help_->hide();
}

void MainWindow::ShowVersion()
{
    program_.host.MessageBox(VersionMessage());
}

void MainWindow::TimerTick()
{
    if (!program_.settings.background.Transparent())
        return;
    if (LeftTwips() == lastLeft_ && TopTwips() == lastTop_)
        return;
    program_.host.PumpEvents();
    lastLeft_ = LeftTwips();
    lastTop_ = TopTwips();
    program_.host.PumpEvents();
    background::PaintBackground(program_);
    program_.host.PumpEvents();
    // Back to the place where the desktop was copied.
    MoveTwips(int(lastLeft_), TopTwips());
    MoveTwips(LeftTwips(), int(lastTop_));
    program_.host.PumpEvents();
    program_.field.SetAutoRedraw(false);
    ShowWindow(true);
}

void MainWindow::ShowWindow(bool on)
{
    const bool appearing = on && !isVisible();
    setVisible(on);
    if (on)
        KeepOuterSize();
    if (appearing) {
        // A window that appears takes the keyboard, as the program's window always has.
        raise();
        activateWindow();
    }
    if (on)
        UpdateWindowState();
}

void MainWindow::WriteSettingsAndEnd()
{
    WriteSettingsAndEnd(LeftTwips(), TopTwips());
}

void MainWindow::WriteSettingsAndEnd(int left, int top)
{
    QString error;
    state::Settings settings = program_.settings;
    if (watchSaved_) {  // a replay is playing: the player's own scale and wind are saved
        settings.displayScale = watchSaved_->displayScale;
        settings.windStrength = watchSaved_->windStrength;
    }
    if (!state::WriteSettingsFile(program_.dataDir, settings, left, top, &error))
        program_.host.MessageBox(error);
    program_.host.EndProgram();
    std::abort();  // no host returns from EndProgram
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    WriteSettingsAndEnd();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    KeepOuterSize();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    KeepOuterSize();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    KeepOuterSize();
}

int MainWindow::LeftTwips() const { return PixelsToTwips(pos().x()); }
int MainWindow::TopTwips() const { return PixelsToTwips(pos().y()); }
int MainWindow::WidthTwips() const { return PixelsToTwips(width()); }
int MainWindow::HeightTwips() const { return PixelsToTwips(height()); }

void MainWindow::MoveTwips(int left, int top)
{
    // The position of a window is that of its outer frame.
    move(TwipsToPixels(left), TwipsToPixels(top));
    UpdateWindowState();
}

void MainWindow::SizeTwips(int width, int height)
{
    outerSize_ = QSize(TwipsToPixels(width), TwipsToPixels(height));
    KeepOuterSize();
}

void MainWindow::KeepOuterSize()
{
    // The sizes given are the window's own, menu bar included, as it is without a window
    // manager. A window manager's frame goes around it and takes nothing from the field, which
    // is the sea's whole width at every scale. A window manager may resize the window as it
    // frames it, so this runs again whenever the window is shown, moved or resized.
    const QSize client = outerSize_;
    if (size() != client || minimumSize() != client || maximumSize() != client)
        setFixedSize(client);
    if (layout())
        layout()->activate();
    UpdateWindowState();
}

void MainWindow::SizeForScale()
{
    const double scale = program_.settings.displayScale;
    SizeTwips(plat::RoundHalfEven(state::kScaledWindowWidth * scale),
              plat::RoundHalfEven(state::kScaledWindowHeight * scale));
    program_.field.Resize(state::ScaledPixels(state::kFieldWidth, scale), state::ScaledPixels(state::kFieldHeight, scale));
}

void MainWindow::KeepOnScreen(QPoint place)
{
    // The size given and the frame around it, once the window manager has added one.
    const QSize frame = frameGeometry().size() - geometry().size();
    move(plat::PlaceOnScreen(QRect(place, outerSize_ + frame)));
    UpdateWindowState();
}

void MainWindow::UpdateWindowState()
{
    program_.windowLeft = LeftTwips();
    program_.windowTop = TopTwips();
    program_.scaleWidth = playField_->width();
    program_.scaleHeight = playField_->height();
}

}  // namespace shell
