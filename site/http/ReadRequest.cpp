// A connection reading a request: its head whole, then its body under the body limits.
#include "site/http/Connection.h"

#include "site/http/RequestHead.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

void Connection::ReadHead()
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

// The head is read whole before the parser sees it, so its raw lines can be checked for what
// the parser would let through.
void Connection::ParseHead()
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
    // Folded lines are refused, as the proxies in front would, so no two readers of one head can
    // see different fields.
    if (HasFoldedLine(held.substr(0, end + 2)))
        return OnHead(bhttp::error::bad_field);
    error_code ec;
    const size_t used = parser_->put(asio::buffer(held.data(), end + 4), ec);
    buffer_.consume(used);
    if (!ec && !parser_->is_header_done())
        ec = bhttp::error::partial_message;
    OnHead(ec);
}

void Connection::OnHead(error_code ec)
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
    if (const int refused = TakeHead(parser_->get(), shared_->limits, *request_))
        return Refuse(refused);
    if (parser_->is_done())
        return Dispatch();
    StartBody();
}

// A body follows. Only so many are held in memory at once, and one address gets only a few.
void Connection::StartBody()
{
    if (!shared_->TakeBody(group_))
        return Refuse(503);
    holdsBody_ = true;
    phase_ = Phase::Body;
    bodyStart_ = Clock::now();
    bodyBytes_ = 0;
    ArmBody();
    const auto& head = parser_->get();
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

// The body's deadline, moved on with every read.
void Connection::ArmBody()
{
    const auto now = Clock::now();
    const auto deadline = BodyDeadline(shared_->limits, bodyStart_, bodyBytes_, now);
    Arm(std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration::zero())));
}

void Connection::ReadBody()
{
    if (parser_->is_done()) {
        ReleaseBody();
        return Dispatch();
    }
    bhttp::async_read_some(socket_, buffer_, *parser_,
                           [self = shared_from_this()](error_code ec, size_t n) { self->OnBodyRead(ec, n); });
}

void Connection::OnBodyRead(error_code ec, size_t n)
{
    if (ec == bhttp::error::body_limit) {
        ReleaseBody();
        return Refuse(413);
    }
    if (ec) {
        ReleaseBody();
        if (timedOut_)
            return Refuse(408);
        // Bytes that are no body of this framing (a chunk size such as "-1") are answered; a
        // client that went away is not.
        if (ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
            ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
            return Refuse(400);
        return Close();
    }
    bodyBytes_ += int64_t(n);
    if (!parser_->is_done())
        ArmBody();
    ReadBody();
}

void Connection::ReleaseBody()
{
    if (holdsBody_) {
        holdsBody_ = false;
        shared_->ReleaseBody(group_);
    }
}

}  // namespace site::http
