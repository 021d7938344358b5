#pragma once
// The site's health as its owner reads it (`veldoran-site status`): the scores stored, how old
// each served list is, how the lists' writing went lately, whether the database answers and holds
// together, and whether a site serves the home.
// The running site's records it reads are written by site/core/SiteState.h.
#include "site/store/Store.h"
#include "site/core/SiteState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace site {

struct StatusReport {
    QString text;          // plain lines, each ending in a line break
    bool healthy = true;   // false: the database does not answer or fails its checks, the lists'
                           // writing is failing, or no site serves the home
    bool missing = false;  // there is no store at `database`
};

// Looks at the database (`database` as OpenStore takes it; a store is never created here) with
// its engine's integrity check and its rows counted against the rank counts, the lists in
// publicDir, the state file and the serving mark beside it, as of `now`.
StatusReport ReportStatus(const QString& database, const QString& publicDir, const QString& statePath,
                          const QDateTime& now, const StoreDeadlines& deadlines = {});

}  // namespace site
