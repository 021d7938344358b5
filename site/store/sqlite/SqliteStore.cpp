// The store in one SQLite file: its parts (SqliteScores.cpp, SqliteRuns.cpp, SqliteLists.cpp) on
// one connection (SqliteDatabase.h). Every operation runs against a deadline: its wait for the
// connection, its wait for another process's write lock and its statements' own work each end in
// StoreUnavailable when it passes.
#include "site/store/JoinedStore.h"
#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteDatabase.h"

#include <QStringList>

namespace site {
namespace sqlite {
namespace {

// PRAGMA quick_check, and every board's rows against its rank counts.
IntegrityReport CheckIntegrity(Database& db)
{
    // quick_check reads every page and index entry, the counts every row: as long as a migration may take.
    Database::Operation op(db, sql::kMigrationDeadline, db.Deadlines().lock);
    IntegrityReport report;
    // A page so damaged that the check itself stops on it is what the check found.
    report.engineCheck = sql::FoundOrFailure([&] {
        Statement q = db.Query("PRAGMA quick_check(20)");
        QStringList found;
        while (q.Step())
            found << QString::fromUtf8(q.Text(0));
        return found.join(QStringLiteral("; "));
    });
    report.unreadable = sql::FoundOrFailure([&] {
        Statement q = db.Query(sql::kBoardsOffQuery);
        while (q.Step())
            sql::NoteBoardRow(report, q.Text(0), q.Int(1), q.Int(2));
        return QString();
    });
    return report;
}

std::unique_ptr<ScoreStore> Open(const QString& path, const StoreDeadlines& deadlines, bool existing)
{
    auto db = std::make_shared<Database>(path, deadlines, existing);
    return std::make_unique<JoinedStore>(JoinedStore::Parts{QStringLiteral("sqlite"), MakeScores(db), MakeRuns(db),
                                                            MakeLists(db, path.toStdString() + "-lists.lock"),
                                                            [db] { return CheckIntegrity(*db); }});
}

}  // namespace
}  // namespace sqlite

std::unique_ptr<ScoreStore> OpenSqliteStore(const QString& path, const StoreDeadlines& deadlines)
{
    return sqlite::Open(path, deadlines, false);
}

std::unique_ptr<ScoreStore> OpenExistingSqliteStore(const QString& path, const StoreDeadlines& deadlines)
{
    return sqlite::Open(path, deadlines, true);
}

}  // namespace site
