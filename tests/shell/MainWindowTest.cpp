// The main window on the offscreen platform with the scripted host: start-up, the menu
// commands, the timer, ending.
#include "ShellFixture.h"
#include "game/Play.h"
#include "game/Replay.h"
#include "online/Submission.h"
#include "platform/DateText.h"
#include "platform/Desktop.h"
#include "platform/Fonts.h"
#include "platform/Image.h"
#include "platform/Rounding.h"
#include "platform/System.h"
#include "ranking/RankingWindow.h"
#include "ranking/SubmissionDialog.h"
#include "shell/HelpWindow.h"
#include "shell/MainWindow.h"
#include "shell/PlayField.h"
#include "shell/SettingsDialog.h"

#include <QAction>
#include <QBackingStore>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <random>

using shelltest::Shell;

namespace {

// Reads a pixel as the program's own colour number, the form the settings file stores.
// Expectations can then use the file's numbers, e.g. 16711680 is 0xFF0000.
uint32_t PixelOf(const QImage& img, int x, int y) { return plat::FromQRgb(img.pixel(x, y)); }

// Opaque pixels of every colour, in no order.
void FillWithNoise(QImage& image, unsigned seed)
{
    // A fixed seed makes the same noise on every run, so a differing pixel reappears at the same
    // place.
    std::mt19937 noise(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, noise() | 0xFF000000u);
}

// The main window of a fresh data folder, started and shown.
struct ShownWindow {
    Shell s;
    // Declared after s, so it is built after the fixture whose program it takes by reference.
    shell::MainWindow window{s.program};
    ShownWindow()
    {
        // Load before show, so the window appears with its settings already applied.
        window.Load(s.Folder());
        window.show();
    }
};

TEST(DataDir, IsTheProgramFolderWithDataFiles)
{
    // A trailing slash is not doubled, and the root folder gives /DataFiles/.
    EXPECT_EQ(shell::DataDirFor(QStringLiteral("/")), QStringLiteral("/DataFiles/"));
    EXPECT_EQ(shell::DataDirFor(QStringLiteral("/games")), QStringLiteral("/games/DataFiles/"));
    EXPECT_EQ(shell::DataDirFor(QStringLiteral("/games/")), QStringLiteral("/games/DataFiles/"));
}

TEST(MainWindow, MenusCarryTheirCaptionsAndShortcuts)
{
    Shell s;
    shell::MainWindow window(s.program);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELDORAN"));
    struct Item {
        QAction* action;
        const char* caption;
        QKeySequence key;
    } items[] = {
        {window.StartAction(), "スタート", QKeySequence(Qt::Key_F5)},
        {window.AbortAction(), "中断", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {window.EndAction(), "終わり", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {window.SettingsAction(), "詳細設定", QKeySequence(Qt::Key_F9)},
        {window.TransparentAction(), "背景透過設定", QKeySequence(Qt::SHIFT | Qt::Key_F9)},
        {window.OldStyleAction(), "旧スタイル", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {window.HelpAction(), "ヘルプ", QKeySequence(Qt::Key_F1)},
        {window.VersionAction(), "バージョン", QKeySequence()},
        {window.WatchLastAction(), "前回のゲームを見る", QKeySequence()},
        {window.WatchBestAction(), "最高のゲームを見る", QKeySequence()},
        {window.OpenReplayAction(), "リプレイファイルを開く...", QKeySequence()},
    };
    // Checked on a window that has not been loaded: every action starts enabled and unchecked.
    for (const Item& i : items) {
        SCOPED_TRACE(i.caption);
        // The captions are compared through UTF-8 so the Japanese literals match Qt's text.
        EXPECT_EQ(i.action->text(), QString::fromUtf8(i.caption));
        EXPECT_EQ(i.action->shortcut(), i.key);
        EXPECT_TRUE(i.action->isEnabled());
        EXPECT_FALSE(i.action->isChecked());
    }
}

TEST(MainWindowStartUp, WithoutSettingsFileWritesItAndKeepsTheDesignedWindow)
{
    Shell s;
    shell::MainWindow window(s.program);
    // No settings file exists in the fresh folder, so Load falls back to the defaults and writes
    // them.
    window.Load(s.Folder());

    EXPECT_EQ(s.program.dataDir, s.DataDir());
    // The helper started at load lies beside the program as TESSAVIK.exe on one kind of platform,
    // in the data folder on the other.
    if (plat::HelpersBesideProgram())
        EXPECT_EQ(s.host.started, QStringList{s.Folder() + QStringLiteral("/TESSAVIK.exe")});
    else
        EXPECT_EQ(s.host.started, QStringList{s.DataDir() + QStringLiteral("TESSAVIK")});
    // The defaults written: left and top in twips, scale 1, background mode 0, wind 0.5, left
    // colour 16776960, right colour 16711680, ended by CR LF.
    EXPECT_EQ(s.SettingsBytes(), QByteArray("360,4110,1,0,0.5,16776960,16711680\r\n"));
    EXPECT_TRUE(window.isVisible());
    // At 15 twips a pixel, 9600 x 6300 twips are 640 x 420 pixels.
    EXPECT_EQ(window.LeftTwips(), 360);
    EXPECT_EQ(window.TopTwips(), 4110);
    EXPECT_EQ(window.WidthTwips(), 9600);
    EXPECT_EQ(window.HeightTwips(), 6300);
    EXPECT_EQ(s.program.settings.GlyphSize(), 16);
    // The backdrop is larger than the field: 650 x 450 at scale 1.
    EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(650, 450));
    // The default gradient, painted once: RightColor at the left edge.
    EXPECT_EQ(PixelOf(s.program.field.Screen(), 0, 5), 0xFF0000u);
    EXPECT_EQ(PixelOf(s.program.sprites.backdrop, 0, 5), 0xFF0000u);
    // The timer that follows the window runs from start-up, every 100 ms.
    EXPECT_TRUE(window.FollowTimer().isActive());
    EXPECT_EQ(window.FollowTimer().interval(), 100);
}

TEST(MainWindowStartUp, ThreeValuesFailTheReadAndRewriteTheFile)
{
    Shell s;
    // Only three values, so the read fails. The scale 2 it held survives into the rewritten file,
    // while the place and the rest go back to the defaults.
    s.WriteSettings("1200,900,2\r\n");
    shell::MainWindow window(s.program);
    window.Load(s.Folder());

    EXPECT_EQ(s.SettingsBytes(), QByteArray("360,4110,2,0,0.5,16776960,16711680\r\n"));
    EXPECT_EQ(window.LeftTwips(), 360);
    EXPECT_EQ(window.TopTwips(), 4110);
    EXPECT_EQ(window.WidthTwips(), 9600);
    EXPECT_EQ(window.HeightTwips(), 6300);
    EXPECT_EQ(s.program.settings.displayScale, 2);
    EXPECT_EQ(s.program.settings.GlyphSize(), 16);
    EXPECT_EQ(s.program.settings.ShipSize(), 16);
}

TEST(MainWindowStartUp, ScaleOneAndAHalfSizesTheWindowAndTheBackgroundBuffer)
{
    Shell s;
    s.WriteSettings("1500,3000,1.5,3,0,255,65280\r\n");
    shell::MainWindow window(s.program);
    // The window shows once, already at its saved place and scale, with its background painted.
    int shows = 0;
    QRect firstShown;
    uint32_t firstShownCentre = 0;
    // Wraps the program's show hook to catch the first show. The window's place and the backdrop's
    // centre pixel at that moment prove it appears already placed and painted.
    s.program.SetWindowVisible = [&, show = s.program.SetWindowVisible](bool on) {
        // Counts only a change from hidden to shown; a show call on a visible window is not a
        // show.
        if (on && !window.isVisible()) {
            ++shows;
            if (shows == 1) {
                firstShown = QRect(window.pos(), window.size());
                // Column 480 is the middle of the 960-pixel field, 640 x 1.5.
                firstShownCentre = PixelOf(s.program.field.Screen(), 480, 10);
            }
        }
        show(on);
    };
    window.Load(s.Folder());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(firstShown.topLeft(), window.pos());
    EXPECT_EQ(firstShown.width(), 960) << "the outer width at scale 1.5, before the frame is known";
    EXPECT_EQ(firstShownCentre, 255u);

    EXPECT_EQ(window.LeftTwips(), 1500);
    EXPECT_EQ(window.TopTwips(), 3000);
    // 9600 x 6300 twips times 1.5 are 14400 x 10500.
    EXPECT_EQ(window.WidthTwips(), 14400);
    EXPECT_EQ(window.HeightTwips(), 10500);
    EXPECT_EQ(s.program.settings.GlyphSize(), 24);
    EXPECT_EQ(s.program.settings.ShipSize(), 24);
    EXPECT_EQ(s.program.settings.background.FileNumber(), 3);
    EXPECT_EQ(s.program.settings.windStrength, 0);
    EXPECT_LE(s.program.scaleWidth, 960) << "the frame takes its part of the outer width";
    EXPECT_LT(s.program.scaleHeight, 700) << "the menu bar takes its part of the outer height";
    const QImage& backdrop = s.program.sprites.backdrop;
    // The 650 x 450 backdrop at scale 1.5 is 975 x 675.
    ASSERT_EQ(backdrop.size(), QSize(975, 675));
    // Mode 3 in the colours read: RightColor at the edge, LeftColor in the centre column; only
    // the 960 x 675 block is filled.
    EXPECT_EQ(PixelOf(backdrop, 0, 10), 65280u);
    EXPECT_EQ(PixelOf(backdrop, 480, 10), 255u);
    EXPECT_EQ(PixelOf(backdrop, 965, 10), 0u);
    EXPECT_EQ(s.SettingsBytes(), QByteArray("1500,3000,1.5,3,0,255,65280\r\n")) << "a good file is not written";
}

// A saved or computed place that is off the screen: the window comes back onto the screen at its
// full size (the tests' screen is 1920 x 1200), and the place saved at the end is where it is.
TEST(MainWindowStartUp, TheWindowComesBackOntoTheScreen)
{
    struct Case {
        const char* settings;
        QPoint place;  // in pixels
    };
    // At scale 1 the outer window is 640 x 467 pixels here, so the largest place that fits 1920 x
    // 1200 is 1280, 733. Negative places clamp to 0, 0, and 15000, 6000 twips are 1000, 400
    // pixels, already on the screen.
    const Case cases[] = {
        {"99999999999,99999999999,1,0,0.5,1,2\r\n", {1920 - 640, 1200 - 467}},
        {"-99999999999,-15,1,0,0.5,1,2\r\n", {0, 0}},
        {"4110,4110,2,0,0.5,1,2\r\n", {274, 1200 - 933}},  // 1280 x 933 from y = 274
        {"15000,6000,1,0,0.5,1,2\r\n", {1000, 400}},       // on the screen: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Shell s;
        s.WriteSettings(c.settings);
        shell::MainWindow window(s.program);
        window.Load(s.Folder());
        EXPECT_EQ(window.pos(), c.place);
        // Bringing the window back moves it but never shrinks it: the width stays 9600 twips times
        // the scale, rounded half to even.
        EXPECT_EQ(window.WidthTwips(), plat::RoundHalfEven(9600 * s.program.settings.displayScale));
        // End writes the settings and then throws ProgramEnded, so the file can be read back
        // below.
        EXPECT_THROW(window.EndAction()->trigger(), plat::ProgramEnded);
        const QList<QByteArray> saved = s.SettingsBytes().split(',');
        ASSERT_GE(saved.size(), 2);
        // The saved place is the clamped pixel place times 15, e.g. 1280 pixels become 19200
        // twips.
        EXPECT_EQ(saved[0].toInt(), c.place.x() * 15);
        EXPECT_EQ(saved[1].toInt(), c.place.y() * 15);
    }
}

// Every integer a hand-edited file can hold stays where the program's arithmetic on it is
// defined: the transparency toggle (1 - mode), pixels and twips, the end's write. Run under the
// sanitizers, an overflow here fails the test.
TEST(MainWindowStartUp, NoIntegerFromTheFileOverflows)
{
    // Each integer field at its extremes: the int limits, a value past 32 bits, and doubles far
    // beyond any integer.
    const char* files[] = {
        "360,4110,1,-2147483648,0.5,1,2\r\n",
        "360,4110,1,2147483647,0.5,1,2\r\n",
        "2147483647,-2147483648,1,-5,0.5,-2147483648,4294967296\r\n",
        "1e300,-1e300,2,6,0,1e300,-1e300\r\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        Shell s;
        s.WriteSettings(file);
        shell::MainWindow window(s.program);
        window.Load(s.Folder());
        const state::Settings& set = s.program.settings;
        // Three toggles visit the mode read, its toggled value and the mode read again; each must
        // be a valid mode.
        for (int i = 0; i < 3; ++i) {
            window.TransparentAction()->trigger();
            EXPECT_GE(set.background.FileNumber(), state::kMinBackgroundMode);
            EXPECT_LE(set.background.FileNumber(), state::kMaxBackgroundMode);
        }
        EXPECT_THROW(window.EndAction()->trigger(), plat::ProgramEnded);
        int left = 0, top = 0;
        state::Settings back;
        // What End wrote must parse again, which fails if an overflowed number reached the file.
        EXPECT_TRUE(state::ParseSettingsFile(s.SettingsBytes(), back, left, top)) << s.SettingsBytes().toStdString();
    }
}

TEST(MainWindowStartUp, UnwritableDataFolderIsReportedAndEndsTheProgram)
{
    Shell s;
    shell::MainWindow window(s.program);
    const QString folder = s.Folder() + QStringLiteral("/missing");
    // The folder does not exist, so writing the default settings file fails and Load ends the
    // program.
    EXPECT_THROW(window.Load(folder), plat::ProgramEnded);
    ASSERT_EQ(s.host.messages.size(), 1);
    // The single message names the full path of the file that could not be written.
    EXPECT_TRUE(s.host.messages[0].contains(folder + QStringLiteral("/DataFiles/VELDORAN.ini")))
        << s.host.messages[0].toStdString();
}

TEST(MainWindowCommands, TransparentToggleTurnsTheModeAndMarksOnlyModeOne)
{
    Shell s;
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    state::Settings& set = s.program.settings;

    set.background = *state::BackgroundMode::FromFileNumber(3);
    // Mode 3 toggles to -2 (1 - 3) and back again; neither is mode 1, so the action stays
    // unchecked.
    window.TransparentAction()->trigger();
    EXPECT_EQ(set.background.FileNumber(), -2);
    EXPECT_FALSE(window.TransparentAction()->isChecked());
    EXPECT_EQ(PixelOf(s.program.field.Screen(), 0, 5), 0u) << "-2 paints black";
    window.TransparentAction()->trigger();
    EXPECT_EQ(set.background.FileNumber(), 3);
    EXPECT_FALSE(window.TransparentAction()->isChecked());
    EXPECT_EQ(PixelOf(s.program.field.Screen(), 0, 5), 0xFF0000u);

    // Mode 0 toggles to 1, the transparent mode, which copies the desktop once.
    set.background = *state::BackgroundMode::FromFileNumber(0);
    window.TransparentAction()->trigger();
    EXPECT_EQ(set.background.FileNumber(), 1);
    EXPECT_TRUE(window.TransparentAction()->isChecked());
    EXPECT_EQ(s.host.grabs.size(), 1u) << "the desktop is copied";
    // The window is still shown after the desktop has been copied.
    EXPECT_TRUE(window.isVisible());
    window.TransparentAction()->trigger();
    EXPECT_EQ(set.background.FileNumber(), 0);
    EXPECT_FALSE(window.TransparentAction()->isChecked());
}

TEST(MainWindowCommands, OldStyleToggleTurnsTheFrameStyle)
{
    Shell s;
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    window.OldStyleAction()->trigger();
    EXPECT_EQ(s.program.settings.windowStyle, 1);
    EXPECT_TRUE(window.OldStyleAction()->isChecked());
    window.OldStyleAction()->trigger();
    EXPECT_EQ(s.program.settings.windowStyle, 0);
    EXPECT_FALSE(window.OldStyleAction()->isChecked());
}

TEST(MainWindowCommands, EndWritesThePlaceAndEnds)
{
    Shell s;
    s.WriteSettings("360,4110,1,5,0.5,16776960,16711680\r\n");
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // A place moved to after Load, and a mode changed in memory to -1, are both what End writes.
    window.MoveTwips(1500, 3000);
    s.program.settings.background = *state::BackgroundMode::FromFileNumber(-1);
    EXPECT_THROW(window.EndAction()->trigger(), plat::ProgramEnded);
    EXPECT_EQ(s.SettingsBytes(), QByteArray("1500,3000,1,-1,0.5,16776960,16711680\r\n"));
    EXPECT_TRUE(s.host.messages.isEmpty());
}

TEST(MainWindowCommands, EndReportsAFileThatCannotBeWrittenAndStillEnds)
{
    Shell s;
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // Points dataDir at a folder that does not exist, so the end's write fails.
    s.program.dataDir = s.Folder() + QStringLiteral("/gone/");
    // The write fails, the failure is reported, and the program still ends with ProgramEnded.
    EXPECT_THROW(window.WriteSettingsAndEnd(), plat::ProgramEnded);
    ASSERT_EQ(s.host.messages.size(), 1);
    EXPECT_TRUE(s.host.messages[0].contains(QStringLiteral("/gone/VELDORAN.ini")));
}

TEST(MainWindowCommands, VersionIsOneMessageOfThreeLines)
{
    Shell s;
    shell::MainWindow window(s.program);
    window.VersionAction()->trigger();
    ASSERT_EQ(s.host.messages.size(), 1);
    // The three lines are separated by a bare carriage return; with CR LF the later lines would
    // begin with a newline and fail the comparisons.
    const QStringList lines = s.host.messages[0].split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("VELDORAN"));
    // The middle line's text is not fixed, only required to be there.
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(lines[2], QStringLiteral("Version 4.4.6"));
    EXPECT_TRUE(s.host.messageTitles[0].isNull()) << "titled with the program's title";
}

TEST(MainWindowCommands, HelpShowsTheDocumentOrNothing)
{
    Shell s;
    shell::MainWindow window(s.program);
    // No data has been copied yet, so there is no help document.
    window.Load(s.Folder());
    window.HelpAction()->trigger();
    // Without a document the help window may never be created, so both null and hidden pass.
    EXPECT_TRUE(!window.Help() || !window.Help()->isVisible()) << "no help file: nothing is shown";
    EXPECT_TRUE(s.host.messages.isEmpty());

    // Copying the data brings the help document, and the same action now shows it.
    s.CopyData();
    window.HelpAction()->trigger();
    ASSERT_TRUE(window.Help());
    EXPECT_TRUE(window.Help()->isVisible());
    const QString text = window.Help()->toPlainText();
    // Each topic the document must contain, compared through UTF-8.
    for (const char* topic : {"遊び方", "キー操作", "ゲームモード", "大荒れモード", "風", "背景", "ランキング",
                              "ネットランキング", "送信", "アップデート"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
}

TEST(MainWindowCommands, HelpClosesOnEscapeAndF1BringsItBackWhereItWas)
{
    Shell s;
    s.CopyData();
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    window.HelpAction()->trigger();
    shell::HelpWindow* help = window.Help();
    ASSERT_TRUE(help && help->isVisible());
    // Waiting for activation first makes the later active-window checks meaningful.
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    // Half way down, so a reopened help that reset its scroll position would be noticed.
    help->verticalScrollBar()->setValue(help->verticalScrollBar()->maximum() / 2);
    const int place = help->verticalScrollBar()->value();
    ASSERT_GT(place, 0);

    // F1 again, from the main window: the open help comes to the front, still at its place.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.HelpAction()->trigger();
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(help));
    EXPECT_EQ(help->verticalScrollBar()->value(), place);

    // Escape hides the help but keeps the same object, which is reused below.
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    window.HelpAction()->trigger();
    EXPECT_TRUE(help->isVisible()) << "F1 opens it again after Escape";
}

TEST(MainWindow, EveryWindowCarriesTheProgramIcon)
{
    // The application icon is set first; every window must then carry exactly its sizes.
    plat::SetProgramIcon();
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    Shell s;
    s.CopyData();
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    window.HelpAction()->trigger();
    // An empty callback; only the dialog's icon is looked at.
    shell::SettingsDialog settings(s.program, [] {});
    ranking::RankingWindow rankingWindow;
    QList<QWidget*> windows = {&window, &settings, &rankingWindow, window.Help()};

    // The submission dialog exists only while it is shown.
    bool submissionSeen = false;
    // The submission dialog runs until closed, so a timer polling every 10 ms finds it as the
    // active modal widget, checks its icon and closes it.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            EXPECT_EQ(dialog->windowIcon().availableSizes(), sizes) << "submission dialog";
            submissionSeen = true;
            dialog->close();
        }
    });
    closer.start();
    ranking::ShowSubmissionDialog(s.program, &window);
    EXPECT_TRUE(submissionSeen);

