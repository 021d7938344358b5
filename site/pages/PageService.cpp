#include "site/pages/PageService.h"

#include "site/pages/PageMaker.h"

#include <memory>

namespace site {

namespace {

http::Response PageAnswer(const CachedPage& page)
{
    http::Response r;
    r.status = page.status;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}, {"Cache-Control", "no-cache"}};
    r.body = page.body;
    return r;
}

}  // namespace

PageService::PageService(SiteContext& site, ScoreStore& store)
    : site_(site), store_(store),
      cache_({site.config.pageCachePages, site.config.pageCacheBytes, std::chrono::milliseconds(site.config.pageCacheMs),
              std::chrono::milliseconds(site.config.pageStandInMs)}),
      makers_(std::max(1, site.config.pageThreads), std::max(1, site.config.pageQueue))
{
}

void PageService::Serve(const PageRequest& request, http::Respond respond)
{
    if (request.kind == PageRequest::Kind::SendHowTo || request.kind == PageRequest::Kind::Bad)
        return respond(PageAnswer(MakePage(store_, site_.Pages(), request)));  // asks nothing of the store
    const std::string key = request.Key();
    const PageCache::Found kept = cache_.Find(key);
    if (kept.page && kept.current)
        return respond(PageAnswer(*kept.page));
    {
        std::lock_guard<std::mutex> lock(makingMutex_);
        if (kept.page && beingMade_.count(key) && cache_.SinceChange() < std::chrono::milliseconds(site_.config.pageStaleMs))
            return respond(PageAnswer(*kept.page));
    }
    // While the store fails, a page kept from before is answered at once as it was, and one
    // making at a time tries the store again.
    if (Clock::now() - storeFailedAt_.load() < kStoreFailingFor) {
        if (const auto stale = cache_.Stale(key)) {
            MakePageFor(key, request, {});
            return respond(PageAnswer(*stale));
        }
    }
    MakePageFor(key, request, std::move(respond));
}

void PageService::ListsChanged()
{
    // A page made before may show a list as it no longer stands.
    for (const auto& [key, request] : cache_.Changed())
        MakePageFor(key, request, nullptr);
}

void PageService::MakePageFor(const std::string& key, const PageRequest& request, http::Respond respond)
{
    {
        std::lock_guard<std::mutex> lock(makingMutex_);
        auto [it, first] = beingMade_.try_emplace(key);
        if (respond)
            it->second.push_back(std::move(respond));
        if (!first)
            return;
    }
    const bool queued = makers_.Post([this, request, key] {
        // Taken before the store is asked: a change of the lists from now on makes the page old.
        const Clock::time_point began = Clock::now();
        auto made = std::make_shared<CachedPage>();
        try {
            *made = MakePage(store_, site_.Pages(), request);
            storeFailedAt_ = Clock::time_point{};
        } catch (const std::exception& e) {
            site_.log.Line(std::string("page not made: ") + e.what());
            storeFailedAt_ = Clock::now();
            // The page kept from before stands in while the store cannot answer.
            if (const auto stale = cache_.Stale(key))
                return AnswerWaiters(key, *stale);
            *made = {503, BusyPage(nullptr).toStdString()};
        }
        if (made->status == 200)
            cache_.Keep(key, request, made, began);
        else
            cache_.Drop(key);
        AnswerWaiters(key, *made);
    });
    if (!queued) {
        const auto stale = cache_.Stale(key);
        AnswerWaiters(key, stale ? *stale : CachedPage{503, BusyPage(nullptr).toStdString()});
    }
}

void PageService::AnswerWaiters(const std::string& key, const CachedPage& page)
{
    std::vector<http::Respond> waiting;
    {
        std::lock_guard<std::mutex> lock(makingMutex_);
        const auto it = beingMade_.find(key);
        if (it == beingMade_.end())
            return;
        waiting = std::move(it->second);
        beingMade_.erase(it);
    }
    for (http::Respond& respond : waiting)
        respond(PageAnswer(page));
}

}  // namespace site
