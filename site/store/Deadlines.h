#pragma once
// What a store throws when it cannot do its work, and how long it waits on its database before
// it says so.
#include <chrono>
#include <stdexcept>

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

// A store that is not there: no SQLite file, or a PostgreSQL database without the site's tables.
// The commands that read an existing store stop on it instead of making an empty one.
class StoreMissing : public StoreError {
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

// A deadline for this thread's store operations while it is in force, on top of the store's own:
// each wait (for a pooled connection, connecting, a lock, a statement) ends by the earlier of the
// two. A submission's waits for the database so end by one deadline however they fall.
class OperationDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit OperationDeadline(Clock::time_point until);
    ~OperationDeadline();
    OperationDeadline(const OperationDeadline&) = delete;
    OperationDeadline& operator=(const OperationDeadline&) = delete;
    // The earlier of `own` and the deadline in force on this thread, if any.
    static Clock::time_point Cap(Clock::time_point own);

private:
    Clock::time_point previous_;
};

}  // namespace site
