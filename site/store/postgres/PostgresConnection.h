#pragma once
// One PostgreSQL connection as an operation uses it: every wait on the server against the
// operation's deadline. The server ends a statement or a lock wait itself (statement_timeout,
// lock_timeout on every connection); a server that does not answer at all is given up by this
// side, on the socket, and the connection is marked broken so that it is never lent again.
#include "site/store/Store.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace site::postgres {

using Clock = std::chrono::steady_clock;

std::string Milliseconds(Clock::duration d);
// libpq's messages end in a line break and may run over several lines.
std::string OneLine(std::string text);

// A connection as one operation uses it: the operation's deadline, and whether the connection
// can still be trusted.
struct Connection {
    PGconn* pg = nullptr;
    Clock::time_point deadline;
    bool broken = false;
};

// Gives up on a connection whose server stopped answering or went away.
[[noreturn]] void Lost(Connection& c, const std::string& why);

// Waits until the connection's socket is ready for `events`; false when its deadline passed first.
bool WaitForSocket(Connection& c, short events);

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

// One statement with its parameters as text.
Result Query(Connection& c, const char* sql, const std::vector<std::string>& params = {});
// Several statements in one text; gives the last statement's result.
Result RunScript(Connection& c, const char* sql);
// Undoes a failed transaction; a connection that cannot is not lent again.
void RollBack(Connection& c);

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

// A row of sql::RowQueries' columns, and every row of a result.
StoredScore Row(const Result& r, int i);
std::vector<StoredScore> Rows(const Result& r);

}  // namespace site::postgres
