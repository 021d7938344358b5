/*
 * Answers the board reads on the shared SQLite connection. Each method takes the connection for
 * one operation, binds its values to a statement that Database::Query prepared once, and reads
 * rows, a single count or a pair of ranks. Best and BestOfMonth first ask CountOf for the board's
 * size, and when the offset lies at or past its end they return nothing without paging the index.
 */
#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteParts.h"

#include <algorithm>

namespace site::sqlite {

std::vector<StoredScore> Boards::Best(protocol::Wind wind, int limit, int64_t offset)
{
    // This is asked before this method's own Operation because CountOf takes one too, and one
    // thread cannot take the connection's std::timed_mutex twice.
    if (PastTheEnd(sql::AllBoard(wind), offset))
        return {};
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().best.c_str());
    q.Bind(1, sql::WindValue(wind));
    q.Bind(2, sql::RowLimit(limit));
    // A negative offset reads from the top, as 0 would.
    q.Bind(3, std::max<int64_t>(0, offset));
    return Rows(q);
}

std::vector<StoredScore> Boards::BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset)
{
    if (PastTheEnd(sql::MonthBoard(wind, year, month), offset))
        return {};
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().bestOfMonth.c_str());
    q.Bind(1, sql::WindValue(wind));
    q.Bind(2, sql::MonthKey(year, month));
    q.Bind(3, sql::RowLimit(limit));
    q.Bind(4, std::max<int64_t>(0, offset));
    return Rows(q);
}

std::optional<Ranks> Boards::RankOf(const QString& code)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::kRankOfQuery);
    q.Bind(1, Utf8(code));
    if (!q.Step())
        return std::nullopt;
    return Ranks{q.Int(0), q.Int(1)};
}

std::optional<Ranks> Boards::RanksOfRun(int64_t id)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::kRanksOfRunQuery);
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return Ranks{q.Int(0), q.Int(1)};
}

int64_t Boards::Count()
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::kCountAllQuery);
    q.Step();
    return q.Int(0);
}

int64_t Boards::Count(protocol::Wind wind) { return CountOf(sql::AllBoard(wind)); }

int64_t Boards::CountOfMonth(protocol::Wind wind, int year, int month) { return CountOf(sql::MonthBoard(wind, year, month)); }

int64_t Boards::CountOf(const std::string& board)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::kCountQuery);
    q.Bind(1, board);
    q.Step();
    return q.Int(0);
}

}  // namespace site::sqlite
