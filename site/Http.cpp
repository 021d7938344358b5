#include "site/Http.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <strings.h>
#include <thread>
#include <unordered_map>

namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

OpenFile::~OpenFile()
{
    if (fd >= 0)
        close(fd);
}

std::vector<std::string> Request::Headers(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0)
            values.push_back(v);
    return values;
}

std::string Request::Header(std::string_view name) const
{
    std::vector<std::string> values = Headers(name);
    return values.empty() ? std::string() : values.back();
}

namespace {

// An address in binary: 4 or 16 bytes, an IPv4-mapped IPv6 address made IPv4.
std::optional<std::vector<unsigned char>> ParseAddress(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    const std::string s(text);
    unsigned char bytes[16];
    if (inet_pton(AF_INET, s.c_str(), bytes) == 1)
        return std::vector<unsigned char>(bytes, bytes + 4);
    if (inet_pton(AF_INET6, s.c_str(), bytes) == 1) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (memcmp(bytes, mapped, 12) == 0)
            return std::vector<unsigned char>(bytes + 12, bytes + 16);
        return std::vector<unsigned char>(bytes, bytes + 16);
    }
    return std::nullopt;
}

std::string AddressText(const std::vector<unsigned char>& bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

}  // namespace

std::string CanonicalAddress(std::string_view text)
{
    const auto bytes = ParseAddress(text);
    return bytes ? AddressText(*bytes) : std::string();
}

std::string AddressGroup(std::string_view text)
{
    auto bytes = ParseAddress(text);
    if (!bytes)
        return {};
    if (bytes->size() == 4)
        return AddressText(*bytes);
    std::fill(bytes->begin() + 8, bytes->end(), 0);
    return AddressText(*bytes) + "/64";
}

namespace {

// The bytes for which keep(b) is false written as \xNN, and backslashes always.
template <typename Keep>
std::string Escaped(std::string_view text, Keep keep)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (keep(b) && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

}  // namespace

std::string LogField(std::string_view text)
{
    const std::string out = Escaped(text, [](unsigned char b) { return b > 0x20 && b < 0x7f; });
    return out.empty() ? std::string("-") : out;
}

std::string LogText(std::string_view text)
{
    return Escaped(text, [](unsigned char b) { return b >= 0x20 && b != 0x7f; });
}

namespace {

// A request's target as a path: an absolute-form target ("http://host/path?q") read as the path
// and query it names, any other form as it stands.
std::string OriginForm(std::string_view target)
{
    const size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || target.empty() || target[0] == '/')
        return std::string(target);
    const std::string_view name = target.substr(0, scheme);
    if (!beast::iequals(name, "http") && !beast::iequals(name, "https"))
        return std::string(target);
    const size_t path = target.find_first_of("/?", scheme + 3);
    if (path == std::string_view::npos)
        return "/";
    if (target[path] == '?')
        return "/" + std::string(target.substr(path));
    return std::string(target.substr(path));
}

// Places of one kind (connections, bodies being read), counted for the server and for each
// address group.
struct Slots {
    std::unordered_map<std::string, int> perGroup;
    int total = 0;

    bool Take(const std::string& group, int most, int mostPerGroup)
    {
        if (total >= most)
            return false;
        const auto [it, added] = perGroup.try_emplace(group, 0);
        if (it->second >= mostPerGroup) {
            if (added)
                perGroup.erase(it);
            return false;
        }
        ++it->second;
        ++total;
        return true;
    }
    void Give(const std::string& group)
    {
        --total;
        if (const auto it = perGroup.find(group); it != perGroup.end() && --it->second <= 0)
            perGroup.erase(it);
    }
};

// What every connection of a server shares: the limits, the handler and the counts.
struct Shared {
    Limits limits;
    Handler handler;
    RefusalAnswer refusal;
    Logger log;

    std::mutex mutex;
    Slots connections;
    Slots bodies;  // bodies being read: one of the server's few, and one of its address's fewer

