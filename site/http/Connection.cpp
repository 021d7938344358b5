#include "site/http/Connection.h"

#include "site/http/RequestHead.h"

#include <boost/asio/post.hpp>

namespace site::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Connection::Connection(tcp::socket socket, std::shared_ptr<Shared> shared, std::string peer, std::string group)
    : socket_(std::move(socket)), deadline_(socket_.get_executor(), [this] { TimedOut(); }),
      fileSender_(socket_, [this](error_code ec) { Written(ec); }), shared_(std::move(shared)),
      peer_(std::move(peer)), group_(std::move(group))
{
}

Connection::~Connection()
{
    ReleaseBody();
    shared_->Leave(group_);
}

void Connection::Start()
{
    error_code ignored;
    socket_.native_non_blocking(true, ignored);  // sendfile must not block the thread
    WaitForRequest();
}

// The phase's deadline passed: the socket's operations are cancelled, and each phase's reader
// answers as its limit says; a connection with no request under way just closes.
void Connection::TimedOut()
{
    timedOut_ = true;
    error_code ignored;
    socket_.cancel(ignored);
    if (phase_ == Phase::Idle || phase_ == Phase::Writing || phase_ == Phase::Closing)
        Close();
}

void Connection::WaitForRequest()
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

void Connection::Dispatch()
{
    phase_ = Phase::Handling;
    deadline_.Disarm();
    keepAlive_ = parser_->get().keep_alive();
    headRequest_ = parser_->get().method() == boost::beast::http::verb::head;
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

void Connection::Refuse(int status)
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
        TakeCutRequestLine({static_cast<const char*>(buffer_.data().data()), buffer_.size()}, *request_);
    }
    parser_.reset();
    Response answer = shared_->refusal(status);
    answer.close = true;
    Write(std::move(answer));
}

void Connection::Written(error_code ec)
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
void Connection::Linger()
{
    phase_ = Phase::Closing;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    Arm(std::chrono::milliseconds(2000));
    scratch_ = std::make_unique<char[]>(kScratchBytes);
    Drain();
}

void Connection::Drain()
{
    socket_.async_read_some(asio::buffer(scratch_.get(), kScratchBytes), [self = shared_from_this()](error_code ec, size_t n) {
        self->drained_ += n;
        if (ec || self->drained_ > (1 << 20))
            return self->Close();
        self->Drain();
    });
}

void Connection::Close()
{
    if (phase_ == Phase::Handling)
        return;  // the answer on its way closes it
    deadline_.Stop();  // its wait holds the connection, and so its address's count
    error_code ignored;
    socket_.close(ignored);
}

}  // namespace site::http
