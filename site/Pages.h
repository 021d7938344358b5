#pragma once
// The site's answer pages: short, in Japanese, in the site's own look. Every outside text in a
// page (a player's name above all) is escaped.
#include <QString>

#include <cstdint>

namespace site {

QString AcceptedPage(const QString& name, int32_t score, int64_t overallRank, int month, int64_t monthRank);
// Stored, but the lists cannot be written now: no rank is promised that no list would show.
QString AcceptedUnlistedPage(const QString& name, int32_t score);
QString RefusedPage(const QString& reason);
QString NotFoundPage();

}  // namespace site
