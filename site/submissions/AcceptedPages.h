#pragma once
// The answer page of an accepted submission: the run's ranks and links to its page and boards.
#include "protocol/SiteProtocol.h"
#include "site/core/PageFrame.h"

#include <QString>

#include <cstdint>

namespace site {

// A run the site has just accepted, for the answer page.
struct AcceptedRun {
    QString name;
    int32_t score = 0;
    protocol::Wind wind = protocol::Wind::On;
    int64_t id = 0;            // its page; 0: none to link
    int64_t overallRank = 0;   // within its wind
    int month = 0;             // the month it was made in, 1 to 12
    int64_t monthRank = 0;
};

// Links to the run's page and the boards of its wind.
QString AcceptedPage(const PageContext& context, const AcceptedRun& run);
// Stored, but the lists cannot be written now: no rank is promised that no list would show.
QString AcceptedUnlistedPage(const PageContext& context, const AcceptedRun& run);

}  // namespace site
