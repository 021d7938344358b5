#include "site/runs/ReplayPool.h"

#include <future>
#include <memory>

namespace site {

namespace {

// Re-plays yield the cores to the requests.
constexpr int kReplayNiceness = 10;

}  // namespace

ReplayPool::ReplayPool(int workers, int maxQueued, std::chrono::seconds wait)
    : wait_(wait), pool_(workers, maxQueued, kReplayNiceness)
{
}

game::ReplayOutcome ReplayPool::Play(const game::Replay& replay)
{
    auto promise = std::make_shared<std::promise<game::ReplayOutcome>>();
    std::future<game::ReplayOutcome> result = promise->get_future();
    const uint64_t ticket = pool_.Post([promise, &replay] {
        try {
            promise->set_value(game::PlayReplay(replay));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!ticket)
        throw TaskBusy{};
    // Still queued after the wait: taken back, so no worker plays a run nobody waits for.
    if (result.wait_for(wait_) != std::future_status::ready && pool_.Withdraw(ticket))
        throw TaskBusy{};
    return result.get();
}

}  // namespace site
