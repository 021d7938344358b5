/*
 * Re-checks stored runs under the current rules. Each run first has its stored date checked
 * against the date its submission code carries. A run without a replay then fails only if it was
 * accepted once replays were kept. The rest are played again by RecheckKeptRun. The first reason
 * found is the one reported. VerifyKeptRuns pages through the store by id, counts each outcome,
 * tells each failure to the caller in one line and, when asked, removes the run.
 */
#include "site/commands/Verify.h"

#include "game/Play.h"
#include "online/Submission.h"

namespace site {

QString RecheckKeptRun(const KeptRun& run, const SubmissionLimits& limits, const ReplayPlayer& play)
{
    game::Replay replay;
    // Every check returns at its first failure, so a run is reported with one reason only, the
    // earliest in this order.
    if (const Refusal r = ReadReplayWithinLimits(run.replay, limits, replay); r != Refusal::None)
        return QString::fromLatin1(RefusalName(r));
    if (!protocol::IsRankedMode(replay.glyphBase, replay.shipBase, replay.displayScale))
        return QStringLiteral("not-ranking-condition: not normal mode at display scale 1");
    const game::ReplayOutcome outcome = play(replay);
    switch (game::JudgeReplay(replay, outcome)) {
    case game::ReplayVerdict::ScoreDiffers:
        return QStringLiteral("score-mismatch: re-plays to %1, the replay says %2").arg(outcome.score).arg(replay.finalScore);
    case game::ReplayVerdict::NotEndedByHit: return QStringLiteral("not-ended-by-hit");
    case game::ReplayVerdict::Confirmed: break;
    }
    if (outcome.score != run.score.score)
        return QStringLiteral("score-mismatch: re-plays to %1, stored as %2").arg(outcome.score).arg(run.score.score);
    if (!protocol::IsRankedGame(replay.glyphBase, replay.shipBase, replay.displayScale, outcome.score))
        return QStringLiteral("not-ranking-condition: below %1 points").arg(protocol::kRankedMinimumScore);
    if (QString::fromLatin1(outcome.runIdentity.toHex()) != run.replayDigest)
        return QStringLiteral("another-run: the re-play is not the run stored");
    // A run whose replay maps to the other wind is stored on the wrong boards even when its score
    // is right.
    if (protocol::WindOf(replay.windStrength) != run.score.wind)
        return QStringLiteral("wind-mismatch: stored on the other wind's boards");
    return QString();
}

QString RecheckKeptDate(const KeptRun& run)
{
    // A code that does not decode fails at once, before any date is compared.
    const std::optional<online::DecodedCode> code = online::DecodeSubmissionCode(run.score.code);
    if (!code)
        return QStringLiteral("malformed-code: the stored code does not decode");
    const QDate& d = run.score.madeOn;
    // Only the last two digits of the year are compared, since that is all the code carries: a run
    // stored on 2024-03-07 agrees with year digits 24, month 3 and day 7. A stored date that is
    // not valid always fails.
    if (!d.isValid() || d.year() % 100 != code->yearDigits || d.month() != code->month || d.day() != code->day)
        return QStringLiteral("date-mismatch: stored as %1, the code says %2-%3-%4")
            .arg(d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("no date"))
            .arg(code->yearDigits, 2, 10, QLatin1Char('0'))
            .arg(code->month, 2, 10, QLatin1Char('0'))
            .arg(code->day, 2, 10, QLatin1Char('0'));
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
        after = runs.back().score.id;
        for (const KeptRun& run : runs) {
            // The date check comes first, even for runs without a replay, so a run with a wrong
            // date is counted as checked and failed rather than as without replay.
            QString why = RecheckKeptDate(run);
            if (why.isEmpty() && run.replay.isEmpty()) {
                // Only a run accepted before replays were kept may lack a replay; any other run
                // without one fails as replay-missing.
                if (!run.acceptedWithReplay) {
                    ++report.withoutReplay;
                    continue;
                }
                why = QStringLiteral("replay-missing: accepted once replays were kept, its replay is gone");
            }
            // checked also counts runs that failed on their date or a missing replay before any
            // play.
            ++report.checked;
            // The run is played only when the earlier checks found nothing, so a failed run is
            // never played.
            if (why.isEmpty())
                why = RecheckKeptRun(run, limits, [](const game::Replay& r) { return game::PlayReplay(r); });
            if (why.isEmpty())
                continue;
            ++report.failed;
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
