// The SQLite store's scores and ranks: acceptances and removals with the rank counts and the list
// changes in the same transaction, and the boards as they stand.
#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteDatabase.h"

#include <algorithm>

namespace site::sqlite {
namespace {

// A band is 256 points, as the migration's band_counts and the rank queries take it (score >> 8).
constexpr int kBandBits = 8;

// Counts the send unless its sender sent its limit within the window; the write lock held since
// BEGIN IMMEDIATE makes this one count at a time over every process.
bool CountSend(Database& db, const NewScore& s)
{
    // since is the start of the window: sentAtMs minus kSenderWindowMs. The count query takes this
    // sender's rows from there on.
    const std::string sender = Utf8(s.sender);
    const int64_t since = s.sentAtMs - sql::kSenderWindowMs;
    {
        Statement sent = db.Query(sql::kSendsOfSenderQuery);
        sent.Bind(1, sender);
        sent.Bind(2, since);
        sent.Step();
        // At the limit it returns before anything is written, so a refused send is not counted
        // itself. With a limit of 3 and 3 rows in the window, the fourth send is refused and the
        // caller only rolls back.
        if (sent.Int(0) >= s.sendsPerMinute)
            return false;
    }
    // The accepted send is recorded at its own time, so later sends from this sender see it in
    // their window.
    Statement add = db.Query("INSERT INTO recent_sends VALUES (?, ?)");
    add.Bind(1, sender);
    add.Bind(2, s.sentAtMs);
    add.Finish();
    // Old rows are cleared oldest first, and only those at or before the window's start. At most
    // kSendsClearedPerAcceptance go per acceptance, so the table shrinks as sends come in, but no
    // single acceptance deletes an unbounded backlog.
    Statement clear = db.Query("DELETE FROM recent_sends WHERE rowid IN "
                               "(SELECT rowid FROM recent_sends WHERE sent_at <= ? ORDER BY sent_at LIMIT ?)");
    clear.Bind(1, since);
    clear.Bind(2, int64_t(sql::kSendsClearedPerAcceptance));
    clear.Finish();
    return true;
}

// Adds delta to the count of a score on a board, and to its band's; gives the score's new count.
int64_t CountIn(Database& db, const std::string& board, int32_t score, int64_t delta)
{
    // Both upserts add delta: +1 on acceptance and -1 on removal. That keeps each band's row equal
    // to the sum of its scores' counts. Score 1000 goes to band 1000 >> 8 = 3, which covers 768 to
    // 1023.
    Statement band = db.Query("INSERT INTO band_counts VALUES (?, ?, ?) ON CONFLICT (board, band) DO UPDATE SET n = n + excluded.n");
    band.Bind(1, board);
    band.Bind(2, int64_t(score >> kBandBits));
    band.Bind(3, delta);
    band.Finish();
    // RETURNING n gives the count after the change: if two runs of 1000 were already counted,
    // adding one returns 3.
    Statement q = db.Query("INSERT INTO score_counts VALUES (?, ?, ?) ON CONFLICT (board, score) DO UPDATE SET n = n + excluded.n "
                           "RETURNING n");
    q.Bind(1, board);
    q.Bind(2, int64_t(score));
    q.Bind(3, delta);
    q.Step();
    const int64_t n = q.Int(0);
    q.Finish();
    return n;
}

// The scores above this one on a board: in the bands above its band, and above it within its band.
int64_t Ahead(Database& db, const std::string& board, int32_t score)
{
    // The SQL shifts by a literal 8, which must stay equal to kBandBits. For score 1000 (band 3)
    // it sums bands 4 and up, that is 1024 and above. It then adds the single scores 1001 to 1023,
    // so equal and lower scores are never counted as ahead.
    Statement q = db.Query("SELECT (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = $1 AND band > ($2 >> 8)) "
                           "+ (SELECT coalesce(sum(n), 0) FROM score_counts "
                           "   WHERE board = $1 AND score > $2 AND score < ((($2 >> 8) + 1) << 8))");
    q.Bind(1, board);
    q.Bind(2, int64_t(score));
    q.Step();
    return q.Int(0);
}

class Scores final : public sql::CountedBoards {
public:
    explicit Scores(std::shared_ptr<Database> db) : db_(std::move(db)) {}

