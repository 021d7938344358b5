#pragma once
// The accepted scores and their ranks: accepting and removing a score, and reading the boards as
// they stand (a board's scores best first, its counts, a score's ranks). Wind on and wind off are
// boards of their own, overall and in each month.
#include "protocol/SiteProtocol.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace site {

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

// No query of a store gives more rows than this, whatever limit it is asked for.
inline constexpr int kMostRows = 3000;

// The scores and their ranks: what a submission stores and a removal takes away, and the boards
// they stand on as the lists, the pages and the commands read them.
class ScoresAndRanks {
public:
    virtual ~ScoresAndRanks() = default;

    // Stores the score in one transaction and gives its ranks; a code or run already stored
    // (a double post, or the same post to two site processes at once) is stored once. The counts
    // the ranks come from are kept in the same transaction, so a rank costs the same at any size.
    // Ranks are within the score's wind: wind on and wind off are boards of their own.
    virtual Acceptance Accept(const NewScore& score) = 0;
    // Removes the score with this code, its replay, and it from the counts; false when there is none.
    virtual bool Remove(const QString& code) = 0;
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
    // How many scores are stored, on both boards.
    virtual int64_t Count() = 0;
    // How many on one wind's board, overall and in one month.
    virtual int64_t Count(protocol::Wind wind) = 0;
    virtual int64_t CountOfMonth(protocol::Wind wind, int year, int month) = 0;
};

}  // namespace site
