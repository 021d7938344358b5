#pragma once
// Watching a replay as a person does: the run plays on the field at the game's pace, a caption
// says whose run it is and how it plays, and keys control it. Space pauses and resumes; 1, 2, 4
// and 8 play at that many times the pace; R starts the run again; Escape leaves. At its end the
// run stays on the field, the caption says it ended and its score, and the viewer waits for R
// or Escape. Start is disabled throughout. The keys are read by their state from the host, each
// acting once per press.
#include "game/Replay.h"
#include "state/Program.h"

#include <QString>
#include <functional>
#include <set>

namespace game {

class ReplayViewer {
public:
    // title: whose run it is (a name, score and date, or the file's name). The field must already
    // have the replay's size; Run gives the settings record the replay's settings.
    ReplayViewer(state::Program& program, const Replay& replay, QString title);

    enum class AtEnd { Wait, Leave };
    // Plays until Escape or an abort (or its end, with AtEnd::Leave). onEnded, when given, is
    // told the outcome the first time the run ends. Returns the outcome of the run's last end,
    // or of where it was left.
    ReplayOutcome Run(const std::function<void(const ReplayOutcome&)>& onEnded = {}, AtEnd atEnd = AtEnd::Wait);

    // The caption's second half: the pace ("×2"), "一時停止中" while paused, or the end and the
    // score; the keys follow.
    QString StatusText() const;

    static constexpr int kSpeeds[] = {1, 2, 4, 8};

private:
    void HandleKeys(bool acting = true);
    void ShowCaption();

    state::Program& program_;
    const Replay& replay_;
    QString title_;
    int speed_ = 1;
    bool paused_ = false;
    bool ended_ = false;
    bool leaving_ = false;
    bool restart_ = false;
    ReplayOutcome outcome_;
    std::set<int> wasDown_;  // the keys down at the last pass
};

}  // namespace game
