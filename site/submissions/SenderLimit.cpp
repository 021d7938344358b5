#include "site/submissions/SenderLimit.h"

#include <sodium.h>

#include <algorithm>
#include <climits>
#include <new>
#include <random>

namespace site {

SenderLimit::SenderLimit(int perMinute, size_t senders)
    : perMinute_(perMinute), sets_(1), start_(Clock::now()), places_(nullptr, &std::free)
{
    while (sets_ * kWays < senders)
        sets_ *= 2;
    places_.reset(static_cast<Place*>(std::calloc(sets_ * kWays, sizeof(Place))));
    if (!places_)
        throw std::bad_alloc();
    std::random_device random;
    for (unsigned char& b : hashKey_)
        b = static_cast<unsigned char>(random());
}

uint64_t SenderLimit::Key(std::string_view sender) const
{
    uint64_t key = 0;
    static_assert(crypto_shorthash_BYTES == sizeof key && crypto_shorthash_KEYBYTES == 16);
    crypto_shorthash(reinterpret_cast<unsigned char*>(&key), reinterpret_cast<const unsigned char*>(sender.data()),
                     sender.size(), hashKey_.data());
    return key == 0 ? 1 : key;  // 0 marks a free place
}

// Buckets are numbered from kBuckets on at the table's start, so a fresh place's window is empty.
uint32_t SenderLimit::BucketOf(Clock::time_point now) const
{
    const auto since = std::max(Clock::duration::zero(), now - start_);
    return uint32_t(since / kBucket) + kBuckets;
}

// What a place's sender sent in the window that ends with `bucket`.
int SenderLimit::Sent(const Place& p, uint32_t bucket)
{
    const uint32_t age = bucket > p.newest ? bucket - p.newest : 0;
    int sent = 0;
    for (uint32_t i = 0; i + age < kBuckets; ++i)
        sent += p.counts[i];
    return sent;
}

bool SenderLimit::Allow(std::string_view sender, Clock::time_point now)
{
    if (perMinute_ <= 0)
        return true;
    const uint64_t key = Key(sender);
    const uint32_t bucket = BucketOf(now);
    std::lock_guard<std::mutex> lock(mutex_);
    Place* set = places_.get() + (key & (sets_ - 1)) * kWays;
    Place* mine = nullptr;
    Place* spare = nullptr;
    int spareSent = INT_MAX;
    for (int w = 0; w < kWays; ++w) {
        Place& p = set[w];
        if (p.key == key) {
            mine = &p;
            break;
        }
        // A free place first, then one whose window is empty, then the one that sent least.
        const int sent = p.key == 0 ? -1 : Sent(p, bucket);
        if (sent < spareSent || (sent == spareSent && p.newest < spare->newest)) {
            spare = &p;
            spareSent = sent;
        }
    }
    if (!mine) {
        mine = spare;
        *mine = Place{key, bucket, {}};
    }
    // Move the window on to the current bucket.
    if (bucket > mine->newest) {
        const uint32_t age = bucket - mine->newest;
        for (int i = kBuckets - 1; i >= 0; --i)
            mine->counts[i] = uint32_t(i) >= age ? mine->counts[i - age] : 0;
        mine->newest = bucket;
    }
    if (Sent(*mine, bucket) >= perMinute_)
        return false;
    if (mine->counts[0] < UINT16_MAX)
        ++mine->counts[0];
    return true;
}

size_t SenderLimit::Senders(Clock::time_point now) const
{
    const uint32_t bucket = BucketOf(now);
    std::lock_guard<std::mutex> lock(mutex_);
    size_t held = 0;
    for (size_t i = 0; i < Capacity(); ++i)
        held += places_[i].key != 0 && Sent(places_[i], bucket) > 0;
    return held;
}

}  // namespace site
