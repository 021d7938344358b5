#pragma once
// The site's database: the accepted scores, one row each, the submission code unique. SQLite in
// one file for a site on one machine; PostgreSQL when several site processes share the scores.
// One schema for both, brought up to date by the migrations in code when a store opens. Beside
// the scores it keeps each run's replay (the proof, re-playable later), how many scores stand at
// each score and band of scores on each board (wind on and wind off are boards of their own,
// overall and in each month), so that a rank costs the same however many are stored, and the
// lists as the one list writer among the site processes last published them.
#include "protocol/SiteProtocol.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace site {

// A database that cannot be opened, migrated or written. The message names what failed.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A database that did not answer within its deadline, or could not be reached at all: nothing
// was stored, and the sender may try again later. The site answers at once that it is busy.
class StoreUnavailable : public StoreError {
public:
    using StoreError::StoreError;
};

// A store that is not there: no SQLite file, or a PostgreSQL database without the site's tables.
// The commands that read an existing store stop on it instead of making an empty one.
class StoreMissing : public StoreError {
public:
    using StoreError::StoreError;
};

// How long a store waits on its database before it gives up with StoreUnavailable, so that a
// stalled database costs the submissions of the moment and never holds the site's threads.
struct StoreDeadlines {
    // Opening a PostgreSQL connection (at start, and when a failed one is replaced).
    std::chrono::milliseconds connect{2000};
    // One store operation (an acceptance, a list's query), from the moment it has a connection;
    // also PostgreSQL's statement_timeout on every pooled connection.
    std::chrono::milliseconds statement{3000};
    // Waiting for a lock another session holds: PostgreSQL's lock_timeout, SQLite's busy wait.
    std::chrono::milliseconds lock{2000};
    // Waiting for a free pooled connection (SQLite's one connection is a pool of one).
    std::chrono::milliseconds poolWait{2000};
};

// A deadline for this thread's store operations while it is in force, on top of the store's own:
// each wait (for a pooled connection, connecting, a lock, a statement) ends by the earlier of the
// two. A submission's waits for the database so end by one deadline however they fall.
class OperationDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit OperationDeadline(Clock::time_point until);
    ~OperationDeadline();
    OperationDeadline(const OperationDeadline&) = delete;
    OperationDeadline& operator=(const OperationDeadline&) = delete;
    // The earlier of `own` and the deadline in force on this thread, if any.
    static Clock::time_point Cap(Clock::time_point own);

private:
    Clock::time_point previous_;
};

// A score that passed every check, about to be stored.
struct NewScore {
    QString code;          // the 13-digit submission code, unique
    QString replayDigest;  // the run itself, unique: a run sent again under a new code is the same game
    QString name;          // cleaned
    int32_t score = 0;
    QDate madeOn;          // the date the code carries
    QString address;       // who sent it
    protocol::Wind wind = protocol::Wind::On;  // from the replay's settings: its boards
    QByteArray replay;     // the replay's file form as sent; empty: none kept
    // The per-sender limit over every process on the store, counted in the acceptance's own
    // transaction: a sender (its address group) that sent sendsPerMinute in the minute before
    // sentAtMs (ms since 1970, the site's clock) is refused and nothing is stored; otherwise the
    // send is counted, stored or not (a double post counts). 0: not counted.
    QString sender;
    int sendsPerMinute = 0;
    int64_t sentAtMs = 0;
};

struct StoredScore {
    int64_t id = 0;        // order of acceptance: an older score keeps the better rank in a tie
    QString code;
    QString name;
    int32_t score = 0;
    QDate madeOn;
    protocol::Wind wind = protocol::Wind::On;
    QDateTime acceptedAt;  // UTC
    bool hasReplay = false;  // scores stored before replays were kept have none
};

// A stored run as the verify command re-plays it.
struct KeptRun {
    StoredScore score;
    QString replayDigest;
    QByteArray replay;     // empty when none was kept
    // Accepted once the store kept every run's replay: an empty replay is then a lost one.
    bool acceptedWithReplay = false;
};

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

struct Acceptance {
    bool stored = false;   // false: the code or the run was accepted before, nothing changed
    int64_t id = 0;        // the stored run's id; 0 when nothing was stored
    int64_t overallRank = 0;  // on its wind's boards
    int64_t monthRank = 0; // among the scores of the year and month it was made in, as that month's list holds them
    // The store's count of acceptances that can alter a list (ListChanges::acceptances) once this
    // one is counted; 0 when it alters none: it ranks below every list's capacity both overall
    // and in its month.
    int64_t listChange = 0;
    bool overSenderLimit = false;  // refused: the sender sent its limit within the minute; nothing stored
};

