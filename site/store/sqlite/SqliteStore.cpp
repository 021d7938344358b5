// The store in one SQLite file: one connection, writes serialised by a lock (SQLite takes one
// writer at a time anyway), write-ahead log so a reader in another process never waits on a
// writer, and a full sync at every commit so an accepted score survives a power cut.
// Every operation runs against a deadline: its wait for the connection, its wait for another
// process's write lock and its statements' own work each end in StoreUnavailable when it passes.
// Statements are prepared once and kept. The list writer's part is a lock on a file beside the
// database, which the system lets go when the process ends.
#include "site/store/Store.h"
#include "site/store/StoreSql.h"

#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace site {
namespace {

using Clock = std::chrono::steady_clock;

// A database locked by another writer past the busy wait, or a statement interrupted at its
// deadline, is unavailable for now; anything else is an error.
[[noreturn]] void Fail(int rc, const std::string& why)
{
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw StoreUnavailable("SQLite: " + why + " (another connection held the write lock past the deadline)");
    if (primary == SQLITE_INTERRUPT)
        throw StoreUnavailable("SQLite: " + why + " (the statement ran past its deadline)");
    throw StoreError("SQLite: " + why);
}

// A statement prepared once and kept by the store for its connection; each use binds it anew and
// resets it when done. A parameter written $n is bound by that name, any other by its position.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int i, const std::string& text) { sqlite3_bind_text(stmt_, At(i), text.c_str(), int(text.size()), SQLITE_TRANSIENT); }
    void Bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, At(i), value); }
    void Bind(int i, const QByteArray& bytes) { sqlite3_bind_blob(stmt_, At(i), bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT); }
    // True while a row is there; false when done.
    bool Step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        Fail(rc, sqlite3_errmsg(db_));
    }
    // Steps to the end: a statement with RETURNING has done its work only then.
    void Finish()
    {
        while (Step()) {
        }
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    const char* Text(int col) const
    {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? reinterpret_cast<const char*>(t) : "";
    }
    QByteArray Bytes(int col) const
    {
        const void* data = sqlite3_column_blob(stmt_, col);
        return QByteArray(static_cast<const char*>(data), data ? sqlite3_column_bytes(stmt_, col) : 0);
    }

private:
    int At(int i) const
    {
        const int named = sqlite3_bind_parameter_index(stmt_, ("$" + std::to_string(i)).c_str());
        return named > 0 ? named : i;
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

std::string Utf8(const QString& s) { return s.toStdString(); }

class SqliteStore final : public ScoreStore {
public:
    SqliteStore(const QString& path, const StoreDeadlines& deadlines, bool existing = false)
        : deadlines_(deadlines), lockPath_(path.toStdString() + "-lists.lock"), existing_(existing)
    {
        if (existing && !QFileInfo(path).isFile())
            throw StoreMissing("SQLite: " + path.toStdString() + ": no such file");
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                            SQLITE_OPEN_READWRITE | (existing ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("SQLite: cannot open " + path.toStdString() + ": " + why);
        }
        sqlite3_busy_handler(db_, &SqliteStore::OnBusy, this);
        // Looked at every thousand virtual machine steps: a clock read costs far less than those.
        sqlite3_progress_handler(db_, 1000, &SqliteStore::OnProgress, this);
        try {
            Operation op(*this, sql::kMigrationDeadline, sql::kMigrationDeadline);
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=FULL");
            Exec("PRAGMA foreign_keys=ON");
            Migrate();
        } catch (...) {
            Close();
            throw;
        }
    }
    ~SqliteStore() override
    {
        Close();
        if (lockFd_ >= 0)
            close(lockFd_);
    }

    Acceptance Accept(const NewScore& s) override
    {
        Operation op(*this);
        Exec("BEGIN IMMEDIATE");
        try {
            Acceptance a;
            if (s.sendsPerMinute > 0 && !CountSend(s)) {
                Rollback();
                a.overSenderLimit = true;
                return a;
            }
            Statement insert = Query("INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address, wind) "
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
                    Statement keep = Query("INSERT INTO run_replays VALUES (?, ?)");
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
                    Statement bump = Query("UPDATE list_changes SET acceptances = acceptances + 1 RETURNING acceptances");
                    bump.Step();
                    a.listChange = bump.Int(0);
                    bump.Finish();
                }
            }
            Exec("COMMIT");
            return a;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // Counts the send unless its sender sent its limit within the window; the write lock held
    // since BEGIN IMMEDIATE makes this one count at a time over every process.
    bool CountSend(const NewScore& s)
    {
        const std::string sender = Utf8(s.sender);
        const int64_t since = s.sentAtMs - sql::kSenderWindowMs;
        {
            Statement sent = Query(sql::kSendsOfSenderQuery);
            sent.Bind(1, sender);
            sent.Bind(2, since);
            sent.Step();
            if (sent.Int(0) >= s.sendsPerMinute)
                return false;
        }
        Statement add = Query("INSERT INTO recent_sends VALUES (?, ?)");
        add.Bind(1, sender);
        add.Bind(2, s.sentAtMs);
        add.Finish();
        Statement clear = Query("DELETE FROM recent_sends WHERE rowid IN "
                                "(SELECT rowid FROM recent_sends WHERE sent_at <= ? ORDER BY sent_at LIMIT ?)");
        clear.Bind(1, since);
        clear.Bind(2, int64_t(sql::kSendsClearedPerAcceptance));
        clear.Finish();
        return true;
    }

    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::AllBoard(wind), offset))
            return {};
        Operation op(*this);
        Statement q = Query(rows_.best.c_str());
        q.Bind(1, sql::WindValue(wind));
        q.Bind(2, sql::RowLimit(limit));
        q.Bind(3, std::max<int64_t>(0, offset));
        return Rows(q);
    }

    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::MonthBoard(wind, year, month), offset))
            return {};
        Operation op(*this);
        Statement q = Query(rows_.bestOfMonth.c_str());
        q.Bind(1, sql::WindValue(wind));
        q.Bind(2, sql::MonthKey(year, month));
        q.Bind(3, sql::RowLimit(limit));
        q.Bind(4, std::max<int64_t>(0, offset));
        return Rows(q);
    }

    std::optional<Ranks> RankOf(const QString& code) override
    {
        Operation op(*this);
        Statement q = Query(sql::kRankOfQuery);
        q.Bind(1, Utf8(code));
        if (!q.Step())
            return std::nullopt;
        return Ranks{q.Int(0), q.Int(1)};
    }

    std::optional<Ranks> RanksOfRun(int64_t id) override
    {
        Operation op(*this);
        Statement q = Query(sql::kRanksOfRunQuery);
        q.Bind(1, id);
        if (!q.Step())
            return std::nullopt;
        return Ranks{q.Int(0), q.Int(1)};
    }

    std::optional<StoredScore> Run(int64_t id) override
    {
        Operation op(*this);
        Statement q = Query(rows_.run.c_str());
        q.Bind(1, id);
        std::vector<StoredScore> rows = Rows(q);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

    std::optional<QByteArray> ReplayOf(int64_t id) override
    {
        Operation op(*this);
        Statement q = Query(rows_.replayOf.c_str());
        q.Bind(1, id);
        if (!q.Step())
            return std::nullopt;
        return q.Bytes(0);
    }

    std::vector<StoredScore> Newest(int limit) override
    {
        Operation op(*this);
        Statement q = Query(rows_.newest.c_str());
        q.Bind(1, sql::RowLimit(limit));
        return Rows(q);
    }

    std::vector<StoredScore> RunsOf(const QString& name, int limit) override
    {
        Operation op(*this);
        Statement q = Query(rows_.runsOf.c_str());
        q.Bind(1, Utf8(name));
        q.Bind(2, sql::RowLimit(limit));
        return Rows(q);
    }

    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name, std::optional<QDate> madeOn) override
    {
        Operation op(*this);
        Statement q = Query(madeOn ? sql::kFindRunOnQuery : sql::kFindRunQuery);
        q.Bind(1, Utf8(name));
        q.Bind(2, int64_t(score));
        q.Bind(3, sql::WindValue(wind));
        if (madeOn)
            q.Bind(4, sql::DateKey(*madeOn));
        if (!q.Step())
            return std::nullopt;
        return q.Int(0);
    }

    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override
    {
        Operation op(*this);
        Statement q = Query(rows_.runsAfter.c_str());
        q.Bind(1, afterId);
        q.Bind(2, sql::RowLimit(limit));
        std::vector<KeptRun> runs;
        while (q.Step())
            runs.push_back({Row(q), QString::fromUtf8(q.Text(8)), q.Bytes(9), q.Int(10) != 0});
        return runs;
    }

    bool Remove(const QString& code) override
    {
        Operation op(*this);
        Exec("BEGIN IMMEDIATE");
        try {
            // The run's replay goes with it (the foreign key's cascade).
            Statement q = Query("DELETE FROM scores WHERE code = ? RETURNING score, made_on, wind");
            q.Bind(1, Utf8(code));
            const bool removed = q.Step();
            const int32_t score = removed ? int32_t(q.Int(0)) : 0;
            const QDate madeOn = removed ? sql::FromDateKey(q.Text(1)) : QDate();
            const protocol::Wind wind = removed ? sql::WindFrom(q.Int(2)) : protocol::Wind::On;
            q.Finish();
            if (removed) {
                CountIn(sql::AllBoard(wind), score, -1);
                CountIn(sql::MonthBoard(wind, madeOn), score, -1);
                Query("UPDATE list_changes SET removals = removals + 1").Finish();
            }
            Exec("COMMIT");
            return removed;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    int64_t Count() override
    {
        Operation op(*this);
        Statement q = Query(sql::kCountAllQuery);
        q.Step();
        return q.Int(0);
    }

    int64_t Count(protocol::Wind wind) override { return CountOf(sql::AllBoard(wind)); }

    int64_t CountOfMonth(protocol::Wind wind, int year, int month) override
    {
        return CountOf(sql::MonthBoard(wind, year, month));
    }

    QString Engine() const override { return QStringLiteral("sqlite"); }

    IntegrityReport CheckIntegrity() override
    {
        // quick_check reads every page and index entry, the counts every row: as long as a migration may take.
        Operation op(*this, sql::kMigrationDeadline, deadlines_.lock);
        IntegrityReport report;
        try {
            Statement q = Query("PRAGMA quick_check(20)");
            QStringList found;
            while (q.Step())
                found << QString::fromUtf8(q.Text(0));
            report.engineCheck = found.join(QStringLiteral("; "));
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError& e) {
            // A page so damaged that the check itself stops on it.
            report.engineCheck = QString::fromUtf8(e.what());
        }
        try {
            Statement q = Query(sql::kBoardsOffQuery);
            while (q.Step())
                sql::NoteBoardRow(report, q.Text(0), q.Int(1), q.Int(2));
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError& e) {
            report.unreadable = QString::fromUtf8(e.what());
        }
        return report;
    }

    bool HoldListWriter() override
    {
        if (lockHeld_)
            return true;
        if (lockFd_ < 0)
            lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ < 0)
            throw StoreError("SQLite: cannot open " + lockPath_ + ": " + strerror(errno));
        // flock, not fcntl: two stores of one process on one database exclude each other too.
        lockHeld_ = flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
        return lockHeld_;
    }

    ListChanges Changes() override
    {
        Operation op(*this);
        Statement q = Query("SELECT acceptances, removals FROM list_changes");
        q.Step();
        return {q.Int(0), q.Int(1)};
    }

    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override
    {
        Operation op(*this);
        Exec("BEGIN IMMEDIATE");
        try {
            Statement next = Query("UPDATE lists_published SET generation = generation + 1, acceptances = ?, removals = ? "
                                   "RETURNING generation");
            next.Bind(1, covered.acceptances);
            next.Bind(2, covered.removals);
            next.Step();
            const int64_t generation = next.Int(0);
            next.Finish();
            for (const ListFile& list : lists) {
                Statement put = Query("INSERT INTO net_lists VALUES (?, ?, ?) "
                                      "ON CONFLICT (name) DO UPDATE SET body = excluded.body, generation = excluded.generation");
                put.Bind(1, Utf8(list.name));
                put.Bind(2, list.bytes);
                put.Bind(3, generation);
                put.Finish();
            }
            Exec("COMMIT");
            return generation;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    PublishedLists ListsPublishedAfter(int64_t generation) override
    {
        Operation op(*this);
        PublishedLists published;
        published.generation = generation;
        // One read transaction: the lists are those of the generation read.
        Exec("BEGIN");
        try {
            Statement newest = Query("SELECT generation, acceptances, removals FROM lists_published");
            if (newest.Step() && newest.Int(0) > generation) {
                published.generation = newest.Int(0);
                published.covered = {newest.Int(1), newest.Int(2)};
                Statement q = Query("SELECT name, body FROM net_lists WHERE generation > ?");
                q.Bind(1, generation);
                while (q.Step())
                    published.lists.push_back({QString::fromUtf8(q.Text(0)), q.Bytes(1)});
            }
            newest.Finish();
            Exec("COMMIT");
            return published;
        } catch (...) {
            Rollback();
            throw;
        }
    }

private:
    // The connection held for one operation: its turn waited for at most poolWait (another
    // request of this process may be stuck on a lock), then its statements run under their
    // deadline and its lock waits under theirs.
    class Operation {
    public:
        explicit Operation(SqliteStore& s) : Operation(s, s.deadlines_.statement, s.deadlines_.lock) {}
        Operation(SqliteStore& s, Clock::duration limit, Clock::duration lockLimit) : store_(s)
        {
            if (!s.mutex_.try_lock_until(OperationDeadline::Cap(Clock::now() + s.deadlines_.poolWait)))
                throw StoreUnavailable("SQLite: no free connection within " +
                                       std::to_string(s.deadlines_.poolWait.count()) + " ms");
            s.deadline_ = OperationDeadline::Cap(Clock::now() + limit);
            s.lockLimit_ = lockLimit;
        }
        ~Operation()
        {
            store_.deadline_ = Clock::time_point::max();
            store_.mutex_.unlock();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        SqliteStore& store_;
    };

    // Waits for another connection's lock in short sleeps, until the lock wait or the
    // operation's deadline passes; SQLite then answers SQLITE_BUSY.
    static int OnBusy(void* self, int attempt)
    {
        SqliteStore& s = *static_cast<SqliteStore*>(self);
        const Clock::time_point now = Clock::now();
        if (attempt == 0)
            s.busySince_ = now;
        const Clock::time_point giveUp = std::min(s.busySince_ + s.lockLimit_, s.deadline_);
        if (now >= giveUp)
            return 0;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(std::min(attempt + 1, 20)), giveUp - now));
        return 1;
    }

    // Interrupts a statement running past the operation's deadline (SQLITE_INTERRUPT).
    static int OnProgress(void* self) { return Clock::now() > static_cast<SqliteStore*>(self)->deadline_ ? 1 : 0; }

    void Exec(const char* sql)
    {
        char* message = nullptr;
        if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
            const std::string why = message ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            Fail(rc, why);
        }
    }

    // Undoes a failed transaction; the deadline that may have ended it must not end the undoing.
    void Rollback()
    {
        deadline_ = Clock::time_point::max();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void Migrate()
    {
        Exec("BEGIN IMMEDIATE");
        try {
            if (existing_) {
                Statement known = Query("SELECT count(*) FROM sqlite_master WHERE name = 'schema_migrations'");
                known.Step();
                if (known.Int(0) == 0)
                    throw StoreMissing("SQLite: " + std::string(sqlite3_db_filename(db_, "main")) + " holds no store");
            }
            Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
            Statement q = Query("SELECT coalesce(max(version), 0) FROM schema_migrations");
            q.Step();
            const int64_t applied = q.Int(0);
            q.Finish();
            const auto& steps = Migrations();
            for (size_t i = size_t(applied); i < steps.size(); ++i) {
                Exec(steps[i].sqlite);
                Statement mark = Query("INSERT INTO schema_migrations VALUES (?, strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
                mark.Bind(1, int64_t(i + 1));
                mark.Finish();
            }
            Exec("COMMIT");
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // Adds delta to the count of a score on a board, and to its band's; gives the score's new count.
    int64_t CountIn(const std::string& board, int32_t score, int64_t delta)
    {
        Statement band = Query("INSERT INTO band_counts VALUES (?, ?, ?) ON CONFLICT (board, band) DO UPDATE SET n = n + excluded.n");
        band.Bind(1, board);
        band.Bind(2, int64_t(score >> kBandBits));
        band.Bind(3, delta);
        band.Finish();
        Statement q = Query("INSERT INTO score_counts VALUES (?, ?, ?) ON CONFLICT (board, score) DO UPDATE SET n = n + excluded.n "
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
    int64_t Ahead(const std::string& board, int32_t score)
    {
        Statement q = Query("SELECT (SELECT coalesce(sum(n), 0) FROM band_counts WHERE board = $1 AND band > ($2 >> 8)) "
                            "+ (SELECT coalesce(sum(n), 0) FROM score_counts "
                            "   WHERE board = $1 AND score > $2 AND score < ((($2 >> 8) + 1) << 8))");
        q.Bind(1, board);
        q.Bind(2, int64_t(score));
        q.Step();
        return q.Int(0);
    }

    // The statement for this text, prepared on first use and kept.
    Statement Query(const char* sql)
    {
        sqlite3_stmt*& stmt = prepared_[sql];
        if (!stmt) {
            if (const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr); rc != SQLITE_OK) {
                prepared_.erase(sql);
                Fail(rc, sqlite3_errmsg(db_));
            }
        }
        return Statement(db_, stmt);
    }

    void Close()
    {
        for (auto& [sql, stmt] : prepared_)
            sqlite3_finalize(stmt);
        prepared_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // An offset at or past a board's end gives nothing, and is answered from the counts without
    // reading the index up to it.
    bool PastTheEnd(const std::string& board, int64_t offset) { return offset > 0 && offset >= CountOf(board); }

    int64_t CountOf(const std::string& board)
    {
        Operation op(*this);
        Statement q = Query(sql::kCountQuery);
        q.Bind(1, board);
        q.Step();
        return q.Int(0);
    }

    // A row of RowQueries' columns.
    static StoredScore Row(const Statement& q)
    {
        return {q.Int(0), QString::fromUtf8(q.Text(1)), QString::fromUtf8(q.Text(2)), int32_t(q.Int(3)),
                sql::FromDateKey(q.Text(4)), sql::WindFrom(q.Int(5)), sql::FromAcceptedAt(q.Text(6)), q.Int(7) != 0};
    }

    static std::vector<StoredScore> Rows(Statement& q)
    {
        std::vector<StoredScore> rows;
        while (q.Step())
            rows.push_back(Row(q));
        return rows;
    }

    // A band is 256 points, as the migration's band_counts and the rank queries take it (score >> 8).
    static constexpr int kBandBits = 8;

    sqlite3* db_ = nullptr;
    const sql::RowQueries& rows_ = sql::SqliteRowQueries();
    StoreDeadlines deadlines_;
    std::string lockPath_;  // the list writer's lock
    bool existing_ = false;  // opened by a command that reads a store: never made here
    int lockFd_ = -1;
    bool lockHeld_ = false;
    std::map<const char*, sqlite3_stmt*> prepared_;  // by the address of the text, always a literal
    std::timed_mutex mutex_;
    // Set for the operation holding the connection; read by the busy and progress handlers,
    // which run on its thread.
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::duration lockLimit_{};
    Clock::time_point busySince_;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenSqliteStore(const QString& path, const StoreDeadlines& deadlines)
{
    return std::make_unique<SqliteStore>(path, deadlines);
}

std::unique_ptr<ScoreStore> OpenExistingSqliteStore(const QString& path, const StoreDeadlines& deadlines)
{
    return std::make_unique<SqliteStore>(path, deadlines, true);
}

}  // namespace site