    bool Admit(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connections.Take(group, limits.maxConnections, limits.connectionsPerAddress);
    }
    void Leave(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        connections.Give(group);
    }
    bool TakeBody(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.Take(group, limits.maxBodiesAtOnce, limits.bodiesPerAddress);
    }
    void ReleaseBody(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.Give(group);
    }
};

// One client connection, its operations run one at a time on its own strand. It waits for a
// request, reads its head and body within their limits, hands it to the handler, writes the
// answer, and waits for the next; a limit broken is answered, and the connection closed.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Shared> shared, std::string peer, std::string group)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(std::move(shared)),
          peer_(std::move(peer)), group_(std::move(group))
    {
    }
    ~Connection()
    {
        ReleaseBody();
        shared_->Leave(group_);
    }

    void Start()
    {
        error_code ignored;
        socket_.native_non_blocking(true, ignored);  // sendfile must not block the thread
        WaitForRequest();
    }
    asio::any_io_executor Executor() { return socket_.get_executor(); }

private:
    enum class Phase { Idle, Head, Body, Handling, Writing, Closing };

    // The deadline of the phase: when it passes, the socket's operations are cancelled. The timer
    // is moved only when a deadline comes sooner than it is set for; set for too soon, it goes
    // off and waits again. Most phases of most requests then cost no timer operation, where
    // moving it every phase cost a system call each on a connection per request.
    void Arm(std::chrono::milliseconds after)
    {
        deadline_ = Clock::now() + after;
        if (timerSet_ && timer_.expiry() <= deadline_)
            return;
        timerSet_ = true;
        timer_.expires_at(deadline_);  // the wait already set, if any, ends as cancelled
        WaitForDeadline();
    }
    void Disarm() { deadline_ = Clock::time_point::max(); }

