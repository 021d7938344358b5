#include "site/http/Connection.h"

#include <boost/asio/post.hpp>

namespace site::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Connection::Connection(tcp::socket socket, std::shared_ptr<Shared> shared, std::string peer, std::string group)
    : socket_(std::move(socket)), shared_(std::move(shared)), peer_(std::move(peer)), group_(std::move(group)),
      deadline_(socket_.get_executor(), [this] { TimedOut(); }),
      reader_(socket_, buffer_, deadline_, *shared_, peer_, group_, [this](int outcome) { OnRead(outcome); }),
      writer_(socket_, [this](error_code ec) { Written(ec); })
{
}

Connection::~Connection()
{
    shared_->Leave(group_);
}

void Connection::Start()
{
    error_code ignored;
    socket_.native_non_blocking(true, ignored);  // sendfile must not block the thread
    WaitForRequest();
}

// The phase's deadline passed: the socket's operations are cancelled, so a read under way ends
// and is answered as its limit says; a connection with no request under way just closes.
void Connection::TimedOut()
{
    error_code ignored;
    socket_.cancel(ignored);
    if (phase_ == Phase::Idle || phase_ == Phase::Writing || phase_ == Phase::Closing)
        Close();
}

void Connection::WaitForRequest()
{
    deadline_.ForgetExpiry();
    if (buffer_.size() > 0)
        return Read();  // the next request is here already (pipelined)
    phase_ = Phase::Idle;
    deadline_.Arm(shared_->limits.idleTimeout, shared_from_this());
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, size_t n) {
        if (ec || n == 0 || self->phase_ != Phase::Idle)
            return self->Close();
        self->buffer_.commit(n);
        self->Read();
    });
}

void Connection::Read()
{
    phase_ = Phase::Reading;
    reader_.Read(shared_from_this());
}

void Connection::OnRead(int outcome)
{
    if (outcome == kRequestRead)
        return Dispatch();
    if (outcome == kClientGone)
        return Close();
    Refuse(outcome);
}

void Connection::Dispatch()
{
    phase_ = Phase::Handling;
    deadline_.Disarm();
    keepAlive_ = reader_.KeepAlive();
    headOnly_ = reader_.HeadOnly();
    request_ = reader_.TakeRequest();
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
    request_ = reader_.TakeRefused();
    Response answer = shared_->refusal(status);
    answer.close = true;
    Write(std::move(answer));
}

void Connection::Write(Response answer)
{
    phase_ = Phase::Writing;
    deadline_.ForgetExpiry();
    deadline_.Arm(shared_->limits.writeDeadline, shared_from_this());
    closeAfter_ = answer.close || !keepAlive_;
    exchange_ = {};
    writer_.Write(std::move(answer), headOnly_, closeAfter_, exchange_, shared_from_this());
}

void Connection::Written(error_code ec)
{
    writer_.Clear();
    exchange_.sent = !ec;
    exchange_.took = Clock::now() - request_->start;
    if (shared_->log)
        shared_->log(*request_, exchange_);
    request_.reset();
    headOnly_ = false;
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
    deadline_.Arm(std::chrono::milliseconds(2000), shared_from_this());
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
