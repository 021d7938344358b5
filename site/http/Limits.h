#pragma once
// What one request and one client may take of the site's HTTP server.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace site::http {

struct Limits {
    size_t maxHeaderBytes = 8 * 1024;              // the request line and every header line
    int maxHeaderLines = 64;
    int64_t maxBodyBytes = 512 * 1024;             // on every framing: Content-Length or chunked
    std::chrono::milliseconds headDeadline{10'000};  // from a request's first byte to its last header
    std::chrono::milliseconds bodyDeadline{30'000};  // from the head to the body's last byte
    // A body must keep coming: no longer than bodyReadTimeout between two reads, and after
    // bodyRateGrace at least minBodyBytesPerSecond on average since its head, so a few slow
    // bodies cannot hold their slots for the whole body deadline.
    std::chrono::milliseconds bodyReadTimeout{5'000};
    std::chrono::milliseconds bodyRateGrace{3'000};
    int64_t minBodyBytesPerSecond = 2048;
    std::chrono::milliseconds idleTimeout{5'000};    // a kept-alive connection with no next request
    std::chrono::milliseconds writeDeadline{120'000};  // to send one answer
    int connectionsPerAddress = 64;                // an IPv6 address counts with its /64
    int maxConnections = 10'000;
    int maxBodiesAtOnce = 64;                      // bodies being read at once; the rest are told "busy"
    int bodiesPerAddress = 4;                      // of those, the most one address (IPv6: /64) may hold
};

}  // namespace site::http