    void WaitForDeadline()
    {
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->OnTimer();
        });
    }
    void OnTimer()
    {
        if (deadline_ == Clock::time_point::max()) {
            timerSet_ = false;
            return;
        }
        if (Clock::now() < deadline_) {
            timer_.expires_at(deadline_);
            return WaitForDeadline();
        }
        timerSet_ = false;
        deadline_ = Clock::time_point::max();
        TimedOut();
    }

    void TimedOut()
    {
        timedOut_ = true;
        error_code ignored;
        socket_.cancel(ignored);
        if (phase_ == Phase::Idle || phase_ == Phase::Writing || phase_ == Phase::Closing)
            Close();
    }

    void WaitForRequest()
    {
        timedOut_ = false;
        if (buffer_.size() > 0)
            return ReadHead();  // the next request is here already (pipelined)
        phase_ = Phase::Idle;
        Arm(shared_->limits.idleTimeout);
        socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
            if (ec || n == 0 || self->phase_ != Phase::Idle)
                return self->Close();
            self->buffer_.commit(n);
            self->ReadHead();
        });
    }

    void ReadHead()
    {
        phase_ = Phase::Head;
        request_ = std::make_shared<Request>();
        request_->peer = peer_;
        request_->start = Clock::now();
        Arm(shared_->limits.headDeadline);
        parser_.emplace();
        parser_->header_limit(uint32_t(std::min<size_t>(shared_->limits.maxHeaderBytes, UINT32_MAX)));
        parser_->body_limit(uint64_t(shared_->limits.maxBodyBytes));
        ParseHead();
    }

    // The head is read whole before the parser sees it, so its raw lines can be checked for
    // what the parser would let through.
    void ParseHead()
    {
        const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        const size_t end = held.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (held.size() > shared_->limits.maxHeaderBytes)
                return OnHead(bhttp::error::header_limit);
            socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
                if (ec)
                    return self->OnHead(ec == asio::error::eof && self->buffer_.size() > 0
                                            ? error_code(bhttp::error::partial_message) : ec);
                self->buffer_.commit(n);
                self->ParseHead();
            });
            return;
        }
        // A line continued by leading white space (obs-fold): refused, as the proxies in front
        // would, so no two readers of one head can see different fields.
        const std::string_view head = held.substr(0, end + 2);
        if (head.find("\n ") != std::string_view::npos || head.find("\n\t") != std::string_view::npos)
            return OnHead(bhttp::error::bad_field);
        error_code ec;
        const size_t used = parser_->put(asio::buffer(held.data(), end + 4), ec);
        buffer_.consume(used);
        if (!ec && !parser_->is_header_done())
            ec = bhttp::error::partial_message;
        OnHead(ec);
    }

    void OnHead(error_code ec)
    {
        if (ec) {
            if (ec == bhttp::error::header_limit)
                return Refuse(431);
            if (ec == bhttp::error::body_limit)
                return Refuse(413);
            if (timedOut_)
                return Refuse(408);
            // A client that closed between requests, or whose bytes are no HTTP.
            if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
                ec == asio::error::operation_aborted || buffer_.size() == 0)
                return Close();
            return Refuse(400);
        }
        const auto& head = parser_->get();
        request_->method = std::string(head.method_string());
        request_->target = OriginForm(head.target());
        for (const auto& field : head) {
            if (int(request_->headers.size()) >= shared_->limits.maxHeaderLines)
                return Refuse(431);
            request_->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        if (head.version() >= 11 && head.find(bhttp::field::host) == head.end())
            return Refuse(400);
        if (parser_->is_done())
            return Dispatch();

        // A body follows. Only so many are held in memory at once, and one address gets only a few.
        if (!shared_->TakeBody(group_))
            return Refuse(503);
        holdsBody_ = true;
        phase_ = Phase::Body;
        bodyStart_ = Clock::now();
        bodyBytes_ = 0;
        ArmBody();
        if (beast::iequals(head[bhttp::field::expect], "100-continue") && head.version() >= 11) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                                     [self = shared_from_this()](error_code ec, size_t) {
                                         if (ec)
                                             return self->Close();
                                         self->ReadBody();
                                     });
        }
        ReadBody();
    }

    // The body's deadline, moved on with every read: the soonest of its whole deadline, the
    // longest wait for the next read, and the moment the bytes so far fall under the least rate.
    void ArmBody()
    {
        const Limits& limits = shared_->limits;
        const auto now = Clock::now();
        auto deadline = std::min(bodyStart_ + limits.bodyDeadline, now + limits.bodyReadTimeout);
        if (limits.minBodyBytesPerSecond > 0)
            deadline = std::min(deadline, bodyStart_ + limits.bodyRateGrace +
                                              std::chrono::milliseconds(bodyBytes_ * 1000 / limits.minBodyBytesPerSecond));
        Arm(std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration::zero())));
    }

    void ReadBody()
    {
        if (parser_->is_done()) {
            ReleaseBody();
            return Dispatch();
        }
        bhttp::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t n) {
            if (ec == bhttp::error::body_limit) {
                self->ReleaseBody();
                return self->Refuse(413);
            }
            if (ec) {
                self->ReleaseBody();
                if (self->timedOut_)
                    return self->Refuse(408);
                // Bytes that are no body of this framing (a chunk size such as "-1") are answered;
                // a client that went away is not.
                if (ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
                    ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
                    return self->Refuse(400);
                return self->Close();
            }
            self->bodyBytes_ += int64_t(n);
            if (!self->parser_->is_done())
                self->ArmBody();
            self->ReadBody();
        });
    }

    void ReleaseBody()
    {
        if (holdsBody_) {
            holdsBody_ = false;
            shared_->ReleaseBody(group_);
        }
    }

    void Dispatch()
    {
        phase_ = Phase::Handling;
        Disarm();
        keepAlive_ = parser_->get().keep_alive();
        headRequest_ = parser_->get().method() == bhttp::verb::head;
        request_->body = std::move(parser_->get().body());
        parser_.reset();
        auto self = shared_from_this();
        Respond respond = [self](Response answer) {
            asio::post(self->socket_.get_executor(),
                       [self, answer = std::move(answer)]() mutable { self->Write(std::move(answer)); });
        };
        try {
            shared_->handler(request_, std::move(respond));
        } catch (...) {
            Response failed = shared_->refusal(500);
            failed.close = true;
            Write(std::move(failed));
        }
    }

    void Refuse(int status)
    {
        if (!request_) {
            request_ = std::make_shared<Request>();
            request_->peer = peer_;
            request_->start = Clock::now();
        }
        if (parser_ && parser_->is_header_done() && request_->method.empty()) {
            request_->method = std::string(parser_->get().method_string());
            request_->target = OriginForm(parser_->get().target());
        } else if (request_->method.empty()) {
            // A head cut short: what its request line said so far, for the log.
            const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            const std::string_view line = held.substr(0, std::min(held.find("\r\n"), size_t(2048)));
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                request_->method = std::string(line.substr(0, space));
                const std::string_view rest = line.substr(space + 1);
                const size_t end = rest.find(' ');
                if (end != std::string_view::npos || line.size() < held.size())
                    request_->target = OriginForm(rest.substr(0, end));
            }
        }
        parser_.reset();
        Response answer = shared_->refusal(status);
        answer.close = true;
        Write(std::move(answer));
    }

    void Write(Response answer)
    {
        phase_ = Phase::Writing;
        timedOut_ = false;
        Arm(shared_->limits.writeDeadline);
        closeAfter_ = answer.close || !keepAlive_;
        exchange_ = {};
        exchange_.status = answer.status;
        file_ = std::move(answer.file);
        body_ = std::move(answer.body);
        exchange_.bodyBytes = file_ ? file_->size : int64_t(body_.size());

        head_.clear();
        head_ += "HTTP/1.1 " + std::to_string(answer.status) + ' ' +
                 std::string(bhttp::obsolete_reason(bhttp::int_to_status(unsigned(answer.status)))) + "\r\n";
        for (auto& [name, value] : answer.headers) {
            if (beast::iequals(name, "X-Veldoran-Result"))
                exchange_.result = value;
            // The names and values are the site's own; a line break could still never split one.
            std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
            head_ += name + ": " + value + "\r\n";
        }
        // A 304 has no body, and a length would have to be the one of the answer it stands for.
        if (answer.status != 304)
            head_ += "Content-Length: " + std::to_string(exchange_.bodyBytes) + "\r\n";
        if (closeAfter_)
            head_ += "Connection: close\r\n";
        head_ += "\r\n";

        auto done = [self = shared_from_this()](error_code ec, size_t) { self->Written(ec); };
        if (headRequest_)
            return asio::async_write(socket_, asio::buffer(head_), std::move(done));
        // An empty file has nothing to follow its head: held back for more (MSG_MORE), the head
        // would wait for the kernel's cork timer, some 200 ms.
        if (!file_ || file_->size == 0) {
            const std::array<asio::const_buffer, 2> both{asio::buffer(head_), asio::buffer(body_)};
            return asio::async_write(socket_, both, std::move(done));
        }
        // A file goes from the page cache to the socket by sendfile, the head just before it.
        fileOffset_ = 0;
        socket_.async_send(asio::buffer(head_), MSG_MORE, [self = shared_from_this()](error_code ec, size_t n) {
            if (ec)
                return self->Written(ec);
            if (n < self->head_.size())
                return asio::async_write(self->socket_, asio::buffer(self->head_) + n,
                                         [self](error_code ec, size_t) { ec ? self->Written(ec) : self->SendFile(); });
            self->SendFile();
        });
    }

    // Sends the rest of the file, waiting whenever the socket is full; at most a few megabytes a
    // turn, so the other connections of this thread get theirs.
    void SendFile()
    {
        const int socketFd = socket_.native_handle();
        for (int64_t turn = 0; fileOffset_ < file_->size;) {
            if (turn >= (4 << 20))
                return asio::post(socket_.get_executor(), [self = shared_from_this()] { self->SendFile(); });
            off_t offset = off_t(fileOffset_);
            const ssize_t n = ::sendfile(socketFd, file_->fd, &offset, size_t(std::min<int64_t>(file_->size - fileOffset_, 1 << 20)));
            if (n > 0) {
                fileOffset_ += n;
                turn += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
                    ec ? self->Written(ec) : self->SendFile();
                });
            // The file ended early (cut short where it lies) or the socket failed: the answer
            // cannot be whole, so the connection ends with it.
            return Written(n == 0 ? error_code(asio::error::eof) : error_code(errno, boost::system::system_category()));
        }
        Written({});
    }

    void Written(error_code ec)
    {
        file_.reset();
        body_.clear();
        exchange_.sent = !ec;
        exchange_.took = Clock::now() - request_->start;
        if (shared_->log)
            shared_->log(*request_, exchange_);
        request_.reset();
        headRequest_ = false;
        if (ec)
            return Close();
        if (closeAfter_)
            return Linger();
        WaitForRequest();
    }

    // After an answer that closes the connection: the sending side is shut, and what the client
    // still sends is read and dropped for a moment, so the answer is not lost to a reset.
    void Linger()
    {
        phase_ = Phase::Closing;
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        Arm(std::chrono::milliseconds(2000));
        scratch_ = std::make_unique<char[]>(kScratchBytes);
        Drain();
    }
    void Drain()
    {
        socket_.async_read_some(asio::buffer(scratch_.get(), kScratchBytes), [self = shared_from_this()](error_code ec, size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > (1 << 20))
                return self->Close();
            self->Drain();
        });
    }

    void Close()
    {
        if (phase_ == Phase::Handling)
            return;  // the answer on its way closes it
        Disarm();
        timer_.cancel();  // its wait holds the connection, and so its address's count
        timerSet_ = false;
        error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::shared_ptr<Shared> shared_;
    std::string peer_;
    std::string group_;

    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::shared_ptr<Request> request_;
    std::string head_;  // the answer's status line and headers
    std::string body_;
    std::shared_ptr<const OpenFile> file_;
    int64_t fileOffset_ = 0;
    Exchange exchange_;
    static constexpr size_t kScratchBytes = 16 * 1024;
    std::unique_ptr<char[]> scratch_;  // only while lingering: most connections never need it
    size_t drained_ = 0;

    Phase phase_ = Phase::Idle;
    Clock::time_point deadline_ = Clock::time_point::max();  // max: none
    bool timerSet_ = false;  // a wait on timer_ is pending, until timer_.expiry()
    bool timedOut_ = false;
    bool holdsBody_ = false;
    Clock::time_point bodyStart_;
    int64_t bodyBytes_ = 0;  // read of the body so far, framing included
    bool keepAlive_ = true;
    bool closeAfter_ = false;
    bool headRequest_ = false;
};

