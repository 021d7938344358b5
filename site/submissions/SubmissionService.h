#pragma once
// The submission service: a POST of the form's target checked (the code, the replay re-played,
// the sender's limit) and stored on threads of its own, so the connections' threads never wait
// for a re-play or the database; answered with the run's ranks once the lists show it.
#include "site/core/SiteContext.h"
#include "site/core/TaskPool.h"
#include "site/submissions/Checks.h"
#include "site/submissions/SenderLimit.h"
#include "site/http/Http.h"
#include "site/store/Store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace site {

class SubmissionService {
public:
    // play: re-plays a run, throwing TaskBusy when no worker takes it in time. listsUpToDate:
    // asks for the lists to show an acceptance's change; false when they cannot be written now.
    SubmissionService(SiteContext& site, ScoreStore& store, ReplayPlayer play,
                      std::function<bool(int64_t change)> listsUpToDate);

    void Serve(const std::shared_ptr<const http::Request>& req, http::Respond respond);

private:
    using Clock = std::chrono::steady_clock;
    http::Response Submit(const http::Request& req, Clock::time_point arrived);
    // The store's answer to a checked submission, by the submission's one deadline.
    http::Response Store(const CheckedSubmission& checked, const std::string& sender, const std::string& group,
                         Clock::time_point storeDeadline);

    SiteContext& site_;
    ScoreStore& store_;
    ReplayPlayer play_;
    std::function<bool(int64_t)> listsUpToDate_;
    SenderLimit senders_;
    TaskPool checkers_;  // last: its tasks end before what they use goes
};

}  // namespace site
