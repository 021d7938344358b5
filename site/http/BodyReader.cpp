/*
 * Reads a request body while holding one of the shared body slots for the client's address group.
 * Read takes the slot and answers an Expect: 100-continue if one is asked for; then Continue and
 * OnRead loop over async_read_some until the parser is done or a read fails. Each read moves the
 * deadline on by the bytes that have come. Every way out releases the slot once before done_
 * reports kRequestRead, kClientGone or a status.
 */
#include "site/http/BodyReader.h"

#include "site/http/RequestHead.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

BodyReader::BodyReader(asio::ip::tcp::socket& socket, beast::flat_buffer& buffer, Deadline& deadline, Shared& shared,
                       const std::string& group, Done done)
    : socket_(socket), buffer_(buffer), deadline_(deadline), shared_(shared), group_(group), done_(std::move(done))
{
}

void BodyReader::Read(RequestParser& parser, std::shared_ptr<void> owner)
{
    // With no slot free for the server or this group, the body is not read at all and the request
    // is refused as busy.
    if (!shared_.TakeBody(group_))
        return done_(503);
    parser_ = &parser;
    holdsSlot_ = true;
    start_ = Clock::now();
    bytes_ = 0;
    Arm(owner);
    const auto& head = parser.get();
    // Only HTTP/1.1 and later clients wait for this interim line; an older one is sent nothing and
    // simply read.
    if (beast::iequals(head[bhttp::field::expect], "100-continue") && head.version() >= 11) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        return asio::async_write(socket_, asio::buffer(kContinue, sizeof kContinue - 1),
                                 [this, owner = std::move(owner)](error_code ec, size_t) mutable {
                                     if (ec) {
                                         ReleaseSlot();
                                         return done_(kClientGone);
                                     }
                                     Continue(std::move(owner));
                                 });
    }
    Continue(std::move(owner));
}

// The body's deadline, moved on with every read.
void BodyReader::Arm(const std::shared_ptr<void>& owner)
{
    const auto now = Clock::now();
    const auto deadline = BodyDeadline(shared_.limits, start_, bytes_, now);
    // A deadline already past gives zero, so the timer fires at once instead of taking a negative
    // wait; rounding up keeps it from firing just short.
    deadline_.Arm(std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration::zero())), owner);
}

void BodyReader::Continue(std::shared_ptr<void> owner)
{
    if (parser_->is_done()) {
        ReleaseSlot();
        return done_(kRequestRead);
    }
    bhttp::async_read_some(socket_, buffer_, *parser_, [this, owner = std::move(owner)](error_code ec, size_t n) mutable {
        OnRead(ec, n, std::move(owner));
    });
}

void BodyReader::OnRead(error_code ec, size_t n, std::shared_ptr<void> owner)
{
    // Any failed read ends the body, so the slot is given back before the outcome is chosen.
    if (ec)
        ReleaseSlot();
    if (ec == bhttp::error::body_limit)
        return done_(413);
    if (ec) {
        if (deadline_.Expired())
            return done_(408);
        // Bytes that are no body of this framing (a chunk size such as "-1") are answered; a
        // client that went away is not.
        if (ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
            ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
            return done_(400);
        return done_(kClientGone);
    }
    bytes_ += int64_t(n);
    if (!parser_->is_done())
        Arm(owner);
    Continue(std::move(owner));
}

void BodyReader::ReleaseSlot()
{
    // holdsSlot_ makes the release happen once, however many of the error paths and the destructor
    // reach it.
    if (holdsSlot_) {
        holdsSlot_ = false;
        shared_.ReleaseBody(group_);
    }
}

}  // namespace site::http
