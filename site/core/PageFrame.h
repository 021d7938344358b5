#pragma once
// The frame every page of the site stands in: its look, its heading and links, where it stands
// (the site's path and address, today), the boards' paging, and the short answer pages (refused, not found, busy). In Japanese; every outside text is escaped.
#include "protocol/SiteAddresses.h"
#include "protocol/SiteProtocol.h"

#include <QDate>
#include <QString>

#include <cstdint>

namespace site {

// Where the pages stand: every link is a path under base, and the commands a page shows name
// full addresses under address.
struct PageContext {
    QString base = QStringLiteral("/");  // the site's path, "/" at both ends
    QString address;                     // the site's full address, ending in "/"; empty: base
    QDate today;                         // the month boards hold this date's month
};

// Overall or this month's, as the address table names a board.
using protocol::BoardKind;

// Rows on a page of a board.
inline constexpr int kBoardPageRows = 50;
// A board pages through its best this many runs and no further: a page deeper in would cost the
// store a walk over every run above it. A run further down shows its rank on its own page.
inline constexpr int64_t kBoardDepth = 10'000;

// "on" / "off", as the pages' paths name a wind setting.
QString WindSlug(protocol::Wind wind);
// The pages a board of `total` runs has: at least one (an empty board says so), at most the depth's.
int64_t BoardPageCount(int64_t total);
// The page of a board that shows `rank`; 0 when the rank lies beyond the depth the boards show.
int64_t BoardPageOf(int64_t rank);

// A page of the site: its look, its heading and, given the context, links to the top page, the
// boards and how to send. body is HTML as it stands; title is text. wide: room for tables.
QString SitePage(const QString& title, const QString& body, const PageContext* context = nullptr, bool wide = false);
// The pages' one style sheet, as a content security policy names it: "'sha256-…'" of the text of
// its <style> element, the only style a page may apply.
QString PageStyleSource();

QString RefusedPage(const QString& reason, const PageContext* context = nullptr);
QString NotFoundPage(const PageContext* context = nullptr);
// The site cannot make a page now (the database is busy or did not answer): try again shortly.
QString BusyPage(const PageContext* context = nullptr);

}  // namespace site
