#pragma once
// The ranking run between two games: the score enters the local rankings, the ranking window
// shows them in the main window's place, the player names the record, the file is saved and the
// window waits for keys (Enter: next game; Space: the net ranking; F12: send the score; in the
// net ranking, W or a double-click: watch the picked entry's run).
#include "ranking/RankingFile.h"
#include "ranking/RankingWindow.h"
#include "state/Program.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ranking {

// One ranking run, from the score's entry to the window's close. Each step and each key has a
// handler of its own; the window's life (shown in the main window's place, closed once) is the
// session's.
class RankingSession {
public:
    explicit RankingSession(state::Program& program);
    RankingSession(const RankingSession&) = delete;
    RankingSession& operator=(const RankingSession&) = delete;

    // Called at game over with program.score set. NextGame when the player pressed Enter (or in
    // a test game); Stop when an abort was requested, with the ranking window closed and the
    // main window idle again. Closing the ranking window by the player (not with Enter held)
    // ends the program through program.EndProgram, with the ranking window's place as the
    // main window's.
    state::RankingOutcome Run();

private:
    // A key the wait acts on once per press.
    struct KeyHandler {
        int key;
        void (RankingSession::*onPress)();
        bool wasDown = false;
    };

    void LoadLists();
    void OpenWindow();
    void EnterName();
    void Save();
    state::RankingOutcome WaitForKeys();
    state::RankingOutcome Finish(state::RankingOutcome outcome);

    // The keys and the close box.
    void OnSpace();
    void OnF12();
    void OnWatchKey();
    void OnLeft();
    void OnRight();
    bool EnterLeaves();
    void OnClose();

    void ShowNetRanking();
    void WatchPickedRun();
    void WaitForKeyUp(int key);
    bool LeaveTransfer();
    void SetMainWindowVisible(bool on);
    void ReportFileProblem(const QString& text, const QString& error);

    state::Program& program_;
    plat::Host& host_;
    QString todayText_;
    QString path_;
    RankingList overall_, today_;
    Placement overallPlace_, todayPlace_;
    bool fileUsable_ = false;
    RankingWindow window_;
    std::vector<KeyHandler> keys_;
    int32_t waitStart_ = 0;
    bool closed_ = false;        // the window was closed, by any way
    bool closingByRun_ = false;  // the session closes it itself
    bool leaving_ = false;       // Enter after the first second was seen
    std::optional<NetRankings> net_;  // the net ranking shown, once it is
    protocol::Wind netWind_ = protocol::Wind::On;  // the wind setting whose boards it shows
    bool watchAsked_ = false;         // an entry was chosen to watch
    std::optional<QString> sentName_;  // the name this game's score was sent under, once it was
};

// Runs one RankingSession.
state::RankingOutcome RunRanking(state::Program& program);

}  // namespace ranking
