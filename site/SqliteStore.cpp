// The store in one SQLite file: one connection, writes serialised by a lock (SQLite takes one
// writer at a time anyway), write-ahead log so a reader in another process never waits on a
// writer, and a full sync at every commit so an accepted score survives a power cut.
// Every operation runs against a deadline: its wait for the connection, its wait for another
// process's write lock and its statements' own work each end in StoreUnavailable when it passes.
#include "site/Store.h"
#include "site/StoreSql.h"

#include <sqlite3.h>

#include <algorithm>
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

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); rc != SQLITE_OK)
            Fail(rc, sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int i, const std::string& text) { sqlite3_bind_text(stmt_, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT); }
    void Bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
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
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    const char* Text(int col) const
    {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? reinterpret_cast<const char*>(t) : "";
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::string Utf8(const QString& s) { return s.toStdString(); }

class SqliteStore final : public ScoreStore {
public:
    SqliteStore(const QString& path, const StoreDeadlines& deadlines) : deadlines_(deadlines)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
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
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    Acceptance Accept(const NewScore& s) override
    {
        Operation op(*this);
        Exec("BEGIN IMMEDIATE");
        try {
            Acceptance a;
            Statement insert(db_, "INSERT INTO scores (code, replay_digest, name, score, made_on, accepted_at, address) "
                                  "VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ','now'), ?) "
                                  "ON CONFLICT DO NOTHING RETURNING id");
            insert.Bind(1, Utf8(s.code));
            insert.Bind(2, Utf8(s.replayDigest));
            insert.Bind(3, Utf8(s.name));
            insert.Bind(4, int64_t(s.score));
            insert.Bind(5, sql::DateKey(s.madeOn));
            insert.Bind(6, Utf8(s.address));
            if (insert.Step()) {
                const int64_t id = insert.Int(0);
                while (insert.Step()) {
                }
                a.stored = true;
                a.overallRank = RankAmong(id, s.score, nullptr);
                a.monthRank = RankAmong(id, s.score, &s.madeOn);
            }
            Exec("COMMIT");
            return a;
        } catch (...) {
            Rollback();
            throw;
        }
    }

    std::vector<StoredScore> Best(int limit) override
    {
        Operation op(*this);
        Statement q(db_, "SELECT id, code, name, score, made_on FROM scores ORDER BY score DESC, id LIMIT ?");
        q.Bind(1, int64_t(limit));
        return Rows(q);
    }

    std::vector<StoredScore> BestOfMonth(int year, int month, int limit) override
    {
        Operation op(*this);
        Statement q(db_, "SELECT id, code, name, score, made_on FROM scores WHERE made_on >= ? AND made_on < ? "
                         "ORDER BY score DESC, id LIMIT ?");
        q.Bind(1, sql::MonthStart(year, month));
        q.Bind(2, sql::MonthEnd(year, month));
        q.Bind(3, int64_t(limit));
        return Rows(q);
    }

    bool Remove(const QString& code) override
    {
        Operation op(*this);
        Statement q(db_, "DELETE FROM scores WHERE code = ?");
        q.Bind(1, Utf8(code));
        q.Step();
        return sqlite3_changes(db_) > 0;
    }

    StoreVersion Version() override
    {
        Operation op(*this);
        Statement q(db_, "SELECT count(*), coalesce(max(id), 0) FROM scores");
        q.Step();
        return {q.Int(0), q.Int(1)};
    }

    QString Engine() const override { return QStringLiteral("sqlite"); }

private:
    // The connection held for one operation: its turn waited for at most poolWait (another
    // request of this process may be stuck on a lock), then its statements run under their
    // deadline and its lock waits under theirs.
    class Operation {
    public:
        explicit Operation(SqliteStore& s) : Operation(s, s.deadlines_.statement, s.deadlines_.lock) {}
        Operation(SqliteStore& s, Clock::duration limit, Clock::duration lockLimit) : store_(s)
        {
            if (!s.mutex_.try_lock_for(s.deadlines_.poolWait))
                throw StoreUnavailable("SQLite: no free connection within " +
                                       std::to_string(s.deadlines_.poolWait.count()) + " ms");
            s.deadline_ = Clock::now() + limit;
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
            Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
            Statement q(db_, "SELECT coalesce(max(version), 0) FROM schema_migrations");
            q.Step();
            const int64_t applied = q.Int(0);
            const auto& steps = Migrations();
            for (size_t i = size_t(applied); i < steps.size(); ++i) {
                Exec(steps[i].sqlite);
                Statement mark(db_, "INSERT INTO schema_migrations VALUES (?, strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
                mark.Bind(1, int64_t(i + 1));
                mark.Step();
            }
            Exec("COMMIT");
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // 1 + the scores ahead of this one: higher, or equal and accepted earlier.
    int64_t RankAmong(int64_t id, int32_t score, const QDate* month)
    {
        if (!month) {
            Statement q(db_, "SELECT count(*) FROM scores WHERE score > ? OR (score = ? AND id < ?)");
            q.Bind(1, int64_t(score));
            q.Bind(2, int64_t(score));
            q.Bind(3, id);
            q.Step();
            return q.Int(0) + 1;
        }
        Statement q(db_, "SELECT count(*) FROM scores WHERE made_on >= ? AND made_on < ? "
                         "AND (score > ? OR (score = ? AND id < ?))");
        q.Bind(1, sql::MonthStart(month->year(), month->month()));
        q.Bind(2, sql::MonthEnd(month->year(), month->month()));
        q.Bind(3, int64_t(score));
        q.Bind(4, int64_t(score));
        q.Bind(5, id);
        q.Step();
        return q.Int(0) + 1;
    }

    static std::vector<StoredScore> Rows(Statement& q)
    {
        std::vector<StoredScore> rows;
        while (q.Step())
            rows.push_back({q.Int(0), QString::fromUtf8(q.Text(1)), QString::fromUtf8(q.Text(2)), int32_t(q.Int(3)),
                            sql::FromDateKey(q.Text(4))});
        return rows;
    }

    sqlite3* db_ = nullptr;
    StoreDeadlines deadlines_;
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

}  // namespace site
