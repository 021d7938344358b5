/*
 * Reads one request on a connection whose socket, buffer and deadline it holds by reference. Read
 * starts a fresh Request and parser. ParseHead gathers bytes up to the blank line and hands them
 * to the parser, and OnHead sorts the result. A body goes to the BodyReader, which reports through
 * the same Finish. Finish passes one outcome to done_, after which the owner calls TakeRequest or
 * TakeRefused. Each pending read carries the owner pointer, which keeps these objects alive until
 * the read returns.
 */
#include "site/http/RequestReader.h"

#include "site/http/RequestHead.h"


namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

RequestReader::RequestReader(asio::ip::tcp::socket& socket, beast::flat_buffer& buffer, Deadline& deadline,
                             Shared& shared, const std::string& peer, const std::string& group, Done done)
    : socket_(socket), buffer_(buffer), deadline_(deadline), shared_(shared), peer_(peer), done_(std::move(done)),
      bodyReader_(socket, buffer, deadline, shared, group, [this](int outcome) { Finish(outcome); })
{
}

void RequestReader::Read(std::shared_ptr<void> owner)
{
    request_ = std::make_shared<Request>();
    request_->peer = peer_;
    request_->start = Clock::now();
    deadline_.Arm(shared_.limits.headDeadline, owner);
    parser_.emplace();
    // Beast takes a 32-bit head limit, so a larger configured size is capped at UINT32_MAX rather
    // than wrapped.
    parser_->header_limit(uint32_t(std::min<size_t>(shared_.limits.maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(uint64_t(shared_.limits.maxBodyBytes));
    ParseHead(std::move(owner));
}

std::shared_ptr<Request> RequestReader::TakeRequest()
{
    // The body lives in the parser until now. The parser is then dropped so the next Read builds a
    // new one, and moving request_ leaves this reader empty.
    request_->body = std::move(parser_->get().body());
    parser_.reset();
    return std::move(request_);
}

std::shared_ptr<Request> RequestReader::TakeRefused()
{
    // A refusal can come before Read made a request, so one is built here for the log with the
    // peer and the current time.
    if (!request_) {
        request_ = std::make_shared<Request>();
        request_->peer = peer_;
        request_->start = Clock::now();
    }
    // A finished head is read first. Otherwise the raw bytes still held give what the request line
    // said. A method already filled by TakeHead is left alone.
    if (parser_ && parser_->is_header_done() && request_->method.empty()) {
        request_->method = std::string(parser_->get().method_string());
        request_->target = OriginForm(parser_->get().target());
    } else if (request_->method.empty()) {
        TakeCutRequestLine({static_cast<const char*>(buffer_.data().data()), buffer_.size()}, *request_);
    }
    parser_.reset();
    return std::move(request_);
}

// The head is read whole before the parser sees it, so its raw lines can be checked for what
// the parser would let through.
void RequestReader::ParseHead(std::shared_ptr<void> owner)
{
    const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const size_t end = held.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Without the blank line, the held bytes alone decide the 431, so a head never grows past
        // maxHeaderBytes plus one 4096-byte read.
        if (held.size() > shared_.limits.maxHeaderBytes)
            return OnHead(bhttp::error::header_limit, std::move(owner));
        socket_.async_read_some(buffer_.prepare(4096), [this, owner = std::move(owner)](error_code ec, size_t n) mutable {
            if (ec)
                return OnHead(ec == asio::error::eof && buffer_.size() > 0 ? error_code(bhttp::error::partial_message) : ec,
                              std::move(owner));
            buffer_.commit(n);
            ParseHead(std::move(owner));
        });
        return;
    }
    // Folded lines are refused, as the proxies in front would, so no two readers of one head can
    // see different fields.
    if (HasFoldedLine(held.substr(0, end + 2)))
        return OnHead(bhttp::error::bad_field, std::move(owner));
    error_code ec;
    // Only the head, through its blank line, goes to the parser. Any body bytes stay in the buffer
    // for the BodyReader.
    const size_t used = parser_->put(asio::buffer(held.data(), end + 4), ec);
    buffer_.consume(used);
    // A head the parser has not finished even with its blank line counts as cut short.
    if (!ec && !parser_->is_header_done())
        ec = bhttp::error::partial_message;
    OnHead(ec, std::move(owner));
}

void RequestReader::OnHead(error_code ec, std::shared_ptr<void> owner)
{
    if (ec) {
        if (ec == bhttp::error::header_limit)
            return Finish(431);
        if (ec == bhttp::error::body_limit)
            return Finish(413);
        // The deadline is checked after the two limit errors, so an oversized head gets 431 even
        // when time also ran out.
        if (deadline_.Expired())
            return Finish(408);
        // A client that closed between requests, or whose bytes are no HTTP.
        if (ec == bhttp::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == asio::error::operation_aborted || buffer_.size() == 0)
            return Finish(kClientGone);
        // This is reached only with bytes held, so malformed data gets a 400 while a silent close
        // does not.
        return Finish(400);
    }
    if (const int refused = TakeHead(parser_->get(), shared_.limits, *request_))
        return Finish(refused);
    // A head with no body, or a zero length, is the whole request.
    if (parser_->is_done())
        return Finish(kRequestRead);
    bodyReader_.Read(*parser_, std::move(owner));
}

void RequestReader::Finish(int outcome)
{
    if (outcome == kRequestRead) {
        // These are read here, before TakeRequest drops the parser, so KeepAlive and HeadOnly stay
        // valid afterwards.
        keepAlive_ = parser_->get().keep_alive();
        headOnly_ = parser_->get().method() == bhttp::verb::head;
    }
    done_(outcome);
}

}  // namespace site::http
