#pragma once
// The host's tick timer: a timer on the monotonic clock whose firing wakes the event loop, so a
// wait for the next tick sleeps until the tick itself. A timer file on Linux, a waitable timer on
// Windows, each in a file of its own (TickTimerLinux.cpp, TickTimerWindows.cpp).
#include <cstdint>
#include <memory>

class QObject;

namespace plat {

class TickTimer {
public:
    // The timer, its wake-ups delivered to the event loop of owner's thread; unusable when the
    // system gave none.
    explicit TickTimer(QObject* owner);
    ~TickTimer();
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    bool Usable() const;
    // Arms the timer to fire once in ns nanoseconds; false when it cannot.
    bool Arm(int64_t ns);

private:
    struct System;
    std::unique_ptr<System> system_;
};

}  // namespace plat
