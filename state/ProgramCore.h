#pragma once
// The state the whole main program shares apart from what it draws (state/Program.h adds that):
// the settings record, the run's values and the hooks through which the game reaches the
// windows. On Qt Core alone, so the rules and the site use it without Qt Gui. Owned by the
// running program (or by a test) and passed by reference; no globals.
#include "platform/Host.h"
#include "platform/Random.h"
#include "state/DataLists.h"
#include "state/Field.h"
#include "state/Settings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace state {

enum class RankingOutcome { NextGame, Stop };

// What the windows ask of a running game, and the test games still to play.
struct RunControl {
    bool abortRequested = false;  // the run ends at its next pass (the menu's "中断")
    bool settingsOpened = false;  // the settings dialog was opened: the game is set up anew
    int testCounter = 0;          // test games still to play: the ship runs on its own and no name is asked
    bool paused = false;          // the game stands still: no frame is played or recorded until it is cleared
};

struct ProgramCore {
    explicit ProgramCore(plat::Host& h) : host(h) {}

    plat::Host& host;
    Settings settings;
    RunControl control;
    QString dataDir;          // ends in "/"; every data file lies there
    QString siteBaseUrl;      // the game's site, a folder address ending in "/"
    int32_t score = 0;
    int64_t frameTick = 0;
    QString submissionCode;
    QByteArray lastReplay;    // the file form of the last finished game's replay; empty when it has none
    QString playerName;
    DataLists lists;
    plat::Random rng;

    // Hooks the main window fills; each may be left empty in a test.
    std::function<void(std::optional<int32_t>)> ShowDistance;  // the distance over the field, in miles; none: no distance
    std::function<void(bool)> SetStartEnabled;             // the Start menu item
    std::function<RankingOutcome()> RunRanking;            // game over; empty: next game at once
    // Game over, before the ranking: the replay's file form to keep, and whether it is the best
    // game of the run so far. Empty: nothing is kept.
    std::function<void(const QByteArray&, bool runBest)> KeepReplay;
    // Plays a replay file in the watching mode on the main window until the player leaves it;
    // title says whose run it is. Empty: nothing is watched.
    std::function<void(const QString& path, const QString& title)> WatchReplay;
    // The watching mode's caption over the field: whose run it is, and how it plays; two empty
    // texts take it away.
    std::function<void(const QString& title, const QString& status)> SetViewerCaption;
    // Says over the field whether the game is paused.
    std::function<void(bool)> ShowPaused;
    QWidget* mainWindow = nullptr;                         // for windows shown in its place
    // Ends the program as the main window's close box does (the settings written, then the
    // process ended), with the main window's outer place taken as (left, top) in twips: a window
    // shown in its place ends the program from there. Never returns when set.
    std::function<void(int left, int top)> EndProgram;

    // The main window as the background painter and the settings dialog see it: its outer
    // position in twips and its client area in pixels, kept current by the window (a test sets
    // them), and a hook that shows or hides it.
    int windowLeft = kDesignedLeft;
    int windowTop = kDesignedTop;
    int scaleWidth = kDesignedClientWidth;
    int scaleHeight = kDesignedClientHeight;
    std::function<void(bool)> SetWindowVisible;
};

}  // namespace state
