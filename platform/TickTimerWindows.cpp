// The tick timer on Windows: a waitable timer, watched by the event loop.
#include "platform/TickTimer.h"

#include <QObject>
#include <QWinEventNotifier>
#include <algorithm>
#include <windows.h>
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002  // Windows 10 1803 and later; older MinGW headers lack it
#endif

namespace plat {

struct TickTimer::System {
    HANDLE timer = nullptr;
    QWinEventNotifier* notifier = nullptr;
};

TickTimer::TickTimer(QObject* owner) : system_(std::make_unique<System>())
{
    // A high-resolution timer where the system has one (the usual one fires up to a scheduler
    // period, 15.6 ms, late: a whole tick); the usual one otherwise.
    system_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!system_->timer)
        system_->timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (system_->timer)
        system_->notifier = new QWinEventNotifier(system_->timer, owner);
}

TickTimer::~TickTimer()
{
    delete system_->notifier;
    if (system_->timer)
        ::CloseHandle(system_->timer);
}

bool TickTimer::Usable() const
{
    return system_->timer != nullptr;
}

bool TickTimer::Arm(int64_t ns)
{
    if (!system_->timer)
        return false;
    LARGE_INTEGER due;
    due.QuadPart = -std::max<int64_t>(ns / 100, 1);  // relative, in 100 ns
    return ::SetWaitableTimer(system_->timer, &due, 0, nullptr, nullptr, FALSE);
}

}  // namespace plat
