#pragma once
// The site's HTTP/1.1 server. A few threads wait on every connection at once, so no client holds
// a thread by being slow, and every limit a client could abuse is explicit: the size and line
// count of a request's head and the time it may take to arrive, the body on every framing, the
// time a kept-alive connection may sit idle, the connections and bodies of one address. Requests on one
// connection are answered in order, pipelined or not. Ranges are not served: a GET answers the
// whole file, since nothing the game or the updater fetches needs a part of one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace site::http {

using Clock = std::chrono::steady_clock;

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

struct Request {
    std::string method;
    std::string target;   // as sent, percent escapes and all
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    std::string peer;     // the connecting address
    Clock::time_point start;  // the request's first byte

    // Every value of a header, in order; the name compared without case.
    std::vector<std::string> Headers(std::string_view name) const;
    // The last value of a header; empty when there is none.
    std::string Header(std::string_view name) const;
};

// A file open for answers to send, closed when the last of them is done with it.
struct OpenFile {
    OpenFile(int fd, int64_t size) : fd(fd), size(size) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
    const int64_t size;  // the bytes sent: the file's size when it was opened
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const OpenFile> file;  // set: the body is this file, from its start
    bool close = false;   // close the connection after this answer
};

// What became of one request, for the log.
struct Exchange {
    int status = 0;
    int64_t bodyBytes = 0;
    std::string result;   // the answer's X-Veldoran-Result header, if any
    bool sent = false;    // false: the connection failed before the answer was out
    Clock::duration took{};
};

// Answers one request; respond may be called from any thread, exactly once.
using Respond = std::function<void(Response)>;
using Handler = std::function<void(const std::shared_ptr<const Request>&, Respond)>;
// The answer the server gives by itself when a request breaks a limit: 400, 408, 413, 431, 503.
using RefusalAnswer = std::function<Response(int status)>;
using Logger = std::function<void(const Request&, const Exchange&)>;

class Server {
public:
    // Serves on `threads` threads of its own, each waiting on its share of the connections.
    Server(Limits limits, int threads, Handler handler, RefusalAnswer refusal, Logger log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds with the system's longest listen queue. port 0 takes any free port. Returns the
    // port, or -1 with the reason in *error.
    int Listen(const std::string& host, int port, std::string* error = nullptr);
    // Starts accepting and serving, until Stop().
    void Start();
    void Stop();
    // Returns once the threads have ended.
    void Wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An address in the form it is counted by: IPv4 as it is, an IPv4-mapped IPv6 address as its
// IPv4, other IPv6 as the /64 it belongs to ("2001:db8:1:2::/64"). Empty when text is no address.
std::string AddressGroup(std::string_view text);
// The address written plainly (IPv6 in its shortest form); empty when text is no address.
std::string CanonicalAddress(std::string_view text);

// Text for one field of a log line: bytes outside printable ASCII, spaces and backslashes
// written as \xNN, so no field can end the line or pass for another.
std::string LogField(std::string_view text);
// Text for a free-text log line: the same, but spaces and other printable text kept.
std::string LogText(std::string_view text);

}  // namespace site::http