    for (QWidget* w : windows) {
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowIcon().availableSizes(), sizes) << w->metaObject()->className();
        EXPECT_FALSE(w->windowIcon().pixmap(32, 32).isNull()) << w->metaObject()->className();
    }
}

TEST(MainWindowTimer, RecapturesOnlyAfterAMoveInTransparentMode)
{
    Shell s;
    // Mode 1 at 0, 0: the transparent mode, which copies the desktop behind the window.
    s.WriteSettings("0,0,1,1,0.5,16776960,16711680\r\n");
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    const size_t atStart = s.host.grabs.size();  // start-up's second paint
    EXPECT_EQ(atStart, 1u);

    window.TimerTick();
    EXPECT_EQ(s.host.grabs.size(), atStart) << "a window at 0, 0 has not moved since the start";

    // 1500, 3000 twips are 100, 200 pixels. The copied area starts 3 and 50 pixels beyond that, at
    // 103, 250.
    window.MoveTwips(1500, 3000);
    window.TimerTick();
    ASSERT_EQ(s.host.grabs.size(), atStart + 1);
    EXPECT_EQ(s.host.grabs.back().topLeft(), QPoint(103, 250));
    EXPECT_EQ(window.LeftTwips(), 1500);
    EXPECT_EQ(window.TopTwips(), 3000);
    EXPECT_TRUE(window.isVisible());
    // A second tick without a move copies nothing more.
    window.TimerTick();
    EXPECT_EQ(s.host.grabs.size(), atStart + 1);

    // Mode 0 is not transparent, so even after a move the tick copies nothing.
    s.program.settings.background = *state::BackgroundMode::FromFileNumber(0);
    window.MoveTwips(3000, 3000);
    window.TimerTick();
    EXPECT_EQ(s.host.grabs.size(), atStart + 1) << "only the transparent mode follows the window";
}