// The system's longest listen queue.
int ListenBacklog()
{
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int n = 0;
    if (in >> n && n > 0)
        return n;
    return SOMAXCONN;
}

}  // namespace

// One event loop per thread, each with its own connections, as a server with one process per
// core would have: a connection's operations never cross threads, so they need no strand and no
// lock. Each loop has its own listening socket on the one port (SO_REUSEPORT), so the system
// spreads new connections over the loops and each accepts and serves its own without handing
// them across threads. Where a port cannot be shared, the first loop accepts for all, in turn.
struct Server::Impl {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;  // one a loop, on it; or one, on the first
    std::vector<std::unique_ptr<asio::steady_timer>> acceptPauses;
    std::vector<tcp::endpoint> peers;  // each acceptor's: the address of the connection it accepts
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<std::thread> threads;
    size_t next = 0;  // with one acceptor: the loop the next connection goes to

    explicit Impl(int threadCount)
    {
        for (int i = 0; i < std::max(1, threadCount); ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            work.push_back(asio::make_work_guard(*loops.back()));
        }
    }
    ~Impl()
    {
        // The acceptors and timers belong to the loops: they go before them.
        acceptPauses.clear();
        acceptors.clear();
        work.clear();
        loops.clear();
    }

    // Opens the listening socket of loop i; shared: with SO_REUSEPORT, so the other loops' sockets
    // can take the same port. The first is bound before it shares, so a port someone else holds
    // still fails as "in use".
    std::unique_ptr<tcp::acceptor> Open(size_t i, const tcp::endpoint& endpoint, bool shared, error_code& ec)
    {
        auto a = std::make_unique<tcp::acceptor>(*loops[i]);
        auto share = [&] {
            const int one = 1;
            if (setsockopt(a->native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
                ec = error_code(errno, boost::system::system_category());
        };
        a->open(endpoint.protocol(), ec);
        if (!ec)
            a->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && shared && i > 0)
            share();
        if (!ec)
            a->bind(endpoint, ec);
        if (!ec && shared && i == 0)
            share();
        if (!ec)
            a->listen(ListenBacklog(), ec);
        if (ec) {
            error_code ignored;
            a->close(ignored);
            return nullptr;
        }
        return a;
    }

    int Listen(tcp::endpoint endpoint, error_code& ec)
    {
        acceptors.clear();
        if (loops.size() > 1) {
            for (size_t i = 0; i < loops.size(); ++i) {
                auto a = Open(i, endpoint, true, ec);
                if (!a)
                    break;
                if (i == 0)
                    endpoint.port(a->local_endpoint().port());  // port 0: the others take the one it got
                acceptors.push_back(std::move(a));
            }
            if (acceptors.size() == loops.size())
                return endpoint.port();
            acceptors.clear();
        }
        auto a = Open(0, endpoint, false, ec);
        if (!a)
            return -1;
        acceptors.push_back(std::move(a));
        return acceptors.front()->local_endpoint().port();
    }

    void StartAccepting()
    {
        acceptPauses.clear();
        peers.assign(acceptors.size(), tcp::endpoint());
        for (size_t i = 0; i < acceptors.size(); ++i) {
            acceptPauses.push_back(std::make_unique<asio::steady_timer>(acceptors[i]->get_executor()));
            Accept(i);
        }
    }

    void Accept(size_t i)
    {
        tcp::acceptor& acceptor = *acceptors[i];
        asio::io_context& loop = acceptors.size() > 1 ? *loops[i] : *loops[next++ % loops.size()];
        acceptor.async_accept(loop, peers[i], [this, i](error_code ec, tcp::socket socket) {
            if (!acceptors[i]->is_open())
                return;
            if (ec) {
                // Out of descriptors, or the like: the next accept waits a moment instead of spinning.
                if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
                    ec == asio::error::no_memory) {
                    acceptPauses[i]->expires_after(std::chrono::milliseconds(50));
                    return acceptPauses[i]->async_wait([this, i](error_code) { Accept(i); });
                }
                return Accept(i);
            }
            Admit(std::move(socket), peers[i], acceptors.size() > 1);
            Accept(i);
        });
    }

