// The store in PostgreSQL, for several site processes over one database: a small pool of
// connections per process, each acceptance one transaction, the code's uniqueness kept by the
// database itself so two processes given the same post store it once.
//
// Nothing waits on the database without a deadline. The server ends a statement or a lock wait
// itself (statement_timeout, lock_timeout on every pooled connection); a server that does not
// answer at all is given up by this side, on the socket, and its connection is dropped. A
// connection that failed is never lent again: its place in the pool is connected anew when next
// needed.
#include "site/store/Store.h"
#include "site/store/StoreSql.h"

#include <QStringList>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace site {
namespace {

using Clock = std::chrono::steady_clock;

std::string Milliseconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// libpq's messages end in a line break and may run over several lines.
std::string OneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; }, ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A pooled connection as one operation uses it: the operation's deadline, and whether the
// connection can still be trusted.
struct Connection {
    PGconn* pg = nullptr;
    Clock::time_point deadline;
    bool broken = false;
};

// Gives up on a connection whose server stopped answering or went away.
[[noreturn]] void Lost(Connection& c, const std::string& why)
{
    c.broken = true;
    throw StoreUnavailable("PostgreSQL: " + why);
}

// Waits until the connection's socket is ready for `events`; false when its deadline passed first.
bool WaitForSocket(Connection& c, short events)
{
    for (;;) {
        const Clock::duration left = c.deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        pollfd fd{PQsocket(c.pg), events, 0};
        const int n = poll(&fd, 1, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            Lost(c, std::string("cannot wait for the server: ") + strerror(errno));
    }
}

void AwaitSocket(Connection& c, short events)
{
    if (!WaitForSocket(c, events))
        Lost(c, "no answer before the deadline");
}

// A result that is cleared when it goes out of scope.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
    Result& operator=(Result&& other) noexcept
    {
        std::swap(r_, other.r_);
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    bool Succeeded() const
    {
        const ExecStatusType status = PQresultStatus(r_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int Rows() const { return PQntuples(r_); }
    const char* Text(int row, int col) const { return PQgetvalue(r_, row, col); }
    int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }

private:
    PGresult* r_;
};

// Sends what PQsend… queued (the connection does not block), then reads every result of the
// command. Gives the first failed result, else the last one.
Result Finish(Connection& c)
{
    for (;;) {
        const int pending = PQflush(c.pg);
        if (pending == 0)
            break;
        if (pending < 0)
            Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
        AwaitSocket(c, POLLIN | POLLOUT);
        if (!PQconsumeInput(c.pg))
            Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    }
    Result kept(nullptr);
    for (;;) {
        while (PQisBusy(c.pg)) {
            AwaitSocket(c, POLLIN);
            if (!PQconsumeInput(c.pg))
                Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
        }
        Result r(PQgetResult(c.pg));
        if (!r.get())
            break;
        if (!kept.get() || kept.Succeeded())
            kept = std::move(r);
    }
    if (!kept.get())
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    if (kept.Succeeded())
        return kept;
    const std::string why = OneLine(PQresultErrorMessage(kept.get()));
    const char* state = PQresultErrorField(kept.get(), PG_DIAG_SQLSTATE);
    const std::string code = state ? state : "";
    // A connection the server closed (a restart, an administrator), or a connection failure.
    if (PQstatus(c.pg) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0)
        Lost(c, why);
    // statement_timeout and lock_timeout: the server ended the wait itself; the connection is fine.
    if (code == "57014" || code == "55P03")
        throw StoreUnavailable("PostgreSQL: " + why);
    throw StoreError("PostgreSQL: " + why);
}

Result Query(Connection& c, const char* sql, const std::vector<std::string>& params = {})
{
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    if (!PQsendQueryParams(c.pg, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    return Finish(c);
}

// Gives the last statement's result.
Result RunScript(Connection& c, const char* sql)
{
    // Several statements in one text need the simple query protocol.
    if (!PQsendQuery(c.pg, sql))
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    return Finish(c);
}

// A rollback is quick on a server that answers; one that does not answer within this is dropped.
constexpr std::chrono::seconds kRollbackDeadline{1};

// Undoes a failed transaction; a connection that cannot is not lent again.
void RollBack(Connection& c)
{
    if (c.broken)
        return;
    try {
        c.deadline = Clock::now() + kRollbackDeadline;
        Query(c, "ROLLBACK");
    } catch (const StoreError&) {
        c.broken = true;
    }
}

template <class F>
auto InTransaction(Connection& c, F&& body)
{
    Query(c, "BEGIN");
    try {
        auto result = body();
        Query(c, "COMMIT");
        return result;
    } catch (...) {
        RollBack(c);
        throw;
    }
}

// A change that can alter a list is counted once it is committed, in the same round trip as the
// commit: a list writer that sees the count then sees the change.
constexpr const char* kCommitCountingAcceptance = "COMMIT; SELECT nextval('list_acceptances')";
constexpr const char* kCommitCountingRemoval = "COMMIT; SELECT nextval('list_removals')";

class PostgresStore final : public ScoreStore {
public:
    PostgresStore(const QString& address, int connections, const StoreDeadlines& deadlines, bool existing = false)
        : address_(address.toStdString()), deadlines_(deadlines), existing_(existing)
    {
        try {
            for (int i = 0; i < std::max(1, connections); ++i)
                idle_.push_back(Connect());
            Migrate();
        } catch (...) {
            CloseAll();
            throw;
        }
    }
    ~PostgresStore() override
    {
        CloseAll();
        if (list_.pg)
            PQfinish(list_.pg);
    }

    Acceptance Accept(const NewScore& s) override
    {
        Lease c(*this);
        Acceptance a;
        // In a transaction of its own making, so that a call given up at its deadline commits nothing.
        Query(c.get(), "BEGIN");
        try {
            if (s.sendsPerMinute > 0 &&
                std::string(Query(c.get(), "SELECT count_send($1, $2, $3, $4, $5)",
                                  {s.sender.toStdString(), std::to_string(s.sentAtMs), std::to_string(s.sendsPerMinute),
                                   std::to_string(sql::kSenderWindowMs), std::to_string(sql::kSendsClearedPerAcceptance)})
                                .Text(0, 0)) != "t") {
                RollBack(c.get());
                a.overSenderLimit = true;
                return a;
            }
            Result r = Query(c.get(),
                           "SELECT run_id, overall_rank, month_rank "
                           "FROM accept_score($1, $2, $3, $4, $5, $6, $7, decode(nullif($8, ''), 'hex'))",
                           {s.code.toStdString(), s.replayDigest.toStdString(), s.name.toStdString(),
                            std::to_string(s.score), sql::DateKey(s.madeOn), s.address.toStdString(),
                            std::to_string(sql::WindValue(s.wind)), s.replay.toHex().toStdString()});
            if (r.Rows() > 0) {
                a.stored = true;
                a.id = r.Int(0, 0);
                a.overallRank = r.Int(0, 1);
                a.monthRank = r.Int(0, 2);
            }
            const bool counted = a.stored && sql::AltersAList(a.overallRank, a.monthRank);
            Result done = RunScript(c.get(), counted ? kCommitCountingAcceptance : "COMMIT");
            if (counted)
                a.listChange = done.Int(0, 0);
            return a;
        } catch (...) {
            RollBack(c.get());
            throw;
        }
    }

    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::AllBoard(wind), offset))
            return {};
        Lease c(*this);
        return Rows(Query(c.get(), rows_.best.c_str(),
                        {std::to_string(sql::WindValue(wind)), std::to_string(sql::RowLimit(limit)),
                         std::to_string(std::max<int64_t>(0, offset))}));
    }

    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::MonthBoard(wind, year, month), offset))
            return {};
        Lease c(*this);
        return Rows(Query(c.get(), rows_.bestOfMonth.c_str(),
                        {std::to_string(sql::WindValue(wind)), sql::MonthKey(year, month),
                         std::to_string(sql::RowLimit(limit)), std::to_string(std::max<int64_t>(0, offset))}));
    }

    std::optional<Ranks> RankOf(const QString& code) override
    {
        Lease c(*this);
        Result r = Query(c.get(), sql::kRankOfQuery, {code.toStdString()});
        if (r.Rows() == 0)
            return std::nullopt;
        return Ranks{r.Int(0, 0), r.Int(0, 1)};
    }

    std::optional<Ranks> RanksOfRun(int64_t id) override
    {
        Lease c(*this);
        Result r = Query(c.get(), sql::kRanksOfRunQuery, {std::to_string(id)});
        if (r.Rows() == 0)
            return std::nullopt;
        return Ranks{r.Int(0, 0), r.Int(0, 1)};
    }

    std::optional<StoredScore> Run(int64_t id) override
    {
        Lease c(*this);
        std::vector<StoredScore> rows = Rows(Query(c.get(), rows_.run.c_str(), {std::to_string(id)}));
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

    std::optional<QByteArray> ReplayOf(int64_t id) override
    {
        Lease c(*this);
        Result r = Query(c.get(), rows_.replayOf.c_str(), {std::to_string(id)});
        if (r.Rows() == 0)
            return std::nullopt;
        return QByteArray::fromHex(r.Text(0, 0));
    }

    std::vector<StoredScore> Newest(int limit) override
    {
        Lease c(*this);
        return Rows(Query(c.get(), rows_.newest.c_str(), {std::to_string(sql::RowLimit(limit))}));
    }

    std::vector<StoredScore> RunsOf(const QString& name, int limit) override
    {
        Lease c(*this);
        return Rows(Query(c.get(), rows_.runsOf.c_str(), {name.toStdString(), std::to_string(sql::RowLimit(limit))}));
    }

    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name, std::optional<QDate> madeOn) override
    {
        Lease c(*this);
        std::vector<std::string> params{name.toStdString(), std::to_string(score), std::to_string(sql::WindValue(wind))};
        if (madeOn)
            params.push_back(sql::DateKey(*madeOn));
        Result r = Query(c.get(), madeOn ? sql::kFindRunOnQuery : sql::kFindRunQuery, params);
        if (r.Rows() == 0)
            return std::nullopt;
        return r.Int(0, 0);
    }

    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override
    {
        Lease c(*this);
        Result r = Query(c.get(), rows_.runsAfter.c_str(), {std::to_string(afterId), std::to_string(sql::RowLimit(limit))});
        std::vector<KeptRun> runs;
        runs.reserve(size_t(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            runs.push_back({Row(r, i), QString::fromUtf8(r.Text(i, 8)), QByteArray::fromHex(r.Text(i, 9)), r.Int(i, 10) != 0});
        return runs;
    }

    bool Remove(const QString& code) override
    {
        Lease c(*this);
        Query(c.get(), "BEGIN");
        try {
            const bool removed = std::string(Query(c.get(), "SELECT remove_score($1)", {code.toStdString()}).Text(0, 0)) == "t";
            RunScript(c.get(), removed ? kCommitCountingRemoval : "COMMIT");
            return removed;
        } catch (...) {
            RollBack(c.get());
            throw;
        }
    }

    int64_t Count() override
    {
        Lease c(*this);
        return Query(c.get(), sql::kCountAllQuery).Int(0, 0);
    }

    int64_t Count(protocol::Wind wind) override { return CountOf(sql::AllBoard(wind)); }

    int64_t CountOfMonth(protocol::Wind wind, int year, int month) override
    {
        return CountOf(sql::MonthBoard(wind, year, month));
    }

    QString Engine() const override { return QStringLiteral("postgresql"); }

    IntegrityReport CheckIntegrity() override
    {
        // amcheck reads every index and page, the counts every row: as long as a migration may take.
        Lease c(*this);
        c.get().deadline = Clock::now() + sql::kMigrationDeadline;
        const std::string longer = "SET LOCAL statement_timeout = " + Milliseconds(sql::kMigrationDeadline);
        IntegrityReport report;
        if (Query(c.get(), "SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'").Int(0, 0) == 0) {
            report.notChecked = QStringLiteral("amcheck is not installed in this database (CREATE EXTENSION amcheck, as its owner)");
        } else {
            try {
                report.engineCheck = InTransaction(c.get(), [&] {
                    RunScript(c.get(), longer.c_str());
                    // Every B-tree index of the site's tables, each entry found in its table; then
                    // the tables' own pages, where this amcheck can read them (verify_heapam).
                    Query(c.get(), "SELECT bt_index_check(i.indexrelid, true) FROM pg_index i"
                                   " JOIN pg_class x ON x.oid = i.indexrelid JOIN pg_am a ON a.oid = x.relam"
                                   " WHERE a.amname = 'btree' AND i.indrelid = ANY (ARRAY['scores', 'run_replays',"
                                   " 'score_counts', 'band_counts']::regclass[])");
                    QStringList found;
                    if (Query(c.get(), "SELECT to_regproc('verify_heapam') IS NOT NULL").Text(0, 0) == std::string("t")) {
                        Result heap = Query(c.get(), "SELECT t.rel::text || ' block ' || v.blkno || ': ' || v.msg"
                                                     " FROM unnest(ARRAY['scores', 'run_replays', 'score_counts',"
                                                     " 'band_counts']::regclass[]) AS t(rel), LATERAL verify_heapam(t.rel) v"
                                                     " LIMIT 20");
                        for (int i = 0; i < heap.Rows(); ++i)
                            found << QString::fromUtf8(heap.Text(i, 0));
                    }
                    return found.isEmpty() ? QStringLiteral("ok") : found.join(QStringLiteral("; "));
                });
            } catch (const StoreUnavailable&) {
                throw;
            } catch (const StoreError& e) {
                report.engineCheck = QString::fromUtf8(e.what());
            }
        }
        try {
            InTransaction(c.get(), [&] {
                RunScript(c.get(), longer.c_str());
                Result r = Query(c.get(), sql::kBoardsOffQuery);
                for (int i = 0; i < r.Rows(); ++i)
                    sql::NoteBoardRow(report, r.Text(i, 0), r.Int(i, 1), r.Int(i, 2));
                return 0;
            });
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError& e) {
            report.unreadable = QString::fromUtf8(e.what());
        }
        return report;
    }

    bool HoldListWriter() override
    {
        return OnListConnection([&](Connection& c) {
            // A session lock: held while this connection lives. Asked for at most once a second.
            if (!listWriter_ && Clock::now() - lastWriterTry_ >= kWriterRetry) {
                lastWriterTry_ = Clock::now();
                listWriter_ = std::string(Query(c, "SELECT pg_try_advisory_lock(8642, 1)").Text(0, 0)) == "t";
            }
            return listWriter_;
        });
    }

    ListChanges Changes() override
    {
        return OnListConnection([&](Connection& c) {
            Result r = Query(c, "SELECT (SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM list_acceptances), "
                              "(SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM list_removals)");
            return ListChanges{r.Int(0, 0), r.Int(0, 1)};
        });
    }

    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override
    {
        return OnListConnection([&](Connection& c) {
            return InTransaction(c, [&] {
                const int64_t generation =
                    Query(c, "UPDATE lists_published SET generation = generation + 1, acceptances = $1, removals = $2 "
                           "RETURNING generation",
                        {std::to_string(covered.acceptances), std::to_string(covered.removals)})
                        .Int(0, 0);
                for (const ListFile& list : lists)
                    Query(c, "INSERT INTO net_lists VALUES ($1, decode($2, 'hex'), $3) "
                           "ON CONFLICT (name) DO UPDATE SET body = excluded.body, generation = excluded.generation",
                        {list.name.toStdString(), list.bytes.toHex().toStdString(), std::to_string(generation)});
                // Delivered at the commit, to every process listening.
                Query(c, "NOTIFY veldoran_lists");
                return generation;
            });
        });
    }

    PublishedLists ListsPublishedAfter(int64_t generation) override
    {
        return OnListConnection([&](Connection& c) {
            PublishedLists published;
            published.generation = generation;
            // A notification says the writer published; without one the store is asked only now and then,
            // in case one was missed while the connection was being made anew.
            if (!PQconsumeInput(c.pg))
                Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
            for (PGnotify* n = PQnotifies(c.pg); n; n = PQnotifies(c.pg)) {
                PQfreemem(n);
                notified_ = true;
            }
            if (!notified_ && Clock::now() - lastPublicationCheck_ < kPublicationCheck)
                return published;
            notified_ = false;
            lastPublicationCheck_ = Clock::now();
            // One statement, so the lists are those of the generation it reads.
            Result r = Query(c,
                           "SELECT p.generation, p.acceptances, p.removals, l.name, encode(l.body, 'hex') "
                           "FROM lists_published p LEFT JOIN net_lists l ON l.generation > $1 WHERE p.generation > $1",
                           {std::to_string(generation)});
            for (int i = 0; i < r.Rows(); ++i) {
                published.generation = r.Int(i, 0);
                published.covered = {r.Int(i, 1), r.Int(i, 2)};
                if (!PQgetisnull(r.get(), i, 3))
                    published.lists.push_back({QString::fromUtf8(r.Text(i, 3)), QByteArray::fromHex(r.Text(i, 4))});
            }
            return published;
        });
    }

private:
    // Runs work on the list thread's own connection, made (and listening) when missing. A
    // connection that failed is closed, and with it goes the writer's lock.
    template <class F>
    std::invoke_result_t<F&, Connection&> OnListConnection(F&& work)
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        if (!list_.pg) {
            list_.pg = Connect();
            list_.broken = false;
            list_.deadline = Clock::now() + deadlines_.statement;
            try {
                Query(list_, "LISTEN veldoran_lists");
            } catch (...) {
                DropListConnection();
                throw;
            }
            notified_ = true;
        }
        list_.deadline = Clock::now() + deadlines_.statement;
        try {
            return work(list_);
        } catch (...) {
            if (list_.broken || PQstatus(list_.pg) != CONNECTION_OK || PQtransactionStatus(list_.pg) != PQTRANS_IDLE)
                DropListConnection();
            throw;
        }
    }

    void DropListConnection()
    {
        PQfinish(list_.pg);
        list_.pg = nullptr;
        listWriter_ = false;
    }

    // A connection borrowed from the pool for one operation, which must end by its deadline. A
    // place in the pool left empty by a failed connection is connected anew here; a connection
    // that failed, or is not back at rest, is closed on return instead of lent again.
    class Lease {
    public:
        explicit Lease(PostgresStore& s) : store_(s)
        {
            std::unique_lock<std::mutex> lock(s.mutex_);
            if (!s.available_.wait_until(lock, OperationDeadline::Cap(Clock::now() + s.deadlines_.poolWait),
                                         [&] { return !s.idle_.empty(); }))
                throw StoreUnavailable("PostgreSQL: no free connection within " + Milliseconds(s.deadlines_.poolWait) +
                                       " ms");
            c_.pg = s.idle_.back();
            s.idle_.pop_back();
            lock.unlock();
            if (!c_.pg) {
                try {
                    c_.pg = s.Connect();
                } catch (...) {
                    Return();
                    throw;
                }
            }
            c_.deadline = OperationDeadline::Cap(Clock::now() + s.deadlines_.statement);
        }
        ~Lease() { Return(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& get() { return c_; }

    private:
        void Return()
        {
            if (c_.pg && (c_.broken || PQstatus(c_.pg) != CONNECTION_OK || PQtransactionStatus(c_.pg) != PQTRANS_IDLE)) {
                PQfinish(c_.pg);
                c_.pg = nullptr;
            }
            std::lock_guard<std::mutex> lock(store_.mutex_);
            store_.idle_.push_back(c_.pg);
            store_.available_.notify_one();
        }

        PostgresStore& store_;
        Connection c_;
    };

    // Opens a connection within the connect deadline (libpq's own connect_timeout counts whole
    // seconds per address, so the wait is kept here) and sets the server's deadlines on it.
    PGconn* Connect()
    {
        const char* keys[] = {"dbname", nullptr};
        const char* values[] = {address_.c_str(), nullptr};
        Connection c{PQconnectStartParams(keys, values, 1), OperationDeadline::Cap(Clock::now() + deadlines_.connect)};
        if (!c.pg)
            throw StoreUnavailable("PostgreSQL: cannot connect: out of memory");
        try {
            for (PostgresPollingStatusType status = PGRES_POLLING_WRITING; status != PGRES_POLLING_OK;
                 status = PQconnectPoll(c.pg)) {
                if (status == PGRES_POLLING_FAILED || PQstatus(c.pg) == CONNECTION_BAD)
                    Lost(c, "cannot connect: " + OneLine(PQerrorMessage(c.pg)));
                if (!WaitForSocket(c, status == PGRES_POLLING_READING ? POLLIN : POLLOUT))
                    Lost(c, "cannot connect: no answer within " + Milliseconds(deadlines_.connect) + " ms");
            }
            if (PQsetnonblocking(c.pg, 1) != 0)
                Lost(c, "cannot connect: " + OneLine(PQerrorMessage(c.pg)));
            RunScript(c, ("SET client_min_messages = warning; SET statement_timeout = " +
                          Milliseconds(deadlines_.statement) + "; SET lock_timeout = " + Milliseconds(deadlines_.lock))
                             .c_str());
        } catch (...) {
            PQfinish(c.pg);
            throw;
        }
        return c.pg;
    }

    void CloseAll()
    {
        for (PGconn* c : idle_)
            PQfinish(c);
        idle_.clear();
    }

    void Migrate()
    {
        Lease c(*this);
        c.get().deadline = Clock::now() + sql::kMigrationDeadline;
        InTransaction(c.get(), [&] {
            const std::string migrationMs = Milliseconds(sql::kMigrationDeadline);
            RunScript(c.get(), ("SET LOCAL statement_timeout = " + migrationMs + "; SET LOCAL lock_timeout = " + migrationMs).c_str());
            // Site processes starting together migrate one after another.
            Query(c.get(), "SELECT pg_advisory_xact_lock(8642)");
            if (existing_ && Query(c.get(), "SELECT to_regclass('schema_migrations') IS NULL").Text(0, 0) == std::string("t"))
                throw StoreMissing("PostgreSQL: the database holds no store");
            RunScript(c.get(), "CREATE TABLE IF NOT EXISTS schema_migrations "
                               "(version INTEGER PRIMARY KEY, applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
            const int64_t applied = Query(c.get(), "SELECT coalesce(max(version), 0) FROM schema_migrations").Int(0, 0);
            const auto& steps = Migrations();
            for (size_t i = size_t(applied); i < steps.size(); ++i) {
                RunScript(c.get(), steps[i].postgres);
                Query(c.get(), "INSERT INTO schema_migrations (version) VALUES ($1)", {std::to_string(i + 1)});
            }
            return 0;
        });
    }

    // An offset at or past a board's end gives nothing, and is answered from the counts without
    // reading the index up to it.
    bool PastTheEnd(const std::string& board, int64_t offset) { return offset > 0 && offset >= CountOf(board); }

    int64_t CountOf(const std::string& board)
    {
        Lease c(*this);
        return Query(c.get(), sql::kCountQuery, {board}).Int(0, 0);
    }

    // A row of RowQueries' columns.
    static StoredScore Row(const Result& r, int i)
    {
        return {r.Int(i, 0), QString::fromUtf8(r.Text(i, 1)), QString::fromUtf8(r.Text(i, 2)), int32_t(r.Int(i, 3)),
                sql::FromDateKey(r.Text(i, 4)), sql::WindFrom(r.Int(i, 5)), sql::FromAcceptedAt(r.Text(i, 6)),
                std::string(r.Text(i, 7)) == "t"};
    }

    static std::vector<StoredScore> Rows(const Result& r)
    {
        std::vector<StoredScore> rows;
        rows.reserve(size_t(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            rows.push_back(Row(r, i));
        return rows;
    }

    std::string address_;
    const sql::RowQueries& rows_ = sql::PostgresRowQueries();
    StoreDeadlines deadlines_;
    bool existing_ = false;  // opened by a command that reads a store: never made here
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<PGconn*> idle_;  // null: a place whose connection failed, connected when next lent

    // The list thread's connection, apart from the pool.
    static constexpr std::chrono::seconds kWriterRetry{1};
    static constexpr std::chrono::seconds kPublicationCheck{2};
    std::mutex listMutex_;
    Connection list_;
    bool listWriter_ = false;
    Clock::time_point lastWriterTry_;
    bool notified_ = true;
    Clock::time_point lastPublicationCheck_;
};

}  // namespace

std::unique_ptr<ScoreStore> OpenPostgresStore(const QString& address, int connections, const StoreDeadlines& deadlines)
{
    return std::make_unique<PostgresStore>(address, connections, deadlines);
}

std::unique_ptr<ScoreStore> OpenExistingPostgresStore(const QString& address, int connections,
                                                      const StoreDeadlines& deadlines)
{
    return std::make_unique<PostgresStore>(address, connections, deadlines, true);
}

}  // namespace site
