#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteParts.h"

namespace site::sqlite {
namespace {
// A band is 256 points, as the migration's band_counts and the rank queries take it (score >> 8).
constexpr int kBandBits = 8;
}  // namespace

Acceptance Scores::Accept(const NewScore& s)
{
    Database::Operation op(db_);
    db_.Exec("BEGIN IMMEDIATE");
    try {
        Acceptance a;
        if (s.sendsPerMinute > 0 && !CountSend(s)) {
            db_.Rollback();
            a.overSenderLimit = true;
            return a;
        }
        Statement insert = db_.Query("INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address, wind) "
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
            if (!s.replay.isEmpty()) {
                Statement keep = db_.Query("INSERT INTO run_replays VALUES (?, ?)");
                keep.Bind(1, a.id);
                keep.Bind(2, s.replay);
                keep.Finish();
            }
            // The new score has the highest id, so every equal score already counted is ahead of it.
            const std::string all = sql::AllBoard(s.wind), month = sql::MonthBoard(s.wind, s.madeOn);
            const int64_t ties = CountIn(all, s.score, +1) - 1;
            const int64_t monthTies = CountIn(month, s.score, +1) - 1;
            a.overallRank = 1 + ties + Ahead(all, s.score);
            a.monthRank = 1 + monthTies + Ahead(month, s.score);
            if (sql::AltersAList(a.overallRank, a.monthRank)) {
                Statement bump = db_.Query("UPDATE list_changes SET acceptances = acceptances + 1 RETURNING acceptances");
                bump.Step();
                a.listChange = bump.Int(0);
                bump.Finish();
            }
        }
        db_.Exec("COMMIT");
        return a;
    } catch (...) {
        db_.Rollback();
        throw;
    }
}

// Counts the send unless its sender sent its limit within the window; the write lock held since
// BEGIN IMMEDIATE makes this one count at a time over every process.
bool Scores::CountSend(const NewScore& s)
{
    const std::string sender = Utf8(s.sender);
    const int64_t since = s.sentAtMs - sql::kSenderWindowMs;
    {
        Statement sent = db_.Query(sql::kSendsOfSenderQuery);
        sent.Bind(1, sender);
        sent.Bind(2, since);
        sent.Step();
        if (sent.Int(0) >= s.sendsPerMinute)
            return false;
    }
    Statement add = db_.Query("INSERT INTO recent_sends VALUES (?, ?)");
    add.Bind(1, sender);
    add.Bind(2, s.sentAtMs);
    add.Finish();
    Statement clear = db_.Query("DELETE FROM recent_sends WHERE rowid IN "
                                "(SELECT rowid FROM recent_sends WHERE sent_at <= ? ORDER BY sent_at LIMIT ?)");
    clear.Bind(1, since);
    clear.Bind(2, int64_t(sql::kSendsClearedPerAcceptance));
    clear.Finish();
    return true;
}

bool Scores::Remove(const QString& code)
{
    Database::Operation op(db_);
    return db_.InTransaction("BEGIN IMMEDIATE", [&] {
        // The run's replay goes with it (the foreign key's cascade).
        Statement q = db_.Query("DELETE FROM scores WHERE code = ? RETURNING score, made_on, wind");
        q.Bind(1, Utf8(code));
        const bool removed = q.Step();
        const int32_t score = removed ? int32_t(q.Int(0)) : 0;
        const QDate madeOn = removed ? sql::FromDateKey(q.Text(1)) : QDate();
        const protocol::Wind wind = removed ? sql::WindFrom(q.Int(2)) : protocol::Wind::On;
        q.Finish();
        if (removed) {
            CountIn(sql::AllBoard(wind), score, -1);
            CountIn(sql::MonthBoard(wind, madeOn), score, -1);
            db_.Query("UPDATE list_changes SET removals = removals + 1").Finish();
        }
        return removed;
    });
}

// Adds delta to the count of a score on a board, and to its band's; gives the score's new count.
int64_t Scores::CountIn(const std::string& board, int32_t score, int64_t delta)
{
    Statement band = db_.Query("INSERT INTO band_counts VALUES (?, ?, ?) ON CONFLICT (board, band) DO UPDATE SET n = n + excluded.n");
    band.Bind(1, board);
    band.Bind(2, int64_t(score >> kBandBits));
    band.Bind(3, delta);
    band.Finish();
    Statement q = db_.Query("INSERT INTO score_counts VALUES (?, ?, ?) ON CONFLICT (board, score) DO UPDATE SET n = n + excluded.n "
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
int64_t Scores::Ahead(const std::string& board, int32_t score)
{
    Statement q = db_.Query("SELECT (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = $1 AND band > ($2 >> 8)) "
                            "+ (SELECT coalesce(sum(n), 0) FROM score_counts "
                            "   WHERE board = $1 AND score > $2 AND score < ((($2 >> 8) + 1) << 8))");
    q.Bind(1, board);
    q.Bind(2, int64_t(score));
    q.Step();
    return q.Int(0);
}

}  // namespace site::sqlite
