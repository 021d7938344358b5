#pragma once
// The site's HTTP side: the served folder, the submission form's target, the lists kept up to
// date. Connections are served by a few threads that never wait (site/http/Http.h); submissions are
// checked and stored on threads of their own, and re-plays run on workers of their own at a
// lower priority, at most one per core, so a list GET never waits behind a re-play or the
// database.
#include "protocol/SiteProtocol.h"
#include "site/Checks.h"
#include "site/http/Http.h"
#include "site/Store.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

struct SiteConfig {
    QString publicDir;                 // the served folder: nothing outside it is ever served
    QString prefix = QStringLiteral("/");  // the path of the game's site address, ending in "/"
    QString address;                   // the game's site address in full, ending in "/": the pages name runs by it
    SubmissionLimits limits;
    http::Limits http;                 // what one request and one client may take
    int submissionsPerMinute = 12;     // per sending address (an IPv6 /64); 0: no limit
    int ioThreads = 0;                 // threads serving connections; 0: one per core
    int threads = 16;                  // threads checking and storing submissions
    int replayWorkers = 0;             // 0: one per core
    int replayQueue = 256;             // re-plays waiting beyond this are refused as busy
    int replayWaitSeconds = 30;
    // A submission's waits for the database (a submission thread, a connection, the database
    // itself) end this long after it came in, its re-play aside: then it is answered busy.
    int submissionStoreWaitMs = 7000;
    int regenerateIntervalMs = 200;    // lists are rewritten at most this often under load
    int listRetryMs = 1000;            // lists that could not be written are tried again after this
    int pageThreads = 2;               // threads making pages from the store (a cached page needs none)
    int pageQueue = 64;                // pages waiting to be made beyond this are answered "busy"
    int pageCacheMs = 5000;            // a made page is kept this long, or until the lists change
    int pageStaleMs = 1000;            // after a change, a page being made again is answered as it was for at most this long
    int pageStandInMs = 600000;        // a kept page stands in this long after its making while the store cannot make it anew
    size_t pageCachePages = 2048;      // pages kept at most
    size_t pageCacheBytes = 32 << 20;  // bytes of pages kept at most
    int pollIntervalMs = 100;          // how often the store's list changes (or, when another process writes the lists, what it published) are looked at
    bool trustForwardedFor = false;    // behind a balancer: the sender is the last address of the last X-Forwarded-For line
    QString logPath;                   // one line per request; empty: standard error
    QString statePath;                 // how the lists' writing went, for the status command; empty: not kept
    std::function<QDate()> today;      // the site's date; empty: the local date
};

class Site {
public:
    Site(SiteConfig config, std::unique_ptr<ScoreStore> store);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Writes the lists from the store, binds and starts serving on a thread of its own. port 0
    // takes any free port. Returns the port, or -1 when it cannot bind.
    int Start(const QString& host, int port);
    // Serves until Stop() is called from elsewhere (a signal handler's thread, a test).
    void Wait();
    void Stop();

    ScoreStore& Store();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The served folder's files a GET may name: letters, digits, "_", "-" and ".", not starting
// with "."; anything else is not found.
bool IsServableName(std::string_view name);

// A decimal number of 1 to `digits` digits with no leading zero, as a run's id or a page number is
// written in an address; none for anything else.
std::optional<int64_t> PositiveNumber(std::string_view text, size_t digits);
// The most digits a run's id has in its addresses.
inline constexpr size_t kRunIdDigits = 18;

// A urlencoded form body as name → raw bytes (percent escapes undone, "+" a space).
std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body);

// The boundary a multipart/form-data Content-Type names; empty for any other type.
std::string MultipartBoundary(std::string_view contentType);
// A multipart/form-data body as name → the part's bytes, in order; parts without a name are skipped.
std::vector<std::pair<std::string, std::string>> ParseMultipartBody(std::string_view body, std::string_view boundary);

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

}  // namespace site
