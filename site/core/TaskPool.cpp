/*
 * Runs posted tasks on a fixed set of worker threads, in posting order. Post, Withdraw and the
 * workers share the queue under one mutex, and a counter gives each queued task a nonzero ticket.
 */
#include "site/core/TaskPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace site {

TaskPool::TaskPool(int threads, int maxQueued, int niceness) : maxQueued_(maxQueued)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this, niceness] { Work(niceness); });
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

uint64_t TaskPool::Post(std::function<void()> task)
{
    uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || int(queue_.size()) >= maxQueued_)
            return 0;
        // Tickets start at 1, which leaves 0 free to mean refused.
        ticket = ++lastTicket_;
        queue_.emplace_back(ticket, std::move(task));
    }
    wake_.notify_one();
    return ticket;
}

bool TaskPool::Withdraw(uint64_t ticket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->first == ticket) {
            queue_.erase(it);
            return true;
        }
    }
    return false;
}

void TaskPool::Work(int niceness)
{
    if (niceness > 0)
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), niceness);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The queue is empty here only when stopping, so workers drain the remaining tasks
            // before they return.
            if (queue_.empty())
                return;
            task = std::move(queue_.front().second);
            queue_.pop_front();
        }
        // The task runs outside the lock, so Post and Withdraw can proceed meanwhile.
        task();
    }
}

}  // namespace site