TEST(MainWindowCommands, StartAfterAnAbortPlaysUntilTheNextAbort)
{
    Shell s;
    s.CopyData();  // the real glyph list, names and sprites
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // An abort before any game leaves abortRequested set. The Start below must still play until
    // the abort at score 100.
    window.AbortAction()->trigger();
    EXPECT_TRUE(s.program.control.abortRequested);

    bool startDisabledDuringPlay = true;
    // OnPump runs while the game plays, so it samples Start's state and triggers the abort from
    // inside play.
    s.host.OnPump = [&] {
        startDisabledDuringPlay = startDisabledDuringPlay && !window.StartAction()->isEnabled();
        if (s.program.score >= 100)
            window.AbortAction()->trigger();
    };
    // The trigger returns only once the game has ended.
    window.StartAction()->trigger();
    // Cleared so no later pump in this test aborts anything.
    s.host.OnPump = nullptr;

    EXPECT_GE(s.program.score, 100);
    EXPECT_TRUE(startDisabledDuringPlay);
    EXPECT_TRUE(window.StartAction()->isEnabled());
    // After the abort the field shows no distance.
    EXPECT_TRUE(window.Field()->Distance().isEmpty());
    EXPECT_TRUE(s.host.messages.isEmpty()) << s.host.messages.join(QLatin1Char('\n')).toStdString();
}

