#pragma once
// What every HTTP client behind Transfer shares: which answer carries a file, when a transfer is
// out of time or past its byte limit, and the window-side steps of an open transfer. Each client
// (libcurl on Linux, WinHTTP on Windows) derives its open transfer from Session.
#include "online/Download.h"
#include "platform/Host.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace online::detail {

using Clock = std::chrono::steady_clock;

// How long one wait for the network lasts before window events are handled again.
constexpr std::chrono::milliseconds kPollInterval{20};

// Only a final 2xx answer carries the file. 204 and 205 say there is no content, and 206 is a
// part that was never asked for; 1xx and 3xx that reach us were not followed.
bool FinalAnswerWithContent(long status);

// A body of this many bytes stays within a byte limit of maxBytes (0: no limit).
inline bool WithinByteLimit(int64_t bytes, int64_t maxBytes)
{
    return maxBytes <= 0 || bytes <= maxBytes;
}

// One open transfer, driven from the window thread by Transfer.
class Session {
public:
    Session(plat::Host& host, const TransferLimits& limits);
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the request and waits, handling window events, until the final answer's headers
    // came or the transfer ended. True when that answer carries a file within the limits.
    virtual bool WaitForAnswer() = 0;
    // The next piece of the body, at most kChunkSize bytes; 0 at its end or after a failure.
    virtual int ReadChunk(ChunkBuffer& buffer) = 0;
    // The transfer ended without error and every byte of the body was read.
    virtual bool BodyComplete() const = 0;

    int64_t Total() const { return total_; }
    bool Abandoned() const { return abandoned_; }

    // Handles pending window events, then asks whether the transfer is still wanted; a cancel
    // ends it as failed.
    void Pump();

protected:
    // The client has ended the transfer (whole or failed).
    virtual bool Ended() const = 0;
    // Stops the client's transfer at once; its reads give nothing more.
    virtual void Stop() = 0;

    // Ends the transfer as failed.
    void Abandon();
    // Ends the transfer as failed when it has waited too long: nothing arrived for the stall
    // limit, or the deadline has passed, however steadily bytes trickle in.
    void CheckTime(Clock::time_point now);
    // Something arrived (headers or body bytes): the stall limit counts from now.
    void Arrived(Clock::time_point now) { lastActivity_ = now; }
    // A body of this many bytes stays within the byte limit.
    bool WithinLimit(int64_t bytes) const { return WithinByteLimit(bytes, limits_.maxBytes); }
    // Whether the final answer, with this status, carries a file: content, an announced length
    // within the limit, and no failure so far.
    bool AnswerCarriesFile(long status, bool failed) const;

    plat::Host& host_;
    const TransferLimits limits_;
    int64_t total_ = -1;  // the announced length, or -1

private:
    Clock::time_point started_;
    Clock::time_point lastActivity_;
    bool abandoned_ = false;
};

// The client's transfer of url, not started yet; null when the client cannot make one.
std::unique_ptr<Session> NewSession(const QString& url, plat::Host& host, const TransferLimits& limits);

}  // namespace online::detail
