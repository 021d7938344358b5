#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteParts.h"

namespace site::sqlite {

std::optional<StoredScore> Runs::Run(int64_t id)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().run.c_str());
    q.Bind(1, id);
    std::vector<StoredScore> rows = Rows(q);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::optional<QByteArray> Runs::ReplayOf(int64_t id)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().replayOf.c_str());
    q.Bind(1, id);
    if (!q.Step())
        return std::nullopt;
    return q.Bytes(0);
}

std::vector<StoredScore> Runs::Newest(int limit)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().newest.c_str());
    q.Bind(1, sql::RowLimit(limit));
    return Rows(q);
}

std::vector<StoredScore> Runs::RunsOf(const QString& name, int limit)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().runsOf.c_str());
    q.Bind(1, Utf8(name));
    q.Bind(2, sql::RowLimit(limit));
    return Rows(q);
}

std::optional<int64_t> Runs::FindRun(protocol::Wind wind, int32_t score, const QString& name, std::optional<QDate> madeOn)
{
    Database::Operation op(db_);
    Statement q = db_.Query(madeOn ? sql::kFindRunOnQuery : sql::kFindRunQuery);
    q.Bind(1, Utf8(name));
    q.Bind(2, int64_t(score));
    q.Bind(3, sql::WindValue(wind));
    if (madeOn)
        q.Bind(4, sql::DateKey(*madeOn));
    if (!q.Step())
        return std::nullopt;
    return q.Int(0);
}

std::vector<KeptRun> Runs::RunsAfter(int64_t afterId, int limit)
{
    Database::Operation op(db_);
    Statement q = db_.Query(sql::SqliteRowQueries().runsAfter.c_str());
    q.Bind(1, afterId);
    q.Bind(2, sql::RowLimit(limit));
    std::vector<KeptRun> runs;
    while (q.Step())
        runs.push_back({Row(q), QString::fromUtf8(q.Text(8)), q.Bytes(9), q.Int(10) != 0});
    return runs;
}

}  // namespace site::sqlite
