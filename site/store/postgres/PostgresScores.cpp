// The PostgreSQL store's scores and ranks: each acceptance and removal one transaction, the code's
// uniqueness kept by the database itself so two processes given the same post store it once; and
// the boards as they stand.
#include "site/store/StoreSql.h"
#include "site/store/postgres/PostgresPool.h"

#include <algorithm>

namespace site::postgres {
namespace {

// A change that can alter a list is counted once it is committed, in the same round trip as the
// commit: a list writer that sees the count then sees the change.
constexpr const char* kCommitCountingAcceptance = "COMMIT; SELECT nextval('list_acceptances')";
// Sent as one script. RunScript returns the last result, the nextval, and the caller reads that as
// the change count.
constexpr const char* kCommitCountingRemoval = "COMMIT; SELECT nextval('list_removals')";

// Each write holds its leased connection for one explicit transaction. Board reads first ask
// PastTheEnd, and an offset it rejects returns an empty list without taking a connection.
class Scores final : public sql::CountedBoards {
public:
    explicit Scores(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    Acceptance Accept(const NewScore& s) override
    {
        Pool::Lease c(*pool_);
        Acceptance a;
        // In a transaction of its own making, so that a call given up at its deadline commits nothing.
        Query(c.get(), "BEGIN");
        try {
            // The sender check runs only when a positive limit is set. A result other than "t"
            // rolls back, so nothing from this call is kept.
            if (s.sendsPerMinute > 0 &&
                std::string(Query(c.get(), "SELECT count_send($1, $2, $3, $4, $5)",
                                  {s.sender.toStdString(), std::to_string(s.sentAtMs), std::to_string(s.sendsPerMinute),
                                   std::to_string(sql::kSenderWindowMs), std::to_string(sql::kSendsClearedPerAcceptance)})
                                .Text(0, 0)) != "t") {
                // After RollBack no transaction is open, so the Lease can return the connection to
                // the pool.
                RollBack(c.get());
                a.overSenderLimit = true;
                return a;
            }
            // nullif turns an empty replay hex into NULL before decode, so a score without a
            // replay stores no bytes.
            Result r = Query(c.get(),
                             "SELECT run_id, overall_rank, month_rank "
                             "FROM accept_score($1, $2, $3, $4, $5, $6, $7, decode(nullif($8, ''), 'hex'))",
                             {s.code.toStdString(), s.replayDigest.toStdString(), s.name.toStdString(),
                              std::to_string(s.score), sql::DateKey(s.madeOn), s.address.toStdString(),
                              std::to_string(sql::WindValue(s.wind)), s.replay.toHex().toStdString()});
            // No row means accept_score stored nothing. The Acceptance stays unstored and the
            // commit still runs.
            if (r.Rows() > 0) {
                a.stored = true;
                a.id = r.Int(0, 0);
                a.overallRank = r.Int(0, 1);
                a.monthRank = r.Int(0, 2);
            }
            // Only a stored score whose ranks pass sql::AltersAList advances the counter; any
            // other result commits plainly.
            const bool counted = a.stored && sql::AltersAList(a.overallRank, a.monthRank);
            Result done = RunScript(c.get(), counted ? kCommitCountingAcceptance : "COMMIT");
            if (counted)
                a.listChange = done.Int(0, 0);
            return a;
        } catch (...) {
            // Rolls back on any failure, a missed deadline included, so the transaction never
            // commits half-way.
            RollBack(c.get());
            throw;
        }
    }

    bool Remove(const QString& code) override
    {
        Pool::Lease c(*pool_);
        Query(c.get(), "BEGIN");
        try {
            // The removal counter advances only when remove_score returns "t".
            const bool removed = std::string(Query(c.get(), "SELECT remove_score($1)", {code.toStdString()}).Text(0, 0)) == "t";
            RunScript(c.get(), removed ? kCommitCountingRemoval : "COMMIT");
            return removed;
        } catch (...) {
            RollBack(c.get());
            throw;
        }
    }

    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::AllBoard(wind), offset))
            return {};
        Pool::Lease c(*pool_);
        return Rows(Query(c.get(), sql::PostgresRowQueries().best.c_str(),
                          {std::to_string(sql::WindValue(wind)), std::to_string(sql::RowLimit(limit)),
                           std::to_string(std::max<int64_t>(0, offset))}));
    }

    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override
    {
        if (PastTheEnd(sql::MonthBoard(wind, year, month), offset))
            return {};
        Pool::Lease c(*pool_);
        return Rows(Query(c.get(), sql::PostgresRowQueries().bestOfMonth.c_str(),
                          {std::to_string(sql::WindValue(wind)), sql::MonthKey(year, month),
                           std::to_string(sql::RowLimit(limit)), std::to_string(std::max<int64_t>(0, offset))}));
    }

    std::optional<Ranks> RankOf(const QString& code) override
    {
        Pool::Lease c(*pool_);
        Result r = Query(c.get(), sql::kRankOfQuery, {code.toStdString()});
        if (r.Rows() == 0)
            return std::nullopt;
        return Ranks{r.Int(0, 0), r.Int(0, 1)};
    }

    std::optional<Ranks> RanksOfRun(int64_t id) override
    {
        Pool::Lease c(*pool_);
        Result r = Query(c.get(), sql::kRanksOfRunQuery, {std::to_string(id)});
        if (r.Rows() == 0)
            return std::nullopt;
        return Ranks{r.Int(0, 0), r.Int(0, 1)};
    }

    int64_t Count() override
    {
        Pool::Lease c(*pool_);
        // Counts with no board parameter; CountOf below binds a board key as its only parameter.
        return Query(c.get(), sql::kCountAllQuery).Int(0, 0);
    }

    using CountedBoards::Count;

private:
    int64_t CountOf(const std::string& board) override
    {
        Pool::Lease c(*pool_);
        return Query(c.get(), sql::kCountQuery, {board}).Int(0, 0);
    }

    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::unique_ptr<ScoresAndRanks> MakeScores(std::shared_ptr<Pool> pool) { return std::make_unique<Scores>(std::move(pool)); }

}  // namespace site::postgres
