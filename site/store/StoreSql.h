#pragma once
// Small pieces both store engines share.
#include "protocol/SiteProtocol.h"
#include "site/store/Store.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <algorithm>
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

// The boards: every score of a wind ("all"), and its months ("yyyy-mm"). Wind-on boards keep the
// names they had before wind-off games had boards; wind-off boards are the same names after "off:".
inline std::string Board(protocol::Wind wind, const std::string& key) { return wind == protocol::Wind::On ? key : "off:" + key; }
inline std::string AllBoard(protocol::Wind wind) { return Board(wind, "all"); }
inline std::string MonthBoard(protocol::Wind wind, const QDate& d) { return Board(wind, MonthKey(d)); }
inline std::string MonthBoard(protocol::Wind wind, int year, int month) { return Board(wind, MonthKey(year, month)); }
// The same in SQL, of a row's wind column and a key expression.
#define VELDORAN_SQL_BOARD(wind, key) "(CASE WHEN " wind " = 1 THEN '' ELSE 'off:' END || " key ")"

// The wind as stored: 1 on (what every score stored before had), 0 off.
inline int64_t WindValue(protocol::Wind wind) { return wind == protocol::Wind::On ? 1 : 0; }
inline protocol::Wind WindFrom(int64_t value) { return value == 0 ? protocol::Wind::Off : protocol::Wind::On; }

// An acceptance changes a list only when it ranks within a list's capacity overall or in its month.
inline bool AltersAList(int64_t overallRank, int64_t monthRank)
{
    return overallRank <= protocol::kListCapacity || monthRank <= protocol::kListCapacity;
}

// The scores and ranks with what both engines do alike written once: a board's count by its name
// (the engine's CountOf), and the rule for an offset past a board's end.
class CountedBoards : public ScoresAndRanks {
public:
    int64_t Count(protocol::Wind wind) final { return CountOf(AllBoard(wind)); }
    int64_t CountOfMonth(protocol::Wind wind, int year, int month) final { return CountOf(MonthBoard(wind, year, month)); }
    using ScoresAndRanks::Count;

protected:
    // How many scores the board of this name holds.
    virtual int64_t CountOf(const std::string& board) = 0;
    // An offset at or past a board's end gives nothing, and is answered from the counts without
    // reading the index up to it.
    bool PastTheEnd(const std::string& board, int64_t offset) { return offset > 0 && offset >= CountOf(board); }
};

// A limit as the queries take it: never more rows than kMostRows, never fewer than none.
inline int64_t RowLimit(int limit) { return std::clamp<int64_t>(limit, 0, kMostRows); }

// The rank of the stored score s on one of its wind's boards (`key`: the board's name after the
// wind's prefix): the scores ahead of it are those of the bands above its band, those above it
// within its band, and its ties accepted before it on the same board (`sameBoard`: a condition on
// t beside s, empty for the overall board).
#define VELDORAN_SQL_RANK_ON(key, sameBoard)                                                   \
    "1 + (SELECT count(*) FROM scores t WHERE t.wind = s.wind" sameBoard                       \
    "       AND t.score = s.score AND t.id < s.id)"                                            \
    "  + (SELECT coalesce(sum(n), 0) FROM band_counts"                                         \
    "       WHERE board = " VELDORAN_SQL_BOARD("s.wind", key) " AND band > (s.score >> 8))"    \
    "  + (SELECT coalesce(sum(n), 0) FROM score_counts"                                        \
    "       WHERE board = " VELDORAN_SQL_BOARD("s.wind", key) " AND score > s.score"           \
    "         AND score < (((s.score >> 8) + 1) << 8))"
// The ranks of one stored score on its wind's boards, overall and in its month. The score is
// picked by the condition appended (its code or its id as $1).
#define VELDORAN_SQL_RANKS                                                                     \
    "SELECT " VELDORAN_SQL_RANK_ON("'all'", "") ", "                                           \
    VELDORAN_SQL_RANK_ON("substr(s.made_on, 1, 7)", " AND substr(t.made_on, 1, 7) = substr(s.made_on, 1, 7)") \
    " FROM scores s"
inline constexpr const char* kRankOfQuery = VELDORAN_SQL_RANKS " WHERE s.code = $1";
inline constexpr const char* kRanksOfRunQuery = VELDORAN_SQL_RANKS " WHERE s.id = $1";

// How many scores a board holds ($1), and both wind's boards together.
inline constexpr const char* kCountQuery = "SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = $1";
inline constexpr const char* kCountAllQuery = "SELECT coalesce(sum(n), 0) FROM band_counts WHERE board IN ('all', 'off:all')";

// Every board's rows beside its rank counts: a board (overall or a month, of a wind) whose count
// is not the rows it stands for, as (board, rows, counted); then a last row ('', rows, counted)
// for the whole store. Reads every score.
inline constexpr const char* kBoardsOffQuery =
    "WITH rows_of AS ("
    "   SELECT " VELDORAN_SQL_BOARD("wind", "'all'") " AS board, count(*) AS n FROM scores GROUP BY wind"
    "   UNION ALL SELECT " VELDORAN_SQL_BOARD("wind", "substr(made_on, 1, 7)") ", count(*) FROM scores"
    "     GROUP BY wind, substr(made_on, 1, 7)),"
    " counts AS (SELECT board, sum(n) AS n FROM band_counts GROUP BY board),"
    " boards AS (SELECT board FROM rows_of UNION SELECT board FROM counts)"
    " SELECT b.board, coalesce(r.n, 0), coalesce(c.n, 0) FROM boards b"
    "   LEFT JOIN rows_of r ON r.board = b.board LEFT JOIN counts c ON c.board = b.board"
    "   WHERE coalesce(r.n, 0) <> coalesce(c.n, 0)"
    " UNION ALL SELECT '', (SELECT count(*) FROM scores),"
    "   (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board IN ('all', 'off:all'))"
    " ORDER BY 1 DESC";

