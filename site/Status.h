#pragma once
// The site's health as its owner reads it (`veldoran-site status`): the scores stored, how old
// each served list is, how the lists' writing went lately, whether the database answers and holds
// together, and whether a site serves the home.
// The running site records each writing of the lists in a small state file beside its log, so
// a failure shows here and not only in the log.
#include "site/store/Store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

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

// The serving mark, beside the state file: a serving site holds a shared lock on it for as long
// as it runs, its address written in it, so the status command can tell whether a site serves
// this home. The system lets the lock go when the process ends, however it ends.
QString ServingFileName();
QString ServingPathBeside(const QString& statePath);

class ServingMark {
public:
    // Takes the lock (shared with the other processes serving the same home) and writes the
    // address in: the first of them empties what ended processes left.
    ServingMark(const QString& path, const QString& address);
    ~ServingMark();
    ServingMark(const ServingMark&) = delete;
    ServingMark& operator=(const ServingMark&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Whether a site holds the mark at `path` now, and the addresses written in it.
struct Serving {
    bool serving = false;
    QStringList addresses;
};
Serving ReadServing(const QString& path);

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
