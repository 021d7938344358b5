#pragma once
// Small pieces both store engines share.
#include "site/NetLists.h"

#include <QDate>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>

namespace site::sql {

// yyyy-mm-dd, the stored form of a date.
inline std::string DateKey(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
inline QDate FromDateKey(const char* text) { return QDate::fromString(QString::fromUtf8(text), QStringLiteral("yyyy-MM-dd")); }

// yyyy-mm, a month as the counts and the month index key it: the first 7 characters of a date.
inline std::string MonthKey(int year, int month) { return DateKey(QDate(year, month, 1)).substr(0, 7); }
inline std::string MonthKey(const QDate& d) { return MonthKey(d.year(), d.month()); }

// The board of every score, beside the months' boards.
inline constexpr const char* kAllBoard = "all";

// An acceptance changes a list only when it ranks within a list's capacity overall or in its month.
inline bool AltersAList(int64_t overallRank, int64_t monthRank)
{
    return overallRank <= protocol::kListCapacity || monthRank <= protocol::kListCapacity;
}

// The lists' queries, the same text on both engines ($n is a parameter in both, SQLite binds it by
// its name). Each reads an index in its order and stops at the limit: no sort of the month's scores.
inline constexpr const char* kBestQuery = "SELECT id, code, name, score, made_on FROM scores ORDER BY score DESC, id LIMIT $1";
inline constexpr const char* kBestOfMonthQuery =
    "SELECT id, code, name, score, made_on FROM scores WHERE substr(made_on, 1, 7) = $1 ORDER BY score DESC, id LIMIT $2";

// The ranks of one stored score, by its code: the scores ahead of it are those of the bands above
// its band, those above it within its band, and its ties accepted before it.
inline constexpr const char* kRankOfQuery = R"(
    SELECT 1 + (SELECT count(*) FROM scores t WHERE t.score = s.score AND t.id < s.id)
             + (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = 'all' AND band > (s.score >> 8))
             + (SELECT coalesce(sum(n), 0) FROM score_counts
                 WHERE board = 'all' AND score > s.score AND score < (((s.score >> 8) + 1) << 8)),
           1 + (SELECT count(*) FROM scores t
                 WHERE substr(t.made_on, 1, 7) = substr(s.made_on, 1, 7) AND t.score = s.score AND t.id < s.id)
             + (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = substr(s.made_on, 1, 7) AND band > (s.score >> 8))
             + (SELECT coalesce(sum(n), 0) FROM score_counts
                 WHERE board = substr(s.made_on, 1, 7) AND score > s.score AND score < (((s.score >> 8) + 1) << 8))
    FROM scores s WHERE s.code = $1)";

inline constexpr const char* kCountQuery = "SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = 'all'";

// Opening a store brings its schema up to date; a migration may rebuild an index and fill counts
// over every score (minutes for ten million), so it runs under this deadline instead of a request's.
inline constexpr std::chrono::minutes kMigrationDeadline{30};

}  // namespace site::sql
