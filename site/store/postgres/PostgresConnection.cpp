/*
 * Runs each statement on a non-blocking libpq connection and waits on the server only through
 * poll, against the connection's deadline. Query and RunScript send a command and hand it to
 * Finish, which flushes, reads every result and sorts a failure into one of three outcomes: a lost
 * connection (marked broken, StoreUnavailable), a server-side timeout (StoreUnavailable), or any
 * other error (StoreError). RollBack gets its own short deadline, so a failed transaction is
 * either undone or its connection is dropped. Row and Rows read result rows into StoredScore in a
 * fixed column order.
 */
#include "site/store/postgres/PostgresConnection.h"

#include "site/store/StoreSql.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace site::postgres {
namespace {

void AwaitSocket(Connection& c, short events)
{
    // A false return means the deadline passed. Lost marks the connection broken and throws, so
    // callers never get the timeout back as a value.
    if (!WaitForSocket(c, events))
        Lost(c, "no answer before the deadline");
}

// Sends what PQsend… queued (the connection does not block), then reads every result of the
// command. Gives the first failed result, else the last one.
Result Finish(Connection& c)
{
    // PQflush gives 1 while output is still queued. Waiting for POLLIN too, and consuming input,
    // keeps a server that is already answering from stalling the send.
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
    // The first result is kept, and a later one replaces it only while the kept one succeeded, so
    // the first failure stays. For example, results OK, ERROR, OK end with the ERROR kept.
    Result kept(nullptr);
    for (;;) {
        while (PQisBusy(c.pg)) {
            AwaitSocket(c, POLLIN);
            if (!PQconsumeInput(c.pg))
                Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
        }
        Result r(PQgetResult(c.pg));
        // A null result ends the command, and it must be read before the connection takes another
        // command.
        if (!r.get())
            break;
        if (!kept.get() || kept.Succeeded())
            kept = std::move(r);
    }
    // Not even one result means the command never completed on the server.
    if (!kept.get())
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    if (kept.Succeeded())
        return kept;
    const std::string why = OneLine(PQresultErrorMessage(kept.get()));
    const char* state = PQresultErrorField(kept.get(), PG_DIAG_SQLSTATE);
    // An absent SQLSTATE becomes an empty code, which matches none of the prefix tests below
    // (rfind at 0 is a starts-with check).
    const std::string code = state ? state : "";
    // A connection the server closed (a restart, an administrator), or a connection failure.
    if (PQstatus(c.pg) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0)
        Lost(c, why);
    // statement_timeout and lock_timeout: the server ended the wait itself; the connection is fine.
    if (code == "57014" || code == "55P03")
        throw StoreUnavailable("PostgreSQL: " + why);
    // Any other failure leaves the connection in use; a caller inside a transaction still rolls
    // back.
    throw StoreError("PostgreSQL: " + why);
}

// A rollback is quick on a server that answers; one that does not answer within this is dropped.
constexpr std::chrono::seconds kRollbackDeadline{1};

}  // namespace

std::string Milliseconds(Clock::duration d)
{
    // The cast truncates, so 1500 microseconds becomes "1".
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string OneLine(std::string text)
{
    // For example, "ERROR: x\n" becomes "ERROR: x": breaks and tabs turn into spaces, then
    // trailing spaces are dropped.
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; }, ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void Lost(Connection& c, const std::string& why)
{
    // The connection is marked before the throw, so a Lease or the list connection that unwinds
    // closes it instead of lending it again.
    c.broken = true;
    throw StoreUnavailable("PostgreSQL: " + why);
}

bool WaitForSocket(Connection& c, short events)
{
    for (;;) {
        // The remaining time is recomputed on each pass, so a poll cut short by a signal (EINTR)
        // waits only for what is left.
        const Clock::duration left = c.deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        pollfd fd{PQsocket(c.pg), events, 0};
        // Rounded up, so 0.4 ms left polls for 1 ms rather than 0, which would return at once and
        // spin.
        const int n = poll(&fd, 1, int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        if (n > 0)
            return true;
        // When n is 0 the poll timed out; the next pass finds the deadline gone and returns false.
        if (n < 0 && errno != EINTR)
            Lost(c, std::string("cannot wait for the server: ") + strerror(errno));
    }
}

Result Query(Connection& c, const char* sql, const std::vector<std::string>& params)
{
    // The pointers stay valid because params outlives the whole call, including Finish.
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    // Parameters are sent as text with types inferred by the server, and results come back in text
    // format (the last 0).
    if (!PQsendQueryParams(c.pg, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    return Finish(c);
}

Result RunScript(Connection& c, const char* sql)
{
    // Several statements in one text need the simple query protocol.
    if (!PQsendQuery(c.pg, sql))
        Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
    return Finish(c);
}

void RollBack(Connection& c)
{
    if (c.broken)
        return;
    try {
        // A fresh deadline, because the operation's own may already have passed when it failed.
        c.deadline = Clock::now() + kRollbackDeadline;
        Query(c, "ROLLBACK");
    } catch (const StoreError&) {
        c.broken = true;
    }
}

StoredScore Row(const Result& r, int i)
{
    // Columns 0 to 7 are read in this order and must match the query's select list. Column 7 is a
    // boolean in text form, "t" or "f".
    return {r.Int(i, 0), QString::fromUtf8(r.Text(i, 1)), QString::fromUtf8(r.Text(i, 2)), int32_t(r.Int(i, 3)),
            sql::FromDateKey(r.Text(i, 4)), sql::WindFrom(r.Int(i, 5)), sql::FromAcceptedAt(r.Text(i, 6)),
            std::string(r.Text(i, 7)) == "t"};
}

std::vector<StoredScore> Rows(const Result& r)
{
    std::vector<StoredScore> rows;
    rows.reserve(size_t(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        rows.push_back(Row(r, i));
    return rows;
}

}  // namespace site::postgres
