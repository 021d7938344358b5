#pragma once
// The checks a submission must pass before its score is stored: the code decoded with the
// game's own DecodeSubmissionCode, the replay re-played on the game's own rules, the ranking
// condition, the date, and the name cleaned as the game cleans names.
#include "game/Replay.h"
#include "protocol/SiteProtocol.h"
#include "site/core/Refusal.h"
#include "site/core/SiteConfig.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>

namespace site {

struct CheckedSubmission {
    Refusal refusal = Refusal::None;
    QString code;
    QString name;          // cleaned
    int32_t score = 0;     // the score the replay re-played to
    QDate madeOn;          // the code's date
    QString replayDigest;  // the run as played: game::ReplayOutcome::runIdentity in hex
    int64_t framesPlayed = 0;
    protocol::Wind wind = protocol::Wind::On;  // the boards of the replay's wind setting
    QByteArray replay;     // the replay's file form as sent, kept as the proof
};

// Plays a replay and answers with its outcome, runIdentity included: game::PlayReplay, or the
// same run elsewhere (the site plays them on worker threads of their own). May throw to say it
// could not run it.
using ReplayPlayer = std::function<game::ReplayOutcome(const game::Replay&)>;

// Checks one submission. lank2 is the form's LANK2 (code followed by the name), replayBase64
// the REPLAY field as sent, today the site's date.
CheckedSubmission CheckSubmission(const QString& lank2, const QByteArray& replayBase64, const QDate& today,
                                  const SubmissionLimits& limits, const ReplayPlayer& play);

// Reads a replay's file form within the limits: Refusal::None, or why it is not a replay the
// site takes (UnreadableReplay, ReplayTooLong).
Refusal ReadReplayWithinLimits(const QByteArray& fileForm, const SubmissionLimits& limits, game::Replay& replay);

// The date a decoded code stands for among yesterday, today and tomorrow; invalid when none.
QDate CodeDateNear(int yearDigits, int dayIndex, const QDate& today);

// The name as the site stores it: cleaned as the game cleans a typed name, control characters
// dropped, cut to maxLength characters; "匿名" when nothing is left.
QString CleanSubmittedName(const QString& name, int maxLength);

}  // namespace site
