/*
 * Keeps a fixed set of connection places, each either a PGconn or null, lent one at a time through
 * Lease and given back by the Lease destructor. Construction connects every place and then
 * migrates the schema on a lease of its own, closing everything if either step fails. Connect
 * opens a non-blocking connection under the connect deadline and sets the server-side timeouts, so
 * every later wait ends either on the server or in WaitForSocket. A connection that comes back
 * broken or not idle is closed, and its place is kept as null for the next Lease to reconnect.
 */
#include "site/store/postgres/PostgresPool.h"

#include "site/store/StoreSql.h"

#include <poll.h>

#include <algorithm>

namespace site::postgres {

Pool::Pool(const QString& address, int connections, const StoreDeadlines& deadlines, bool existing)
    : address_(address.toStdString()), deadlines_(deadlines)
{
    try {
        // At least one place is made, so a count of 0 or less still gives a pool that can lend.
        for (int i = 0; i < std::max(1, connections); ++i)
            idle_.push_back(Connect());
        Migrate(existing);
    } catch (...) {
        CloseAll();
        throw;
    }
}

Pool::~Pool() { CloseAll(); }

Pool::Lease::Lease(Pool& pool) : pool_(pool)
{
    std::unique_lock<std::mutex> lock(pool.mutex_);
    // The wait lasts at most the pool wait as passed through OperationDeadline::Cap. The predicate
    // guards against spurious wakeups.
    if (!pool.available_.wait_until(lock, OperationDeadline::Cap(Clock::now() + pool.deadlines_.poolWait),
                                    [&] { return !pool.idle_.empty(); }))
        throw StoreUnavailable("PostgreSQL: no free connection within " + Milliseconds(pool.deadlines_.poolWait) + " ms");
    c_.pg = pool.idle_.back();
    pool.idle_.pop_back();
    // The mutex is released before any reconnect, so a slow connect does not hold up other leases.
    lock.unlock();
    if (!c_.pg) {
        try {
            c_.pg = pool.Connect();
        } catch (...) {
            // The null place goes back, so a failed reconnect does not shrink the pool.
            Return();
            throw;
        }
    }
    c_.deadline = OperationDeadline::Cap(Clock::now() + pool.deadlines_.statement);
}

void Pool::Lease::Return()
{
    // A connection still in a transaction, or in an aborted one, would carry that state into the
    // next lease, so it is closed as well.
    if (c_.pg && (c_.broken || PQstatus(c_.pg) != CONNECTION_OK || PQtransactionStatus(c_.pg) != PQTRANS_IDLE)) {
        PQfinish(c_.pg);
        c_.pg = nullptr;
    }
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    // A closed connection goes back as null, keeping its place for the next Lease to reconnect.
    pool_.idle_.push_back(c_.pg);
    pool_.available_.notify_one();
}

PGconn* Pool::Connect()
{
    // The address is passed as dbname with expand_dbname set (the 1), so a connection string or
    // URI given as the address is expanded.
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {address_.c_str(), nullptr};
    Connection c{PQconnectStartParams(keys, values, 1), OperationDeadline::Cap(Clock::now() + deadlines_.connect)};
    if (!c.pg)
        throw StoreUnavailable("PostgreSQL: cannot connect: out of memory");
    try {
        // Starts as if polling asked for writing, which is the state libpq's asynchronous connect
        // begins in.
        for (PostgresPollingStatusType status = PGRES_POLLING_WRITING; status != PGRES_POLLING_OK;
             status = PQconnectPoll(c.pg)) {
            if (status == PGRES_POLLING_FAILED || PQstatus(c.pg) == CONNECTION_BAD)
                Lost(c, "cannot connect: " + OneLine(PQerrorMessage(c.pg)));
            if (!WaitForSocket(c, status == PGRES_POLLING_READING ? POLLIN : POLLOUT))
                Lost(c, "cannot connect: no answer within " + Milliseconds(deadlines_.connect) + " ms");
        }
        // Non-blocking mode lets Finish bound its sends by the deadline.
        if (PQsetnonblocking(c.pg, 1) != 0)
            Lost(c, "cannot connect: " + OneLine(PQerrorMessage(c.pg)));
        // These settings make the server end long statements and lock waits itself. Finish then
        // sees them as SQLSTATE 57014 and 55P03.
        RunScript(c, ("SET client_min_messages = warning; SET statement_timeout = " + Milliseconds(deadlines_.statement) +
                      "; SET lock_timeout = " + Milliseconds(deadlines_.lock))
                         .c_str());
    } catch (...) {
        PQfinish(c.pg);
        throw;
    }
    return c.pg;
}

void Pool::CloseAll()
{
    for (PGconn* c : idle_)
        PQfinish(c);
    idle_.clear();
}

void Pool::Migrate(bool existing)
{
    // This borrows from the pool just filled, so the constructor must connect its places first.
    Lease c(*this);
    c.get().deadline = Clock::now() + sql::kMigrationDeadline;
    InTransaction(c.get(), [&] {
        const std::string migrationMs = Milliseconds(sql::kMigrationDeadline);
        // SET LOCAL lasts only for this transaction, so the connection returns to the pool with
        // its usual timeouts.
        RunScript(c.get(), ("SET LOCAL statement_timeout = " + migrationMs + "; SET LOCAL lock_timeout = " + migrationMs).c_str());
        // Site processes starting together migrate one after another.
        Query(c.get(), "SELECT pg_advisory_xact_lock(8642)");
        // When existing is set and no schema_migrations table is found, StoreMissing is thrown and
        // InTransaction rolls back, so nothing is created.
        if (existing && Query(c.get(), "SELECT to_regclass('schema_migrations') IS NULL").Text(0, 0) == std::string("t"))
            throw StoreMissing("PostgreSQL: the database holds no store");
        RunScript(c.get(), "CREATE TABLE IF NOT EXISTS schema_migrations "
                           "(version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
        const int64_t applied = Query(c.get(), "SELECT coalesce(max(version), 0) FROM schema_migrations").Int(0, 0);
        const auto& steps = Migrations();
        // Versions are 1-based positions in Migrations(). For example, with 3 applied and 5 steps,
        // steps[3] and steps[4] run and versions 4 and 5 are recorded, all in one transaction.
        for (size_t i = size_t(applied); i < steps.size(); ++i) {
            RunScript(c.get(), steps[i].postgres);
            Query(c.get(), "INSERT INTO schema_migrations (version) VALUES ($1)", {std::to_string(i + 1)});
        }
        // InTransaction needs a value to return; the 0 is discarded.
        return 0;
    });
}

}  // namespace site::postgres
