#pragma once
// The site's database: the accepted scores, one row each, the submission code unique. SQLite in
// one file for a site on one machine; PostgreSQL when several site processes share the scores.
// One schema for both, brought up to date by the migrations in code when a store opens.
#include <QDate>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace site {

// A database that cannot be opened, migrated or written. The message names what failed.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A database that did not answer within its deadline, or could not be reached at all: nothing
// was stored, and the sender may try again later. The site answers at once that it is busy.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

// How long a store waits on its database before it gives up with StoreUnavailable, so that a
// stalled database costs the submissions of the moment and never holds the site's threads.
struct StoreDeadlines {
    // Opening a PostgreSQL connection (at start, and when a failed one is replaced).
    std::chrono::milliseconds connect{2000};
    // One store operation (an acceptance, a list's query), from the moment it has a connection;
    // also PostgreSQL's statement_timeout on every pooled connection.
    std::chrono::milliseconds statement{3000};
    // Waiting for a lock another session holds: PostgreSQL's lock_timeout, SQLite's busy wait.
    std::chrono::milliseconds lock{2000};
    // Waiting for a free pooled connection (SQLite's one connection is a pool of one).
    std::chrono::milliseconds poolWait{2000};
};

// A score that passed every check, about to be stored.
struct NewScore {
    QString code;          // the 13-digit submission code, unique
    QString replayDigest;  // the run itself, unique: a run sent again under a new code is the same game
    QString name;          // cleaned
    int32_t score = 0;
    QDate madeOn;          // the date the code carries
    QString address;       // who sent it
};

struct StoredScore {
    int64_t id = 0;        // order of acceptance: an older score keeps the better rank in a tie
    QString code;
    QString name;
    int32_t score = 0;
    QDate madeOn;
};

struct Acceptance {
    bool stored = false;   // false: the code or the run was accepted before, nothing changed
    int64_t overallRank = 0;
    int64_t monthRank = 0; // among the scores of the year and month it was made in, as that month's list holds them
};

// What a store holds, in brief: when it changes, the lists are out of date.
struct StoreVersion {
    int64_t count = 0;
    int64_t lastId = 0;
    bool operator==(const StoreVersion&) const = default;
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Stores the score in one transaction and gives its ranks; a code or run already stored
    // (a double post, or the same post to two site processes at once) is stored once.
    virtual Acceptance Accept(const NewScore& score) = 0;
    // The best scores, best first, ties in order of acceptance.
    virtual std::vector<StoredScore> Best(int limit) = 0;
    // The best scores made in one month of one year.
    virtual std::vector<StoredScore> BestOfMonth(int year, int month, int limit) = 0;
    // Removes the score with this code; false when there is none.
    virtual bool Remove(const QString& code) = 0;
    virtual StoreVersion Version() = 0;
    // The engine, for the log and the benchmarks: "sqlite" or "postgresql".
    virtual QString Engine() const = 0;
};

// A PostgreSQL connection address ("postgresql://…", "postgres://…" or "host=… dbname=…"), or
// else the path of a SQLite file, created when missing.
bool IsPostgresAddress(const QString& where);
std::unique_ptr<ScoreStore> OpenStore(const QString& where, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenSqliteStore(const QString& path, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenPostgresStore(const QString& address, int connections = 8,
                                              const StoreDeadlines& deadlines = {});

// The schema's steps in order; a store records how many it has applied.
struct Migration {
    const char* sqlite;
    const char* postgres;
};
const std::vector<Migration>& Migrations();

}  // namespace site
