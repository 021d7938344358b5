#pragma once
// Re-plays on a few workers of their own, at a lower priority than the request threads, at most
// one per core by default: a list GET never waits behind a re-play.
#include "site/core/TaskPool.h"

#include "game/Play.h"
#include "game/Replay.h"

#include <chrono>

namespace site {

class ReplayPool {
public:
    // wait: how long a run may wait for a worker.
    ReplayPool(int workers, int maxQueued, std::chrono::seconds wait);

    // Plays a replay on a worker (a ReplayPlayer, site/submissions/Checks.h). Throws TaskBusy when
    // the queue is full or no worker took it in time; a run a worker has taken is waited for,
    // since it reads the caller's replay.
    game::ReplayOutcome Play(const game::Replay& replay);

private:
    const std::chrono::seconds wait_;
    TaskPool pool_;
};

}  // namespace site
