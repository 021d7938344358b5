#pragma once
// What the ranking window shows and allows, as plain rules: the list lines, the hint line and the
// answer to a send request. No widgets here.
#include "protocol/SiteProtocol.h"
#include "ranking/RankingFile.h"
#include "state/Settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ranking {

// The columns a text takes in the lists' fixed-pitch font: two for a full-width or wide character
// (kanji, kana, full-width forms, and the symbols Japanese fonts draw full-width, such as ×, ①,
// ★ and Greek letters), one for the rest (ASCII, half-width katakana).
int DisplayWidth(const QString& text);

// A list line is laid out in columns, so that full-width and half-width names line up:
// the rank right-aligned with "位" in 7 columns, a space, the name's first 8 characters, padded
// to 25 columns; a space, the score and "pt"; with a date column, padded to 32 columns and
// followed by a space and the date.
QString ListLine(int rank, const QString& name, int32_t score, const QString& date, bool withDate);
// The lines of a list: entries whose score is not positive keep their rank but are not listed.
QStringList ListLines(const RankingList& list, bool withDate);

// The entry a list's line shows, by the line's index from 0: lines skip the entries whose score
// is not positive. Nothing past the last line.
std::optional<size_t> ListedEntry(const RankingList& list, int row);

// The line under the hint line in the net ranking: how to watch an entry's run.
QString WatchHintText();
// Whose run a watched entry's replay is: the name, the score and, where the list gives it, the date.
QString RunTitle(const RankingEntry& entry);

// The fewest miles a score that can be sent has.
constexpr int32_t kRankedMinimumScore = protocol::kRankedMinimumScore;

// The settings' game is of the ranked mode ("ノーマルモード" at display scale 1), by
// protocol::IsRankedMode on the mode's base sizes.
bool GlyphTest(const state::Settings& s);
// The ranked mode and at least kRankedMinimumScore points, as the site decides it
// (protocol::IsRankedGame).
bool RankingCondition(const state::Settings& s, int32_t score);

// The board a ranking window shows, named over its lists: the mode and 風あり / 風なし, and
// whether the lists are this computer's ("ローカル") or the site's ("ネット"). The local file
// is the settings' mode and wind; the site ranks the ranked mode only, on one board per wind.
QString LocalBoardText(const state::Settings& s);
QString NetBoardText(protocol::Wind wind);

// The hint line under the local rankings.
QString HintText(const state::Settings& s, int32_t score);
// The hint line while the net ranking is shown.
QString NetHintText();

enum class SendAnswer {
    OpenDialog,    // the submission dialog
    AlreadySent,   // "一回しか、送信は出来ません。"
    NotQualified,  // "ランキング条件を満たしていません", and what the condition is
};
SendAnswer AnswerSendRequest(const state::Settings& s, int32_t score, const QString& submissionCode);
// The message for the two refusals.
QString SendRefusalText(SendAnswer answer);

}  // namespace ranking
