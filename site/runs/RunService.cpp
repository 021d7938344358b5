#include "site/runs/RunService.h"

#include "site/Store.h"
#include "site/core/Answers.h"

namespace site {

RunService::RunService(SiteContext& site, ScoreStore& store)
    : site_(site), store_(store), readers_(std::max(1, site.config.runThreads), std::max(1, site.config.runQueue))
{
}

void RunService::Serve(const RunAddress& run, http::Respond respond)
{
    if (run.malformed)
        return respond(LimitAnswer(400));
    const bool queued = readers_.Post([this, run, respond] {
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

http::Response RunService::RunAnswer(const RunAddress& run)
{
    std::optional<int64_t> id = run.id;
    if (run.kind != RunAddress::Kind::Replay)
        id = store_.FindRun(run.wind, run.score, run.name, run.madeOn);
    http::Response r;
    if (id && run.kind == RunAddress::Kind::Find) {
        r.status = 303;
        r.headers = {{"Location", site_.prefix + protocol::RunPagePath(*id).toStdString()}, {"Cache-Control", "no-cache"}};
        return r;
    }
    const std::optional<QByteArray> replay = id ? store_.ReplayOf(*id) : std::nullopt;
    if (!replay)
        return NotFound();
    // The name the game gives a downloaded run's replay, so a browser keeps it under the same.
    r.headers = {{"Content-Type", "application/x-veldoran-replay"},
                 {"Content-Disposition", "attachment; filename=\"VELDORAN_" + std::to_string(*id) + ".RPL\""},
                 {"Cache-Control", "no-cache"}};
    r.body = replay->toStdString();
    return r;
}

}  // namespace site
