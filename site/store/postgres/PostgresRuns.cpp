// The PostgreSQL store's runs as the pages, the replay downloads and verify read them.
#include "site/store/StoreSql.h"
#include "site/store/postgres/PostgresPool.h"

namespace site::postgres {
namespace {

// Each read borrows a pooled connection for a single query and gives it back when the Lease leaves
// scope. None of these methods opens a transaction.
class Runs final : public RunReads {
public:
    explicit Runs(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

    std::optional<StoredScore> Run(int64_t id) override
    {
        Pool::Lease c(*pool_);
        // Rows reads the shared column order of Row, so this query must select those columns.
        std::vector<StoredScore> rows = Rows(Query(c.get(), sql::PostgresRowQueries().run.c_str(), {std::to_string(id)}));
        if (rows.empty())
            return std::nullopt;
        // Only the first row is used if more than one comes back.
        return rows.front();
    }

    std::optional<QByteArray> ReplayOf(int64_t id) override
    {
        Pool::Lease c(*pool_);
        Result r = Query(c.get(), sql::PostgresRowQueries().replayOf.c_str(), {std::to_string(id)});
        if (r.Rows() == 0)
            return std::nullopt;
        // Column 0 comes as hex text and is decoded into bytes here.
        return QByteArray::fromHex(r.Text(0, 0));
    }

    std::vector<StoredScore> Newest(int limit) override
    {
        Pool::Lease c(*pool_);
        return Rows(Query(c.get(), sql::PostgresRowQueries().newest.c_str(), {std::to_string(sql::RowLimit(limit))}));
    }

    std::vector<StoredScore> RunsOf(const QString& name, int limit) override
    {
        Pool::Lease c(*pool_);
        return Rows(Query(c.get(), sql::PostgresRowQueries().runsOf.c_str(),
                          {name.toStdString(), std::to_string(sql::RowLimit(limit))}));
    }

    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name, std::optional<QDate> madeOn) override
    {
        Pool::Lease c(*pool_);
        std::vector<std::string> params{name.toStdString(), std::to_string(score), std::to_string(sql::WindValue(wind))};
        // A date adds a fourth parameter and selects the query that takes it. Without a date,
        // three parameters go to the plain query.
        if (madeOn)
            params.push_back(sql::DateKey(*madeOn));
        Result r = Query(c.get(), madeOn ? sql::kFindRunOnQuery : sql::kFindRunQuery, params);
        if (r.Rows() == 0)
            return std::nullopt;
        return r.Int(0, 0);
    }

    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override
    {
        Pool::Lease c(*pool_);
        Result r = Query(c.get(), sql::PostgresRowQueries().runsAfter.c_str(),
                         {std::to_string(afterId), std::to_string(sql::RowLimit(limit))});
        std::vector<KeptRun> runs;
        runs.reserve(size_t(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            runs.push_back({Row(r, i), QString::fromUtf8(r.Text(i, 8)), QByteArray::fromHex(r.Text(i, 9)), r.Int(i, 10) != 0});
        return runs;
    }

private:
    std::shared_ptr<Pool> pool_;
};

}  // namespace

std::unique_ptr<RunReads> MakeRuns(std::shared_ptr<Pool> pool) { return std::make_unique<Runs>(std::move(pool)); }

}  // namespace site::postgres
