#include "site/submissions/SubmissionService.h"

#include "site/core/Answers.h"
#include "site/submissions/AcceptedPages.h"
#include "site/submissions/FormBodies.h"

#include "platform/Cp932.h"

#include <QDateTime>

namespace site {

SubmissionService::SubmissionService(SiteContext& site, ScoreStore& store, ReplayPlayer play,
                                     std::function<bool(int64_t change)> listsUpToDate)
    : site_(site), store_(store), play_(std::move(play)), listsUpToDate_(std::move(listsUpToDate)),
      senders_(site.config.submissionsPerMinute),
      checkers_(std::max(1, site.config.threads), std::max(1, site.config.submissionQueue))
{
}

void SubmissionService::Serve(const std::shared_ptr<const http::Request>& req, http::Respond respond)
{
    // The connection waits for its answer without holding one of the server's threads.
    const Clock::time_point arrived = Clock::now();
    const bool queued = checkers_.Post([this, req, respond, arrived] {
        http::Response answer;
        try {
            answer = Submit(*req, arrived);
        } catch (const std::exception& e) {
            // A database that fails mid-request: nothing was stored, and the player may send again.
            site_.log.Line(std::string("request failed: ") + e.what());
            answer = LimitAnswer(500);
        }
        respond(std::move(answer));
    });
    if (!queued)
        respond(Refused(Refusal::Busy));
}

http::Response SubmissionService::Submit(const http::Request& req, Clock::time_point arrived)
{
    const SiteConfig& config = site_.config;
    const std::string sender = SenderOf(req, config.trustForwardedFor);
    const std::string group = http::AddressGroup(sender).empty() ? sender : http::AddressGroup(sender);
    if (!senders_.Allow(group))
        return Refused(Refusal::TooManySubmissions);

    // The page declares its charset and the form asks the browser to post in it; a browser
    // that says it posted UTF-8 (the _charset_ field) is read as UTF-8. A form posts its
    // fields urlencoded or, with enctype multipart/form-data, as parts.
    const std::string boundary = MultipartBoundary(req.Header("Content-Type"));
    std::string lank2, replay, charset;
    for (auto& [name, value] : boundary.empty() ? ParseFormBody(req.body) : ParseMultipartBody(req.body, boundary)) {
        if (name == protocol::kCodeFieldName)
            lank2 = std::move(value);
        else if (name == protocol::kReplayFieldName)
            replay = std::move(value);
        else if (name == protocol::kCharsetFieldName)
            charset = std::move(value);
    }
    const bool utf8 = QString::fromStdString(charset).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
    const QByteArray lankBytes = QByteArray::fromStdString(lank2);
    const QString lankText = utf8 ? QString::fromUtf8(lankBytes) : plat::DecodeCp932(lankBytes);

    CheckedSubmission checked;
    const Clock::time_point checkBegan = Clock::now();
    try {
        checked = CheckSubmission(lankText, QByteArray::fromStdString(replay), site_.Today(), config.limits, play_);
    } catch (const TaskBusy&) {
        return Refused(Refusal::Busy);
    }
    if (checked.refusal != Refusal::None)
        return Refused(checked.refusal);
    // The waits for the database end by one deadline from the submission's arrival, its
    // re-play aside, however they fall: a stalled database holds no submission longer.
    return Store(checked, sender, group,
                 arrived + (Clock::now() - checkBegan) + std::chrono::milliseconds(config.submissionStoreWaitMs));
}

http::Response SubmissionService::Store(const CheckedSubmission& checked, const std::string& sender,
                                        const std::string& group, Clock::time_point storeDeadline)
{
    NewScore score{checked.code, checked.replayDigest, checked.name, checked.score, checked.madeOn,
                   QString::fromStdString(sender), checked.wind, checked.replay};
    // Counted again by the store, over every process on it.
    score.sender = QString::fromStdString(group);
    score.sendsPerMinute = std::max(0, site_.config.submissionsPerMinute);
    score.sentAtMs = QDateTime::currentMSecsSinceEpoch();
    Acceptance a;
    try {
        const OperationDeadline deadline(storeDeadline);
        if (Clock::now() >= storeDeadline)
            throw StoreUnavailable("no time left of the submission's " + std::to_string(site_.config.submissionStoreWaitMs) +
                                   " ms for the database");
        a = store_.Accept(score);
    } catch (const StoreUnavailable& e) {
        // The database did not answer in time: nothing was stored, and the player may send again.
        site_.log.Line(std::string("submission not stored: ") + e.what());
        http::Response busy = Refused(Refusal::Busy);
        for (auto& [name, value] : busy.headers)
            if (name == "X-Veldoran-Result")
                value = "store-unavailable";
        return busy;
    }
    if (a.overSenderLimit)
        return Refused(Refusal::TooManySubmissions);
    if (!a.stored)
        return Refused(Refusal::AlreadyAccepted);
    const bool listed = listsUpToDate_(a.listChange);
    const AcceptedRun run{checked.name, checked.score, checked.wind, a.id, a.overallRank, checked.madeOn.month(), a.monthRank};
    const PageContext context = site_.Pages();
    return Answer(Refusal::None, listed ? AcceptedPage(context, run) : AcceptedUnlistedPage(context, run));
}

}  // namespace site
