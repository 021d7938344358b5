/*
 * Serves a kept run's replay download and the way from a list record to its run. Serve checks the
 * target, then queues RunAnswer on readers_, so the store is read on the service's own threads. On
 * each path respond is called once: at once for a bad query or a full queue, otherwise by the
 * task. RunAnswer finds the run's id, then either redirects to its page or sends its replay.
 */
#include "site/runs/RunService.h"

#include "site/store/Store.h"
#include "site/core/Answers.h"

namespace site {

using Route = protocol::Route;

RunService::RunService(SiteContext& site, ScoreStore& store)
    : site_(site), store_(store), readers_(std::max(1, site.config.runThreads), std::max(1, site.config.runQueue))
{
}

void RunService::Serve(const protocol::Target& target, http::Respond respond)
{
    // A find whose query is not one.
    if (target.verdict != protocol::Target::Verdict::Found)
        return respond(LimitAnswer(400));
    // The task uses this, so the members it reads must outlive it. readers_ is declared last so
    // that it goes first.
    const bool queued = readers_.Post([this, run = target.address, respond] {
        http::Response answer;
        try {
            answer = RunAnswer(run);
        } catch (const std::exception& e) {
            site_.log.Line(std::string("run not served: ") + e.what());
            answer = Refused(Refusal::Busy);
        }
        respond(std::move(answer));
    });
    if (!queued)
        respond(Refused(Refusal::Busy));
}

http::Response RunService::RunAnswer(const protocol::Address& run)
{
    const Route route = run.row->route;
    std::optional<int64_t> id = run.id;
    // Only a RunReplay target carries its id. A find looks the id up by the record's wind, score,
    // name and date.
    if (route != Route::RunReplay)
        id = store_.FindRun(run.wind, run.score, run.name, run.madeOn);
    http::Response r;
    // A found FindRun answers with a 303 to the run page under site_.prefix. An unfound one falls
    // through to NotFound, because no id means no replay.
    if (id && route == Route::FindRun) {
        r.status = 303;
        r.headers = {{"Location", site_.prefix + protocol::RunPagePath(*id).toStdString()}, {"Cache-Control", "no-cache"}};
        return r;
    }
    const std::optional<QByteArray> replay = id ? store_.ReplayOf(*id) : std::nullopt;
    if (!replay)
        return NotFound();
    // The name the game gives a downloaded run's replay, so a browser keeps it under the same.
    r.headers = {{"Content-Type", "application/x-veldoran-replay"},
                 {"Content-Disposition", "attachment; filename=\"" + protocol::RunReplayFileName(*id).toStdString() + "\""},
                 {"Cache-Control", "no-cache"}};
    r.body = replay->toStdString();
    return r;
}

}  // namespace site
