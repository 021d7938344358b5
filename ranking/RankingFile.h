#pragma once
// The local ranking files (one per game mode and wind setting), the net ranking lists and the
// operations on them. No widgets here: the ranking window drives these.
//
// A ranking file: one record a line in CP932, "name",score,"mm-dd-yyyy" with CR LF, best first.
#include "protocol/SiteProtocol.h"
#include "state/ProgramCore.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace ranking {

// Positions 1 to 3000; a list never holds more. The local files hold as many as the net lists.
constexpr int kRankingCapacity = protocol::kListCapacity;

struct RankingEntry {
    QString name;
    int32_t score = 0;
    QString date;  // DateText for the local ranking; the third field of the overall net list; else empty
};

// Ordered best first: element 0 is rank 1.
using RankingList = std::vector<RankingEntry>;

// "PELVARO-" + base glyph size + base ship size + "+" with wind on + ".DAT".
QString RankingFileName(double glyphBase, double shipBase, bool windOn);
// The ranking file of the current settings in the data folder; the display scale does not enter it.
QString RankingFilePath(const state::ProgramCore& program);

// Reads a ranking or net list from CP932 text by the record reading rule: three fields a record,
// at most the first 3000 records whose score is a positive number; other records are left out.
// keepThird false drops the third field.
RankingList ParseRanking(const QByteArray& bytes, bool keepThird = true);
// The CP932 bytes of a ranking file: every entry with a positive score, in order.
QByteArray FormatRanking(const RankingList& list);

// Reads the ranking file into `overall`, best first even when the file was edited out of order;
// a missing file is created empty first. False, with the
// path and the system's reason in *error, when the file can be neither read nor created: the
// list is then empty.
bool LoadRanking(const QString& path, RankingList& overall, QString* error = nullptr);

// The entries whose date equals today's date text exactly, in their order, without the date.
RankingList SelectToday(const RankingList& overall, const QString& todayText);

struct Placement {
    int rank = 0;         // 1..3000 where stored; 3001 when the full list kept its entries; 0 for score <= 0
    bool stored = false;
};

// Places a new entry below every entry with the same or a higher score. A full list drops its
// last entry; a score that does not beat the 3000th is not stored (rank 3001).
Placement InsertScore(RankingList& list, const QString& name, int32_t score, const QString& date = QString());

// Where the score would stand: the first rank whose score is lower, the place past the last entry
// counting as 0; equal scores stay ahead.
int RankOf(const RankingList& list, int32_t score);

// This game's own entry as a net list shows it once the score was sent: the name the site keeps
// and the date text of the day it was sent.
struct OwnEntry {
    QString name;
    QString date;
};

// Where the score stands in a net list. A list that already holds this game's own entry (its
// name and score, and its date where the list gives dates) answers that entry's rank, as the
// site placed it: of several such entries the last, since an equal score sent later stands
// below. Otherwise RankOf: where the score would stand.
int NetRankOf(const RankingList& list, int32_t score, const std::optional<OwnEntry>& own);

// Replaces the name at a rank (1-based); ranks outside the list are ignored.
void SetNameAt(RankingList& list, int rank, const QString& name);

// Gives every entry named "" or " " a random name (in the list as well), then writes every entry
// with a positive score, atomically. False with the path and the reason in *error.
bool SaveRanking(const QString& path, RankingList& overall, state::ProgramCore& program, QString* error = nullptr);

// The net lists of one wind setting's boards as last downloaded into the data folder.
struct NetRankings {
    RankingList overall;  // protocol::NetOverallLocalName(wind), third field kept
    RankingList month;    // protocol::NetMonthLocalName(today's month, wind), third field dropped
};
// Reads both files; a missing or unreadable file gives an empty list.
NetRankings LoadNetRankings(const QString& dataDir, const QDate& today, protocol::Wind wind = protocol::Wind::On);

// A text as a record field can hold it: a double quote would end the field early, so it becomes
// the full-width "＂"; characters CP932 cannot hold become "？", so the text reads back as shown.
QString RecordSafeText(const QString& text);

}  // namespace ranking
