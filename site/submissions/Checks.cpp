#include "site/submissions/Checks.h"

#include "game/Play.h"
#include "online/Submission.h"
#include "protocol/SiteProtocol.h"
#include "ranking/NameEntry.h"

namespace site {

QDate CodeDateNear(int yearDigits, int dayIndex, const QDate& today)
{
    // Players live in other time zones: their today may be the site's yesterday or tomorrow.
    for (int offset : {0, -1, 1}) {
        const QDate d = today.addDays(offset);
        if (d.year() % 100 == yearDigits && online::DayIndex(d) == dayIndex)
            return d;
    }
    return QDate();
}

QString CleanSubmittedName(const QString& name, int maxLength)
{
    QString kept;
    for (QChar c : name) {
        // A line break or other control character would split the name's record in the lists.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            continue;
        kept += c;
    }
    QString cleaned = ranking::CleanName(kept);
    // Cut by code points, never between the halves of a surrogate pair.
    const QList<uint> points = cleaned.toUcs4();
    if (points.size() > maxLength)
        cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), maxLength);
    return cleaned.isEmpty() ? QStringLiteral("匿名") : cleaned;
}

CheckedSubmission CheckSubmission(const QString& lank2, const QByteArray& replayBase64, const QDate& today,
                                  const SubmissionLimits& limits, const ReplayPlayer& play)
{
    CheckedSubmission out;
    auto refuse = [&out](Refusal r) {
        out.refusal = r;
        return out;
    };

    // The cheap checks first, so a bad post costs no re-play.
    const std::optional<online::DecodedCode> code = online::DecodeSubmissionCode(lank2.left(protocol::kCodeLength));
    if (!code)
        return refuse(Refusal::MalformedCode);
    out.code = lank2.left(protocol::kCodeLength);
    out.name = CleanSubmittedName(lank2.mid(protocol::kCodeLength), limits.maxNameLength);
    out.madeOn = CodeDateNear(code->yearDigits, code->dayIndex, today);
    if (!out.madeOn.isValid())
        return refuse(Refusal::StaleDate);

    if (replayBase64.isEmpty())
        return refuse(Refusal::MissingReplay);
    if (replayBase64.size() > (limits.maxReplayBytes + 2) / 3 * 4 + 4)
        return refuse(Refusal::ReplayTooLong);
    const auto decoded = QByteArray::fromBase64Encoding(replayBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refuse(Refusal::UnreadableReplay);
    game::Replay replay;
    if (const Refusal r = ReadReplayWithinLimits(decoded.decoded, limits, replay); r != Refusal::None)
        return refuse(r);
    // The ranking condition, as the game offers the send: the replay's mode and scale, and the
    // score the code claims. The re-play below must then reach that score.
    if (!protocol::IsRankedGame(replay.glyphBase, replay.shipBase, replay.displayScale, code->score))
        return refuse(Refusal::NotRankingCondition);

    const game::ReplayOutcome outcome = play(replay);
    out.score = outcome.score;
    out.framesPlayed = outcome.framesPlayed;
    // The code carries the score's first five digits the way the game writes them.
    const auto expected = online::PlainCodeDigits(out.madeOn, outcome.score);
    if (!std::equal(expected.begin() + 5, expected.end(), code->plainDigits.begin() + 5))
        return refuse(Refusal::ScoreMismatch);
    switch (game::JudgeReplay(replay, outcome)) {
    case game::ReplayVerdict::ScoreDiffers: return refuse(Refusal::ScoreMismatch);
    case game::ReplayVerdict::NotEndedByHit: return refuse(Refusal::NotEndedByHit);
    case game::ReplayVerdict::Confirmed: break;
    }
    if (!protocol::IsRankedGame(replay.glyphBase, replay.shipBase, replay.displayScale, outcome.score))
        return refuse(Refusal::NotRankingCondition);
    // The run as the game played it, not the bytes of its keys: the same game sent again with
    // keys that changed nothing, or with another program version, is still the same game.
    out.replayDigest = QString::fromLatin1(outcome.runIdentity.toHex());
    out.wind = protocol::WindOf(replay.windStrength);
    out.replay = decoded.decoded;
    return out;
}

Refusal ReadReplayWithinLimits(const QByteArray& fileForm, const SubmissionLimits& limits, game::Replay& replay)
{
    if (fileForm.size() > limits.maxReplayBytes)
        return Refusal::ReplayTooLong;
    if (!game::DecodeReplay(fileForm, replay))
        return Refusal::UnreadableReplay;
    if (int64_t(replay.keys.size()) > limits.maxReplayFrames)
        return Refusal::ReplayTooLong;
    return Refusal::None;
}

}  // namespace site
