/*
 * Keeps the current deadline in at_ and lets one steady_timer wait toward it. Arm moves the timer
 * only when the new deadline is earlier than the pending wait, and a wait that fires early waits
 * again for at_.
 */
#include "site/http/Deadline.h"

namespace site::http {

Deadline::Deadline(const boost::asio::any_io_executor& executor, std::function<void()> onExpiry)
    : timer_(executor), onExpiry_(std::move(onExpiry))
{
}

void Deadline::Arm(std::chrono::milliseconds after, const std::shared_ptr<void>& owner)
{
    at_ = Clock::now() + after;
    // A pending wait that ends no later than the new deadline is kept; OnTimer then waits on to
    // at_.
    if (waiting_ && timer_.expiry() <= at_)
        return;
    waiting_ = true;
    timer_.expires_at(at_);  // the wait already set, if any, ends as cancelled
    Wait(owner);
}

void Deadline::Stop()
{
    Disarm();
    timer_.cancel();
    waiting_ = false;
}

void Deadline::Wait(std::shared_ptr<void> owner)
{
    timer_.async_wait([this, owner = std::move(owner)](boost::system::error_code ec) mutable {
        if (!ec)
            OnTimer(std::move(owner));
    });
}

void Deadline::OnTimer(std::shared_ptr<void> owner)
{
    // Disarmed since the wait was set: the wait ends and nothing runs.
    if (at_ == Clock::time_point::max()) {
        waiting_ = false;
        return;
    }
    if (Clock::now() < at_) {
        timer_.expires_at(at_);
        return Wait(std::move(owner));
    }
    waiting_ = false;
    at_ = Clock::time_point::max();
    expired_ = true;
    onExpiry_();
}

}  // namespace site::http
