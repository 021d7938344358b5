#pragma once
// The site's settings, as the program's options and the tests set them.
#include "site/http/Http.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace site {

// What one submission may hold.
struct SubmissionLimits {
    int64_t maxReplayBytes = 256 * 1024;
    // The code holds at most five score digits and a game scores one point a frame, so a longer
    // replay can never match its code; it is refused before any frame is played.
    int64_t maxReplayFrames = 100'000;
    int maxNameLength = 32;  // characters
};

struct SiteConfig {
    QString publicDir;                 // the served folder: nothing outside it is ever served
    QString prefix = QStringLiteral("/");  // the path of the game's site address, ending in "/"
    QString address;                   // the game's site address in full, ending in "/": the pages name runs by it
    SubmissionLimits limits;
    http::Limits http;                 // what one request and one client may take
    int submissionsPerMinute = 12;     // per sending address (an IPv6 /64); 0: no limit
    int ioThreads = 0;                 // threads serving connections; 0: one per core
    int threads = 16;                  // threads checking and storing submissions
    int submissionQueue = 256;         // submissions waiting beyond this are answered busy
    int replayWorkers = 0;             // 0: one per core
    int replayQueue = 256;             // re-plays waiting beyond this are refused as busy
    int runThreads = 4;                // threads reading kept runs' replays and finds from the store
    int runQueue = 256;                // replay downloads and finds waiting beyond this are answered busy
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
    std::function<QDate()> Today;      // the site's date; empty: the local date
};

}  // namespace site
