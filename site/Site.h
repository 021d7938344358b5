#pragma once
// The site: its services wired together under a thin router, served by the HTTP layer
// (site/Http.h). Connections are served by a few threads that never wait; each service does its
// slow work on threads of its own, with a queue of its own: submissions are checked and stored,
// re-plays run on workers at a lower priority (at most one per core), replays are read for
// download, pages are made, the lists are kept; so a list GET never waits behind a re-play or
// the database.
#include "site/core/SiteConfig.h"
#include "site/store/Store.h"

#include <QString>

#include <memory>

namespace site {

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

}  // namespace site
