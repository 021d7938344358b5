#pragma once
// Pages kept as rendered, so that a page GET costs a lookup and not the store. A page is current
// while it is young (a few seconds) and its making began after the lists last changed. When the
// lists change, the pages asked for lately are to be made again at once (Changed() names them)
// and the rest are dropped; until its new making is in, a page so named may still be answered
// for a short while (the page service decides, knowing what is being made), so that a busy site's
// readers do not all wait on the store after every change. A page past its age is still kept
// for a while (staleIfError), answered only when its making anew fails: a store that does not
// answer costs those pages nothing. Bounded in pages and bytes, the oldest going first. Used
// from any thread.
#include "site/pages/PageRoutes.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
        // How long past its making a page stands in when the store cannot make it anew.
        std::chrono::milliseconds staleIfError{std::chrono::minutes(10)};
        // A change of the lists names at most this many pages to make again: those asked for
        // within the window, the latest first.
        size_t maxRemade = 32;
        std::chrono::milliseconds askedWithin{2000};
    };
    explicit PageCache(Limits limits) : limits_(limits) {}

    struct Found {
        std::shared_ptr<const CachedPage> page;  // null: nothing kept
        bool current = false;                    // made since the lists last changed
    };
    // The page kept under key, young enough; current or not.
    Found Find(const std::string& key, Clock::time_point now = Clock::now());
    // The page kept under key however old, within staleIfError: for when the store cannot make it.
    std::shared_ptr<const CachedPage> Stale(const std::string& key, Clock::time_point now = Clock::now());
    // Keeps a page whose making began at `began` (before the store was asked), unless a page
    // begun later is kept already, or the page alone is over the byte bound.
    void Keep(const std::string& key, const PageRequest& request, std::shared_ptr<const CachedPage> page,
              Clock::time_point began, Clock::time_point now = Clock::now());
    void Drop(const std::string& key);

    // The lists changed: no page kept so far is current. Gives the pages to make again (kept,
    // asked for lately); every other page is found no more, kept only for Stale().
    std::vector<std::pair<std::string, PageRequest>> Changed(Clock::time_point now = Clock::now());
    // How long ago the lists last changed.
    Clock::duration SinceChange(Clock::time_point now = Clock::now()) const;

    size_t Pages() const;
    size_t Bytes() const;

private:
    struct Entry {
        std::shared_ptr<const CachedPage> page;
        PageRequest request;
        Clock::time_point began, madeAt, askedAt;
        std::list<std::string>::iterator order;
        bool standIn = false;  // left out when the lists changed: kept only for Stale()
    };
    void Drop(std::map<std::string, Entry>::iterator it);

    const Limits limits_;
    mutable std::mutex mutex_;
    Clock::time_point changedAt_{};
    std::map<std::string, Entry> pages_;
    std::list<std::string> order_;  // oldest first
    size_t bytes_ = 0;
};

}  // namespace site
