/*
 * Keeps a deadline per thread: each OperationDeadline narrows it while it lives, and Cap trims a
 * store's own wait to it.
 */
#include "site/store/Deadlines.h"

#include <algorithm>

namespace site {
namespace {
thread_local OperationDeadline::Clock::time_point operationDeadline = OperationDeadline::Clock::time_point::max();
}  // namespace

OperationDeadline::OperationDeadline(Clock::time_point until) : previous_(operationDeadline)
{
    // Taking the minimum means a nested deadline can narrow the one in force but never extend it.
    operationDeadline = std::min(operationDeadline, until);
}

OperationDeadline::~OperationDeadline() { operationDeadline = previous_; }

OperationDeadline::Clock::time_point OperationDeadline::Cap(Clock::time_point own) { return std::min(own, operationDeadline); }

}  // namespace site
