#pragma once
// A request as the handler sees it, the answer it gives, and what became of the exchange.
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

}  // namespace site::http
