#include "site/pages/PageCache.h"

#include <algorithm>

namespace site {

namespace {

// A kept page's weight: its body and its key, with a little for the bookkeeping.
size_t Weight(const std::string& key, const CachedPage& page) { return key.size() + page.body.size() + 128; }

}  // namespace

PageCache::Found PageCache::Find(const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(key);
    if (it == pages_.end())
        return {};
    // Past both ages the entry is dropped on lookup. With maxAge 5 s and staleIfError 10 min, a
    // page made 11 min ago goes here, while one made 6 s ago is kept but not found.
    if (now - it->second.madeAt >= std::max(limits_.maxAge, limits_.staleIfError)) {
        Drop(it);
        return {};
    }
    if (now - it->second.madeAt >= limits_.maxAge || it->second.standIn)
        return {};  // kept only to stand in while the store cannot answer
    // Only a found page counts as asked; Changed ranks pages by this time.
    it->second.askedAt = now;
    return {it->second.page, it->second.began >= changedAt_};
}

std::shared_ptr<const CachedPage> PageCache::Stale(const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(key);
    if (it == pages_.end() || now - it->second.madeAt >= std::max(limits_.maxAge, limits_.staleIfError))
        return nullptr;
    return it->second.page;
}

void PageCache::Keep(const std::string& key, const PageRequest& request, std::shared_ptr<const CachedPage> page,
                     Clock::time_point began, Clock::time_point now)
{
    // The weight is computed before taking the lock. A page heavier than the whole byte bound, or
    // any page when maxPages is 0, is never kept.
    const size_t weight = Weight(key, *page);
    std::lock_guard<std::mutex> lock(mutex_);
    if (weight > limits_.maxBytes || limits_.maxPages == 0)
        return;
    Clock::time_point askedAt = now;
    if (const auto it = pages_.find(key); it != pages_.end()) {
        // This stops a slow making that began earlier from replacing a newer one; a making that
        // began at the same instant replaces it.
        if (it->second.began > began)
            return;  // a later making is kept already
        // A remade page inherits the old entry's askedAt, so its reading history survives. The new
        // entry has standIn false and madeAt now.
        askedAt = it->second.askedAt;
        Drop(it);
    }
    // Evicts from the front of order_, the longest kept, since a replaced key is appended anew.
    // The loop relies on every key in order_ being in pages_.
    while (!order_.empty() && (pages_.size() >= limits_.maxPages || bytes_ + weight > limits_.maxBytes))
        Drop(pages_.find(order_.front()));
    order_.push_back(key);
    pages_.emplace(key, Entry{std::move(page), request, began, now, askedAt, std::prev(order_.end())});
    bytes_ += weight;
}

void PageCache::Drop(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = pages_.find(key); it != pages_.end())
        Drop(it);
}

std::vector<std::pair<std::string, PageRequest>> PageCache::Changed(Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every page whose making began before now stops being current in Find.
    changedAt_ = now;
    std::vector<std::map<std::string, Entry>::iterator> asked;
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (now - it->second.askedAt < limits_.askedWithin && now - it->second.madeAt < limits_.maxAge && !it->second.standIn)
            asked.push_back(it);
    std::sort(asked.begin(), asked.end(), [](const auto& a, const auto& b) { return a->second.askedAt > b->second.askedAt; });
    asked.resize(std::min(asked.size(), limits_.maxRemade));
    std::vector<std::pair<std::string, PageRequest>> remake;
    for (const auto& it : asked)
        remake.emplace_back(it->first, it->second.request);
    // The named pages keep standIn false, so Find still answers them (not current) while they are
    // made again.
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (std::find(asked.begin(), asked.end(), it) == asked.end())
            it->second.standIn = true;
    return remake;
}

PageCache::Clock::duration PageCache::SinceChange(Clock::time_point now) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now - changedAt_;
}

// The caller holds mutex_ and passes a valid iterator; the stored list iterator lets the order
// node go without a search.
void PageCache::Drop(std::map<std::string, Entry>::iterator it)
{
    bytes_ -= Weight(it->first, *it->second.page);
    order_.erase(it->second.order);
    pages_.erase(it);
}

size_t PageCache::Pages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pages_.size();
}

size_t PageCache::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

}  // namespace site
