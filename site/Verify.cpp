/*
 * Re-checks stored runs against the current rules by playing their replays again. RecheckKeptRun
 * takes one run through a fixed order of checks and returns the first reason it fails, or an empty
 * string when every check holds. VerifyKeptRuns pages through the store by id, skips runs that
 * hold no replay, re-checks the rest with game::PlayReplay, and tells each failure to the caller
 * in one line, removing the run when asked.
 */
#include "site/Verify.h"

#include "game/Play.h"

namespace site {

QString RecheckKeptRun(const KeptRun& run, const SubmissionLimits& limits, const ReplayPlayer& play)
{
    game::Replay replay;
    // The replay is decoded under the submission limits before anything else, and a refusal's log
    // name becomes the reason, so an oversized replay is never played.
    if (const Refusal r = ReadReplayWithinLimits(run.replay, limits, replay); r != Refusal::None)
        return QString::fromLatin1(RefusalName(r));
    if (!protocol::IsRankedMode(replay.glyphBase, replay.shipBase, replay.displayScale))
        return QStringLiteral("not-ranking-condition: not normal mode at display scale 1");
    // The player is passed in, so a caller can re-check without running the game; VerifyKeptRuns
    // passes game::PlayReplay.
    const game::ReplayOutcome outcome = play(replay);
    switch (game::JudgeReplay(replay, outcome)) {
    case game::ReplayVerdict::ScoreDiffers:
        return QStringLiteral("score-mismatch: re-plays to %1, the replay says %2").arg(outcome.score).arg(replay.finalScore);
    case game::ReplayVerdict::NotEndedByHit: return QStringLiteral("not-ended-by-hit");
    case game::ReplayVerdict::Confirmed: break;
    }
    // JudgeReplay compares against the score the replay itself carries; this compares against the
    // score stored, which is the one the boards show.
    if (outcome.score != run.score.score)
        return QStringLiteral("score-mismatch: re-plays to %1, stored as %2").arg(outcome.score).arg(run.score.score);
    if (!protocol::IsRankedGame(replay.glyphBase, replay.shipBase, replay.displayScale, outcome.score))
        return QStringLiteral("not-ranking-condition: below %1 points").arg(protocol::kRankedMinimumScore);
    // The stored digest is compared as hex text, in the lowercase form QByteArray::toHex gives.
    if (QString::fromLatin1(outcome.runIdentity.toHex()) != run.replayDigest)
        return QStringLiteral("another-run: the re-play is not the run stored");
    if (protocol::WindOf(replay.windStrength) != run.score.wind)
        return QStringLiteral("wind-mismatch: stored on the other wind's boards");
    return QString();
}

VerifyReport VerifyKeptRuns(ScoreStore& store, bool remove, const std::function<void(const QString&)>& failure,
                            const SubmissionLimits& limits, int batch)
{
    VerifyReport report;
    int64_t after = 0;
    for (;;) {
        const std::vector<KeptRun> runs = store.RunsAfter(after, batch);
        if (runs.empty())
            break;
        // Each batch resumes after the last id seen rather than at an offset, so runs removed
        // during this pass do not shift the batches that follow.
        after = runs.back().score.id;
        for (const KeptRun& run : runs) {
            if (run.replay.isEmpty()) {
                ++report.withoutReplay;
                continue;
            }
            ++report.checked;
            const QString why = RecheckKeptRun(run, limits, [](const game::Replay& r) { return game::PlayReplay(r); });
            if (why.isEmpty())
                continue;
            ++report.failed;
            // With remove unset, && skips Remove entirely; removed counts only a Remove that
            // reported success.
            const bool removed = remove && store.Remove(run.score.code);
            report.removed += removed;
            failure(QStringLiteral("run %1 code %2 score %3 %4: %5%6")
                        .arg(run.score.id)
                        .arg(run.score.code)
                        .arg(run.score.score)
                        .arg(run.score.wind == protocol::Wind::On ? QStringLiteral("wind-on") : QStringLiteral("wind-off"),
                             why, removed ? QStringLiteral(" (removed)") : QString()));
        }
    }
    return report;
}

}  // namespace site
