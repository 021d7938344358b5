// The store in one SQLite file: one connection, writes serialised by a lock (SQLite takes one
// writer at a time anyway), write-ahead log so a reader in another process never waits on a
// writer, and a full sync at every commit so an accepted score survives a power cut.
#include "site/Store.h"
#include "site/StoreSql.h"

#include <sqlite3.h>

#include <mutex>

namespace site {
namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db));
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
        throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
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
    explicit SqliteStore(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("SQLite: cannot open " + path.toStdString() + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    }
    ~SqliteStore() override { sqlite3_close(db_); }

    Acceptance Accept(const NewScore& s) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    std::vector<StoredScore> Best(int limit) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement q(db_, "SELECT id, code, name, score, made_on FROM scores ORDER BY score DESC, id LIMIT ?");
        q.Bind(1, int64_t(limit));
        return Rows(q);
    }

    std::vector<StoredScore> BestOfMonth(int year, int month, int limit) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement q(db_, "SELECT id, code, name, score, made_on FROM scores WHERE made_on >= ? AND made_on < ? "
                         "ORDER BY score DESC, id LIMIT ?");
        q.Bind(1, sql::MonthStart(year, month));
        q.Bind(2, sql::MonthEnd(year, month));
        q.Bind(3, int64_t(limit));
        return Rows(q);
    }

    bool Remove(const QString& code) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement q(db_, "DELETE FROM scores WHERE code = ?");
        q.Bind(1, Utf8(code));
        q.Step();
        return sqlite3_changes(db_) > 0;
    }

    StoreVersion Version() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement q(db_, "SELECT count(*), coalesce(max(id), 0) FROM scores");
        q.Step();
        return {q.Int(0), q.Int(1)};
    }

    QString Engine() const override { return QStringLiteral("sqlite"); }

private:
    void Exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : "unknown error";
            sqlite3_free(message);
            throw StoreError("SQLite: " + why);
        }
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
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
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
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenSqliteStore(const QString& path) { return std::make_unique<SqliteStore>(path); }

}  // namespace site
