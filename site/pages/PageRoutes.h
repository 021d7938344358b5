#pragma once
// Which page a GET asks for, from the row of the address table (protocol/SiteAddresses.h) its
// target reads as: the kinds of page, what each needs to be made, and the key the page cache
// keeps it under. A row that is no page's is no page; a page's row with a query that does not
// hold is a request for one that does not hold (said in words on the page answered).
#include "protocol/SiteAddresses.h"
#include "protocol/SiteProtocol.h"
#include "site/core/PageFrame.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace site {

struct PageRequest {
    enum class Kind {
        None,       // not a page's path: a file of the served folder, or nothing
        Top,        // "" or "index.html"
        Board,      // boards/<on|off>/<overall|month>[?page=N]
        Run,        // runs/<id>
        Player,     // player?name=…
        SendHowTo,  // a GET of the submission's address
        Bad,        // a page's path with a query that does not hold: `problem` says why
    };
    Kind kind = Kind::None;
    protocol::Wind wind = protocol::Wind::On;
    BoardKind board = BoardKind::Overall;
    int64_t page = 1;
    int64_t id = 0;
    QString name;
    QString problem;

    // The same for every request of the same page, whatever else its query held: the page
    // cache's key.
    std::string Key() const;
};

// The page a target read against the address table asks for; query: the target's raw text after
// "?" (empty when none), maxNameLength the longest name the site stores.
PageRequest PageRequestOf(const protocol::Target& target, std::string_view query, int maxNameLength);
// The same for a GET of path (under the site's address, percent-decoded) with query (the raw text
// after "?", empty when none). maxNameLength: the longest name the site stores.
PageRequest ParsePageRequest(std::string_view path, std::string_view query, int maxNameLength = 32);

}  // namespace site