TEST(MainWindowCommands, SettingsAtScreenModeTwoAndTheStormModeResizeEverything)
{
    Shell s;
    s.CopyData();
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // The clicks are queued with a zero delay, so they run once the dialog is up and its loop
    // processes events.
    window.OnSettingsDialog = [](shell::SettingsDialog& d) {
        QTimer::singleShot(0, &d, [&d] {
            d.ScreenModeOptions()[3]->click();  // "1280×800"
            d.GameModeOptions()[5]->click();  // "大荒れモード"
            d.CloseButton()->click();
        });
    };
    window.SettingsAction()->trigger();

    const state::Settings& set = s.program.settings;
    EXPECT_TRUE(s.program.control.settingsOpened);
    EXPECT_EQ(set.displayScale, 2);
    // At scale 2 the storm mode gives 96-pixel glyphs and 32-pixel ships.
    EXPECT_EQ(set.GlyphSize(), 96);
    EXPECT_EQ(set.ShipSize(), 32);
    // 19200 twips are 1280 pixels, twice the designed width.
    EXPECT_EQ(window.WidthTwips(), 19200);
    EXPECT_EQ(window.HeightTwips(), 13995) << "14000 twips are 933 whole pixels";
    // The 650 x 450 backdrop at scale 2 is 1300 x 900.
    EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(1300, 900));
    EXPECT_EQ(PixelOf(s.program.sprites.backdrop, 1279, 5), 0xFFFF00u) << "the backdrop holds the repainted background";
    EXPECT_TRUE(s.host.messages.isEmpty()) << s.host.messages.join(QLatin1Char('\n')).toStdString();
    // No dialog stays open once the command returns.
    EXPECT_EQ(window.OpenDialog(), nullptr);
}