    Acceptance Accept(const NewScore& s) override
    {
        Database::Operation op(*db_);
        // BEGIN IMMEDIATE takes the write lock before the sender count. The count, the insert and
        // the rank counts are then one step for every process.
        db_->Exec("BEGIN IMMEDIATE");
        try {
            Acceptance a;
            // A sendsPerMinute of zero or less turns the sender limit off. On refusal nothing has
            // been written yet, so the rollback only ends the transaction.
            if (s.sendsPerMinute > 0 && !CountSend(*db_, s)) {
                db_->Rollback();
                a.overSenderLimit = true;
                return a;
            }
            // A conflicting row makes the insert do nothing and return no row, so Step gives
            // false. The result is then not stored, with id 0 and no ranks, and the empty
            // transaction still commits.
            Statement insert = db_->Query("INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address, wind) "
                                          "VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ','now'), ?, ?) "
                                          "ON CONFLICT DO NOTHING RETURNING id");
            insert.Bind(1, Utf8(s.code));
            insert.Bind(2, Utf8(s.replayDigest));
            insert.Bind(3, Utf8(s.name));
            insert.Bind(4, int64_t(s.score));
            insert.Bind(5, sql::DateKey(s.madeOn));
            insert.Bind(6, Utf8(s.address));
            insert.Bind(7, sql::WindValue(s.wind));
            a.stored = insert.Step();
            a.id = a.stored ? insert.Int(0) : 0;
            insert.Finish();
            if (a.stored) {
                // An empty replay stores no run_replays row.
                if (!s.replay.isEmpty()) {
                    Statement keep = db_->Query("INSERT INTO run_replays VALUES (?, ?)");
                    keep.Bind(1, a.id);
                    keep.Bind(2, s.replay);
                    keep.Finish();
                }
                // The new score has the highest id, so every equal score already counted is ahead of it.
                const std::string all = sql::AllBoard(s.wind), month = sql::MonthBoard(s.wind, s.madeOn);
                const int64_t ties = CountIn(*db_, all, s.score, +1) - 1;
                const int64_t monthTies = CountIn(*db_, month, s.score, +1) - 1;
                // Take a new 1000 with 5 scores above it and two earlier 1000s. CountIn returns 3,
                // so ties is 2, and the rank is 1 + 2 + 5 = 8.
                a.overallRank = 1 + ties + Ahead(*db_, all, s.score);
                a.monthRank = 1 + monthTies + Ahead(*db_, month, s.score);
                // Only a rank pair that AltersAList approves bumps the shared acceptances counter.
                // Its new value becomes listChange; otherwise listChange keeps its default.
                if (sql::AltersAList(a.overallRank, a.monthRank)) {
                    Statement bump = db_->Query("UPDATE list_changes SET acceptances = acceptances + 1 RETURNING acceptances");
                    bump.Step();
                    a.listChange = bump.Int(0);
                    bump.Finish();
                }
            }
            db_->Exec("COMMIT");
            return a;
        } catch (...) {
            db_->Rollback();
            throw;
        }
    }

    bool Remove(const QString& code) override
    {
        Database::Operation op(*db_);
        // When no score has the code, nothing is deleted and the counts stay as they are. The
        // placeholder score, date and wind are never used.
        return db_->InTransaction("BEGIN IMMEDIATE", [&] {
            // The run's replay goes with it (the foreign key's cascade).
            Statement q = db_->Query("DELETE FROM scores WHERE code = ? RETURNING score, made_on, wind");
            q.Bind(1, Utf8(code));
            const bool removed = q.Step();
            const int32_t score = removed ? int32_t(q.Int(0)) : 0;
            const QDate madeOn = removed ? sql::FromDateKey(q.Text(1)) : QDate();
            const protocol::Wind wind = removed ? sql::WindFrom(q.Int(2)) : protocol::Wind::On;
            q.Finish();
            if (removed) {
                // Both boards lose one at the removed score, undoing Accept's two CountIn calls,
                // so later ranks no longer count it.
                CountIn(*db_, sql::AllBoard(wind), score, -1);
                CountIn(*db_, sql::MonthBoard(wind, madeOn), score, -1);
                // removals is bumped on every removal, while acceptances is bumped only for
                // acceptances that alter a list.
                db_->Query("UPDATE list_changes SET removals = removals + 1").Finish();
            }
            return removed;
        });
    }

    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override
    {
        // When PastTheEnd reports the offset as beyond the board, the empty answer comes before
        // the row query and its Operation. A negative offset is read as 0.
        if (PastTheEnd(sql::AllBoard(wind), offset))
            return {};
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().best.c_str());
        q.Bind(1, sql::WindValue(wind));
        q.Bind(2, sql::RowLimit(limit));
        q.Bind(3, std::max<int64_t>(0, offset));
        return Rows(q);
    }

    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::MonthBoard(wind, year, month), offset))
            return {};
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().bestOfMonth.c_str());
        q.Bind(1, sql::WindValue(wind));
        q.Bind(2, sql::MonthKey(year, month));
        q.Bind(3, sql::RowLimit(limit));
        q.Bind(4, std::max<int64_t>(0, offset));
        return Rows(q);
    }

    std::optional<Ranks> RankOf(const QString& code) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::kRankOfQuery);
        q.Bind(1, Utf8(code));
        // A code with no stored score gives no ranks.
        if (!q.Step())
            return std::nullopt;
        return Ranks{q.Int(0), q.Int(1)};
    }

    std::optional<Ranks> RanksOfRun(int64_t id) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::kRanksOfRunQuery);
        q.Bind(1, id);
        if (!q.Step())
            return std::nullopt;
        return Ranks{q.Int(0), q.Int(1)};
    }

    int64_t Count() override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::kCountAllQuery);
        q.Step();
        return q.Int(0);
    }

    using CountedBoards::Count;

private:
    // Gives the count of one board key, as built by AllBoard or MonthBoard.
    int64_t CountOf(const std::string& board) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::kCountQuery);
        q.Bind(1, board);
        q.Step();
        return q.Int(0);
    }

    std::shared_ptr<Database> db_;
};

}  // namespace

// Every part made from the same Database shares its connection.
std::unique_ptr<ScoresAndRanks> MakeScores(std::shared_ptr<Database> db) { return std::make_unique<Scores>(std::move(db)); }

}  // namespace site::sqlite
