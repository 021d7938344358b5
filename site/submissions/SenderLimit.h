#pragma once
// How many submissions one sender (an address, an IPv6 /64) may send a minute, counted in one
// process before a submission costs a re-play. The count is kept in a table of fixed size made
// at the start: a few dozen bytes a sender, and the same few steps a submission however many
// senders it holds. The store counts the senders of every process again in the acceptance's own
// transaction (NewScore::sendsPerMinute), so the limit holds across processes; this one spares
// the re-plays.
//
// A sender's count is kept in 5-second buckets: the current one and the 12 before it. A sender
// is refused while those hold n, so no minute ever holds more than n, and a refused sender waits
// at most 5 s longer than a minute after its n-th.
//
// The table is set-associative: a sender's keyed hash picks a set of 8 places, and a sender new
// to a full set takes the place of the one that sent the fewest in its window (the oldest among
// equals). A flood of distinct senders, each sending once, then only ever displaces senders that
// sent once: a sender who sent more keeps its count, and nobody is refused for the table being
// full. The hash key is drawn at random per table, so no sender can pick the set it falls in.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace site {

class SenderLimit {
public:
    using Clock = std::chrono::steady_clock;

    // Senders a table keeps count of at once by default: 5 MiB at most, resident as used.
    static constexpr size_t kDefaultSenders = size_t(1) << 17;
    static constexpr int kWays = 8;
    static constexpr int kBuckets = 13;
    static constexpr std::chrono::seconds kBucket{5};

    // perMinute 0: no limit. senders is rounded up to a whole number of sets, a power of two.
    explicit SenderLimit(int perMinute, size_t senders = kDefaultSenders);

    // Counts a submission from `sender` (its address group) unless it is over its limit; true
    // when it may go on.
    bool Allow(std::string_view sender) { return Allow(sender, Clock::now()); }
    bool Allow(std::string_view sender, Clock::time_point now);

    // The senders the table holds counts of at `now`, each place looked at: for tests and the
    // benchmark, never on a request's way.
    size_t Senders(Clock::time_point now) const;
    size_t Capacity() const { return sets_ * kWays; }
    size_t MemoryBytes() const { return Capacity() * sizeof(Place); }

private:
    struct Place {
        uint64_t key = 0;       // the sender's keyed hash; 0: free
        uint32_t newest = 0;    // the bucket counts[0] counts
        std::array<uint16_t, kBuckets> counts{};  // counts[i]: sends in bucket newest - i
    };
    static_assert(sizeof(Place) <= 40);

    uint64_t Key(std::string_view sender) const;
    uint32_t BucketOf(Clock::time_point now) const;
    static int Sent(const Place& p, uint32_t bucket);

    int perMinute_;
    size_t sets_;
    std::array<unsigned char, 16> hashKey_{};
    Clock::time_point start_;
    mutable std::mutex mutex_;
    // calloc'd: a page becomes resident only once a sender falls in it.
    std::unique_ptr<Place[], decltype(&std::free)> places_;
};

}  // namespace site