// A replay of keys held for random stretches, with the end its re-play gives.
game::Replay SomeReplay(double scale, int glyphBase, double wind)
{
    game::Replay r;
    r.displayScale = scale;
    r.glyphBase = glyphBase;
    r.windStrength = wind;
    r.seed = 77;
    // Seed 4 gives the same key sequence on every run.
    std::mt19937 rng(4);
    while (r.keys.size() < 20000) {
        const size_t hold = 1 + rng() % 50;  // drawn before the keys, on every compiler
        // Each key value is below 32 and is held for 1 to 50 frames, until at least 20000 frames
        // are filled.
        r.keys.insert(r.keys.end(), hold, uint8_t(rng() % 32));
    }
    // Playing the replay tells how many frames it lasts. The keys are cut there and the score
    // recorded, so the replay ends exactly where its play ends.
    const game::ReplayOutcome out = game::PlayReplay(r);
    r.keys.resize(size_t(out.framesPlayed));
    r.finalScore = out.score;
    return r;
}

TEST(MainWindowReplay, PlaysAtTheReplaysScaleAndGivesThePlayerHisSettingsBack)
{
    Shell s;
    s.CopyData();
    s.WriteSettings("360,4110,1,0,0,16776960,16711680\r\n");  // scale 1, wind off
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // Scale 2, glyph base 48 and wind 0.5 all differ from the player's scale 1 and no wind, so any
    // replay setting left behind shows below.
    const game::Replay replay = SomeReplay(2, 48, 0.5);
    const QString path = s.DataDir() + QStringLiteral("watched.rpl");
    ASSERT_TRUE(game::WriteReplayFile(path, game::EncodeReplay(replay)));

    QSize fieldWhilePlaying;
    bool startDisabled = true, settingsDisabled = true;
    QString title, endStatus, distanceAtEnd;
    int32_t scoreAfterStart = -1;
    // Sampled on every pump while the replay plays: the backdrop size, and whether Start, Watch
    // Last and Settings stay disabled throughout.
    s.host.OnPump = [&] {
        fieldWhilePlaying = s.program.sprites.backdrop.size();
        startDisabled = startDisabled && !window.StartAction()->isEnabled() && !window.WatchLastAction()->isEnabled();
        settingsDisabled = settingsDisabled && !window.SettingsAction()->isEnabled();
        // Once, at score 10: take the title and try Start; the score must still be 10 afterwards.
        if (s.program.score == 10 && scoreAfterStart < 0) {
            title = window.Field()->CaptionTitle();
            window.Start();  // does nothing while a replay is watched
            scoreAfterStart = s.program.score;
        }
        // At the end the viewer says so and waits; Escape leaves it.
        if (endStatus.isEmpty() && window.Field()->CaptionStatus().startsWith(QStringLiteral("再生が終わりました"))) {
            endStatus = window.Field()->CaptionStatus();
            distanceAtEnd = window.Field()->Distance();
            s.host.Press(plat::vk::Escape);
        }
    };
    // Returns once Escape leaves the viewer; the outcome is checked below.
    const auto outcome = window.WatchReplayFile(path);
    s.host.OnPump = nullptr;
    // Keys still queued from Escape are cleared so they do not reach the next watch.
    s.host.keys.clear();
    // The title is the file name, a full-width space, and the score in points.
    EXPECT_EQ(title, QStringLiteral("watched.rpl　%1pt").arg(replay.finalScore));
    EXPECT_EQ(scoreAfterStart, 10);
    EXPECT_TRUE(endStatus.contains(plat::FullWidthDigits(replay.finalScore) + QStringLiteral("マイル")))
        << endStatus.toStdString();
    EXPECT_EQ(distanceAtEnd, plat::FullWidthDigits(replay.finalScore) + QStringLiteral("マイル"));
    EXPECT_TRUE(window.Field()->CaptionTitle().isEmpty());
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->score, replay.finalScore);
    EXPECT_TRUE(outcome->hitOnLastFrame);
    EXPECT_EQ(window.Field()->Distance(), plat::FullWidthDigits(replay.finalScore) + QStringLiteral("マイル"));
    EXPECT_EQ(fieldWhilePlaying, QSize(1300, 900));
    EXPECT_TRUE(startDisabled);
    EXPECT_TRUE(settingsDisabled);
    // Back to the player's own settings and window; nothing was kept or written.
    const state::Settings& set = s.program.settings;
    EXPECT_EQ(set.displayScale, 1);
    EXPECT_EQ(set.GlyphSize(), 16);
    EXPECT_EQ(set.ShipSize(), 16);
    EXPECT_EQ(set.windStrength, 0);
    EXPECT_EQ(s.program.sprites.backdrop.size(), QSize(650, 450));
    EXPECT_EQ(window.WidthTwips(), 9600);
    EXPECT_TRUE(window.StartAction()->isEnabled());
    EXPECT_TRUE(window.SettingsAction()->isEnabled());
    // Watching writes no last-game replay file.
    EXPECT_FALSE(QFile::exists(s.DataDir() + QLatin1String(game::kLastReplayFile)));
    EXPECT_EQ(s.SettingsBytes(), QByteArray("360,4110,1,0,0,16776960,16711680\r\n"));
    EXPECT_TRUE(s.host.messages.isEmpty()) << s.host.messages.join(QLatin1Char('\n')).toStdString();

    // Watched from the ranking window, within a run of games: Start stays disabled after it.
    s.program.SetStartEnabled(false);
    s.host.OnPump = [&] {
        if (s.program.score == 10)
            s.host.Press(plat::vk::Escape);
    };
    ASSERT_TRUE(window.WatchReplayFile(path).has_value());
    s.host.OnPump = nullptr;
    s.host.keys.clear();
    EXPECT_FALSE(window.StartAction()->isEnabled());
    EXPECT_FALSE(window.WatchLastAction()->isEnabled());
    s.program.SetStartEnabled(true);

    // Ended while a replay plays: the player's scale and wind are saved, not the replay's.
    s.host.OnPump = [&] {
        if (s.program.score == 10)
            window.EndAction()->trigger();
    };
    // Ending from inside the replay throws out of WatchReplayFile; the file keeps the player's
    // settings.
    EXPECT_THROW(window.WatchReplayFile(path), plat::ProgramEnded);
    s.host.OnPump = nullptr;
    EXPECT_EQ(s.SettingsBytes(), QByteArray("360,4110,1,0,0,16776960,16711680\r\n"));
}

