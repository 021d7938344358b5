#pragma once
// The site's answer pages: short, in Japanese, in the site's own look. Every outside text in a
// page (a player's name above all) is escaped.
#include "protocol/SiteProtocol.h"
#include "site/BoardPages.h"

#include <QString>

#include <cstdint>

namespace site {

// A page of the site: its look, its heading and, given the context, links to the top page, the
// boards and how to send. body is HTML as it stands; title is text. wide: room for tables.
QString SitePage(const QString& title, const QString& body, const PageContext* context = nullptr, bool wide = false);
// The pages' one style sheet, as a content security policy names it: "'sha256-…'" of the text of
// its <style> element, the only style a page may apply.
QString PageStyleSource();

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
QString RefusedPage(const QString& reason, const PageContext* context = nullptr);
QString NotFoundPage(const PageContext* context = nullptr);
// The site cannot make a page now (the database is busy or did not answer): try again shortly.
QString BusyPage(const PageContext* context = nullptr);

}  // namespace site
