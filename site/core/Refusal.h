#pragma once
// Why the site does not take a request: the reasons a submission is refused, and "busy", which
// every service answers when its queue is full. Each has its words, its status and its log name.
#include <QString>

namespace site {

enum class Refusal {
    None,
    MalformedCode,        // LANK2 does not start with a 13-digit code that decodes
    StaleDate,            // the code's date is not yesterday, today or tomorrow here
    MissingReplay,
    UnreadableReplay,     // not base64, or not an intact replay
    ReplayTooLong,        // more bytes or frames than any score a code can carry
    NotRankingCondition,  // not normal mode at display scale 1 with at least 3000 points
    ScoreMismatch,        // the replay does not re-play to the code's score
    NotEndedByHit,        // the replay does not end with a hit on its last frame
    AlreadyAccepted,      // the code, or the same run, was accepted before
    BodyTooLarge,
    TooManySubmissions,   // the sender's limit per minute
    Busy,                 // a service's queue is full, or no re-play slot came free in time
};

// The reason in plain Japanese words, for the answer page.
QString RefusalText(Refusal refusal);
// The HTTP status that goes with it.
int RefusalStatus(Refusal refusal);
// A short ASCII name for the log.
const char* RefusalName(Refusal refusal);

}  // namespace site
