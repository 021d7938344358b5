// A connection writing an answer: its head, then its body from memory or from a file.
#include "site/http/Connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <array>

namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

void Connection::Write(Response answer)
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
    socket_.async_send(asio::buffer(head_), MSG_MORE, [self = shared_from_this()](error_code ec, size_t n) {
        if (ec)
            return self->Written(ec);
        if (n < self->head_.size())
            return asio::async_write(self->socket_, asio::buffer(self->head_) + n, [self](error_code ec, size_t) {
                ec ? self->Written(ec) : self->fileSender_.Send(*self->file_, self);
            });
        self->fileSender_.Send(*self->file_, self);
    });
}

}  // namespace site::http
