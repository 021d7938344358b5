/*
 * Keeps rendered pages in a map keyed by text, beside a list of the same keys in the order they
 * were kept, so the oldest is at the list's front. Each entry holds its iterator into that list.
 * Drop is the one place that removes from both and takes the page's weight off bytes_. A
 * generation counter, raised by Changed, lets Keep refuse a page made from the store before the
 * last change. Every public method takes the one mutex.
 */
#include "site/PageCache.h"

namespace site {

namespace {

// A kept page's weight: its body and its key, with a little for the bookkeeping.
size_t Weight(const std::string& key, const CachedPage& page) { return key.size() + page.body.size() + 128; }

}  // namespace

uint64_t PageCache::Generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void PageCache::Changed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    pages_.clear();
    order_.clear();
    bytes_ = 0;
}

std::shared_ptr<const CachedPage> PageCache::Find(const std::string& key, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = pages_.find(key);
    if (it == pages_.end())
        return nullptr;
    // Age counts from Keep's `now`, not from when the store was read. An expired page is dropped
    // on lookup; nothing sweeps the cache otherwise.
    if (now - it->second.madeAt >= limits_.maxAge) {
        Drop(it);
        return nullptr;
    }
    return it->second.page;
}

void PageCache::Keep(const std::string& key, std::shared_ptr<const CachedPage> page, uint64_t generation,
                     Clock::time_point now)
{
    // Weighed before the lock is taken, since the page's body does not change.
    const size_t weight = Weight(key, *page);
    std::lock_guard<std::mutex> lock(mutex_);
    // A page made before the last Changed carries an older generation and is refused here, so no
    // stale page outlives a change to the lists.
    if (generation != generation_ || weight > limits_.maxBytes || limits_.maxPages == 0)
        return;
    if (const auto it = pages_.find(key); it != pages_.end())
        Drop(it);
    // Evicts the oldest until one more page fits both bounds. With 2048 pages kept and maxPages
    // 2048, one goes. Because weight is already known to be within maxBytes, an emptied cache
    // always has room.
    while (!order_.empty() && (pages_.size() >= limits_.maxPages || bytes_ + weight > limits_.maxBytes))
        Drop(pages_.find(order_.front()));
    order_.push_back(key);
    pages_.emplace(key, Entry{std::move(page), now, std::prev(order_.end())});
    bytes_ += weight;
}

// Expects mutex_ held and `it` valid; the list iterator stays valid because std::list erases do
// not move other nodes.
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