TEST(MainWindowReplay, FilesThatAreNoReplayAreNamedWithTheReason)
{
    Shell s;
    s.CopyData();
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // Flipping one bit in the middle of a valid encoding makes a damaged file.
    QByteArray damaged = game::EncodeReplay(SomeReplay(1, 16, 0.5));
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    struct Case {
        const char* name;
        QByteArray bytes;  // null: no such file
        const char* reason;
    } cases[] = {
        {"missing.rpl", QByteArray(), ""},
        {"page.rpl", QByteArray("<html></html>"), "リプレイファイルではありません。"},
        {"damaged.rpl", damaged, "リプレイファイルが壊れています。"},
        {"huge.rpl", QByteArray(game::kMaxReplayBytes + 1, 'V'), "リプレイファイルが大きすぎます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = s.DataDir() + QLatin1String(c.name);
        if (!c.bytes.isNull())
            ASSERT_TRUE(game::WriteReplayFile(path, c.bytes));
        s.host.messages.clear();
        EXPECT_FALSE(window.WatchReplayFile(path).has_value());
        ASSERT_EQ(s.host.messages.size(), 1);
        const QString& m = s.host.messages[0];
        // Every message starts with the same first line, names the path in native separators and
        // ends with the reason. For the missing file the reason is empty, so any ending passes.
        EXPECT_TRUE(m.startsWith(QStringLiteral("リプレイを再生できません。\n"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QDir::toNativeSeparators(path))) << m.toStdString();
        EXPECT_TRUE(m.endsWith(QString::fromUtf8(c.reason))) << m.toStdString();
        EXPECT_TRUE(window.StartAction()->isEnabled());
        // A file that fails to open plays nothing: the score stays 0 and Start stays enabled.
        EXPECT_EQ(s.program.score, 0);
    }
}

}  // namespace

TEST(MainWindow, DistanceShowsAsAFittedLabelWould)
{
    // The field draws the distance itself, placing fixed-pitch glyphs without a text layout, sizing
    // its area only when the number of characters changes and repainting only the glyphs that
    // change. After every change the window must show exactly what a transparent white label fitted
    // to the text shows over the same picture: no ink left behind, nothing beyond the label's area.
    // Texts off the fixed pitch take the full layout.
    Shell s;
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    // The noise makes any stray ink or missed repaint show as a differing pixel.
    QImage& screen = s.program.field.Screen();
    FillWithNoise(screen, 7);
    shell::PlayField& field = *window.Field();
    field.SetNotice(QString());  // the idle hint is not part of this picture
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The reference: the same picture with such a label over it.
    struct Picture : QWidget {
        explicit Picture(const QImage& image) : image(image) { setFixedSize(image.size()); }
        void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image); }
        // Held by reference to the screen image, which is not changed after filling.
        const QImage& image;
    } picture(screen);
    QLabel label(&picture);
    label.setTextFormat(Qt::PlainText);
    // The same font the field draws with, or the two pictures could not agree.
    label.setFont(plat::GothicFont(15.75));
    // No background fill, so the label is transparent over the noise.
    label.setAutoFillBackground(false);
    QPalette pal = label.palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label.setPalette(pal);

    QStringList texts;
    // Scores chosen so the number of digits grows and shrinks, and single digits change in place.
    for (int score : {1, 7, 9, 10, 11, 58, 99, 100, 444, 1000, 1099, 1100, 1101, 1111, 9999, 10000, 123456})
        texts << plat::FullWidthDigits(score) + u"マイル"_qs;
    // Then an empty text, a short text after a long one, and texts off the fixed pitch: ASCII, and
    // full-width text twice in a row so the unchanged case is covered.
    texts << QString() << plat::FullWidthDigits(5) + u"マイル"_qs << u"12 miles"_qs << u"５ｍｉ. 距離"_qs
          << u"５ｍｉ. 距離"_qs << plat::FullWidthDigits(777777) + u"マイル"_qs;
    // Only where the field and the screen image overlap is compared.
    const QRect both = field.rect() & screen.rect();
    const QPoint at = field.mapTo(&window, QPoint(0, 0));
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        field.SetDistance(text);
        QApplication::processEvents();
        label.setText(text);
        label.adjustSize();
        EXPECT_EQ(field.Distance(), text);
        // An empty text has no area; any other takes exactly the fitted label's rectangle.
        EXPECT_EQ(field.DistanceRect(), text.isEmpty() ? QRect() : label.geometry());
        // Grabs what the window really shows at the field's place, not the field's own image.
        const QImage shown = window.screen()->grabWindow(window.winId(), at.x(), at.y(), both.width(), both.height())
                                 .toImage().convertToFormat(QImage::Format_RGB32);
        QImage expected(screen.size(), QImage::Format_RGB32);
        picture.render(&expected);
        ASSERT_EQ(shown.size(), both.size());
        int differing = 0;
        QPoint first;
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x)
                if (shown.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
    }
}

