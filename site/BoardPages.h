#pragma once
// The site's pages for people: the top page, the boards a page at a time, one page per run, a
// player's runs and how scores are sent. Each page is made from plain data the server read from
// the store, so the pages are rendered (and tested) without one. Japanese, in the answer pages'
// look, no script; every text that came from outside (a name above all) is escaped where it is
// written, and no outside text ever passes through a QString::arg marker.
#include "protocol/SiteProtocol.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace site {

// Where the pages stand: every link is a path under base, and the commands a page shows name
// full addresses under address.
struct PageContext {
    QString base = QStringLiteral("/");  // the site's path, "/" at both ends
    QString address;                     // the site's full address, ending in "/"; empty: base
    QDate today;                         // the month boards hold this date's month
};

// One run as a page lists it.
struct RunRow {
    int64_t id = 0;       // its page is runs/<id>
    int64_t rank = 0;     // on the board it is listed on; 0: not shown
    QString name;
    int32_t score = 0;
    QDate madeOn;
    protocol::Wind wind = protocol::Wind::On;
    QDateTime acceptedAt;  // invalid for runs stored before the time was kept
    bool hasReplay = false;
};

enum class BoardKind { Overall, Month };

// Rows on a page of a board.
inline constexpr int kBoardPageRows = 50;
// A board pages through its best this many runs and no further: a page deeper in would cost the
// store a walk over every run above it. A run further down shows its rank on its own page.
inline constexpr int64_t kBoardDepth = 10'000;

// "on" / "off", as the pages' paths name a wind setting.
QString WindSlug(protocol::Wind wind);
// The path of a page of a board, under the site's path: "boards/on/overall", "…?page=N" for N > 1.
QString BoardPath(protocol::Wind wind, BoardKind kind, int64_t page = 1);
// The path of a player's page: "player?name=…", the name in UTF-8, percent-encoded.
QString PlayerPath(const QString& name);
// The pages a board of `total` runs has: at least one (an empty board says so), at most the depth's.
int64_t BoardPageCount(int64_t total);
// The page of a board that shows `rank`; 0 when the rank lies beyond the depth the boards show.
int64_t BoardPageOf(int64_t rank);

struct TopPageData {
    struct Board {
        std::vector<RunRow> rows;  // the best few, ranked
        int64_t total = 0;         // the runs on the whole board
    };
    Board monthBest[2];    // this month's, indexed by wind: [0] on, [1] off
    Board overallBest[2];
    std::vector<RunRow> newest;  // the newest accepted runs, both winds
};
QString TopPage(const PageContext& context, const TopPageData& data);

struct BoardPageData {
    protocol::Wind wind = protocol::Wind::On;
    BoardKind kind = BoardKind::Overall;
    int64_t page = 1;            // 1-based, within BoardPageCount(total)
    int64_t total = 0;           // the runs on the whole board
    std::vector<RunRow> rows;    // the page's rows, ranked
};
QString BoardPage(const PageContext& context, const BoardPageData& data);
// A page number past a board's last page: says so and links to its first and last pages.
QString BoardPageMissing(const PageContext& context, protocol::Wind wind, BoardKind kind, int64_t total);

struct RunPageData {
    RunRow run;
    int64_t overallRank = 0;  // within its wind; 0: unknown
    int64_t monthRank = 0;    // among its wind's runs made in the same month
};
QString RunPage(const PageContext& context, const RunPageData& data);

struct PlayerPageData {
    QString name;
    std::vector<RunRow> runs;  // best first
    bool more = false;         // more runs were sent under the name than listed
};
QString PlayerPage(const PageContext& context, const PlayerPageData& data);

// A GET of the submission's address: how a score is sent (from the game, F12, 送信).
QString SendHowToPage(const PageContext& context);

// A request for a page that does not hold: a page number, an id or a name that is not one.
QString BadPageRequestPage(const PageContext& context, const QString& what);

}  // namespace site