// One row of kBoardsOffQuery into the report: the whole store's rows and counts, or a board
// whose counts are off.
inline void NoteBoardRow(IntegrityReport& report, const char* board, int64_t rows, int64_t counted)
{
    if (*board == 0) {
        report.rows = rows;
        report.counted = counted;
        return;
    }
    report.boardsOff.push_back(
        QStringLiteral("%1: %2 rows, counted %3").arg(QString::fromUtf8(board)).arg(rows).arg(counted));
}

// One part of an integrity check: what `check` found, or the message of the store error that
// stopped it. A store that does not answer ends the whole check (StoreUnavailable goes on).
template <class F>
QString FoundOrFailure(F&& check)
{
    try {
        return check();
    } catch (const StoreUnavailable&) {
        throw;
    } catch (const StoreError& e) {
        return QString::fromUtf8(e.what());
    }
}

// The run a list record shows: a name's runs of one score are read through scores_by_name in
// order of id, the first of its wind the best ranked of them. The wind is compared as +wind, an
// expression no index holds, so that SQLite takes the name's index (a name has few runs of one
// score) over the ranks' (one score's ties on a board may be thousands).
inline constexpr const char* kFindRunQuery =
    "SELECT id FROM scores WHERE name = $1 AND score = $2 AND +wind = $3 ORDER BY id LIMIT 1";
inline constexpr const char* kFindRunOnQuery =
    "SELECT id FROM scores WHERE name = $1 AND score = $2 AND +wind = $3 AND made_on = $4 ORDER BY id LIMIT 1";

// The queries that give whole rows (StoredScore, and KeptRun for the verify command), in the
// engine's own text of the acceptance time and of bytes. Each reads an index in its order and
// stops at its limit: the lists' and the boards' queries never sort a month's scores.
struct RowQueries {
    std::string best;         // $1 wind, $2 limit, $3 offset
    std::string bestOfMonth;  // $1 wind, $2 month key, $3 limit, $4 offset
    std::string run;          // $1 id
    std::string newest;       // $1 limit
    std::string runsOf;       // $1 name, $2 limit
    std::string runsAfter;    // $1 id, $2 limit; with the digest and the replay
    std::string replayOf;     // $1 id

    // acceptedAt: the acceptance time as text "yyyy-mm-ddThh:mm:ss.zzzZ"; bytes: a blob as the
    // engine hands it over (with "%s" for the column).
    RowQueries(const std::string& acceptedAt, const std::string& bytes)
    {
        auto blob = [&](const std::string& column) {
            std::string text = bytes;
            text.replace(text.find("%s"), 2, column);
            return text;
        };
        const std::string select = "SELECT s.id, s.code, s.name, s.score, s.made_on, s.wind, " + acceptedAt +
                                   ", EXISTS (SELECT 1 FROM run_replays r WHERE r.score_id = s.id) FROM scores s ";
        best = select + "WHERE s.wind = $1 ORDER BY s.score DESC, s.id LIMIT $2 OFFSET $3";
        bestOfMonth = select + "WHERE s.wind = $1 AND substr(s.made_on, 1, 7) = $2 ORDER BY s.score DESC, s.id LIMIT $3 OFFSET $4";
        run = select + "WHERE s.id = $1";
        newest = select + "ORDER BY s.id DESC LIMIT $1";
        runsOf = select + "WHERE s.name = $1 ORDER BY s.score DESC, s.id LIMIT $2";
        // The last column: 1 when the run was accepted once the schema kept every run's replay.
        runsAfter = "SELECT s.id, s.code, s.name, s.score, s.made_on, s.wind, " + acceptedAt + ", r.replay IS NOT NULL, " +
                    "s.replay_digest, " + blob("r.replay") +
                    ", CASE WHEN s.accepted_at >= (SELECT applied_at FROM schema_migrations WHERE version = " +
                    std::to_string(ReplaysKeptFromVersion()) + ") THEN 1 ELSE 0 END" +
                    " FROM scores s LEFT JOIN run_replays r ON r.score_id = s.id WHERE s.id > $1 ORDER BY s.id LIMIT $2";
        replayOf = "SELECT " + blob("replay") + " FROM run_replays WHERE score_id = $1";
    }
};

inline const RowQueries& SqliteRowQueries()
{
    static const RowQueries q("s.accepted_at", "%s");
    return q;
}
inline const RowQueries& PostgresRowQueries()
{
    static const RowQueries q("to_char(s.accepted_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')",
                              "encode(%s, 'hex')");
    return q;
}

// The acceptance time as both engines give it; invalid for text that is not one.
inline QDateTime FromAcceptedAt(const char* text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC() : QDateTime();
}

// The per-sender limit's window, and how many expired sends an acceptance clears: more than the
// one it adds, so the sends table holds about one window's sends.
inline constexpr int64_t kSenderWindowMs = 60000;
inline constexpr int kSendsClearedPerAcceptance = 4;
// A sender's ($1) sends after a time ($2), read through recent_sends_by_sender.
inline constexpr const char* kSendsOfSenderQuery = "SELECT count(*) FROM recent_sends WHERE sender = $1 AND sent_at > $2";

// Opening a store brings its schema up to date; a migration may rebuild an index and fill counts
// over every score (minutes for ten million), so it runs under this deadline instead of a request's.
inline constexpr std::chrono::minutes kMigrationDeadline{30};

}  // namespace site::sql
