#pragma once
// The site's database: the accepted scores, one row each, the submission code unique. SQLite in
// one file for a site on one machine; PostgreSQL when several site processes share the scores.
// One schema for both, brought up to date by the migrations in code when a store opens. Beside
// the scores it keeps each run's replay (the proof, re-playable later), how many scores stand at
// each score and band of scores on each board (wind on and wind off are boards of their own,
// overall and in each month), so that a rank costs the same however many are stored, and the
// lists as the one list writer among the site processes last published them.
//
// A store is read and written through one interface a purpose: ScoresAndRanks (accepting,
// removing, the boards with their ranks and counts), ListPublication (the list writer's lock and
// the published lists) and RunReads (the runs as the pages, the replay downloads and verify read
// them). Code that needs one of them takes that one; ScoreStore is all of them. Each engine
// writes a part a purpose on one shared connection or pool, joined by JoinedStore.
#include "site/store/Deadlines.h"
#include "site/store/ListPublication.h"
#include "site/store/RunReads.h"
#include "site/store/Schema.h"
#include "site/store/Scores.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace site {

// What a store's own look at its database found, for the status command.
struct IntegrityReport {
    // The engine's check of its pages and indexes: "ok" or what it found wrong; empty when it
    // was not run, notChecked saying why.
    QString engineCheck;
    QString notChecked;
    QString unreadable;     // why the rows could not be counted; empty when they were
    int64_t rows = 0;       // the scores' rows, counted one by one
    int64_t counted = 0;    // the scores the rank counts hold (both winds' overall boards)
    // Each board whose rank counts differ from its rows, as "board: n rows, counted m".
    std::vector<QString> boardsOff;
};

class ScoreStore : public ScoresAndRanks, public RunReads, public ListPublication {
public:
    // The engine, for the log and the benchmarks: "sqlite" or "postgresql".
    virtual QString Engine() const = 0;
    // Runs the engine's integrity check and counts the rows of every board against the rank
    // counts. Reads every row: for the status command, under a deadline of its own, not a request's.
    virtual IntegrityReport CheckIntegrity() { throw StoreError("this store has no integrity check"); }
};

// A PostgreSQL connection address ("postgresql://…", "postgres://…" or "host=… dbname=…"), or
// else the path of a SQLite file, created when missing.
bool IsPostgresAddress(const QString& where);
std::unique_ptr<ScoreStore> OpenStore(const QString& where, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenSqliteStore(const QString& path, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenPostgresStore(const QString& address, int connections = 8,
                                              const StoreDeadlines& deadlines = {});
// The same for a store that must exist already (the commands that read one): StoreMissing when
// the SQLite file is not there or the database holds no store; nothing is created.
std::unique_ptr<ScoreStore> OpenExistingStore(const QString& where, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenExistingSqliteStore(const QString& path, const StoreDeadlines& deadlines = {});
std::unique_ptr<ScoreStore> OpenExistingPostgresStore(const QString& address, int connections = 1,
                                                      const StoreDeadlines& deadlines = {});

}  // namespace site
