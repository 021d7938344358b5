// The one task pool every service of the site works on: its queue's bound, a task taken back
// before a worker begins it, and the tasks still queued when it ends.
#include "site/core/TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// One worker held by a task that waits for the test's word, so what is queued behind it stays queued.
struct HeldPool {
    site::TaskPool pool{1, 2};
    std::promise<void> release;
    std::promise<void> begun;
    HeldPool()
    {
        EXPECT_NE(pool.Post([this, go = release.get_future().share()] {
                      begun.set_value();
                      go.wait();
                  }),
                  0u);
        begun.get_future().wait();
    }
};

TEST(SiteTaskPool, ATaskBeyondTheQueuesBoundIsNotTakenAndATaskTakenBackNeverRuns)
{
    std::atomic<int> ran{0};
    {
        HeldPool held;
        const uint64_t first = held.pool.Post([&] { ran += 1; });
        const uint64_t second = held.pool.Post([&] { ran += 10; });
        EXPECT_NE(first, 0u);
        EXPECT_NE(second, first);
        EXPECT_EQ(held.pool.Post([&] { ran += 100; }), 0u) << "the queue holds two";
        EXPECT_TRUE(held.pool.Withdraw(first));
        EXPECT_FALSE(held.pool.Withdraw(first)) << "taken back once";
        EXPECT_NE(held.pool.Post([&] { ran += 1000; }), 0u) << "a place came free";
        held.release.set_value();
    }  // the pool ends after running what is still queued
    EXPECT_EQ(ran, 1010);
}

TEST(SiteTaskPool, ATaskAWorkerHasBegunCannotBeTakenBack)
{
    site::TaskPool pool{1, 4};
    std::promise<void> begun, release;
    const uint64_t ticket = pool.Post([&, go = release.get_future().share()] {
        begun.set_value();
        go.wait();
    });
    begun.get_future().wait();
    EXPECT_FALSE(pool.Withdraw(ticket));
    release.set_value();
}

}  // namespace