// A stored score's ranks as they stand on its wind's boards: overall, and among the scores of its
// year and month.
struct Ranks {
    int64_t overall = 0;
    int64_t month = 0;
};

// The changes that can alter a list, counted by the store: the list writer reads the lists again
// only when these move.
struct ListChanges {
    int64_t acceptances = 0;  // acceptances that rank within a list's capacity overall or in their month
    int64_t removals = 0;     // removals (a removed score may have stood in any list)
    bool operator==(const ListChanges&) const = default;
};

// A served list: its file name and its bytes.
struct ListFile {
    QString name;
    QByteArray bytes;
};

// What the list writer published after the generation a process already has.
struct PublishedLists {
    int64_t generation = 0;       // the newest publication (the one asked after when nothing is newer)
    ListChanges covered;          // the changes the newest publication's lists include
    std::vector<ListFile> lists;  // each list published after the generation asked after, as last published
};

class ScoreStore {
public:
    virtual ~ScoreStore() = default;

    // Stores the score in one transaction and gives its ranks; a code or run already stored
    // (a double post, or the same post to two site processes at once) is stored once. The counts
    // the ranks come from are kept in the same transaction, so a rank costs the same at any size.
    // Ranks are within the score's wind: wind on and wind off are boards of their own.
    virtual Acceptance Accept(const NewScore& score) = 0;
    // A board's scores from `offset` on, best first, ties in order of acceptance. Read through an
    // index in its order; the entries skipped by the offset are read too (an offset past the
    // board's end reads none). At most kMostRows.
    virtual std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset = 0) = 0;
    // The scores of a board made in one month of one year, the same way.
    virtual std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit,
                                                 int64_t offset = 0) = 0;
    // The ranks of the score with this code as they stand now; none when there is no such score.
    virtual std::optional<Ranks> RankOf(const QString& code) = 0;
    // The same for the run with this id.
    virtual std::optional<Ranks> RanksOfRun(int64_t id) = 0;
    // Removes the score with this code, its replay, and it from the counts; false when there is none.
    virtual bool Remove(const QString& code) = 0;
    // How many scores are stored, on both boards.
    virtual int64_t Count() = 0;
    // How many on one wind's board, overall and in one month.
    virtual int64_t Count(protocol::Wind wind) = 0;
    virtual int64_t CountOfMonth(protocol::Wind wind, int year, int month) = 0;
    // One run; none when there is no such run.
    virtual std::optional<StoredScore> Run(int64_t id) = 0;
    // A run's replay as it was sent; none when there is no such run or no replay was kept.
    virtual std::optional<QByteArray> ReplayOf(int64_t id) = 0;
    // The newest accepted runs, newest first, both winds.
    virtual std::vector<StoredScore> Newest(int limit) = 0;
    // The runs sent under a name, best first, both winds.
    virtual std::vector<StoredScore> RunsOf(const QString& name, int limit) = 0;
    // The run a list record shows: of the runs with this wind, score and name (and date when
    // given), the best ranked. None when there is none.
    virtual std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name,
                                           std::optional<QDate> madeOn) = 0;
    // The stored runs with ids above afterId, in order of id, at most `limit`, each with its
    // run identity and replay: the verify command reads every run this way, a batch at a time.
    virtual std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) = 0;
    // The engine, for the log and the benchmarks: "sqlite" or "postgresql".
    virtual QString Engine() const = 0;
    // Runs the engine's integrity check and counts the rows of every board against the rank
    // counts. Reads every row: for the status command, under a deadline of its own, not a request's.
    virtual IntegrityReport CheckIntegrity() { throw StoreError("this store has no integrity check"); }

    // The lists among many site processes on one database. One process at a time, the list
    // writer, reads the lists when a change can have altered them and publishes them in the store;
    // every process copies what was published into its own served folder. These are called from
    // one thread of a process (its list thread) and are cheap enough to call several times a second.

    // True while this store holds the list writer's part, which it takes when no other holds it.
    // A process that ends, or loses its database connection, lets it go for another to take.
    virtual bool HoldListWriter() = 0;
    virtual ListChanges Changes() = 0;
    // Stores lists as the writer read them (those that changed), together with the changes they
    // include, as a new generation; gives its number.
    virtual int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) = 0;
    // The lists published after `generation`.
    virtual PublishedLists ListsPublishedAfter(int64_t generation) = 0;
};

// No query above gives more rows than this, whatever limit it is asked for.
inline constexpr int kMostRows = 3000;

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

// The schema's steps in order; a store records how many it has applied.
struct Migration {
    const char* sqlite;
    const char* postgres;
};
const std::vector<Migration>& Migrations();
// The schema version from which every accepted run's replay is kept.
int ReplaysKeptFromVersion();

}  // namespace site