TEST(PlayField, RepaintsCarryTheScreensPixelsToTheWindowExactly)
{
    // What the window's backing store holds where the field lies, after a frame's changes, is
    // the field's screen image, pixel for pixel: changed rectangles anywhere, at the edges too.
    ShownWindow w;
    // Binds ShownWindow's two members in declaration order: s, then window.
    auto& [s, window] = w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    window.Field()->SetNotice(QString());  // the idle hint is not part of this picture
    QImage& screen = s.program.field.Screen();
    FillWithNoise(screen, 5);
    const QRect field = window.Field()->rect() & screen.rect();
    // A corner, one sticking out past the bottom right, two overlapping squares, and the whole
    // field.
    for (const QRect& r : {QRect(0, 0, 30, 20), QRect(field.right() - 9, field.bottom() - 9, 40, 40),
                           QRect(200, 100, 24, 24), QRect(203, 101, 24, 24), field})
        s.program.field.Changed(r);
    QApplication::processEvents();
    // The assertion proves the backing store is a QImage before the cast.
    QPaintDevice* store = window.backingStore()->paintDevice();
    ASSERT_EQ(store->devType(), QInternal::Image);
    const QImage shown = *static_cast<QImage*>(store);
    const QPoint at = window.Field()->mapTo(&window, QPoint(0, 0));
    const QImage fieldShown = shown.copy(QRect(at, field.size())).convertToFormat(QImage::Format_RGB32);
    // The distance area at the top is drawn over the screen, so only the rows below it are
    // compared.
    const QRect outsideDistance = field.adjusted(0, window.Field()->DistanceRect().bottom() + 1, 0, 0);
    EXPECT_EQ(fieldShown.copy(outsideDistance), screen.copy(outsideDistance));
}

TEST(PlayField, TheUnionOfAFramesRectanglesIsTheRegionTheyCoverInBands)
{
    std::mt19937 noise(11);
    // Random rectangles at places within 640 x 440, each side below the given size and possibly
    // zero.
    auto random = [&](int count, int side) {
        std::vector<QRect> rects;
        for (int i = 0; i < count; ++i)
            rects.push_back(QRect(int(noise() % 640), int(noise() % 440), int(noise() % side), int(noise() % side)));
        return rects;
    };
    struct Case {
        const char* what;
        std::vector<QRect> rects;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"empty rectangles only", {QRect(5, 5, 0, 3), QRect(9, 9, 4, 0)}},
        {"one", {QRect(3, 4, 5, 6)}},
        {"the same twice", {QRect(3, 4, 5, 6), QRect(3, 4, 5, 6)}},
        {"side by side, touching", {QRect(0, 0, 10, 10), QRect(10, 0, 10, 10)}},
        {"one above the other, touching", {QRect(0, 0, 10, 10), QRect(0, 10, 10, 10)}},
        {"crossing", {QRect(10, 0, 5, 40), QRect(0, 15, 40, 5)}},
        {"a sprite erased and drawn a step on", {QRect(100, 100, 24, 24), QRect(103, 101, 24, 24)}},
        {"a crowded frame", random(150, 40)},
        {"a storm frame", random(400, 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRegion oneAtATime;
        // Adding one rectangle at a time gives Qt's own union, the expected value for each case
        // including no rectangles.
        for (const QRect& r : c.rects)
            oneAtATime += r;
        // The very rectangles Qt makes: sorted bands, one height a band, rectangles apart within
        // a band, no two bands on top of one another with the same columns.
        EXPECT_EQ(shell::UnionOf(c.rects), oneAtATime);
    }
}

TEST(PlayField, AFramesChangesArePaintedInOneRepaintOfNoMoreThanTheyCover)
{
    // The rectangles a frame reports are gathered before Qt sees them: every one must still be
    // painted, in one repaint that covers no more pixels than the rectangles themselves do.
    ShownWindow w;
    auto& [s, window] = w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct PaintLog : QObject {
        // Passes every event on, only counting paint events on the field and gathering what they
        // painted.
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) {
                ++paints;
                painted += static_cast<QPaintEvent*>(e)->region();
            }
            return false;
        }
        int paints = 0;
        QRegion painted;
    } log;
    window.Field()->installEventFilter(&log);

    struct Case {
        const char* what;
        std::vector<QRect> rects;
    };
    std::vector<QRect> many;
    std::mt19937 noise(3);
    // 120 rectangles, 5 to 44 pixels a side, at random places in the field.
    for (int i = 0; i < 120; ++i)
        many.push_back(QRect(int(noise() % 640), int(noise() % 440), 5 + int(noise() % 40), 5 + int(noise() % 40)));
    const Case cases[] = {
        {"a sprite erased and drawn a step on", {QRect(100, 100, 24, 24), QRect(103, 101, 24, 24)}},
        {"sprites far apart", {QRect(10, 10, 20, 20), QRect(400, 300, 20, 20)}},
        {"a formation's row", {QRect(50, 200, 21, 21), QRect(74, 200, 21, 21), QRect(98, 200, 21, 21)}},
        {"one inside another", {QRect(5, 5, 5, 5), QRect(0, 0, 650, 450), QRect(7, 7, 30, 30)}},
        {"a crowded frame", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pending paints from the previous case are flushed before the log is reset.
        QApplication::processEvents();
        log.paints = 0;
        log.painted = QRegion();
        QRegion wanted;
        int64_t pixels = 0;
        for (const QRect& r : c.rects) {
            s.program.field.Changed(r);
            // Only the part inside both the screen image and the field can be painted.
            wanted += r & s.program.field.Screen().rect() & window.Field()->rect();
            // The sum of areas counts overlaps twice, so it bounds the painted area from above.
            pixels += int64_t(r.width()) * r.height();
        }
        QApplication::processEvents();
        // All of a frame's changes arrive in a single paint event.
        EXPECT_EQ(log.paints, 1);
        EXPECT_TRUE((wanted - log.painted).isEmpty());
        int64_t painted = 0;
        for (const QRect& r : log.painted)
            painted += int64_t(r.width()) * r.height();
        EXPECT_LE(painted, pixels);
    }
}


