#pragma once
// What the site reads from a request's path and query: run addresses, page numbers, form and
// query fields, percent escapes. Outside input, read strictly.
#include "protocol/SiteProtocol.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site {

// A decimal number of 1 to `digits` digits with no leading zero, as a run's id or a page number is
// written in an address; none for anything else.
std::optional<int64_t> PositiveNumber(std::string_view text, size_t digits);
// The most digits a run's id has in its addresses.
inline constexpr size_t kRunIdDigits = 18;

// A urlencoded form body as name → raw bytes (percent escapes undone, "+" a space).
std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body);

// The addresses of the kept runs' replays, under the site's path: runs/<id>.RPL, and the way from
// what a list record shows to its run, runs/find.RPL (the replay) and runs/find (303 to the run's
// page), with the query wind=on|off&score=N&name=UTF-8 name[&date=mm-dd-yyyy or yyyy/mm/dd].
struct RunAddress {
    enum class Kind { None, Replay, FindReplay, Find };
    Kind kind = Kind::None;  // None: not one of these addresses
    bool malformed = false;  // a find whose query is not one: answered 400
    int64_t id = 0;          // Replay
    protocol::Wind wind = protocol::Wind::On;
    int32_t score = 0;
    QString name;
    std::optional<QDate> madeOn;
};

// Reads a path under the site (percent escapes undone) and the request's query (as sent). The
// query is outside input read strictly: every field once, known names only, bounded lengths,
// percent escapes whole, the name UTF-8 without control characters.
RunAddress ParseRunAddress(std::string_view path, std::string_view query);

// A path's percent escapes undone into out; false when an escape is broken.
bool PercentDecoded(std::string_view text, std::string& out);

}  // namespace site
