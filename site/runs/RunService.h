#pragma once
// The run service: a kept run's replay (runs/<id>.RPL), and the run a list record shows
// (runs/find.RPL, its replay; runs/find, 303 to its page). The store is asked on threads of the
// service's own, so a connection's thread never waits for the database.
#include "site/http/Http.h"
#include "site/core/SiteContext.h"
#include "site/core/TaskPool.h"

#include "protocol/SiteAddresses.h"

namespace site {

class ScoreStore;

class RunService {
public:
    RunService(SiteContext& site, ScoreStore& store);

    // target: a find or a run replay's row, found or with a query that does not hold (400).
    void Serve(const protocol::Target& target, http::Respond respond);

private:
    http::Response RunAnswer(const protocol::Address& run);

    SiteContext& site_;
    ScoreStore& store_;
    TaskPool readers_;  // last: its tasks end before what they use goes
};

}  // namespace site
