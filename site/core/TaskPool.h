#pragma once
// A few threads of their own working through a bounded queue: each service does its slow work
// (the store, a re-play) on one, so the connections' threads never wait. Beyond the queue's
// bound a task is not taken, and the service answers "busy".
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace site {

// Thrown by a use of a pool that waits for its task when the pool did not take it in time.
struct TaskBusy {};

class TaskPool {
public:
    // niceness above 0 lowers the workers' priority below the connections' threads (Linux keeps
    // one nice value a thread).
    TaskPool(int threads, int maxQueued, int niceness = 0);
    // The tasks queued still run; then the workers end.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task: its ticket, or 0 when the queue is full or the pool is stopping.
    uint64_t Post(std::function<void()> task);
    // Takes back a queued task no worker has begun; false when one has.
    bool Withdraw(uint64_t ticket);

private:
    void Work(int niceness);

    const int maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<uint64_t, std::function<void()>>> queue_;
    uint64_t lastTicket_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace site
