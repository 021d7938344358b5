// The SQLite store's runs as the pages, the replay downloads and verify read them.
#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteDatabase.h"

namespace site::sqlite {
namespace {

// Each read takes the connection for one Operation and binds its values to a statement that Query
// keeps.
class Runs final : public RunReads {
public:
    explicit Runs(std::shared_ptr<Database> db) : db_(std::move(db)) {}

    std::optional<StoredScore> Run(int64_t id) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().run.c_str());
        q.Bind(1, id);
        // Rows reads each row with Row; only the first is returned.
        std::vector<StoredScore> rows = Rows(q);
        if (rows.empty())
            return std::nullopt;
        return rows.front();
    }

    std::optional<QByteArray> ReplayOf(int64_t id) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().replayOf.c_str());
        q.Bind(1, id);
        if (!q.Step())
            return std::nullopt;
        return q.Bytes(0);
    }

    std::vector<StoredScore> Newest(int limit) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().newest.c_str());
        q.Bind(1, sql::RowLimit(limit));
        return Rows(q);
    }

    std::vector<StoredScore> RunsOf(const QString& name, int limit) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().runsOf.c_str());
        q.Bind(1, Utf8(name));
        q.Bind(2, sql::RowLimit(limit));
        return Rows(q);
    }

    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name, std::optional<QDate> madeOn) override
    {
        Database::Operation op(*db_);
        // There are two statement texts because only the dated one has a fourth parameter, which
        // is bound below when a date is given.
        Statement q = db_->Query(madeOn ? sql::kFindRunOnQuery : sql::kFindRunQuery);
        q.Bind(1, Utf8(name));
        q.Bind(2, int64_t(score));
        q.Bind(3, sql::WindValue(wind));
        if (madeOn)
            q.Bind(4, sql::DateKey(*madeOn));
        if (!q.Step())
            return std::nullopt;
        return q.Int(0);
    }

    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override
    {
        Database::Operation op(*db_);
        Statement q = db_->Query(sql::SqliteRowQueries().runsAfter.c_str());
        q.Bind(1, afterId);
        q.Bind(2, sql::RowLimit(limit));
        std::vector<KeptRun> runs;
        while (q.Step())
            runs.push_back({Row(q), QString::fromUtf8(q.Text(8)), q.Bytes(9), q.Int(10) != 0});
        return runs;
    }

private:
    std::shared_ptr<Database> db_;
};

}  // namespace

// Each part holds a share of the Database, so the connection lives as long as any part does.
std::unique_ptr<RunReads> MakeRuns(std::shared_ptr<Database> db) { return std::make_unique<Runs>(std::move(db)); }

}  // namespace site::sqlite
