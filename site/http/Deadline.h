#pragma once
// The deadline of a connection's current phase, on one timer that is seldom moved.
#include "site/http/Message.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace site::http {

// When the deadline passes, `onExpiry` runs on the timer's executor. The timer is moved only when
// a deadline comes sooner than it is set for; set for too soon, it goes off and waits again. Most
// phases of most requests then cost no timer operation, where moving it every phase cost a
// system call each on a connection per request.
class Deadline {
public:
    Deadline(const boost::asio::any_io_executor& executor, std::function<void()> onExpiry);

    // A deadline `after` from now. The pending wait holds `owner` alive.
    void Arm(std::chrono::milliseconds after, const std::shared_ptr<void>& owner);
    // No deadline until the next Arm; a pending wait ends harmlessly.
    void Disarm() { at_ = Clock::time_point::max(); }
    // Disarmed, and the pending wait cancelled, so it lets its owner go.
    void Stop();
    // Whether a deadline passed since ForgetExpiry: the socket's reads then end as cancelled.
    bool Expired() const { return expired_; }
    void ForgetExpiry() { expired_ = false; }

private:
    void Wait(std::shared_ptr<void> owner);
    void OnTimer(std::shared_ptr<void> owner);

    boost::asio::steady_timer timer_;
    std::function<void()> onExpiry_;
    Clock::time_point at_ = Clock::time_point::max();  // max: none
    bool waiting_ = false;  // a wait on timer_ is pending, until timer_.expiry()
    bool expired_ = false;
};

}  // namespace site::http
