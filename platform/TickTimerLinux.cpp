// The tick timer on Linux: a timer file on the monotonic clock, watched by the event loop.
#include "platform/TickTimer.h"

#include <QObject>
#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>

namespace plat {

struct TickTimer::System {
    int timer = -1;
    QSocketNotifier* notifier = nullptr;
};

TickTimer::TickTimer(QObject* owner) : system_(std::make_unique<System>())
{
    // Non-blocking, so the handler's read cannot stall the event loop, and closed on exec, so
    // started programs do not inherit it.
    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0)
        return;
    system_->timer = timer;
    system_->notifier = new QSocketNotifier(timer, QSocketNotifier::Read, owner);
    // An expiry leaves the file readable until its 8-byte expiration count is read; reading it
    // here clears that, so the notifier fires once per expiry.
    QObject::connect(system_->notifier, &QSocketNotifier::activated, system_->notifier, [timer] {
        uint64_t expirations;
        [[maybe_unused]] auto n = ::read(timer, &expirations, sizeof expirations);
    });
}

TickTimer::~TickTimer()
{
    delete system_->notifier;
    if (system_->timer >= 0)
        ::close(system_->timer);
}

bool TickTimer::Usable() const
{
    return system_->timer >= 0;
}

bool TickTimer::Arm(int64_t ns)
{
    if (system_->timer < 0)
        return false;
    itimerspec at{};
    // One shot with a zero interval: 16,666,667 ns arms 0 s and 16,666,667 ns, while an ns of 0
    // leaves it_value zero, which disarms the timer instead.
    at.it_value.tv_sec = time_t(ns / 1000000000LL);
    at.it_value.tv_nsec = long(ns % 1000000000LL);
    return ::timerfd_settime(system_->timer, 0, &at, nullptr) == 0;
}

}  // namespace plat
