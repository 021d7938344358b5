// The store in PostgreSQL, for several site processes over one database: its parts
// (PostgresScores.cpp, PostgresRuns.cpp, PostgresLists.cpp) on a small pool of connections per
// process (PostgresPool.h).
//
// Nothing waits on the database without a deadline. The server ends a statement or a lock wait
// itself (statement_timeout, lock_timeout on every pooled connection); a server that does not
// answer at all is given up by this side, on the socket, and its connection is dropped. A
// connection that failed is never lent again: its place in the pool is connected anew when next
// needed.
#include "site/store/JoinedStore.h"
#include "site/store/StoreSql.h"
#include "site/store/postgres/PostgresPool.h"

#include <QStringList>

namespace site {
namespace postgres {
namespace {

// Every B-tree index of the site's tables, each entry found in its table; then the tables' own
// pages, where this amcheck can read them (verify_heapam). "ok", or what was found wrong.
QString EngineCheck(Connection& c)
{
    Query(c, "SELECT bt_index_check(i.indexrelid, true) FROM pg_index i"
             " JOIN pg_class x ON x.oid = i.indexrelid JOIN pg_am a ON a.oid = x.relam"
             " WHERE a.amname = 'btree' AND i.indrelid = ANY (ARRAY['scores', 'run_replays',"
             " 'score_counts', 'band_counts']::regclass[])");
    QStringList found;
    if (Query(c, "SELECT to_regproc('verify_heapam') IS NOT NULL").Text(0, 0) == std::string("t")) {
        Result heap = Query(c, "SELECT t.rel::text || ' block ' || v.blkno || ': ' || v.msg"
                               " FROM unnest(ARRAY['scores', 'run_replays', 'score_counts',"
                               " 'band_counts']::regclass[]) AS t(rel), LATERAL verify_heapam(t.rel) v"
                               " LIMIT 20");
        for (int i = 0; i < heap.Rows(); ++i)
            found << QString::fromUtf8(heap.Text(i, 0));
    }
    return found.isEmpty() ? QStringLiteral("ok") : found.join(QStringLiteral("; "));
}

// amcheck where it is installed, and every board's rows against its rank counts.
IntegrityReport CheckIntegrity(Pool& pool)
{
    // amcheck reads every index and page, the counts every row: as long as a migration may take.
    Pool::Lease lease(pool);
    Connection& c = lease.get();
    c.deadline = Clock::now() + sql::kMigrationDeadline;
    const std::string longer = "SET LOCAL statement_timeout = " + Milliseconds(sql::kMigrationDeadline);
    IntegrityReport report;
    if (Query(c, "SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'").Int(0, 0) == 0) {
        report.notChecked = QStringLiteral("amcheck is not installed in this database (CREATE EXTENSION amcheck, as its owner)");
    } else {
        report.engineCheck = sql::FoundOrFailure([&] {
            return InTransaction(c, [&] {
                RunScript(c, longer.c_str());
                return EngineCheck(c);
            });
        });
    }
    report.unreadable = sql::FoundOrFailure([&] {
        return InTransaction(c, [&] {
            RunScript(c, longer.c_str());
            Result r = Query(c, sql::kBoardsOffQuery);
            for (int i = 0; i < r.Rows(); ++i)
                sql::NoteBoardRow(report, r.Text(i, 0), r.Int(i, 1), r.Int(i, 2));
            return QString();
        });
    });
    return report;
}

std::unique_ptr<ScoreStore> Open(const QString& address, int connections, const StoreDeadlines& deadlines, bool existing)
{
    auto pool = std::make_shared<Pool>(address, connections, deadlines, existing);
    return std::make_unique<JoinedStore>(JoinedStore::Parts{QStringLiteral("postgresql"), MakeScores(pool),
                                                            MakeRuns(pool), MakeLists(pool),
                                                            [pool] { return CheckIntegrity(*pool); }});
}

}  // namespace
}  // namespace postgres

std::unique_ptr<ScoreStore> OpenPostgresStore(const QString& address, int connections, const StoreDeadlines& deadlines)
{
    return postgres::Open(address, connections, deadlines, false);
}

std::unique_ptr<ScoreStore> OpenExistingPostgresStore(const QString& address, int connections,
                                                      const StoreDeadlines& deadlines)
{
    return postgres::Open(address, connections, deadlines, true);
}

}  // namespace site
