#pragma once
// The SQLite store's one connection, which its parts share: writes serialised by a lock (SQLite
// takes one writer at a time anyway), write-ahead log so a reader in another process never waits
// on a writer, and a full sync at every commit so an accepted score survives a power cut.
// Statements are prepared once and kept; every operation runs under its deadlines.
#include "site/store/Store.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace site::sqlite {

using Clock = std::chrono::steady_clock;

// A database locked by another writer past the busy wait, or a statement interrupted at its
// deadline, is unavailable for now; anything else is an error.
[[noreturn]] void Fail(int rc, const std::string& why);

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

inline std::string Utf8(const QString& s) { return s.toStdString(); }

// A row of sql::RowQueries' columns, and every row of a statement.
StoredScore Row(const Statement& q);
std::vector<StoredScore> Rows(Statement& q);

class Database {
public:
    // Opens the file (made when missing unless `existing`) and brings its schema up to date.
    Database(const QString& path, const StoreDeadlines& deadlines, bool existing);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The connection held for one operation: its turn waited for at most poolWait (another
    // request of this process may be stuck on a lock), then its statements run under their
    // deadline and its lock waits under theirs.
    class Operation {
    public:
        explicit Operation(Database& db) : Operation(db, db.deadlines_.statement, db.deadlines_.lock) {}
        Operation(Database& db, Clock::duration limit, Clock::duration lockLimit);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        Database& db_;
    };

    const StoreDeadlines& Deadlines() const { return deadlines_; }
    // The statement for this text, prepared on first use and kept.
    Statement Query(const char* sql);
    void Exec(const char* sql);
    // Undoes a failed transaction; the deadline that may have ended it must not end the undoing.
    void Rollback();
    // Runs `body` between `begin` and COMMIT, rolled back when it throws.
    template <class F>
    auto InTransaction(const char* begin, F&& body)
    {
        Exec(begin);
        try {
            auto result = body();
            Exec("COMMIT");
            return result;
        } catch (...) {
            Rollback();
            throw;
        }
    }

private:
    static int OnBusy(void* self, int attempt);
    static int OnProgress(void* self);
    void Migrate();
    void Close();

    sqlite3* db_ = nullptr;
    StoreDeadlines deadlines_;
    bool existing_ = false;  // opened by a command that reads a store: never made here
    std::map<const char*, sqlite3_stmt*> prepared_;  // by the address of the text, always a literal
    std::timed_mutex mutex_;
    // Set for the operation holding the connection; read by the busy and progress handlers,
    // which run on its thread.
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::duration lockLimit_{};
    Clock::time_point busySince_;
};

// The store's parts, each on the shared connection (SqliteScores.cpp, SqliteRuns.cpp, SqliteLists.cpp).
std::unique_ptr<ScoresAndRanks> MakeScores(std::shared_ptr<Database> db);
std::unique_ptr<RunReads> MakeRuns(std::shared_ptr<Database> db);
// The list writer's part is a lock on the file at lockPath.
std::unique_ptr<ListPublication> MakeLists(std::shared_ptr<Database> db, std::string lockPath);

}  // namespace site::sqlite
