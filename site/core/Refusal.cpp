/*
 * Maps each Refusal to three outward forms: the Japanese sentence an answer page shows, the HTTP
 * status that goes with it, and an ASCII name for the log. The three switches stand apart, so a
 * new enumerator needs a case in each. For a value outside the enumeration, RefusalText gives an
 * empty text and RefusalName gives "?", while RefusalStatus sends anything it does not list to
 * 422.
 */
#include "site/core/Refusal.h"

namespace site {

QString RefusalText(Refusal r)
{
    switch (r) {
    // None has no words, because an accepted submission shows no refusal.
    case Refusal::None: return QString();
    case Refusal::MalformedCode: return QStringLiteral("送信コードが正しくありません。");
    case Refusal::StaleDate:
        return QStringLiteral("送信コードの日付が古すぎるか、先の日付です。記録はその日のうちに送信してください。");
    case Refusal::MissingReplay: return QStringLiteral("リプレイが送られていません。");
    case Refusal::UnreadableReplay: return QStringLiteral("リプレイが壊れているため、読み取れませんでした。");
    case Refusal::ReplayTooLong: return QStringLiteral("リプレイが長すぎます。");
    case Refusal::NotRankingCondition:
        return QStringLiteral("ランキング条件を満たしていません（ノーマルモード、等倍の画面、3000点以上）。");
    case Refusal::ScoreMismatch: return QStringLiteral("リプレイを再生した得点が、送信コードの得点と一致しません。");
    case Refusal::NotEndedByHit: return QStringLiteral("リプレイが、障害物に当たって終わっていません。");
    case Refusal::AlreadyAccepted: return QStringLiteral("この記録は既に登録されています。");
    case Refusal::BodyTooLarge: return QStringLiteral("送信されたデータが大きすぎます。");
    case Refusal::TooManySubmissions:
        return QStringLiteral("送信が多すぎます。しばらく待ってから、もう一度送信してください。");
    case Refusal::Busy: return QStringLiteral("混み合っています。しばらく待ってから、もう一度送信してください。");
    }
    return QString();
}

int RefusalStatus(Refusal r)
{
    switch (r) {
    case Refusal::None: return 200;
    case Refusal::AlreadyAccepted: return 409;
    case Refusal::BodyTooLarge: return 413;
    case Refusal::TooManySubmissions: return 429;
    case Refusal::Busy: return 503;
    // A code or replay that cannot be read at all is a bad request (400). One that reads but fails
    // a check, such as StaleDate, NotRankingCondition, ScoreMismatch or NotEndedByHit, falls to
    // the default 422.
    case Refusal::MalformedCode:
    case Refusal::MissingReplay:
    case Refusal::UnreadableReplay:
    case Refusal::ReplayTooLong: return 400;
    default: return 422;
    }
}

// Names are lowercase and hyphenated with no spaces, so each stays one field in a log line; None
// logs as "accepted".
const char* RefusalName(Refusal r)
{
    switch (r) {
    case Refusal::None: return "accepted";
    case Refusal::MalformedCode: return "malformed-code";
    case Refusal::StaleDate: return "stale-date";
    case Refusal::MissingReplay: return "missing-replay";
    case Refusal::UnreadableReplay: return "unreadable-replay";
    case Refusal::ReplayTooLong: return "replay-too-long";
    case Refusal::NotRankingCondition: return "not-ranking-condition";
    case Refusal::ScoreMismatch: return "score-mismatch";
    case Refusal::NotEndedByHit: return "not-ended-by-hit";
    case Refusal::AlreadyAccepted: return "already-accepted";
    case Refusal::BodyTooLarge: return "body-too-large";
    case Refusal::TooManySubmissions: return "too-many-submissions";
    case Refusal::Busy: return "busy";
    }
    return "?";
}

}  // namespace site
