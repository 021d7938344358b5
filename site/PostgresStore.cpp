// The store in PostgreSQL, for several site processes over one database: a small pool of
// connections per process, each acceptance one transaction, the code's uniqueness kept by the
// database itself so two processes given the same post store it once.
#include "site/Store.h"
#include "site/StoreSql.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace site {
namespace {

// A result that is cleared when it goes out of scope.
class Result {
public:
    // Takes ownership of r, which may be null; PQclear does nothing on null, so a moved-from
    // Result is harmless.
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    int Rows() const { return PQntuples(r_); }
    const char* Text(int row, int col) const { return PQgetvalue(r_, row, col); }
    // std::stoll throws on text that is not a number, and on an empty value such as a NULL column.
    int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }

private:
    PGresult* r_;
};

// Sends every parameter as text with no declared types and asks for text results. Any status but a
// command or rows is thrown as StoreError with the connection's message. A null result from libpq
// reads as a fatal error and is thrown too.
Result Run(PGconn* c, const char* sql, const std::vector<std::string>& params = {})
{
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(PQexecParams(c, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw StoreError(std::string("PostgreSQL: ") + PQerrorMessage(c));
    return r;
}

void RunScript(PGconn* c, const char* sql)
{
    // Several statements in one text need the simple query protocol.
    Result r(PQexec(c, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw StoreError(std::string("PostgreSQL: ") + PQerrorMessage(c));
}

// Runs body between BEGIN and COMMIT and returns its value. On any exception it sends ROLLBACK,
// ignores that result and rethrows, so the caller sees the first error.
template <class F>
auto InTransaction(PGconn* c, F&& body)
{
    Run(c, "BEGIN");
    try {
        auto result = body();
        Run(c, "COMMIT");
        return result;
    } catch (...) {
        Result r(PQexec(c, "ROLLBACK"));
        throw;
    }
}

class PostgresStore final : public ScoreStore {
public:
    // Opens at least one connection even when asked for zero. A failed connect throws out of the
    // constructor. Migrate runs only after the pool is filled, because it borrows a connection
    // through a Lease.
    PostgresStore(const QString& address, int connections) : address_(address.toStdString())
    {
        for (int i = 0; i < std::max(1, connections); ++i)
            idle_.push_back(Connect());
        Migrate();
    }
    ~PostgresStore() override
    {
        for (PGconn* c : idle_)
            PQfinish(c);
    }

    Acceptance Accept(const NewScore& s) override
    {
        // The lease is held for the whole transaction, so the insert and both counts run on one
        // connection and see the new row.
        Lease c(*this);
        return InTransaction(c.get(), [&] {
            Acceptance a;
            const std::string score = std::to_string(s.score);
            const std::string madeOn = sql::DateKey(s.madeOn);
            Result inserted = Run(c.get(),
                                  "INSERT INTO scores (code, replay_digest, name, score, made_on, address) "
                                  "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING RETURNING id",
                                  {s.code.toStdString(), s.replayDigest.toStdString(), s.name.toStdString(), score,
                                   madeOn, s.address.toStdString()});
            // With ON CONFLICT DO NOTHING, a post whose uniqueness is already stored returns no
            // row, and a default Acceptance is returned.
            if (inserted.Rows() == 0)
                return a;
            const std::string id = inserted.Text(0, 0);
            a.stored = true;
            // The rank is one plus the rows strictly ahead: a higher score, or the same score with
            // a smaller id. For example, with rows 900, 800 (id 3) and a new 800 with id 7, two
            // rows are ahead, so the rank is 3.
            a.overallRank = Run(c.get(), "SELECT count(*) FROM scores WHERE score > $1 OR (score = $1 AND id < $2)",
                                {score, id})
                                .Int(0, 0) +
                            1;
            // The same count limited to the half-open range of the score's month, from MonthStart
            // up to but not including MonthEnd.
            a.monthRank = Run(c.get(),
                              "SELECT count(*) FROM scores WHERE made_on >= $1 AND made_on < $2 "
                              "AND (score > $3 OR (score = $3 AND id < $4))",
                              {sql::MonthStart(s.madeOn.year(), s.madeOn.month()),
                               sql::MonthEnd(s.madeOn.year(), s.madeOn.month()), score, id})
                              .Int(0, 0) +
                          1;
            return a;
        });
    }

    std::vector<StoredScore> Best(int limit) override
    {
        Lease c(*this);
        // Ordering by score descending and then id matches the tie rule of Accept's ranks, so a
        // rank equals a position in this list.
        return Rows(Run(c.get(), "SELECT id, code, name, score, made_on FROM scores ORDER BY score DESC, id LIMIT $1",
                        {std::to_string(limit)}));
    }

    std::vector<StoredScore> BestOfMonth(int year, int month, int limit) override
    {
        Lease c(*this);
        return Rows(Run(c.get(),
                        "SELECT id, code, name, score, made_on FROM scores WHERE made_on >= $1 AND made_on < $2 "
                        "ORDER BY score DESC, id LIMIT $3",
                        {sql::MonthStart(year, month), sql::MonthEnd(year, month), std::to_string(limit)}));
    }

    bool Remove(const QString& code) override
    {
        Lease c(*this);
        Result r = Run(c.get(), "DELETE FROM scores WHERE code = $1 RETURNING id", {code.toStdString()});
        // True only when a row with this code was deleted.
        return r.Rows() > 0;
    }

    StoreVersion Version() override
    {
        Lease c(*this);
        // coalesce gives 0 as the highest id of an empty table.
        Result r = Run(c.get(), "SELECT count(*), coalesce(max(id), 0) FROM scores");
        return {r.Int(0, 0), r.Int(0, 1)};
    }

    QString Engine() const override { return QStringLiteral("postgresql"); }

private:
    // A connection borrowed from the pool for one operation; a broken one is replaced.
    class Lease {
    public:
        // Blocks until a connection is idle and takes the last one, so the pool is used last-in,
        // first-out.
        explicit Lease(PostgresStore& s) : store_(s)
        {
            std::unique_lock<std::mutex> lock(s.mutex_);
            s.available_.wait(lock, [&] { return !s.idle_.empty(); });
            c_ = s.idle_.back();
            s.idle_.pop_back();
        }
        // A connection that broke during the operation is reset before it goes back. One waiting
        // Lease is then woken.
        ~Lease()
        {
            if (PQstatus(c_) != CONNECTION_OK)
                PQreset(c_);
            std::lock_guard<std::mutex> lock(store_.mutex_);
            store_.idle_.push_back(c_);
            store_.available_.notify_one();
        }
        PGconn* get() const { return c_; }

    private:
        PostgresStore& store_;
        PGconn* c_;
    };

    PGconn* Connect()
    {
        PGconn* c = PQconnectdb(address_.c_str());
        if (PQstatus(c) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(c);
            PQfinish(c);
            throw StoreError("PostgreSQL: cannot connect: " + why);
        }
        // Raises the notice level so notices, such as those from CREATE TABLE IF NOT EXISTS, are
        // not printed; the result is discarded.
        Result quiet(PQexec(c, "SET client_min_messages = warning"));
        return c;
    }

    // Applies the migration steps not yet recorded, all in one transaction, so a failing step
    // leaves none of them applied. The recorded version is the number of steps applied. With 2
    // recorded and 4 steps, steps[2] and steps[3] run and versions 3 and 4 are recorded.
    void Migrate()
    {
        Lease c(*this);
        InTransaction(c.get(), [&] {
            // Site processes starting together migrate one after another.
            Run(c.get(), "SELECT pg_advisory_xact_lock(8642)");
            RunScript(c.get(), "CREATE TABLE IF NOT EXISTS schema_migrations "
                               "(version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
            const int64_t applied = Run(c.get(), "SELECT coalesce(max(version), 0) FROM schema_migrations").Int(0, 0);
            const auto& steps = Migrations();
            for (size_t i = size_t(applied); i < steps.size(); ++i) {
                RunScript(c.get(), steps[i].postgres);
                Run(c.get(), "INSERT INTO schema_migrations (version) VALUES ($1)", {std::to_string(i + 1)});
            }
            return 0;
        });
    }

    // Column order must match the SELECTs above: id, code, name, score, made_on.
    static std::vector<StoredScore> Rows(const Result& r)
    {
        std::vector<StoredScore> rows;
        rows.reserve(size_t(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            rows.push_back({r.Int(i, 0), QString::fromUtf8(r.Text(i, 1)), QString::fromUtf8(r.Text(i, 2)),
                            int32_t(r.Int(i, 3)), sql::FromDateKey(r.Text(i, 4))});
        return rows;
    }

    std::string address_;
    std::mutex mutex_;
    std::condition_variable available_;
    // The idle connections, guarded by mutex_; available_ is signalled each time one is returned.
    std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenPostgresStore(const QString& address, int connections)
{
    return std::make_unique<PostgresStore>(address, connections);
}

}  // namespace site
