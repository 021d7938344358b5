#pragma once
// HTTP/1.1 over raw loopback sockets, byte for byte as a client (or an attacker) writes it: a
// connection from a chosen 127.x.y.z address, and a reader of answers that follows
// Content-Length, chunked framing and answers read to the close. Shared by the site's tests of
// its request limits and by the site-against-nginx benchmark. Loopback only: every connection
// goes to 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sitetest::wire {

// One answer as read off the wire. Header names in lower case.
struct Answer {
    int status = 0;
    std::multimap<std::string, std::string> headers;
    std::string body;
    size_t bodyBytes = 0;  // counted even when the body is not kept
    std::string Header(const std::string& lowerName) const
    {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Reads one answer at a time from bytes fed as they arrive.
class AnswerReader {
public:
    explicit AnswerReader(bool keepBody = true, size_t maxHead = 64 * 1024) : keepBody_(keepBody), maxHead_(maxHead) {}

    // Takes bytes up to the end of one answer; returns how many it took. Done() or Bad() then
    // tells whether an answer is complete or the bytes are not HTTP.
    size_t Feed(const char* data, size_t n)
    {
        size_t used = 0;
        while (used < n && state_ != State::Done && state_ != State::Bad) {
            const char* p = data + used;
            const size_t left = n - used;
            switch (state_) {
            case State::Head:
            case State::ChunkSize:
            case State::ChunkEnd:
            case State::Trailer: {
                const void* nl = memchr(p, '\n', left);
                const size_t take = nl ? size_t(static_cast<const char*>(nl) - p) + 1 : left;
                line_.append(p, take);
                used += take;
                if (line_.size() > maxHead_)
                    state_ = State::Bad;
                else if (nl)
                    Line();
                break;
            }
            case State::Body:
            case State::ChunkData: {
                const size_t take = size_t(std::min<uint64_t>(left, remaining_));
                if (keepBody_)
                    answer_.body.append(p, take);
                answer_.bodyBytes += take;
                remaining_ -= take;
                used += take;
                if (remaining_ == 0)
                    state_ = state_ == State::Body ? State::Done : State::ChunkEnd;
                break;
            }
            case State::ToClose:
                if (keepBody_)
                    answer_.body.append(p, left);
                answer_.bodyBytes += left;
                used += left;
                break;
            default:
                break;
            }
        }
        return used;
    }
    // The server closed the connection: an answer framed by the close is complete.
    void Closed()
    {
        if (state_ == State::ToClose)
            state_ = State::Done;
    }
    bool Done() const { return state_ == State::Done; }
    bool Bad() const { return state_ == State::Bad; }
    // Anything of an answer received yet.
    bool Started() const { return state_ != State::Head || !line_.empty() || answer_.status != 0; }
    const Answer& Current() const { return answer_; }
    Answer Take()
    {
        Answer a = std::move(answer_);
        answer_ = {};
        noBody_ = false;
        state_ = State::Head;
        line_.clear();
        headBytes_ = 0;
        return a;
    }
    // The request was a HEAD: the next answer has no body whatever it says.
    void ExpectNoBody() { noBody_ = true; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, ToClose, Done, Bad };

    void Line()
    {
        std::string line = std::move(line_);
        line_.clear();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        switch (state_) {
        case State::Head:
            headBytes_ += line.size() + 2;
            if (headBytes_ > maxHead_) {
                state_ = State::Bad;
            } else if (answer_.status == 0) {
                // "HTTP/1.1 200 OK"
                if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) {
                    state_ = State::Bad;
                    return;
                }
                answer_.status = atoi(line.c_str() + 9);
            } else if (line.empty()) {
                EndOfHead();
            } else {
                const size_t colon = line.find(':');
                if (colon == std::string::npos) {
                    state_ = State::Bad;
                    return;
                }
                std::string name = line.substr(0, colon);
                for (char& c : name)
                    c = char(tolower(static_cast<unsigned char>(c)));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                value.erase(value.find_last_not_of(" \t") + 1);
                answer_.headers.emplace(std::move(name), std::move(value));
            }
            break;
        case State::ChunkSize: {
            char* end = nullptr;
            const unsigned long long size = strtoull(line.c_str(), &end, 16);
            if (end == line.c_str()) {
                state_ = State::Bad;
            } else if (size == 0) {
                state_ = State::Trailer;
            } else {
                remaining_ = size;
                state_ = State::ChunkData;
            }
            break;
        }
        case State::ChunkEnd:
            state_ = line.empty() ? State::ChunkSize : State::Bad;
            break;
        case State::Trailer:
            if (line.empty())
                state_ = State::Done;
            break;
        default:
            break;
        }
    }

    void EndOfHead()
    {
        const std::string te = answer_.Header("transfer-encoding");
        const std::string cl = answer_.Header("content-length");
        if (answer_.status == 100) {  // an interim answer: the real one follows
            answer_ = {};
            headBytes_ = 0;
            return;
        }
        if (noBody_ || answer_.status == 204 || answer_.status == 304) {
            state_ = State::Done;
        } else if (te.find("chunked") != std::string::npos) {
            state_ = State::ChunkSize;
        } else if (!cl.empty()) {
            remaining_ = strtoull(cl.c_str(), nullptr, 10);
            state_ = remaining_ == 0 ? State::Done : State::Body;
        } else {
            state_ = State::ToClose;
        }
    }

    bool keepBody_;
    size_t maxHead_;
    bool noBody_ = false;
    State state_ = State::Head;
    std::string line_;
    size_t headBytes_ = 0;
    uint64_t remaining_ = 0;
    Answer answer_;
};

inline in_addr_t Loopback(const char* dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// The n-th address of a block of loopback addresses: 127.<block>.<n / 250>.<n % 250 + 1>.
inline in_addr_t LoopbackFromBlock(int block, int n)
{
    return htonl((127u << 24) | (uint32_t(block) << 16) | (uint32_t(n / 250) << 8) | uint32_t(n % 250 + 1));
}

inline std::string AddressText(in_addr_t a)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = a;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// A socket bound to `from` (any free port, chosen at connect so many connections can share the
// address) and connecting to 127.0.0.1:port; non-blocking when asked. -1 when it cannot.
inline int ConnectFrom(in_addr_t from, int port, bool nonBlocking)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = from;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(uint16_t(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

inline int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A blocking connection with a deadline on every wait: nothing here can hang a test.
class Connection {
public:
    // Bodies of answers are kept, or only counted (keepBodies false: a flood's answer of
    // hundreds of MiB costs the reader nothing).
    Connection(const char* from, int port, bool keepBodies = true) : Connection(Loopback(from), port, keepBodies) {}
    Connection(in_addr_t from, int port, bool keepBodies = true)
        : fd_(ConnectFrom(from, port, true)), reader_(keepBodies)
    {
        if (fd_ >= 0) {
            pollfd p{fd_, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            if (poll(&p, 1, 5000) != 1 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
    }
    ~Connection()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return fd_ >= 0; }

    // Writes all of `bytes` within the time; false when the peer closed or the time ran out.
    bool Send(std::string_view bytes, int timeoutMs = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (fd_ >= 0 && !bytes.empty()) {
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, MsLeft(deadline)) <= 0)
                    return false;
            } else {
                return false;
            }
        }
        return fd_ >= 0;
    }

    // The next answer, read within the time; none when the connection closed or the time ran out
    // before a whole answer came. Bodies beyond maxBody bytes are counted, not kept, and the
    // read stops there (a server sending far more than asked is seen without reading it all).
    std::optional<Answer> Read(int timeoutMs = 5000, size_t maxBody = 64 * 1024 * 1024)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (!pending_.empty()) {
                const size_t used = reader_.Feed(pending_.data(), pending_.size());
                pending_.erase(0, used);
            }
            if (reader_.Done())
                return reader_.Take();
            if (reader_.Bad() || reader_.Current().bodyBytes > maxBody) {
                Answer partial = reader_.Take();
                last_ = partial;
                return std::nullopt;
            }
            if (closed_) {
                reader_.Closed();
                if (reader_.Done())
                    return reader_.Take();
                last_ = reader_.Take();
                return std::nullopt;
            }
            if (!Receive(deadline))
                return std::nullopt;
        }
    }

    // The next answer is to a HEAD: it has no body whatever it says.
    void ExpectNoBody() { reader_.ExpectNoBody(); }

    // What was read of an answer that did not complete (its status, its first body bytes).
    const Answer& Partial() const { return last_; }

    // Waits until the server closes the connection, reading (and keeping) what it sends before;
    // true when it closed (an orderly close or a reset) within the time.
    bool ClosedWithin(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!closed_)
            if (!Receive(deadline))
                return closed_;
        return true;
    }
    bool Closed() const { return closed_; }
    bool Reset() const { return reset_; }
    // Bytes received and not yet taken as an answer.
    const std::string& Unread() const { return pending_; }

private:
    // Waits for bytes or the close; false when the time ran out.
    bool Receive(Clock::time_point deadline)
    {
        if (fd_ < 0) {
            closed_ = true;
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, MsLeft(deadline));
        if (ready <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            pending_.append(buffer, size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            reset_ = n < 0;
            closed_ = true;
        }
        return true;
    }

    int fd_ = -1;
    AnswerReader reader_;
    std::string pending_;
    Answer last_;
    bool closed_ = false;
    bool reset_ = false;
};

// A GET as a client writes it.
inline std::string Get(const std::string& path, const std::string& extraHeaders = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

}  // namespace sitetest::wire
