#pragma once
// The page service: a page for people from the cache when it holds it, which asks nothing of the
// store; else made on a page thread of its own, once for all who ask for it meanwhile, never
// behind a re-play. Here stands the rule for pages the lists have left behind: after a change, a
// page being made again is answered as it was until the new one is in, for at most pageStaleMs;
// and while the store fails, a page kept from before is answered as it was (pageStandInMs).
#include "site/core/SiteContext.h"
#include "site/core/TaskPool.h"
#include "site/pages/PageCache.h"
#include "site/pages/PageRoutes.h"
#include "site/http/Http.h"
#include "site/store/Store.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace site {

class PageService {
public:
    PageService(SiteContext& site, ScoreStore& store);

    void Serve(const PageRequest& request, http::Respond respond);
    // The lists changed: the pages read lately are made again at once, the rest dropped.
    void ListsChanged();

private:
    using Clock = std::chrono::steady_clock;
    // Makes a page on a page thread and answers everyone waiting for it; respond may be empty (a
    // page made again after a change, before anyone asks).
    void MakePageFor(const std::string& key, const PageRequest& request, http::Respond respond);
    void AnswerWaiters(const std::string& key, const CachedPage& page);

    SiteContext& site_;
    ScoreStore& store_;
    PageCache cache_;
    // When a page's making last failed on the store; a failure this recent means it still fails.
    std::atomic<Clock::time_point> storeFailedAt_{};
    static constexpr std::chrono::seconds kStoreFailingFor{10};
    std::mutex makingMutex_;
    std::map<std::string, std::vector<http::Respond>> beingMade_;
    TaskPool makers_;  // last: its tasks end before what they use goes
};

}  // namespace site
