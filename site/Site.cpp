#include "site/Site.h"

#include "site/Router.h"
#include "site/core/Answers.h"
#include "site/core/SiteContext.h"
#include "site/files/StaticFiles.h"
#include "site/lists/ListService.h"
#include "site/pages/PageService.h"
#include "site/runs/ReplayPool.h"
#include "site/runs/RunService.h"
#include "site/submissions/SubmissionService.h"
#include "site/http/Http.h"

#include <QUrl>

#include <algorithm>
#include <functional>
#include <thread>

namespace site {

namespace {

int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace

// Members go in the reverse of their order here: the router and the services first (the tasks
// they hold in hand finish, their answers going nowhere), then the re-plays, then the server, so
// the connections they answered are let go last.
struct Site::Impl {
    SiteContext site;
    std::unique_ptr<ScoreStore> store;
    http::Server server;
    ReplayPool replays;
    PageService pages;
    // The lists announce a change; the pages made lately are made again.
    ListService lists{site, *store, std::bind_front(&PageService::ListsChanged, &pages)};
    SubmissionService submissions{site, *store, std::bind_front(&ReplayPool::Play, &replays),
                                  std::bind_front(&ListService::UpToDate, &lists)};
    RunService runs{site, *store};
    StaticFiles files{site};
    Router router{site, {submissions, runs, pages, files}};

    Impl(SiteConfig config, std::unique_ptr<ScoreStore> s)
        : site(std::move(config)), store(std::move(s)),
          server(site.config.http, site.config.ioThreads > 0 ? site.config.ioThreads : Cores(),
                 std::bind_front(&Router::Handle, &router),
                 &TransportRefusal,
                 std::bind_front(&SiteLog::Request, &site.log)),
          replays(site.config.replayWorkers > 0 ? site.config.replayWorkers : Cores(), site.config.replayQueue,
                  std::chrono::seconds(site.config.replayWaitSeconds)),
          pages(site, *store)
    {
    }
};

Site::Site(SiteConfig config, std::unique_ptr<ScoreStore> store)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(store)))
{
}

Site::~Site()
{
    impl_->server.Stop();
    impl_->server.Wait();
    impl_->lists.Stop();
}

int Site::Start(const QString& host, int port)
{
    Impl& s = *impl_;
    SiteConfig& config = s.site.config;
    if (!s.files.Open())
        return -1;
    s.lists.Start();
    std::string error;
    const int bound = s.server.Listen(host.toStdString(), port, &error);
    if (bound < 0) {
        s.site.log.Line("cannot listen at " + host.toStdString() + ":" + std::to_string(port) + ": " + error);
        return -1;
    }
    if (config.address.isEmpty()) {
        // The pages name runs by the address the site answers at, unless told the one people use.
        QUrl address;
        address.setScheme(QStringLiteral("http"));
        address.setHost(host);
        address.setPort(bound);
        address.setPath(config.prefix);
        config.address = address.toString();
    }
    s.server.Start();
    s.site.log.Line("serving " + config.publicDir.toStdString() + " at http://" + host.toStdString() + ":" +
                    std::to_string(bound) + s.site.prefix + " (" + s.store->Engine().toStdString() + ")");
    return bound;
}

void Site::Wait() { impl_->server.Wait(); }

void Site::Stop() { impl_->server.Stop(); }

ScoreStore& Site::Store() { return *impl_->store; }

}  // namespace site
