#pragma once
// The site's health as its owner reads it (`veldoran-site status`): the scores stored, how old
// each served list is, how the lists' writing went lately, and whether the database answers.
// The running site records each writing of the lists in a small state file beside its log, so
// a failure shows here and not only in the log.
#include "site/Store.h"

#include <QDateTime>
#include <QString>

namespace site {

// The state file's name in the site's home folder, beside site.log.
QString StateFileName();

// How the writing of the lists went. Times are UTC; an invalid time means never.
struct ListWriteState {
    QDateTime lastSuccess;
    QDateTime lastFailure;
    QString lastError;            // the reason of the last failure
    int consecutiveFailures = 0;  // failures since the last success

    void Succeeded(const QDateTime& at);
    void Failed(const QDateTime& at, const QString& reason);
    // True when the latest writing failed: the served lists may be out of date.
    bool Failing() const;
};

// Reads the state file; a missing or unreadable file reads as nothing recorded.
ListWriteState LoadListWriteState(const QString& path);
// Writes it whole (beside the old file and renamed over it). False with the path and the
// system's reason in *error.
bool SaveListWriteState(const QString& path, const ListWriteState& state, QString* error = nullptr);

struct StatusReport {
    QString text;         // plain lines, each ending in a line break
    bool healthy = true;  // false: the database does not answer, or the lists' writing is failing
};

// Looks at the database (`database` as OpenStore takes it; a SQLite file is never created
// here), the lists in publicDir and the state file, as of `now`.
StatusReport ReportStatus(const QString& database, const QString& publicDir, const QString& statePath,
                          const QDateTime& now, const StoreDeadlines& deadlines = {});

}  // namespace site
