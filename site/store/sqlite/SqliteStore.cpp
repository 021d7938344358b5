// The store in one SQLite file: its parts (SqliteParts.h) on one connection (SqliteDatabase.h).
// Every operation runs against a deadline: its wait for the connection, its wait for another
// process's write lock and its statements' own work each end in StoreUnavailable when it passes.
#include "site/store/StoreSql.h"
#include "site/store/sqlite/SqliteParts.h"

#include <QStringList>

#include <memory>

namespace site {
namespace sqlite {
namespace {

class Store final : public ScoreStore, Boards, Scores, Runs, Lists {
public:
    // The parts keep a reference to the database, which the store owns and outlives them in.
    Store(std::unique_ptr<Database> db, const QString& path)
        : Boards(*db), Scores(*db), Runs(*db), Lists(*db, path.toStdString() + "-lists.lock"), db_(std::move(db))
    {
    }

    QString Engine() const override { return QStringLiteral("sqlite"); }

    IntegrityReport CheckIntegrity() override
    {
        // quick_check reads every page and index entry, the counts every row: as long as a migration may take.
        Database::Operation op(*db_, sql::kMigrationDeadline, db_->Deadlines().lock);
        IntegrityReport report;
        try {
            Statement q = db_->Query("PRAGMA quick_check(20)");
            QStringList found;
            while (q.Step())
                found << QString::fromUtf8(q.Text(0));
            report.engineCheck = found.join(QStringLiteral("; "));
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError& e) {
            // A page so damaged that the check itself stops on it.
            report.engineCheck = QString::fromUtf8(e.what());
        }
        try {
            Statement q = db_->Query(sql::kBoardsOffQuery);
            while (q.Step())
                sql::NoteBoardRow(report, q.Text(0), q.Int(1), q.Int(2));
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError& e) {
            report.unreadable = QString::fromUtf8(e.what());
        }
        return report;
    }

private:
    std::unique_ptr<Database> db_;
};

std::unique_ptr<ScoreStore> Open(const QString& path, const StoreDeadlines& deadlines, bool existing)
{
    return std::make_unique<Store>(std::make_unique<Database>(path, deadlines, existing), path);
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