    void Admit(tcp::socket socket, const tcp::endpoint& remote, bool onThisLoop)
    {
        error_code ec;
        const std::string peer = CanonicalAddress(remote.address().to_string());
        const std::string group = AddressGroup(peer);
        if (!shared->Admit(group)) {
            socket.set_option(asio::socket_base::linger(true, 0), ec);
            socket.close(ec);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket), shared, peer, group);
        if (onThisLoop)
            return connection->Start();
        // The connection starts on its own loop's thread.
        asio::post(connection->Executor(), [connection] { connection->Start(); });
    }
};

Server::Server(Limits limits, int threads, Handler handler, RefusalAnswer refusal, Logger log)
    : impl_(std::make_unique<Impl>(threads))
{
    impl_->shared->limits = limits;
    impl_->shared->handler = std::move(handler);
    impl_->shared->refusal = std::move(refusal);
    impl_->shared->log = std::move(log);
}

Server::~Server()
{
    Stop();
    Wait();
}

int Server::Listen(const std::string& host, int port, std::string* error)
{
    // Every connection is a descriptor: take as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        if (error)
            *error = "not an address: " + host;
        return -1;
    }
    const int bound = impl_->Listen(tcp::endpoint(address, uint16_t(port)), ec);
    if (bound < 0 && error)
        *error = ec.message();
    return bound;
}

void Server::Start()
{
    impl_->StartAccepting();
    for (auto& loop : impl_->loops)
        impl_->threads.emplace_back([&loop] { loop->run(); });
}

void Server::Stop()
{
    for (auto& loop : impl_->loops)
        loop->stop();
}

void Server::Wait()
{
    for (std::thread& t : impl_->threads)
        if (t.joinable())
            t.join();
    impl_->threads.clear();
}

}  // namespace site::http
