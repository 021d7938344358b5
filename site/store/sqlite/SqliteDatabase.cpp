/*
 * Keeps the store's one SQLite connection and puts a deadline on everything it runs. An Operation
 * holds the connection's timed mutex for one request and sets the statement deadline and lock
 * limit that OnBusy and OnProgress read while SQLite works; its destructor clears the deadline and
 * releases the mutex. Query keeps each prepared statement by its text's address. Fail turns result
 * codes into StoreUnavailable or StoreError.
 */
#include "site/store/sqlite/SqliteDatabase.h"

#include "site/store/StoreSql.h"

#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace site::sqlite {

void Fail(int rc, const std::string& why)
{
    // An extended code keeps its primary code in the low byte, so SQLITE_BUSY_SNAPSHOT, for
    // instance, also counts as busy.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw StoreUnavailable("SQLite: " + why + " (another connection held the write lock past the deadline)");
    if (primary == SQLITE_INTERRUPT)
        throw StoreUnavailable("SQLite: " + why + " (the statement ran past its deadline)");
    throw StoreError("SQLite: " + why);
}

StoredScore Row(const Statement& q)
{
    return {q.Int(0), QString::fromUtf8(q.Text(1)), QString::fromUtf8(q.Text(2)), int32_t(q.Int(3)),
            sql::FromDateKey(q.Text(4)), sql::WindFrom(q.Int(5)), sql::FromAcceptedAt(q.Text(6)), q.Int(7) != 0};
}

std::vector<StoredScore> Rows(Statement& q)
{
    std::vector<StoredScore> rows;
    while (q.Step())
        rows.push_back(Row(q));
    return rows;
}

Database::Database(const QString& path, const StoreDeadlines& deadlines, bool existing)
    : deadlines_(deadlines), existing_(existing)
{
    if (existing && !QFileInfo(path).isFile())
        throw StoreMissing("SQLite: " + path.toStdString() + ": no such file");
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | (existing ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open may still give a handle, which holds the message and must be closed; no
        // handle means allocation failed.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StoreError("SQLite: cannot open " + path.toStdString() + ": " + why);
    }
    // Both handlers get `this`, and a Database is neither copied nor moved, so that pointer stays
    // valid.
    sqlite3_busy_handler(db_, &Database::OnBusy, this);
    // Looked at every thousand virtual machine steps: a clock read costs far less than those.
    sqlite3_progress_handler(db_, 1000, &Database::OnProgress, this);
    try {
        // Migration begins IMMEDIATE, so its lock wait gets the long limit as well as its
        // statements.
        Operation op(*this, sql::kMigrationDeadline, sql::kMigrationDeadline);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("PRAGMA foreign_keys=ON");
        Migrate();
    } catch (...) {
        // A throwing constructor runs no destructor, so the statements and the handle are released
        // here.
        Close();
        throw;
    }
}

Database::~Database() { Close(); }

Database::Operation::Operation(Database& db, Clock::duration limit, Clock::duration lockLimit) : db_(db)
{
    if (!db.mutex_.try_lock_until(OperationDeadline::Cap(Clock::now() + db.deadlines_.poolWait)))
        throw StoreUnavailable("SQLite: no free connection within " + std::to_string(db.deadlines_.poolWait.count()) +
                               " ms");
    db.deadline_ = OperationDeadline::Cap(Clock::now() + limit);
    db.lockLimit_ = lockLimit;
}

Database::Operation::~Operation()
{
    // With no deadline set, a handler that runs outside an operation neither interrupts nor gives
    // up.
    db_.deadline_ = Clock::time_point::max();
    db_.mutex_.unlock();
}

// Waits for another connection's lock in short sleeps, until the lock wait or the operation's
// deadline passes; SQLite then answers SQLITE_BUSY.
int Database::OnBusy(void* self, int attempt)
{
    Database& d = *static_cast<Database*>(self);
    const Clock::time_point now = Clock::now();
    // SQLite counts attempts from 0 for each new wait, so the wait's start is noted then.
    if (attempt == 0)
        d.busySince_ = now;
    // Whichever comes first wins: a wait begun at 10 s with a 2 s limit under an 11 s deadline
    // gives up at 11 s.
    const Clock::time_point giveUp = std::min(d.busySince_ + d.lockLimit_, d.deadline_);
    if (now >= giveUp)
        return 0;
    // Sleeps 1 ms, then 2 ms, rising by one per attempt up to 20 ms, and never past giveUp.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(std::min(attempt + 1, 20)), giveUp - now));
    return 1;
}

// Interrupts a statement running past the operation's deadline (SQLITE_INTERRUPT).
int Database::OnProgress(void* self) { return Clock::now() > static_cast<Database*>(self)->deadline_ ? 1 : 0; }

void Database::Exec(const char* sql)
{
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        Fail(rc, why);
    }
}

void Database::Rollback()
{
    deadline_ = Clock::time_point::max();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Migrate()
{
    // BEGIN IMMEDIATE takes the write lock at once, so processes opening one file migrate in turn,
    // and a later one finds the earlier one's steps applied.
    InTransaction("BEGIN IMMEDIATE", [&] {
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
        // The count applied is the index of the next step: with 2 applied, steps[2] runs and is
        // recorded as version 3.
        for (size_t i = size_t(applied); i < steps.size(); ++i) {
            Exec(steps[i].sqlite);
            Statement mark = Query("INSERT INTO schema_migrations VALUES (?, strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
            mark.Bind(1, int64_t(i + 1));
            mark.Finish();
        }
        return 0;
    });
}

Statement Database::Query(const char* sql)
{
    // operator[] adds a null entry on first use, and that entry is erased again if preparing
    // fails.
    sqlite3_stmt*& stmt = prepared_[sql];
    if (!stmt) {
        if (const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr); rc != SQLITE_OK) {
            prepared_.erase(sql);
            Fail(rc, sqlite3_errmsg(db_));
        }
    }
    return Statement(db_, stmt);
}

// sqlite3_close leaves a connection open while statements remain, so each one is finalized first.
void Database::Close()
{
    for (auto& [sql, stmt] : prepared_)
        sqlite3_finalize(stmt);
    prepared_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
}

}  // namespace site::sqlite
