#pragma once
// Pages kept as rendered, so that a page GET costs a lookup and not the store. A page is kept
// while it is young (a few seconds) and no list changed since the store was asked for it; the
// cache is bounded in pages and bytes, the oldest going first. Used from any thread.
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace site {

struct CachedPage {
    int status = 200;
    std::string body;
};

class PageCache {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        size_t maxPages = 2048;
        size_t maxBytes = 32 << 20;
        std::chrono::milliseconds maxAge{5000};
    };
    explicit PageCache(Limits limits) : limits_(limits) {}

    // What the store has shown so far: read before asking the store for a page, and given with it to Keep.
    uint64_t Generation() const;
    // The lists changed: every page kept so far is dropped, and so is any made from what the
    // store held before, when it comes to be kept.
    void Changed();

    // The page kept under key when it is still good; null when not.
    std::shared_ptr<const CachedPage> Find(const std::string& key, Clock::time_point now = Clock::now());
    // Keeps a page made from the store as it stood at `generation`; nothing when the lists have
    // changed since, or when the page alone is over the byte bound.
    void Keep(const std::string& key, std::shared_ptr<const CachedPage> page, uint64_t generation,
              Clock::time_point now = Clock::now());

    size_t Pages() const;
    size_t Bytes() const;

private:
    struct Entry {
        std::shared_ptr<const CachedPage> page;
        Clock::time_point madeAt;
        std::list<std::string>::iterator order;
    };
    void Drop(std::map<std::string, Entry>::iterator it);

    const Limits limits_;
    mutable std::mutex mutex_;
    uint64_t generation_ = 0;
    std::map<std::string, Entry> pages_;
    std::list<std::string> order_;  // oldest first
    size_t bytes_ = 0;
};

}  // namespace site