// P pauses a running game and says so on the field, P again lets it go on; the help and another
// window taking the focus pause it too, and only P lets it go on. The idle field says how to start
// until the first game.
TEST(MainWindowCommands, PAndTheHelpAndLosingTheFocusPauseTheGame)
{
    Shell s;
    s.CopyData();
    shell::MainWindow window(s.program);
    window.Load(s.Folder());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Before the first game the field shows how to start.
    EXPECT_EQ(window.Field()->Notice(), QStringLiteral("F5 でスタート\nF9 設定　F1 ヘルプ"));
    window.PauseAction()->trigger();
    EXPECT_FALSE(s.program.control.paused) << "no game, nothing to pause";

    QWidget other;
    // The steps run in order: P, then the help, then the focus moving to another window; Done
    // stops the pausing.
    enum Step { ByP, ByHelp, ByFocus, Done };
    // Each way of pausing in turn, once the score reaches its mark; each pause lasts 150 passes.
    const int32_t marks[] = {30, 60, 90};
    int step = ByP, pausedPumps = 0, pumps = 0;
    bool pausing = false;
    int32_t pausedAt = 0;
    QStringList notices;
    bool stoodStill = true, pausedWhenWaited = true, focusMoved = true;
    s.host.OnPump = [&] {
        const int32_t score = s.program.score;
        if (++pumps > 100000) {  // a game that stands still where it should not ends the test
            window.AbortAction()->trigger();
            return;
        }
        // After the three pauses the game runs on to 120 and is aborted.
        if (step == Done) {
            if (score >= 120)
                window.AbortAction()->trigger();
            return;
        }
        // Not paused yet: wait for this step's mark, then pause, and record the score and the
        // notice at that moment.
        if (!pausing) {
            if (score < marks[step])
                return;
            if (step == ByP) {
                window.PauseAction()->trigger();
            } else if (step == ByHelp) {
                window.HelpAction()->trigger();
            } else {
                other.show();
                other.activateWindow();
                focusMoved = QTest::qWaitForWindowActive(&other) && focusMoved;
                QTest::qWait(500);  // the focus stays away
            }
            pausing = true;
            pausedAt = score;
            pausedPumps = 0;
            notices << window.Field()->Notice();
            return;
        }
        // While paused the score must stay where it was for all 150 pumps.
        stoodStill = stoodStill && score == pausedAt;
        if (++pausedPumps < 150)
            return;
        // Still paused after the wait, whichever way the pause began.
        pausedWhenWaited = pausedWhenWaited && s.program.control.paused;
        // Back to the main window, where P is typed: the focus coming back lets nothing go on.
        if (step != ByP) {
            window.activateWindow();
            focusMoved = QTest::qWaitForWindowActive(&window) && focusMoved;
            QTest::qWait(500);
            pausedWhenWaited = pausedWhenWaited && s.program.control.paused;
        }
        // P ends every pause, however it began, and the next step follows.
        window.PauseAction()->trigger();
        pausing = false;
        ++step;
    };
    // Returns when the game is aborted, from the step Done or from the pump limit.
    window.StartAction()->trigger();
    s.host.OnPump = nullptr;

    EXPECT_EQ(step, Done) << "at score " << s.program.score << (s.program.control.paused ? ", paused" : "");
    EXPECT_TRUE(focusMoved);
    EXPECT_EQ(notices, QStringList(3, QStringLiteral("一時停止\nP で再開")));
    EXPECT_TRUE(stoodStill) << "no frame is played while paused";
    EXPECT_TRUE(pausedWhenWaited);
    EXPECT_FALSE(s.program.control.paused);
    EXPECT_GE(s.program.score, 120);
    EXPECT_TRUE(window.Field()->Notice().isEmpty()) << "after the first game the idle field says nothing";
    EXPECT_TRUE(s.host.messages.isEmpty()) << s.host.messages.join(QLatin1Char('\n')).toStdString();
}

// The viewer's bar at each scale: whose run it is (name, score and date) and how it plays are both
// shown whole within the field, side by side where they fit, the status below otherwise.
TEST(PlayField, TheViewersBarShowsWhoseRunItIsWholeAtEveryScale)
{
    // A long name, a score and a date, long enough that a narrow field has to wrap it.
    const QString title = QStringLiteral("ウィルヘルミナ・ファンデルベルク　12345pt　12-14-2026");
    const QString status = QStringLiteral("×1　Space:一時停止　1･2･4･8:速さ　R:最初から　Esc:戻る");
    struct Case {
        double scale;
        bool oneRow;
    };
    // Scales 0.5 and 1 put the status below the title; 1.5 and 2 fit both in one row.
    for (const Case c : {Case{0.5, false}, Case{1, false}, Case{1.5, true}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        // The surface and the field are scaled from 650 x 450 and 640 x 448 pixels.
        plat::FormSurface surface(state::ScaledPixels(650, c.scale), state::ScaledPixels(450, c.scale), 0);
        shell::PlayField field(surface);
        field.resize(state::ScaledPixels(640, c.scale), state::ScaledPixels(448, c.scale));
        field.show();
        field.SetCaption(title, status);
        // The bar must lie inside the field, along its bottom edge.
        const QRect bar = field.caption()->geometry();
        EXPECT_TRUE(field.rect().contains(bar));
        EXPECT_EQ(bar.bottom(), field.rect().bottom());
        for (QLabel* l : {field.captionTitleLabel(), field.captionStatusLabel()}) {
            const QRect place = l->geometry();
            // A label's geometry is relative to the bar, so it is tested against the bar's own
            // rectangle.
            EXPECT_TRUE(QRect(QPoint(), bar.size()).contains(place)) << l->text().toStdString();
            // What the text needs when broken at the label's width fits in the label.
            const QRect need = QFontMetrics(l->font()).boundingRect(QRect(0, 0, place.width(), 10000),
                                                                    Qt::TextWordWrap, l->text());
            EXPECT_LE(need.width(), place.width()) << l->text().toStdString();
            EXPECT_LE(need.height(), place.height()) << l->text().toStdString();
        }
        const QRect t = field.captionTitleLabel()->geometry(), st = field.captionStatusLabel()->geometry();
        // The same top means side by side; they must never overlap in either layout.
        EXPECT_EQ(t.top() == st.top(), c.oneRow);
        EXPECT_FALSE(t.intersects(st));
    }
}
