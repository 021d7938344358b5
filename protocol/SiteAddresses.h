#pragma once
// Every address the game's site answers, in one table: each row's path pattern, the methods it
// takes and whether a front server serves it as a file or passes it to the site. The addresses
// are written (for the pages, the game and the updater) and read (from a request's target) here
// and nowhere else, so a new address is one row. A request's target is outside input: it is read
// strictly, with one percent-decoder and one query reader.
#include "protocol/SiteProtocol.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace protocol {

// What a row is. Several rows may share one (the top page has two paths; the net lists four).
enum class Route {
    Submit,            // the submission form's target: POST sends a score, GET says how
    Top,               // the top page
    Board,             // a board's page
    Player,            // the runs sent under a name
    Run,               // a kept run's page
    RunReplay,         // a kept run's replay
    FindRun,           // the run a list record shows: 303 to its page
    FindRunReplay,     // the replay of the run a list record shows
    NetList,           // a net list
    VersionList,       // the updater's version list
    Package,           // the newest package
    PackageSignature,  // its detached signature
    PublicFile,        // any other plain file of the served folder
};

// The methods a row takes, as bits.
enum Method : unsigned { kGet = 1, kHead = 2, kPost = 4 };
inline constexpr unsigned kRead = kGet | kHead;

// Who answers a row behind a front server: the server itself from the served folder, or the site.
enum class ServedBy { File, Site };

// How a row reads its query: not at all; its own fields, others skipped; its own fields only.
enum class QueryFields { None, Own, Only };

enum class BoardKind { Overall, Month };

// A row. pattern is the path under the site's address with placeholders, each standing for one
// value: <id> a run's id (1 to 18 digits, no leading zero), <month> 1 to 12, <wind> on|off,
// <board> overall|month, <file> a plain file's name (letters, digits, "_", "-", ".", not
// starting with "." or "-", at most 128 bytes).
struct AddressRow {
    Route route;
    const char* pattern;
    unsigned methods;
    ServedBy servedBy;
    QueryFields query;
    Wind wind = Wind::On;  // a net list's boards (the other rows take the wind from their address)
};

// The table, in the order a path is matched: the first row whose pattern it fits.
std::span<const AddressRow> SiteAddressTable();

// What an address holds, beside its row. Only the fields its row has are set.
struct Address {
    const AddressRow* row = nullptr;
    int64_t id = 0;                    // <id>
    Wind wind = Wind::On;              // <wind>, a find's wind, a net list's row
    BoardKind board = BoardKind::Overall;
    int month = 0;                     // <month>; 0 for the overall list
    int64_t page = 1;                  // a board's page=
    int32_t score = 0;                 // a find's score=
    QString name;                      // a player's or a find's name=
    std::optional<QDate> madeOn;       // a find's date=
    std::string file;                  // <file>
};

// The query fields of a board's page and a player's page (a find's are in SiteProtocol.h).
inline constexpr const char* kPageField = "page";
inline constexpr const char* kPlayerNameField = "name";

// The longest query read, in bytes, and the longest name in it before decoding as UTF-8.
inline constexpr size_t kMaxQueryBytes = 1024;
inline constexpr size_t kMaxNameBytes = 256;
// The longest name the site stores, in characters.
inline constexpr int kMaxNameLength = 32;

// A request's target read against the table.
struct Target {
    enum class Verdict {
        Found,         // address holds the row and its values
        NotFound,      // no row, a broken escape in the path, or outside the site's path
        AddSlash,      // the site's path without its last "/": a GET is sent there
        WrongMethod,   // a row that does not take the method (address.row says which)
        BadQuery,      // a row whose query does not hold: problem says how
    };
    enum class Problem {
        None,
        Malformed,  // not a query at all: a broken escape, over the limit, a field twice or without "="
        Fields,     // a field missing, unknown or of the wrong form (a find)
        Page,       // a board's page that is no page number
        NoName,     // a player's page without a name
        Name,       // a name no stored name can be
    };
    Verdict verdict = Verdict::NotFound;
    Problem problem = Problem::None;
    Address address;
};

// method: as sent ("GET"); target: the request's target as sent ("/veldoran/boards/on/month?page=2");
// sitePath: the site's path, starting and ending with "/".
Target ReadTarget(std::string_view method, std::string_view target, std::string_view sitePath = "/",
                  int maxNameLength = kMaxNameLength);

// The row a path under the site's address fits (percent escapes already undone, no query), with
// the values its pattern holds; none when no row fits.
std::optional<Address> ReadPath(std::string_view path);

// Percent escapes undone ("+" a space when plusIsSpace, as in a query); none when an escape is
// broken (a "%" not followed by two hex digits).
std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsSpace);

// A query's fields, their escapes undone, in order; none when the query is over kMaxQueryBytes,
// has a broken escape, a field without "=" (an empty one too) or a field named twice.
std::optional<std::vector<std::pair<std::string, std::string>>> ReadQuery(std::string_view query);

// ---- Writers: each address as the pages, the game and the updater put it, relative to the
// site's address. Every one reads back through ReadTarget as what it was made from.

QString TopPath();                                                    // ""
QString BoardPath(Wind wind, BoardKind board, int64_t page = 1);      // "boards/on/overall[?page=N]"
QString PlayerPath(const QString& name);                              // "player?name=<UTF-8, escaped>"
// A find's address: the run (replay false) or its replay, by what a list record shows.
QString FindRunPath(Wind wind, int32_t score, const QString& name, const std::optional<QDate>& madeOn, bool replay);
// The name a kept run's replay is downloaded under: "VELDORAN_<id>.RPL".
QString RunReplayFileName(int64_t id);
// RunPagePath, RunReplayPath, NetOverallRemoteName, NetMonthRemoteName and the submission,
// version list and package names are in SiteProtocol.h and written through this table.

// Whether a row's pattern has placeholders (else it is one path).
bool HasPlaceholders(const AddressRow& row);
// A regular expression (PCRE and QRegularExpression alike, unanchored) of the paths a row's
// pattern takes, the same that ReadPath fits to it.
QString PathRegex(const AddressRow& row);

// Any row's path with its placeholders filled from a (no query).
QString PathOf(const AddressRow& row, const Address& a);
// The first row of a route.
const AddressRow& RowOf(Route route);

}  // namespace protocol
